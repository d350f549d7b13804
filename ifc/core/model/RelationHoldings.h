// What each relationship holds, read off its lists once in a merge step and
// kept true by the step's own changes: its relating instances, its related
// members (how often the list names each) and its single related instance,
// and which of them stand under each number. Every question a pass asks of
// one object (does this relationship hold it, in which role, is it still a
// live member) is answered from here in time that does not grow with the
// relationship's list: a containment of a hundred thousand walls is read
// once, not once for each wall a later version moves.
//
// A relationship's lists are read when first asked; the numbers its
// instances stand under, and how often its list names each, only when a
// question asks by number or count: the decisions that only walk a set's
// holders (every set of a model merged with its copy) build no more than
// the lists.
//
// An instance's number changes as the step replaces, renumbers or takes
// back instances. Each such change that gives an instance a number is told
// (Renumbered); a member whose number went (deleted, or another one now) is
// passed over where its number no longer matches, so that only numbers
// gained need telling. The numbers the step's end gives back are not told:
// the index is cleared then.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/store/IfcEntity.h"

class RelationHoldings {
public:
    explicit RelationHoldings(const IFC::WithdrawnMembers& withdrawn) : withdrawn(withdrawn) {}

    // The relating instances, as the schema orders them (the single related
    // one last among them).
    const std::vector<IFC::IfcEntity*>& Relating(IFC::IfcEntity* relation) const { return Of(relation).relating; }
    // The instances of the role (RelatedMembers, RelatedSingle or Relating)
    // as HeldOnce lists them: the related members in the order of the list,
    // with repeats.
    const std::vector<IFC::IfcEntity*>& InRole(IFC::IfcEntity* relation, OnceRole role) const;

    // Whether the relationship names an instance under `number` in the
    // role; `live`: one its members are not withdrawn from.
    bool Holds(IFC::IfcEntity* relation, OnceRole role, int32_t number, bool live = true) const;
    // How often the relationship's list of related members names x itself.
    uint32_t TimesListed(IFC::IfcEntity* relation, IFC::IfcEntity* x) const;

    // The relationship's list took x.
    void Added(IFC::IfcEntity* relation, IFC::IfcEntity* x);
    // x stands under another number now.
    void Renumbered(IFC::IfcEntity* x);
    // The relationship's relating instances changed: it is read again.
    void Forget(IFC::IfcEntity* relation) { holdings.erase(relation); }
    // A step begins or ends: what it read goes, entry by entry, asking
    // `stopAsked` as it frees (an index of a large model takes a second to
    // free). False where a stop came: the rest is left for the process's
    // end, as the models are.
    template <typename StopAsked>
    bool Clear(StopAsked&& stopAsked) {
        return EraseAll(holdings, stopAsked) && EraseAll(namedBy, stopAsked);
    }

private:
    template <typename Map, typename StopAsked>
    static bool EraseAll(Map& map, StopAsked& stopAsked) {
        for (auto it = map.begin(); it != map.end(); it = map.erase(it))
            if (stopAsked()) return false;
        return true;
    }

    struct Named {
        IFC::IfcEntity* instance;
        uint8_t roles;  // a bit for each OnceRole that names it
    };
    struct Holding {
        std::vector<IFC::IfcEntity*> members;
        std::vector<IFC::IfcEntity*> relating;
        std::vector<IFC::IfcEntity*> single;
        // Built by Indexed: by the number each stood under when it was
        // indexed or renumbered (one may stand under a number it holds no
        // longer), and how often the list names each.
        bool indexed = false;
        std::unordered_map<int32_t, std::vector<Named>> byNumber;
        std::unordered_map<IFC::IfcEntity*, uint32_t> timesListed;
    };
    // Read when first asked: the answers are the lists', which reading
    // them changes nothing of.
    Holding& Of(IFC::IfcEntity* relation) const;
    // The same, its numbers and counts indexed.
    Holding& Indexed(IFC::IfcEntity* relation) const;
    bool Answer(IFC::IfcEntity* relation, OnceRole role, int32_t number, bool live) const;
    // `named`: namedBy lists the relationship for x already.
    void File(IFC::IfcEntity* relation, Holding& holding, IFC::IfcEntity* x, uint8_t roles, bool named) const;
    bool IsWithdrawn(IFC::IfcEntity* relation, IFC::IfcEntity* member) const;

    const IFC::WithdrawnMembers& withdrawn;
    mutable std::unordered_map<const IFC::IfcEntity*, Holding> holdings;
    // x -> the relationships indexed that name it
    mutable std::unordered_map<const IFC::IfcEntity*, std::vector<IFC::IfcEntity*>> namedBy;
};
