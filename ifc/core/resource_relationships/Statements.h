// The statements of keep's relationships among resources: the second of
// the three parts (after the end map, EndMap.h; before what a kept statement
// needs, StatementNeeds.h).
//
// Each relationship among resources of a later copy, and each one of the
// merged file's that its model's deletion took, is read as a statement over
// the end map: its class and values, its single ends and the members of its
// lists as they will be written (an end that goes leaves its list; one only
// relationships name is named by what it holds). The merged file writes one
// relationship for each statement: a copy of a written one, its list the
// same or overlapping (the copies kept its members in part), is written as
// that one, which takes the members only the copy keeps; one that says what
// no written one says is written as its own, where what it says something
// of is; one its model's deletion took comes back where the end map writes
// its ends. Each decision is a value (Decision) a test can ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ifc/core/resource_relationships/EndMap.h"

namespace IFC {

class AttributeTexts;

// What a relationship among resources says, its ends named as the end map
// writes them: its class and values with its single ends (`frame`), and
// each member of its lists of ends by its list ("2:#..." , sorted). An end
// that goes leaves its list; a single end that goes is named kLeftOut.
struct Statement {
    std::string frame;
    std::vector<std::string> members;
    std::string Whole() const;
};

class Statements {
public:
    static constexpr char kLeftOut = '\x01';

    // What is decided of a relationship among resources.
    struct Decision {
        enum class Kind : uint8_t {
            Own,       // says what no written one says: decided by what it says something of
            As,        // written as `as`, the written one that says it
            TakeBack,  // its model's deletion took it; it comes back on the written ends
            StaysOut,  // its model's deletion took it and nothing brings it back
        };
        Kind kind = Kind::Own;
        IfcEntity* as = nullptr;
        // Its ends only relationships name, each written as the written
        // one's member in its place (As).
        std::vector<std::pair<IfcEntity*, IfcEntity*>> endsAt;
        // Its members the written one does not name: each joins that one's
        // list at `position` where it is written once the pass is decided.
        struct Joining {
            size_t position;
            IfcEntity* member;
        };
        std::vector<Joining> joinings;
        // TakeBack: its ends written as another copy's (end, written one),
        // and what comes back with it (ends only relationships the deletion
        // took name, a whole's parts).
        std::vector<std::pair<IfcEntity*, IfcEntity*>> endsWrittenAs;
        std::vector<IfcEntity*> comesBackWith;
        // Own, with new GlobalIds: its list members that are the data of
        // what the copies share alone (the project's property), which a
        // written one of its frame names already: they leave its list.
        std::vector<IfcEntity*> saidAlready;
    };

    // `settled(x)`: written whatever the pass decides. Each loop asks
    // `stopAsked` (may be empty); stopped, Decide answers what it decided.
    Statements(EndMap& ends, const MergedFileAccess& file, std::function<bool(IfcEntity*)> settled,
               std::function<bool()> stopAsked = nullptr);
    ~Statements();

    // The statement of a relationship of the pass, over the end map.
    Statement Of(IfcEntity* d);
    // The statement of a written relationship, its ends as they are
    // written (a member its model's deletion took as the end map writes
    // it); made once.
    const Statement& OfWritten(IfcEntity* s);

    // The end of d its schema lets be named by one relationship of d's class
    // only (EndNamedOnce, or a whole of kWholeOfOneClass), or null.
    static IfcEntity* BoundEnd(IfcEntity* d);
    // r's ends, each with the place (attribute) it stands in.
    EndMap::PlacedEnds EndsByPlace(IfcEntity* r);

