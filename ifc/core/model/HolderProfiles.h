// What each holder of a repeated GlobalId is, as the pairing of holders
// reads it (RepeatPairing.h): its class and attributes, what relates it and
// what it relates, each fellow holder it names by where it stands and what
// it says itself or, once a pairing told that one apart, by who it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/model/RepeatPairing.h"
#include "ifc/core/store/IfcEntity.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

// The profiles of the holders of repeated GlobalIds, each made once from
// what the holder holds and the relationships that name it. A relationship
// may relate thousands (a storey's containment of every wall): its ends are
// read once for all the holders it relates. A holder's place and shape are
// read by what they hold only as far as asked (`Reading`): the shape is a
// walk of the holder's whole geometry, and a model repeating every GlobalId
// would be read whole once more for it.
//
// What relates a holder: each relationship's GlobalId, its relating ends
// and, where the holder is a relating end (a group, a storey, a type), every
// member; where it is a member, its fellow members only where they are at
// most kFewMembers (of a storey's thousands, a version adding one would
// tell each apart from its copy); a fellow holder among members listed in
// an order that counts (the ports an element nests), by its place in the
// list too; and the property sets its own attributes list (a type's), by
// their GlobalIds or, repeated, as fellow holders.
class HolderProfiles {
public:
    static constexpr size_t kFewMembers = 8;
    // `counts(p)`: whether the relationship p says what a holder is (null:
    // each).
    using Counts = std::function<bool(IfcEntity*)>;

    // `writtenAs(e)`: what the merged file writes for e, an object a
    // relationship of the merged file names (null: e itself). A model's
    // relationship names an object its user left out where a later copy
    // took its place: it relates that copy, and holds no second member.
    // One noted as a holder is read as itself (its copy counts as it does).
    using WrittenAs = std::function<IfcEntity*(IfcEntity*)>;
    explicit HolderProfiles(WrittenAs writtenAs = nullptr);

    // x holds a GlobalId either model repeats: which of its holders keeps
    // it is a matter of each file's numbering, so, named by another holder,
    // it says nothing of what that one is, but where it stands.
    // A holder given a GlobalId anew as its file was read is known by the
    // one it came with: a relationship that repeats a GlobalId is the same
    // relationship to either copy, whatever each read gave it.
    void NoteHolder(IfcEntity* x, std::string_view globalId);
    // `writtenHolder(relationship, end)`: the noted holder the merged file
    // writes for an end of one of its relationships that is no holder
    // itself (a copy its model left out, which a later model's copy took
    // the place of), or null. Such an end counts as that holder: named by
    // the GlobalId it came with, it would tell apart two copies that are
    // one object.
    using WrittenHolder = std::function<IfcEntity*(IfcEntity*, IfcEntity*)>;
    void CountEndsAsWritten(WrittenHolder holder) { writtenHolder = std::move(holder); }
    // From now on x, named by another holder, counts by `identity` in place
    // of where it stands: one number for a holder and its partner. The
    // fingerprints already made of the holders that read x follow at once,
    // each by what x adds to it: a hub's is not made again from its
    // thousands of members for each member identified.
    void Identify(IfcEntity* x, uint64_t identity);
    bool Identified(IfcEntity* x);
    // The fellow holders x's profile reads: those its attributes name and
    // those its relationships relate it to.
    std::vector<IfcEntity*> NeighboursOf(IfcEntity* x, const Counts& counts = nullptr);

