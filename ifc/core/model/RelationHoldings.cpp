/*
 * Answers which instances a relationship names, in which role and under which number, from a
 * stored reading of its ends. Of reads the lists on first use; Indexed builds the number and count
 * tables on top of them for the questions that need those. Renumbered goes from an instance
 * through namedBy to the holdings to touch, and must be called once the new marker is set, since
 * File reads it from the instance. The asking methods are const yet fill mutable maps, so they
 * must not run concurrently without a lock.
 */
#include "ifc/core/model/RelationHoldings.h"

#include <algorithm>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/store/ModelTraversal.h"

using IFC::IfcEntity;

namespace {

constexpr uint8_t Bit(OnceRole role) { return static_cast<uint8_t>(1u << static_cast<int>(role)); }

}  // namespace

RelationHoldings::Holding& RelationHoldings::Of(IfcEntity* relation) const {
    auto [slot, fresh] = holdings.try_emplace(relation);
    Holding& holding = slot->second;
    if (!fresh) return holding;
    RelationEnds ends = EndsOf(relation);
    holding.members = std::move(ends.members);
    holding.relating = std::move(ends.relating);
    // SingleOf picks from the relating list, so the single instance stands in both lists; with no
    // relating instance, single stays empty.
    if (IfcEntity* single = SingleOf(relation, holding.relating)) holding.single.push_back(single);
    return holding;
}

RelationHoldings::Holding& RelationHoldings::Indexed(IfcEntity* relation) const {
    Holding& holding = Of(relation);
    if (holding.indexed) return holding;
    holding.indexed = true;
    for (IfcEntity* member : holding.members)
        if (holding.timesListed[member]++ == 0) File(relation, holding, member, Bit(OnceRole::RelatedMembers), false);
    IfcEntity* single = holding.single.empty() ? nullptr : holding.single.front();
    const auto relating = holding.relating.begin();
    for (auto end = relating; end != holding.relating.end(); ++end)
        File(relation, holding, *end, Bit(OnceRole::Relating) | (*end == single ? Bit(OnceRole::RelatedSingle) : 0),
             holding.timesListed.count(*end) || std::find(relating, end, *end) != end);
    return holding;
}

void RelationHoldings::File(IfcEntity* relation, Holding& holding, IfcEntity* x, uint8_t roles, bool named) const {
    // Told, not searched for: the end of thousands of relationships of one
    // (a flow element each sensor's control names) is filed by each.
    if (!named) namedBy[x].push_back(relation);
    // Without a number it is asked for under none: the deleted members of
    // a list would share one slot. It is filed once it gets one.
    if (x->marker <= 0) return;
    std::vector<Named>& under = holding.byNumber[x->marker];
    auto found = std::find_if(under.begin(), under.end(), [x](const Named& n) { return n.instance == x; });
    // An instance that is both member and relating, or comes back to a number it had before, keeps
    // one entry with its roles joined.
    if (found != under.end()) {
        found->roles |= roles;
        return;
    }
    under.push_back({x, roles});
}

// The reference lasts until Forget or Clear drops the holding, and Added may move the members'
// storage, so don't hold iterators across it.
const std::vector<IfcEntity*>& RelationHoldings::InRole(IfcEntity* relation, OnceRole role) const {
    Holding& holding = Of(relation);
    if (role == OnceRole::RelatedMembers) return holding.members;
    if (role == OnceRole::RelatedSingle) return holding.single;
    return holding.relating;
}

bool RelationHoldings::IsWithdrawn(IfcEntity* relation, IfcEntity* member) const {
    auto found = withdrawn.find(relation);
    return found != withdrawn.end() && found->second.contains(member);
}

#ifdef BREVANT_CHECK_HOLDINGS
#include <cstdio>
#include <cstdlib>
namespace {
// A developer's check: every answer against a reading of the whole list.
void Check(bool answer, bool read, const char* what) {
    if (answer == read) return;
    std::fprintf(stderr, "relation holdings: %s answered %d, the list says %d\n", what, answer, read);
    std::abort();
}
}  // namespace
#endif

bool RelationHoldings::Holds(IfcEntity* relation, OnceRole role, int32_t number, bool live) const {
    const bool answer = Answer(relation, role, number, live);
#ifdef BREVANT_CHECK_HOLDINGS
    bool read = false;
    for (IfcEntity* m : HeldOnce(relation, role))
        if (number > 0 && m->marker == number && !(live && IsWithdrawn(relation, m))) read = true;
    Check(answer, read, "Holds");
    // Compares order and repeats too, so a list changed without Added or Forget shows up here.
    if (role == OnceRole::RelatedMembers) Check(HeldOnce(relation, role) == Of(relation).members, true, "Members");
#endif
    return answer;
}

bool RelationHoldings::Answer(IfcEntity* relation, OnceRole role, int32_t number, bool live) const {
    if (number <= 0) return false;
    Holding& holding = Indexed(relation);
    auto under = holding.byNumber.find(number);
    if (under == holding.byNumber.end()) return false;
    const uint8_t bit = Bit(role);
    // Entries are left behind when a number changes: x filed under 12 and renumbered to 40 stands
    // under both, and its marker 40 rules it out when 12 is asked for.
    for (const Named& named : under->second)
        if ((named.roles & bit) && named.instance->marker == number &&
            !(live && IsWithdrawn(relation, named.instance)))
            return true;
    return false;
}

uint32_t RelationHoldings::TimesListed(IfcEntity* relation, IfcEntity* x) const {
    Holding& holding = Indexed(relation);
    // Looked up without inserting, because Indexed and Renumbered take the mere presence of a key
    // to mean that x is a member.
    auto found = holding.timesListed.find(x);
    return found == holding.timesListed.end() ? 0 : found->second;
}

void RelationHoldings::Added(IfcEntity* relation, IfcEntity* x) {
    auto slot = holdings.find(relation);
    if (slot == holdings.end()) return;  // read as it is when first asked
    Holding& holding = slot->second;
    holding.members.push_back(x);
    // Before indexing, x is only appended: Indexed counts the whole list later and would count it
    // twice.
    if (holding.indexed && holding.timesListed[x]++ == 0)
        File(relation, holding, x, Bit(OnceRole::RelatedMembers),
             std::find(holding.relating.begin(), holding.relating.end(), x) != holding.relating.end());
}

void RelationHoldings::Renumbered(IfcEntity* x) {
    auto by = namedBy.find(x);
    if (by == namedBy.end()) return;
    const std::vector<IfcEntity*> relations = by->second;
    for (IfcEntity* relation : relations) {
        auto slot = holdings.find(relation);
        // Forget drops a holding but leaves namedBy as it is, so a relationship named there may
        // have nothing indexed to update.
        if (slot == holdings.end() || !slot->second.indexed) continue;
        Holding& holding = slot->second;
        uint8_t roles = 0;
        if (holding.timesListed.count(x)) roles |= Bit(OnceRole::RelatedMembers);
        const bool single = !holding.single.empty() && x == holding.single.front();
        if (std::find(holding.relating.begin(), holding.relating.end(), x) != holding.relating.end())
            roles |= Bit(OnceRole::Relating) | (single ? Bit(OnceRole::RelatedSingle) : 0);
        if (roles) File(relation, holding, x, roles, true);
    }
}