    // Decides each of `relationships` (a later copy's, and those its or the
    // first model's deletion took), in an order that follows their content:
    // first the copies of written ones word for word, then those whose
    // lists overlap a written one's, each written one standing for one of
    // them; the rest are their own, or come back where `comesBack` says
    // (null: none comes back).
    using ComesBack = std::function<bool(IfcEntity*, Decision&)>;
    std::unordered_map<IfcEntity*, Decision> Decide(const std::vector<IfcEntity*>& relationships,
                                                    const ComesBack& comesBack);
    // d, decided As, is written as the written relationship its decision
    // found says what it says: the end map holds it from now on.
    void WriteAsTheOneItSays(IfcEntity* d, const Decision& decision);

private:
    Statement Read(IfcEntity* d, const std::function<void(IfcEntity*, std::string&)>& nameEnd);
    // How a statement names `end`, written as `at` (null: it goes).
    void NameEnd(IfcEntity* end, IfcEntity* at, std::string& out);
    // How the statement of a relationship of the pass names its end e.
    void NameOfEnd(IfcEntity* e, std::string& out);
    // e named as a list member at `place` ("place:" and its end).
    std::string NameAtPlace(size_t place, IfcEntity* e);
    // How the statement of a written relationship names its end e.
    void NameOfWrittenEnd(IfcEntity* e, std::string& out);
    void IndexWritten();
    // Decides `relationships`, first the copies of written ones word for
    // word, then those whose lists overlap a written one's; each written
    // one taken in the table's scope `taken`, the decision's own.
    void Match(const std::vector<IfcEntity*>& relationships, CounterpartTable::Scope taken,
               std::unordered_map<IfcEntity*, Decision>& decisions, bool wordForWordOnly = false);
    // Whether what d says is said of what every copy shares: each member of
    // its lists the end map writes as the merged file's instance, each single
    // end so too or decided by the statement (an approval of the project's
    // property, one object with new GlobalIds too).
    bool OfWhatTheCopiesShare(IfcEntity* d);
    // With new GlobalIds, what a written one of d's frame says already of
    // d's list members that are what the copies share, each at its place:
    // `whole`, the one (of several, the one the ladder gives) that names
    // every one of them, where all are shared; else `members`, those that are the
    // shared object's data alone (SharedDataAlone), to leave d's list.
    struct SaidOfShared {
        IfcEntity* whole = nullptr;
        std::vector<IfcEntity*> members;
    };
    // `taken`: the table's scope of the written ones other statements of
    // the decision stand for.
    SaidOfShared SaidAlready(IfcEntity* d, CounterpartTable::Scope taken);
    // Whether e's every holder is written as another copy's (the project's
    // set): it is that object's data, not its own copy's. The project's
    // units are every copy's own.
    bool SharedDataAlone(IfcEntity* e);
    // Of d, written as s, the classes of its members it does not bring s:
    // those of a member s names that d's whole list lacks (a version that
    // renamed a part: its own is not added beside the old), each with what
    // those members of s are (their contents). None where d's deletion left
    // some of its list out (the copies kept it in part).
    using Renamed = std::unordered_map<const SchemaClass*, std::unordered_set<ContentKeys::Key>>;
    Renamed RenamedClasses(IfcEntity* d, const Statement& ours, IfcEntity* s);
    // d, whose list renames a part s names, is its own statement: every
    // member only statements name, each other statement naming one of the
    // others naming the renamed part too.
    bool StatesARenameOfItsOwn(IfcEntity* d, const Statement& ours, IfcEntity* s, const Renamed& renamed);
    std::unordered_set<IfcEntity*> itsOwnByARename;
    // The places (attributes) of a statement's list members.
    static std::unordered_set<size_t> ListPlaces(const std::vector<std::string>& members);
    // What r says with every end named by what it holds.
    Statement ByContent(IfcEntity* r);
    std::unordered_map<std::string, std::vector<IfcEntity*>> byContentFrame;
    bool byContentFrameRead = false;
    // d is written as s: the pairs of d's ends only relationships name with
    // s's alike members, and, `joining`, d's members s does not say.
    void PairWith(IfcEntity* d, const Statement& ours, IfcEntity* s, Decision& decision, bool joining = true);

    EndMap& ends;
    const MergedFileAccess& file;
    std::function<bool(IfcEntity*)> settled;
    std::function<bool()> stopAsked;
    bool Stopped() const;
    // r's attributes as written, each end named by `nameEnd`.
    std::string TextOf(IfcEntity* r, const std::function<void(IfcEntity*, std::string&)>& nameEnd);
    std::unique_ptr<AttributeTexts> texts;
    const std::function<void(IfcEntity*, std::string&)>* naming = nullptr;
    std::unordered_map<IfcEntity*, Statement> written;
    bool indexed = false;
    // The written relationships by their frame, and by their whole
    // statement, in the order they stand in the merged file.
    std::unordered_map<std::string, std::vector<IfcEntity*>> byFrame;
    std::unordered_map<std::string, std::vector<IfcEntity*>> byWhole;
    // Of each frame asked, its written relationships by each member they
    // name: read the first time a relationship of the frame is asked.
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<IfcEntity*>>> byMember;
};

}  // namespace IFC
