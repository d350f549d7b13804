// What a pass reads of an instance and of a candidate to stand for it in
// another copy of its model: what the instance is, what holds it and what
// the relationships among resources say of it. One reader serves a pass,
// and every place of it that chooses a counterpart among instances asks it
// (the end map's members of a holder, a statement's ends at the written
// one's places and the written relationship a dropped one stands for, keep's
// statements, the repeated relationships the merge drops), so that two
// places never read one of these otherwise. The ladder (Counterparts.h)
// weighs what it reads; where the ladder's rungs of freedom and nearness
// come in, the place that takes candidates knows them (which it took, where
// its lists stand).
//
// The repeat pairing compares holders of one GlobalId whole, each as a
// profile of its attributes and what relates it (HolderProfiles.h): how
// alike two are is read here too (HoldersAlike).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/Counterparts.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {

class WhatRelationshipsSay;
struct HolderProfile;

class CounterpartReader {
public:
    // `keys` are the pass's: what two passes read does not compare.
    // `underItsGlobalId(x)`: the candidate that is one object with x (the
    // merged file's instance of its GlobalId), null where none is; a pass
    // without one reads no such rung. `readsWhatIsSaid`: false where the
    // merged file's models hold no relationship among resources, so that
    // nothing is said of anything (most models).
    // `leftOutStatements(x)`: the relationships among resources its model's
    // user left out that name x, so that what is said of a left-out
    // instance is what its model says of it (none given: what still names
    // it).
    explicit CounterpartReader(ContentKeys& keys, std::function<IfcEntity*(IfcEntity*)> underItsGlobalId = {},
                               bool readsWhatIsSaid = true,
                               std::function<const std::vector<IfcEntity*>&(IfcEntity*)> leftOutStatements = {});
    ~CounterpartReader();
    CounterpartReader(const CounterpartReader&) = delete;
    CounterpartReader& operator=(const CounterpartReader&) = delete;

    // What x is: its class and what it holds; a rooted instance's besides
    // who it is and who changed it when (a re-export's set under another
    // GlobalId is the same set). Instances alike in this are alike.
    ContentKeys::Key WhatItIs(IfcEntity* x);

    // What the relationships among resources say of x, as a text two copies
    // give alike where relationships saying the same name it in the same
    // place (empty: nothing is said of it). Of a relationship between
    // objects and resources, what is said of the resources it relates, in
    // its order: of a wall's two alike approvals, each given by an
    // association of its own, the association of the one a relationship
    // approves a property by.
    std::string WhatIsSaidOf(IfcEntity* x);

    // How alike two are in the members they hold, each a sorted list of
    // texts: the members both hold (each as often as both do) and those
    // only the candidate holds, the ladder's second rung.
    static void WhatTheyHold(const std::vector<std::string>& sought, const std::vector<std::string>& candidate,
                             CounterpartEvidence& evidence);

    // One instance whose counterpart is sought among candidates of one
    // class and content: what is read of it is read once, and each
    // candidate's evidence says whether it is one object with it, whether
    // the same is said of both (nothing said of either is the same) and its
    // place in the file, the last rung.
    class Seeker {
    public:
        Seeker(CounterpartReader& reader, IfcEntity* sought);
        CounterpartEvidence Of(IfcEntity* candidate);

    private:
        CounterpartReader& reader;
        IfcEntity* oneObject;
        std::string said;
    };
    Seeker Seek(IfcEntity* sought) { return Seeker(*this, sought); }

    // A candidate's place in the merged file: where nothing else tells,
    // the earlier stands first.
    static size_t InTheFile(IfcEntity* candidate);

    // How alike two holders of a GlobalId a file gives many objects (a
    // fault of its exporter) are, compared whole: the name most, then each
    // other attribute that holds a value, then each relationship or end that
    // relates both. Holders of one class that say nothing alike score 0.
    static int HoldersAlike(const HolderProfile& a, const HolderProfile& b);
    // What a holder of our rank gives as the counterpart of theirs: how alike
    // they are, how far apart their ranks stand, and theirs' rank in its
    // file, the last rung.
    static CounterpartEvidence OfHolders(int alike, size_t oursRank, size_t theirsRank);

private:
    ContentKeys& keys;
    std::function<IfcEntity*(IfcEntity*)> underItsGlobalId;
    bool readsWhatIsSaid;
    std::function<const std::vector<IfcEntity*>&(IfcEntity*)> leftOutStatements;
    std::unique_ptr<WhatRelationshipsSay> said;
};

}  // namespace IFC
