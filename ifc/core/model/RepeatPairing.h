// Pairing the holders of a GlobalId a file holds on many objects (a fault
// of its exporter) with the holders the merged file has of it: which holder
// keeps the GlobalId is a matter of each file's numbering, so two copies of
// one model are paired by what each holder is, not by its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace IFC {

// What a holder of a repeated GlobalId is, as two copies of its model both
// say it: its class, its attributes past the GlobalId and owner history (its
// name, description, tag, place and shape, a resource by what it holds), and
// what relates it (each relationship's GlobalId, and the few other ends it
// relates it to).
struct HolderProfile {
    std::string kind;                     // the class
    std::vector<std::string> attributes;  // by place; "$" where unset
    std::vector<std::string> relatedBy;   // sorted
};

// Beyond this many pairs of the holders left unpaired by their profiles
// alone, holders are not compared pair by pair: their rank pairs them.
inline constexpr size_t kComparedPairs = 4096;

struct HolderPairing {
    static constexpr size_t kNone = SIZE_MAX;
    // For each of theirs, the place of its partner among ours, or kNone.
    std::vector<size_t> partnerOf;
    // For each of theirs, whether its partner was chosen by what the two
    // hold (their whole profiles alike, or a likeness no other free holder
    // of either side shares) rather than by nearness in rank.
    std::vector<bool> byWhatTheyHold;
    // Some pair was made by rank past kComparedPairs, of holders whose
    // profiles differ: a guess the log should name.
    bool byRank = false;
    // The stop answered while pairing: partnerOf is incomplete.
    bool stopped = false;
};

// Pairs theirs with ours, each list in file order (rank), in time and
// memory in proportion to the holders: holders of one profile pair in file
// order; the rest are compared by how alike they are
// (CounterpartReader::HoldersAlike) while they make at most
// kComparedPairs pairs, and past that, within the groups of one class and
// one set of attributes small enough, then by rank. `mayPair(i, j)`: whether
// ours[i] and theirs[j] are of one kind (a class and its subtype may be);
// `stop` is asked as it goes.
// `leftOut`: which holders their models left out (each list empty where
// none is).
struct HoldersLeftOut {
    // ours[i]: a copy its model left out, which the holder paired with it
    // stands for.
    std::vector<bool> ours;
    // Of either side, those the merged file writes nothing for unless
    // their partner does: ours left out with no later copy standing for
    // them, theirs their user left out.
    std::vector<bool> oursUnwritten, theirsUnwritten;
};
HolderPairing PairHolders(const std::vector<const HolderProfile*>& ours,
                          const std::vector<const HolderProfile*>& theirs,
                          const std::function<bool(size_t, size_t)>& mayPair, const std::function<bool()>& stop,
                          const HoldersLeftOut& leftOut = {});

// How much of the resources a holder names its profile reads by what they
// hold: none (each stands as one), its placement, or all of them (its
// shape, and the properties of a set). Reading more costs a walk of what is
// read: of the holder's whole geometry for kAll.
enum class Reading { kNone, kPlace, kAll };

// What the pairing of one GlobalId's holders reads of them, each side's in
// file order, as far as the pairing asks.
class HolderReader {
public:
    enum Side { kOurs, kTheirs };
    virtual size_t Count(Side side) = 0;
    // The holder's class and attributes as one number.
    virtual uint64_t AttributesFingerprint(Side side, size_t k, Reading read) = 0;
    // Its whole profile as one number: equal numbers, equal profiles (but
    // for a chance of one in 2^64).
    virtual uint64_t Fingerprint(Side side, size_t k, Reading read) = 0;
    virtual HolderProfile Profile(Side side, size_t k, Reading read) = 0;
    // Whether ours[i] and theirs[j] are of one kind (a class and its
    // subtype may be).
    virtual bool MayPair(size_t i, size_t j) = 0;
    // Whether the holder is a copy its model left out, which its partner
    // stands for.
    virtual bool LeftOut(Side, size_t) { return false; }
    // Whether the merged file writes nothing for the holder unless its
    // partner does: it is left out, and (of ours) no later copy stands
    // for it.
    virtual bool Unwritten(Side, size_t) { return false; }
    virtual bool Stop() = 0;

protected:
    ~HolderReader() = default;
};

struct GroupPairing {
    Reading read = Reading::kNone;  // how much was read of each holder
    bool rankForRank = false;       // paired rank for rank by fingerprint
    HolderPairing pairing;
};

// Pairs one GlobalId's holders. Holders that tie in their class and
// attributes on one side are told apart by their place, then, where their
// places tie too, by their shape, before any is paired by file order or
// rank; where a copy left a holder out (`someLeftOut`), its partner stands
// for it and must be the one whose place and shape it has, so both are
// read. Two sides that list alike holders in the same order pair rank for
// rank; the rest as PairHolders pairs their profiles.
GroupPairing PairGroup(HolderReader& reader, bool someLeftOut);

// Of a group's pairing, the pairs of holders that no other holder of their
// side ties with, as far as the pairing read them, paired by what they
// hold: such a pair is one object on both sides, as is such a holder
// without a partner, and a fellow holder may be known by it from then on.
// `whole`: every holder of both sides is so, and the pairing no guess.
struct ToldApart {
    std::vector<std::pair<size_t, size_t>> pairs;  // ours, theirs
    std::vector<size_t> oursAlone, theirsAlone;    // without a partner
    bool whole = false;
    bool stopped = false;
};
ToldApart ToldApartOf(HolderReader& reader, const GroupPairing& grouped);

}  // namespace IFC
