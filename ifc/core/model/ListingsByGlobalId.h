// The merged file's relationships by the GlobalIds of the members their
// lists name, for a pass that asks, of each later relationship with a member
// left out, which written relationship of its class names one of its
// members: copies whose users each left out what the other keeps share no
// member written, only GlobalIds. The end they relate their members to may
// be related so by every object of the model (a group or a type given to
// each wall by a relationship of its own): asked of its whole referrer set,
// each later relationship would cost what the model holds. Here an end's
// referrers of a class are read once, when first asked, and each question
// costs the relationships that name one of its GlobalIds. The end may be
// one object every relationship names (a wall given thousands of groups,
// each by an assignment of its own): where many name one GlobalId, they are
// read once more, by what each relates its members to (the pass's key, its
// relating statement), which an asker's copy must share, so that a question
// costs the relationships that say what the asker says, not every one of
// the object's.
//
// Kept true for one pass: what the pass adds to a list is told (Added); a
// relationship the pass drops or takes out of a referrer set is still filed,
// and the asker tests what it is found under as the pass leaves it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/store/IfcEntity.h"

class StopPolls;

class ListingsByGlobalId {
public:
    // `stops`: the step's polls, asked as the lists are read (none: never
    // stopped). Stopped, what is found is of no use: the step ends.
    explicit ListingsByGlobalId(StopPolls* stops) : stops(stops) {}

    // What a relationship relates its members to, the same for the whole
    // pass: a copy of a relationship says the same. The asker keeps each
    // key it gives for the pass (RelatingStatements). None: nothing is told
    // apart by its key.
    using KeyOf = std::function<const std::string&(IFC::IfcEntity*)>;
    // How many relationships must name one GlobalId before they are read by
    // their keys: fewer are found whatever their key, and the asker tests
    // what they relate.
    static constexpr size_t kKeyedFrom = 32;

    // One set of GlobalIds asked of many ends (a containment's thousands of
    // members): the relationships that list one of them are gathered once
    // for the query, again only where filing an end's referrers added
    // relationships.
    struct Query {
        explicit Query(const std::unordered_set<std::string_view>& ids) : ids(ids) {}
        const std::unordered_set<std::string_view>& ids;
        // The asker's own key: of a GlobalId kKeyedFrom relationships or
        // more name, only those of this key are found. None: all are.
        const std::string* key = nullptr;
        const wchar_t* type = nullptr;
        size_t filedAt = 0;
        bool gathered = false;
        std::vector<IFC::IfcEntity*> listing;
    };
    // end's referrers of the class `type` whose lists name a member of one
    // of the query's GlobalIds (of the query's key, as it says), in the order they were registered, into
    // `found`. False where two of them might stand in another order in the
    // referrer set (instances never registered): the asker reads the set
    // itself.
    bool ListingAny(IFC::IfcEntity* end, const wchar_t* type, Query& query, std::vector<IFC::IfcEntity*>& found);
    // Files the referrers of the class `type` of each of `ends` at once: a
    // query asked of thousands of ends in turn is then gathered once, not
    // again after each end's first reading.
    void ReadEnds(const std::vector<IFC::IfcEntity*>& ends, const wchar_t* type);

    // The pass gave `relation` the member (it refers to it now, and its
    // list names the member's GlobalId).
    void Added(IFC::IfcEntity* relation, IFC::IfcEntity* member);

    // What was read goes, entry by entry, asking for a stop as it frees;
    // stopped, the rest is left for the process's end, as the models are.
    void Clear();

    // A pass that asks, keying what it files by `keyOf`: it begins and ends
    // with nothing read.
    class Reading {
    public:
        explicit Reading(ListingsByGlobalId& listings, KeyOf keyOf = nullptr) : listings(listings) {
            listings.Clear();
            listings.keyOf = std::move(keyOf);
        }
        ~Reading() {
            listings.Clear();
            listings.keyOf = nullptr;
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        ListingsByGlobalId& listings;
    };

private:
    bool StopAsked() const;
    // Files the relationship under the GlobalId of each member its list
    // names, once.
    void File(IFC::IfcEntity* relation);
    // The relationships filed under one GlobalId, and where many are, the
    // same by their keys, read when first asked with a key and kept as the
    // pass adds to them.
    struct Listing {
        std::vector<IFC::IfcEntity*> relations;
        bool keyed = false;
        std::unordered_map<std::string, std::vector<IFC::IfcEntity*>> byKey;
    };
    void FileUnder(Listing& listing, IFC::IfcEntity* relation);
    const std::vector<IFC::IfcEntity*>& Of(Listing& listing, const std::string* key);

    StopPolls* stops;
    KeyOf keyOf;
    std::unordered_set<EndOfClass, EndOfClass::Hash> endsRead;
    std::unordered_set<const wchar_t*> typesRead;
    std::unordered_set<const IFC::IfcEntity*> filed;
    // Asked by the views of the asker's GlobalIds, unconverted.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // GlobalId -> the relationships filed whose lists name a member of it
    std::unordered_map<std::string, Listing, TextHash, std::equal_to<>> byGlobalId;
};
