// Which instance of the merged file each instance of a merge step's source
// stands for: its partner among the holders of a GlobalId either file holds
// on several objects (RepeatPairing.h: the holder it is, by its name, its
// place, its shape), the holder of its GlobalId, the one given a GlobalId
// of its own beside an object of another class, or a copy a model left
// out. One rule decides it from what the step found when it began, which no
// pass of the step changes while it reads it, and every pass reads it here:
// the pass that parts relationships and sets that met the file's by chance,
// the main pass that joins or adds each instance, and the comparison of a
// later relationship's ends with a left-out one's. A pass that gives an
// instance another GlobalId says so here, and the passes after it read
// what it decided.
#pragma once

#include <unordered_map>
#include <utility>

#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {
class MainContainer;
}

class SourceCorrespondence {
public:
    // The source's repeats, each with the merged file's repeat it is.
    using Partners = std::unordered_map<IFC::IfcEntity*, IFC::IfcEntity*>;

    SourceCorrespondence(const IFC::MainContainer& target, const MergedTarget& merged, Partners partners)
        : target(target), merged(merged), partners(std::move(partners)) {}

    // The merged file's repeat the source's repeat x was paired with, or
    // null.
    IFC::IfcEntity* PartnerOf(IFC::IfcEntity* x) const;
    // The merged file's instance under x's GlobalId that x joins: the holder
    // of its GlobalId (its partner, where it was paired), or the written set
    // a dropped copy of that GlobalId was joined to. It may be of another
    // class than x (two objects that met by chance); null where the file
    // holds none.
    IFC::IfcEntity* HolderOf(IFC::IfcEntity* x) const;
    // The merged file's instance of x's kind that x stands for: its
    // partner, its holder, the one given a GlobalId of its own beside a
    // holder of another class, or a copy a model left out; null where x is
    // new to the file.
    IFC::IfcEntity* MatchOf(IFC::IfcEntity* x) const;

    // x took a new GlobalId of its own: it stands for nothing the file
    // holds.
    void Part(IFC::IfcEntity* x);
    // x took the GlobalId of `same`, an instance of its kind the file writes.
    void StandFor(IFC::IfcEntity* x, IFC::IfcEntity* same);
    // x keeps its GlobalId, which only a copy a model left out holds, but
    // stands for nothing the file holds: it is no version of that copy.
    void StandApart(IFC::IfcEntity* x);
    bool StandsApart(IFC::IfcEntity* x) const;

private:
    struct Decision {
        IFC::IfcEntity* holder = nullptr;
        IFC::IfcEntity* match = nullptr;
    };
    // The holder of the GlobalId, or the written set of a dropped copy.
    IFC::IfcEntity* HolderUnder(const char* globalId) const;

    const IFC::MainContainer& target;
    const MergedTarget& merged;
    Partners partners;
    // What a pass decided otherwise: an instance that took the GlobalId of
    // one an earlier step parted from the same GlobalId.
    std::unordered_map<IFC::IfcEntity*, Decision> amended;
};
