/*
 * Builds an index from GlobalId to relationships lazily and answers lookups by intersecting it
 * with one end's referrers. A lookup first files the end's referrers of the asked class, then
 * gathers the listings of the query's GlobalIds, and keeps those that also refer to the end. The
 * sets of read ends, read classes and filed relationships keep repeated reading from filing
 * anything twice, and the count of filed relationships tells a query when its gathered listing is
 * out of date.
 */
#include "ifc/core/model/ListingsByGlobalId.h"

#include <algorithm>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/services/StopPolls.h"

using IFC::IfcEntity;

bool ListingsByGlobalId::StopAsked() const { return stops && stops->Asked(); }

void ListingsByGlobalId::FileUnder(Listing& listing, IfcEntity* relation) {
    listing.relations.push_back(relation);
    // Once a listing is split by key, an entry added to the plain list alone would be missed by
    // keyed lookups.
    if (listing.keyed) listing.byKey[keyOf(relation)].push_back(relation);
}

const std::vector<IfcEntity*>& ListingsByGlobalId::Of(Listing& listing, const std::string* key) {
    // With 31 relationships the whole list comes back, other keys included; with 32 only those of
    // the key do.
    if (!key || !keyOf || listing.relations.size() < kKeyedFrom) return listing.relations;
    if (!listing.keyed) {
        for (IfcEntity* relation : listing.relations) listing.byKey[keyOf(relation)].push_back(relation);
        listing.keyed = true;
    }
    static const std::vector<IfcEntity*> none;
    const auto found = listing.byKey.find(*key);
    return found == listing.byKey.end() ? none : found->second;
}

void ListingsByGlobalId::File(IfcEntity* relation) {
    if (!filed.insert(relation).second) return;
    // Two members may share a GlobalId, which files the relationship twice under it; ListingAny
    // removes such repeats.
    for (IfcEntity* member : HeldOnce(relation, OnceRole::RelatedMembers)) {
        if (StopAsked()) return;
        const char* id = IFC::GlobalIdOf(member);
        if (id && *id) FileUnder(byGlobalId[id], relation);
    }
}

void ListingsByGlobalId::ReadEnds(const std::vector<IfcEntity*>& ends, const wchar_t* type) {
    typesRead.insert(type);
    for (IfcEntity* end : ends)
        if (endsRead.insert(EndOfClass{end, type}).second)
            for (IfcEntity* p : end->parents) {
                if (StopAsked()) return;
                // Class names are compared by address, so the type passed in must be the pointer
                // GetTypeName gives.
                if (p && p->GetTypeName() == type) File(p);
            }
}

bool ListingsByGlobalId::ListingAny(IfcEntity* end, const wchar_t* type, Query& query, std::vector<IfcEntity*>& found) {
    found.clear();
    ReadEnds({end}, type);
    // The true returned with nothing found keeps a stopped asker from falling back to the end's
    // whole referrer set.
    if (StopAsked()) return true;
    if (!query.gathered || query.type != type || query.filedAt != filed.size()) {
        query.listing.clear();
        for (std::string_view id : query.ids) {
            if (StopAsked()) return true;
            auto listing = byGlobalId.find(id);
            if (listing == byGlobalId.end()) continue;
            for (IfcEntity* r : Of(listing->second, query.key))
                if (r->GetTypeName() == type) query.listing.push_back(r);
        }
        // Address order serves both the removal of repeats and the binary search below.
        std::sort(query.listing.begin(), query.listing.end());
        query.listing.erase(std::unique(query.listing.begin(), query.listing.end()), query.listing.end());
        query.gathered = true;
        query.type = type;
        query.filedAt = filed.size();
    }
    // The smaller side is walked: a query of thousands of GlobalIds is asked
    // of each of its members' few referrers, and a member's query of the
    // end that every member's relationship names.
    if (end->parents.size() < query.listing.size()) {
        for (IfcEntity* p : end->parents)
            if (std::binary_search(query.listing.begin(), query.listing.end(), p)) found.push_back(p);
    } else {
        for (IfcEntity* r : query.listing)
            if (end->parents.contains(r)) found.push_back(r);
    }
    // Addresses say nothing of registration order, so the result is sorted again by serial.
    std::sort(found.begin(), found.end(), [](const IfcEntity* a, const IfcEntity* b) {
        return a->serial != b->serial ? a->serial < b->serial : a < b;
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // Unregistered ones share serial 0: their order is the set's.
    return std::none_of(found.begin(), found.end(), [](const IfcEntity* r) { return r->serial == 0; });
}

void ListingsByGlobalId::Added(IfcEntity* relation, IfcEntity* member) {
    // No end has been read for this class yet, so a later ReadEnds will meet the relationship
    // among its end's referrers.
    if (!typesRead.count(relation->GetTypeName())) return;
    if (!filed.count(relation)) {
        // Its ends may be read already: it is filed under all it lists.
        File(relation);
        return;
    }
    const char* id = IFC::GlobalIdOf(member);
    if (id && *id) FileUnder(byGlobalId[id], relation);
}

void ListingsByGlobalId::Clear() {
    for (auto it = byGlobalId.begin(); it != byGlobalId.end(); it = byGlobalId.erase(it))
        if (StopAsked()) return;
    // These go together with the index: an end still marked as read would not be filed again in
    // the next pass.
    endsRead.clear();
    typesRead.clear();
    filed.clear();
}