    HolderProfile Of(IfcEntity* x, Reading read, const Counts& counts = nullptr);
    // What Of says of x, as one number: two holders of one fingerprint
    // have one profile (but for a chance of one in 2^64), and it is made
    // without the profile's texts.
    uint64_t FingerprintOf(IfcEntity* x, Reading read, const Counts& counts = nullptr);
    // x's class and attributes alone, as one number: holders of one
    // GlobalId that share it are not told apart by what they hold, as far
    // as it was read. Each is made once: the pairing asks again.
    uint64_t AttributesFingerprintOf(IfcEntity* x, Reading read);

private:
    // What is known of each holder, and of each written copy the pairing
    // reads for one, in one place: a model that repeats every GlobalId
    // asks of each many times.
    struct Known {
        using allocator_type = std::pmr::polymorphic_allocator<>;
        explicit Known(allocator_type arena) : holderEnds(arena), endOf(arena), namedBy(arena) {}
        std::string_view globalId;  // the one it came with
        bool isHolder = false;
        // Its attributes at each reading, and what relates it, as
        // FingerprintOf made them.
        uint64_t attributes[3] = {};
        unsigned attributesKnown = 0;
        uint64_t relatedBy[2] = {};  // places not read, read
        uint64_t valued = 0;         // its sets' values, read with places
        bool relatedByKnown = false, placedKnown = false;
        // The fellow holders among what relates it, each with its
        // relationship's class and role.
        std::pmr::vector<std::pair<uint64_t, IfcEntity*>> holderEnds;
        // The holders whose holderEnds name it (with the hash of that end),
        // and those whose attributes name it (with its rank among what
        // they read): what follows when it is identified.
        std::pmr::vector<std::pair<IfcEntity*, uint64_t>> endOf, namedBy;
        // What the attributes read at kPlace and kAll add, a sum over their
        // ranks, and whether namedBy lists it already.
        uint64_t keysRead[2] = {};
        bool named = false;
        // The key of what its placement holds, plus one; 0 for none.
        uint32_t place = 0;
        bool placeKnown = false;
        // Who it is across the two sides, once its GlobalId's pairing told
        // it apart from its fellow holders (0 until then): its partner's
        // and its own are one, so that what names it says so on both.
        uint64_t identity = 0;
    };
    // What a relationship says of the holders it relates: its GlobalId, its
    // relating ends, and its members, all of them where a holder is the
    // relating end or they are few, else none (a storey's containment of
    // thousands of walls none of which repeats a GlobalId is not read);
    // each end as a text of its own, relating ends first, fellow holders
    // apart (by the class and role alone: what they are is read where
    // places are).
    struct Relation {
        using allocator_type = std::pmr::polymorphic_allocator<>;
        explicit Relation(allocator_type arena) : id(arena), ends(arena), holderEnds(arena), valued(arena) {}
        struct End {
            IfcEntity* instance;
            std::pmr::string text;
            uint64_t hash;
        };
        std::pmr::string id;
        uint64_t idHash = 0;
        std::pmr::vector<End> ends, holderEnds;
        // The property sets among the relating ends, keyed by what they hold
        // where places are read (the text its class and role).
        std::pmr::vector<End> valued;
        // How many of each list are relating ends, which come first.
        size_t relatingEnds = 0, relatingHolderEnds = 0, relatingValued = 0;
        bool fewMembers = true;
        bool IsRelating(IfcEntity* x) const;
    };

    // Each entry of x's profile's relatedBy, with its hash, in no order.
    // A fellow holder of a repeated GlobalId it is related to counts, as
    // far as places are read, by its label (LabelOf).
    // With kWithTexts, `take` is given each entry's text (and no hash);
    // else its hash, and a text only where one is at hand (of a fellow
    // holder, the hash of its relationship's class and role alone); and
    // the fellow holder the entry is of, or null.
    template <bool kWithTexts, typename Take>
    void ForEachRelatedBy(IfcEntity* x, const Counts& counts, Reading read, Take&& take);
    const Relation& RelationOf(IfcEntity* p);
    // A class's name, as every holder of it asks.
    const std::string& KindOf(IfcEntity* x);
    // A rooted instance by its GlobalId, a resource by what it holds,
    // appended to `out`.
    void AppendKeyText(IfcEntity* e, std::string& out);
    void AppendReference(IfcEntity* e, std::string& out);
    // What a holder's attributes name, as its text writes it: as
    // AppendReference, but a property set by what it holds (a type's own
    // sets, which a re-export gives GlobalIds of their own; ForEachRelatedBy
    // counts who they are beside).
    void AppendNamed(IfcEntity* e, std::string& out);
    // A fellow holder of a repeated GlobalId: which of its holders it is
    // says nothing, but where it stands and what it says itself do, as far
    // as places are read (of two copy-pasted doors' sets, the one given to
    // the door at 1000 is that door's; of four alike walls typed by types
    // TA, TA, TB, TB of one GlobalId, two are typed by a TA), and once its
    // pairing told it apart, who it is.
    void AppendHolder(IfcEntity* holder, Known& known, std::string& out);
    // What a fellow holder counts by where places are read: who it is once
    // known, else where it stands (PlaceOf) and what it says (OwnSayingOf);
    // never one for the other.
    uint64_t LabelOf(IfcEntity* holder, Known& known);
    // The attributes' fingerprint at a level past kNone, made of the sum
    // of what they read.
    static uint64_t AttributesAt(const Known& of, int level);
    // The holder's class and attributes, its fellow holders unread: its
    // attributes fingerprint at Reading::kNone.
    uint64_t OwnSayingOf(IfcEntity* holder, Known& known);
    // The key of what a holder's placement holds, plus one; 0 for a holder
    // without one.
    uint32_t PlaceOf(IfcEntity* holder, Known& known);
    Known& KnownOf(IfcEntity* x) { return known.try_emplace(x).first->second; }
    Known* HolderKnown(IfcEntity* x);

    // A model that repeats every GlobalId has a million holders: what is
    // kept of them lives in one arena, let go at once (a stop would
    // otherwise wait for each to be freed in turn).
    std::pmr::monotonic_buffer_resource arena;
    ContentKeys contents;
    AttributeTexts texts;
    RelationEnds ends;
    NamedClasses placements, ownerHistories, propertySets;
    WrittenAs writtenAs;
    Reading reading = Reading::kAll;
    WrittenHolder writtenHolder;
    std::pmr::unordered_map<IfcEntity*, Known> known{&arena};
    std::pmr::unordered_map<IfcEntity*, Relation> relations{&arena};
    ReferenceLister lister, placeLister;
    std::unordered_map<const wchar_t*, std::string> kinds;
};

}  // namespace IFC
