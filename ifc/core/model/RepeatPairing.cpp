// Pairing the holders of repeated GlobalIds: the pairing itself, and the
// merge step that gives each source holder its partner's GlobalId.
#include "ifc/core/model/RepeatPairing.h"

#include <algorithm>
#include <deque>
#include <memory_resource>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/CounterpartReader.h"
#include "ifc/core/model/HolderProfiles.h"
#include "ifc/core/model/HolderRefinement.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

namespace {

constexpr size_t kNone = HolderPairing::kNone;

// One text for what a profile says, or for its class and attributes alone:
// equal texts, equal profiles (the separators stand in no value).
std::string KeyOf(const HolderProfile& profile, bool withRelations) {
    std::string key = profile.kind;
    for (const std::string& field : profile.attributes) key.append("\x1f").append(field);
    if (withRelations)
        for (const std::string& relation : profile.relatedBy) key.append("\x1e").append(relation);
    return key;
}

// The pairing of one GlobalId's holders as it goes: what is paired, and
// which of either side is still free, in file order.
class Pairing {
public:
    Pairing(const std::vector<const HolderProfile*>& ours, const std::vector<const HolderProfile*>& theirs,
            const std::function<bool(size_t, size_t)>& mayPair, const std::function<bool()>& stop,
            const HoldersLeftOut& leftOut)
        : ours(ours), theirs(theirs), mayPair(mayPair), stop(stop), leftOut(leftOut), taken(ours.size(), false) {
        result.partnerOf.assign(theirs.size(), kNone);
        result.byWhatTheyHold.assign(theirs.size(), false);
    }

    HolderPairing Run() {
        // Holders alike in all their profiles say is nothing that tells
        // them apart: their rank does, as each file's order has them.
        PairByKey();
        if (Stopped()) return Result();
        std::vector<size_t> freeOurs = FreeOurs(), freeTheirs = FreeTheirs();
        if (freeOurs.size() * freeTheirs.size() <= kComparedPairs) {
            Compare(freeOurs, freeTheirs);
            return Result();
        }
        // Too many to compare pair by pair: those of one class and one set
        // of attributes are compared among themselves where they are few,
        // the rest paired by rank.
        PairWithinAttributes();
        if (Stopped()) return Result();
        PairByRank();
        return Result();
    }

private:
    bool Stopped() {
        if (!result.stopped && stop && stop()) result.stopped = true;
        return result.stopped;
    }
    HolderPairing Result() { return std::move(result); }
    void Pair(size_t i, size_t j, bool byWhatTheyHold) {
        result.partnerOf[j] = i;
        result.byWhatTheyHold[j] = byWhatTheyHold;
        taken[i] = true;
    }
    std::vector<size_t> FreeOurs() const {
        std::vector<size_t> free;
        for (size_t i = 0; i < ours.size(); ++i)
            if (!taken[i]) free.push_back(i);
        return free;
    }
    std::vector<size_t> FreeTheirs() const {
        std::vector<size_t> free;
        for (size_t j = 0; j < theirs.size(); ++j)
            if (result.partnerOf[j] == kNone) free.push_back(j);
        return free;
    }

    // Each free holder of theirs with the first free holder of ours of its
    // key, in file order. Where ours hold more of a key than theirs, ours
    // that the merged file writes come first: one of theirs alike in all
    // with a written one is that object, while a copy its model left out
    // may be the partner of another of theirs that differs (a version's
    // wall moved to another type, which the version left out, beside the
    // model's wall typed as before), whose word would be lost were the
    // written one taken by it.
    void PairByKey() {
        std::unordered_map<std::string, std::pair<std::vector<size_t>, std::vector<size_t>>> byKey;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (Stopped()) return;
            if (!taken[i]) byKey[KeyOf(*ours[i], true)].first.push_back(i);
        }
        for (size_t j = 0; j < theirs.size(); ++j) {
            if (Stopped()) return;
            if (result.partnerOf[j] != kNone) continue;
            if (auto found = byKey.find(KeyOf(*theirs[j], true)); found != byKey.end())
                found->second.second.push_back(j);
        }
        for (auto& [key, holders] : byKey) {
            if (Stopped()) return;
            auto& [oursOfKey, theirsOfKey] = holders;
            if (oursOfKey.size() > theirsOfKey.size() && !leftOut.ours.empty()) {
                std::stable_partition(oursOfKey.begin(), oursOfKey.end(), [&](size_t i) { return !leftOut.ours[i]; });
                oursOfKey.resize(theirsOfKey.size());
            }
            PairAlike(oursOfKey, theirsOfKey);
        }
    }

    // Holders alike in all, each of which may be any other, in file order;
    // but where each side holds some the merged file writes nothing for,
    // each such one of ours pairs first with one of theirs the later file
    // writes. Which of two walls alike in all each copy's user left out
    // cannot be told: paired with each other, the two left out would lose
    // a wall each copy keeps one of, the later file's written one going to
    // a wall the merged file writes already.
    void PairAlike(const std::vector<size_t>& oursOfKey, const std::vector<size_t>& theirsOfKey) {
        const std::vector<bool>& oursOut = leftOut.oursUnwritten;
        const std::vector<bool>& theirsOut = leftOut.theirsUnwritten;
        auto isFree = [this](size_t j) { return result.partnerOf[j] == kNone; };
        const bool someOut = !oursOut.empty() && !theirsOut.empty() &&
                             std::any_of(oursOfKey.begin(), oursOfKey.end(), [&](size_t i) { return oursOut[i]; }) &&
                             std::any_of(theirsOfKey.begin(), theirsOfKey.end(), [&](size_t j) { return theirsOut[j]; });
        if (someOut) {
            size_t next = 0;
            for (const size_t i : oursOfKey) {
                if (!oursOut[i]) continue;
                size_t j = kNone;
                if (!TakeInTurn(theirsOfKey, next, [&](size_t k) { return !theirsOut[k]; }, j)) break;
                Pair(i, j, true);
            }
        }
        size_t next = 0;
        for (const size_t i : oursOfKey) {
            if (taken[i]) continue;
            size_t j = kNone;
            if (!TakeInTurn(theirsOfKey, next, isFree, j)) break;
            Pair(i, j, true);
        }
    }

    // The best-scored pairs first, then the nearest in rank, then theirs in
    // file order; at most kComparedPairs of them.
    void Compare(const std::vector<size_t>& freeOurs, const std::vector<size_t>& freeTheirs) {
        struct Candidate {
            int score;
            size_t ours, theirs;
        };
        std::vector<Candidate> candidates;
        for (size_t j : freeTheirs) {
            if (Stopped()) return;
            for (size_t i : freeOurs)
                if (mayPair(i, j))
                    candidates.push_back({CounterpartReader::HoldersAlike(*theirs[j], *ours[i]), i, j});
        }
        auto evidence = [](const Candidate& c) { return CounterpartReader::OfHolders(c.score, c.ours, c.theirs); };
        std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
            return BetterCounterpart(evidence(a), evidence(b));
        });
        // A pair is chosen by what the two hold where, of the candidates
        // of its score still free, no other names either of them; among
        // those that do, nearness in rank chose.
        std::unordered_map<size_t, int> oursMet, theirsMet;
        for (size_t first = 0; first < candidates.size();) {
            size_t end = first;
            while (end < candidates.size() && candidates[end].score == candidates[first].score) ++end;
            oursMet.clear();
            theirsMet.clear();
            for (size_t k = first; k < end; ++k)
                if (result.partnerOf[candidates[k].theirs] == kNone && !taken[candidates[k].ours])
                    ++oursMet[candidates[k].ours], ++theirsMet[candidates[k].theirs];
            for (size_t k = first; k < end; ++k) {
                const Candidate& c = candidates[k];
                if (result.partnerOf[c.theirs] != kNone || taken[c.ours]) continue;
                Pair(c.ours, c.theirs, oursMet[c.ours] == 1 && theirsMet[c.theirs] == 1);
            }
            first = end;
        }
    }

    // Within each class and set of attributes whose holders make at most
    // kComparedPairs pairs, as Compare pairs them.
    void PairWithinAttributes() {
        std::unordered_map<std::string, std::pair<std::vector<size_t>, std::vector<size_t>>> groups;
        for (size_t i = 0; i < ours.size(); ++i)
            if (!taken[i]) groups[KeyOf(*ours[i], false)].first.push_back(i);
        for (size_t j = 0; j < theirs.size(); ++j)
            if (result.partnerOf[j] == kNone) groups[KeyOf(*theirs[j], false)].second.push_back(j);
        if (Stopped()) return;
        for (const auto& [key, group] : groups) {
            if (Stopped()) return;
            const auto& [groupOurs, groupTheirs] = group;
            if (!groupOurs.empty() && !groupTheirs.empty() && groupOurs.size() * groupTheirs.size() <= kComparedPairs)
                Compare(groupOurs, groupTheirs);
        }
    }

    // What is left, by rank: each of theirs with the first free one of ours
    // of its class, then of a kind it may pair with.
    void PairByRank() {
        std::unordered_map<std::string_view, std::deque<size_t>> oursOfClass;
        std::vector<std::string_view> classes;  // in the order first met
        for (size_t i = 0; i < ours.size(); ++i) {
            if (taken[i]) continue;
            auto& free = oursOfClass[ours[i]->kind];
            if (free.empty()) classes.push_back(ours[i]->kind);
            free.push_back(i);
        }
        std::vector<size_t> otherClass;
        for (size_t j = 0; j < theirs.size(); ++j) {
            if (Stopped()) return;
            if (result.partnerOf[j] != kNone) continue;
            auto found = oursOfClass.find(theirs[j]->kind);
            if (found == oursOfClass.end() || found->second.empty()) {
                otherClass.push_back(j);
                continue;
            }
            Pair(found->second.front(), j, false);
            found->second.pop_front();
            result.byRank = true;
        }
        // Classes are few beside the holders: each holder asks each once.
        for (size_t j : otherClass) {
            if (Stopped()) return;
            for (std::string_view kind : classes) {
                std::deque<size_t>& free = oursOfClass[kind];
                if (free.empty() || !mayPair(free.front(), j)) continue;
                Pair(free.front(), j, false);
                free.pop_front();
                result.byRank = true;
                break;
            }
        }
    }

    const std::vector<const HolderProfile*>& ours;
    const std::vector<const HolderProfile*>& theirs;
    const std::function<bool(size_t, size_t)>& mayPair;
    const std::function<bool()>& stop;
    const HoldersLeftOut& leftOut;
    std::vector<bool> taken;
    HolderPairing result;
};

}  // namespace

HolderPairing PairHolders(const std::vector<const HolderProfile*>& ours,
                          const std::vector<const HolderProfile*>& theirs,
                          const std::function<bool(size_t, size_t)>& mayPair, const std::function<bool()>& stop,
                          const HoldersLeftOut& leftOut) {
    return Pairing(ours, theirs, mayPair, stop, leftOut).Run();
}

namespace {

// The value first met with each key: a group is mostly a few holders,
// paired by the thousand, so a short list is looked through until it grows
// past a few dozen.
class FirstOfKey {
public:
    // The value first met with `key`: `value` itself where `key` is new.
    uint64_t Meet(uint64_t key, uint64_t value) {
        if (many.empty()) {
            for (const auto& [met, first] : few)
                if (met == key) return first;
            if (few.size() < kFew) {
                few.emplace_back(key, value);
                return value;
            }
            many.insert(few.begin(), few.end());
        }
        return many.try_emplace(key, value).first->second;
    }
    void Clear() {
        few.clear();
        many.clear();
    }

private:
    static constexpr size_t kFew = 32;
    std::vector<std::pair<uint64_t, uint64_t>> few;
    std::unordered_map<uint64_t, uint64_t> many;
};

}  // namespace

GroupPairing PairGroup(HolderReader& reader, bool someLeftOut) {
    using Side = HolderReader::Side;
    GroupPairing result;
    const size_t ours = reader.Count(Side::kOurs), theirs = reader.Count(Side::kTheirs);
    auto stopped = [&] { return result.pairing.stopped = result.pairing.stopped || reader.Stop(); };
    FirstOfKey seen;
    // Whether two holders on one side share a fingerprint at `read`, of
    // their attributes alone or whole; false where a stop was asked.
    auto repeatOnASide = [&](Reading read, bool whole) {
        for (const Side side : {Side::kOurs, Side::kTheirs}) {
            seen.Clear();
            for (size_t k = 0, n = reader.Count(side); k < n; ++k) {
                if (stopped()) return false;
                const uint64_t print =
                    whole ? reader.Fingerprint(side, k, read) : reader.AttributesFingerprint(side, k, read);
                if (seen.Meet(print, k) != k) return true;
            }
        }
        return false;
    };
    // Whether two holders on one side say alike in their class and
    // attributes, as far as `read` reads them. Paired by rank or file
    // order, they would be guessed: a version's set, type or opening given
    // to one of them would go to the other, and what relates them to other
    // repeats (a door in an opening, a wall in a storey) would cross.
    auto tieOnASide = [&](Reading read) { return repeatOnASide(read, false); };
    // Two copies that list the same holders in the same order, as a model
    // and its copy mostly do, pair rank for rank: a profile's fingerprint
    // says so without its texts.
    auto rankForRank = [&](Reading read) {
        if (ours != theirs) return false;
        for (size_t k = 0; k < theirs; ++k) {
            if (stopped()) return false;
            if (reader.Fingerprint(Side::kOurs, k, read) != reader.Fingerprint(Side::kTheirs, k, read)) return false;
        }
        return true;
    };
    // Whether our holders that tie in their class and attributes tie at
    // kAll too: `whole`, in their place and shape and in where what they
    // are related to stands (then whichever of them each of theirs pairs
    // with, the merged file writes the same objects); else in what they
    // hold alone (one shape, one place).
    auto oursAlikeWhereTheyTie = [&](bool whole) {
        seen.Clear();
        for (size_t k = 0; k < ours; ++k) {
            if (stopped()) return false;
            const uint64_t atAll = whole ? reader.Fingerprint(Side::kOurs, k, Reading::kAll)
                                         : reader.AttributesFingerprint(Side::kOurs, k, Reading::kAll);
            if (seen.Meet(reader.AttributesFingerprint(Side::kOurs, k, Reading::kNone), atAll) != atAll) return false;
        }
        return true;
    };
    // Whether at `read` each holder is alone among its side's and each of
    // theirs alike with ours of its rank.
    auto eachAloneRankForRank = [&](Reading read) {
        return ours == theirs && !repeatOnASide(read, true) && !stopped() && rankForRank(read);
    };
    if (someLeftOut) {
        result.read = Reading::kAll;
    } else if (!tieOnASide(Reading::kNone)) {
        result.read = Reading::kNone;
    } else if (!stopped() && rankForRank(Reading::kNone) && oursAlikeWhereTheyTie(true)) {
        // The copy's holders are ours as each file's order lists them,
        // and ours that tie differ in nothing their copies could be told
        // apart by: their own copies' places and shapes are not read.
        result.read = Reading::kNone;
        result.rankForRank = true;
    } else if (stopped() || !tieOnASide(Reading::kPlace)) {
        result.read = Reading::kPlace;
    } else if (eachAloneRankForRank(Reading::kPlace) && oursAlikeWhereTheyTie(false)) {
        // Holders that tie in what they hold as far as places go (the
        // copies of one wall a model writes again and again), each told
        // apart from its fellows by what relates it once those are known
        // (each copy's wall in its own copy's storey), and each of theirs
        // alike in all that with ours of its rank: where ours that tie
        // hold one shape, theirs' shapes would weigh alike against each of
        // them, and tell no other pairing. They are not read: a model
        // repeating every GlobalId would be read whole once more for them.
        result.read = Reading::kPlace;
        result.rankForRank = true;
    } else {
        result.read = Reading::kAll;
    }
    if (stopped()) return result;
    if (!result.rankForRank) result.rankForRank = rankForRank(result.read);
    if (result.rankForRank) {
        // Each alike in all that was read with its rank's.
        result.pairing.partnerOf.resize(theirs);
        result.pairing.byWhatTheyHold.assign(theirs, true);
        for (size_t k = 0; k < theirs; ++k) result.pairing.partnerOf[k] = k;
        return result;
    }
    // The profiles of one GlobalId's holders, made once each and let go
    // once they are paired.
    std::vector<HolderProfile> oursProfiles, theirsProfiles;
    oursProfiles.reserve(ours);
    theirsProfiles.reserve(theirs);
    for (size_t i = 0; i < ours; ++i) {
        if (stopped()) return result;
        oursProfiles.push_back(reader.Profile(Side::kOurs, i, result.read));
    }
    for (size_t j = 0; j < theirs; ++j) {
        if (stopped()) return result;
        theirsProfiles.push_back(reader.Profile(Side::kTheirs, j, result.read));
    }
    std::vector<const HolderProfile*> oursSeen, theirsSeen;
    for (const HolderProfile& profile : oursProfiles) oursSeen.push_back(&profile);
    for (const HolderProfile& profile : theirsProfiles) theirsSeen.push_back(&profile);
    HoldersLeftOut leftOut;
    if (someLeftOut) {
        for (size_t i = 0; i < ours; ++i) {
            leftOut.ours.push_back(reader.LeftOut(Side::kOurs, i));
            leftOut.oursUnwritten.push_back(reader.Unwritten(Side::kOurs, i));
        }
        for (size_t j = 0; j < theirs; ++j) leftOut.theirsUnwritten.push_back(reader.Unwritten(Side::kTheirs, j));
    }
    result.pairing = PairHolders(
        oursSeen, theirsSeen, [&](size_t i, size_t j) { return reader.MayPair(i, j); },
        [&] { return reader.Stop(); }, leftOut);
    return result;
}

ToldApart ToldApartOf(HolderReader& reader, const GroupPairing& grouped) {
    using Side = HolderReader::Side;
    ToldApart told;
    // Whether each holder of a side is the only one of its fingerprint.
    auto alone = [&](Side side) {
        const size_t n = reader.Count(side);
        std::vector<uint64_t> prints(n);
        for (size_t k = 0; k < n; ++k) {
            if ((told.stopped = told.stopped || reader.Stop())) return std::vector<bool>();
            prints[k] = reader.Fingerprint(side, k, grouped.read);
        }
        std::vector<uint64_t> sorted = prints;
        std::sort(sorted.begin(), sorted.end());
        std::vector<bool> result(n);
        for (size_t k = 0; k < n; ++k) {
            const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), prints[k]);
            result[k] = last - first == 1;
        }
        return result;
    };
    const std::vector<bool> ours = alone(Side::kOurs);
    if (told.stopped) return told;
    const std::vector<bool> theirs = alone(Side::kTheirs);
    if (told.stopped) return told;
    const std::vector<size_t>& partnerOf = grouped.pairing.partnerOf;
    std::vector<bool> paired(ours.size(), false);
    told.whole = true;
    for (size_t j = 0; j < theirs.size(); ++j) {
        const size_t i = j < partnerOf.size() ? partnerOf[j] : HolderPairing::kNone;
        if (i != HolderPairing::kNone) paired[i] = true;
        const bool sure = i == HolderPairing::kNone ||
                          (ours[i] && j < grouped.pairing.byWhatTheyHold.size() && grouped.pairing.byWhatTheyHold[j]);
        if (!theirs[j] || !sure) {
            told.whole = false;
            continue;
        }
        if (i == HolderPairing::kNone)
            told.theirsAlone.push_back(j);
        else
            told.pairs.emplace_back(i, j);
    }
    for (size_t i = 0; i < ours.size(); ++i) {
        if (!ours[i]) told.whole = false;
        if (ours[i] && !paired[i]) told.oursAlone.push_back(i);
    }
    return told;
}

}  // namespace IFC

using IFC::GlobalIdOf;
using IFC::HolderProfiles;
using IFC::Reading;
using IFC::IfcEntity;
using IFC::IsRelationship;
using IFC::MarkerDeleted;

namespace {

void LogLine(const std::wstring& text) { Log::Instance()->WriteLine(text, false); }

// Each GlobalId's holders on either side, the source's first holder
// first, read before any of them takes another GlobalId.
struct Holders {
    std::string_view globalId;
    std::vector<IfcEntity*> ours, theirs;
    IfcEntity* first = nullptr;
};

// What the pairing reads of a group's holders: ours as the merged file
// writes them and related by what it says of them.
class GroupReader final : public IFC::HolderReader {
public:
    GroupReader(const Holders& group, HolderProfiles& profiles, const std::function<IfcEntity*(IfcEntity*)>& ourCopy,
                const std::function<bool(IfcEntity*)>& saysOfOurs, const std::function<bool()>& stop)
        : group(group), profiles(profiles), saysOfOurs(saysOfOurs), stop(stop) {
        // Each of ours as the merged file writes it, asked once: the
        // pairing reads each holder many times.
        for (IfcEntity* x : group.ours) oursWritten.push_back(ourCopy(x));
    }
    size_t Count(Side side) override { return (side == kOurs ? group.ours : group.theirs).size(); }
    uint64_t AttributesFingerprint(Side side, size_t k, Reading read) override {
        return profiles.AttributesFingerprintOf(Holder(side, k), read);
    }
    uint64_t Fingerprint(Side side, size_t k, Reading read) override {
        return profiles.FingerprintOf(Holder(side, k), read, Says(side));
    }
    IFC::HolderProfile Profile(Side side, size_t k, Reading read) override {
        return profiles.Of(Holder(side, k), read, Says(side));
    }
    bool MayPair(size_t i, size_t j) override { return IFC::OfOneKind(group.theirs[j], group.ours[i]); }
    bool LeftOut(Side side, size_t k) override {
        IfcEntity* x = side == kOurs ? group.ours[k] : group.theirs[k];
        return x->marker == MarkerDeleted || (side == kOurs && oursWritten[k] != x);
    }
    bool Unwritten(Side side, size_t k) override { return Holder(side, k)->marker == MarkerDeleted; }
    bool Stop() override { return stop(); }

private:
    IfcEntity* Holder(Side side, size_t k) { return side == kOurs ? oursWritten[k] : group.theirs[k]; }
    const std::function<bool(IfcEntity*)>& Says(Side side) { return side == kOurs ? saysOfOurs : each; }
    const Holders& group;
    HolderProfiles& profiles;
    std::vector<IfcEntity*> oursWritten;
    const std::function<bool(IfcEntity*)>& saysOfOurs;
    const std::function<bool(IfcEntity*)> each;
    const std::function<bool()>& stop;
};

// Each GlobalId's holders are paired, and those a pairing tells apart
// from their fellow holders are known from then on by who they are (the
// holder and its partner one object): holders that tied because a fellow
// holder they name or are related to was known only by where it stands
// (two walls at one place typed by types TA and TB of one GlobalId) are
// told apart with it known, as far as what reads what goes
// (HolderRefinement). Holders that still tie then differ in nothing either
// file says of them; but paired each GlobalId apart, two alike units' walls
// could pair one way and their tasks the other, and a task would then take
// the other unit's walls. So one GlobalId whose holders others read is
// taken as paired, its holders known by who they are, and the refinement
// goes on from there, until no holder another reads still ties.
class RefinedPairing final : public IFC::RefinementHost {
public:
    RefinedPairing(std::vector<Holders>& groups, HolderProfiles& profiles,
                   const std::function<IfcEntity*(IfcEntity*)>& ourCopy,
                   const std::function<bool(IfcEntity*)>& saysOfOurs,
                   const std::function<bool(const Holders&)>& someLeftOut, const std::function<bool()>& stop,
                   std::vector<IFC::GroupPairing>& pairings)
        : groups(groups),
          profiles(profiles),
          ourCopy(ourCopy),
          saysOfOurs(saysOfOurs),
          someLeftOut(someLeftOut),
          stop(stop),
          pairings(pairings),
          settled(groups.size(), false),
          graph(groups.size()) {
        pairings.assign(groups.size(), {});
    }

    // Fills `pairings`, one for each group; false where a stop was asked.
    bool Run(const std::vector<Holders>& single) {
        // A GlobalId held once a side is one object on both; one a side
        // holds alone, an object of its own.
        for (const Holders& group : single) {
            if (stop()) return false;
            const bool one = group.ours.size() == 1 && group.theirs.size() == 1 &&
                             IFC::OfOneKind(group.theirs.front(), group.ours.front());
            for (IfcEntity* x : group.ours) {
                profiles.Identify(x, ++identities);
                profiles.Identify(ourCopy(x), identities);
            }
            for (IfcEntity* x : group.theirs) profiles.Identify(x, one ? identities : ++identities);
        }
        for (size_t g = 0; g < groups.size(); ++g)
            if (stop() || !PairWhole(g)) return false;
        if (!BuildGraph()) return false;
        IFC::HolderRefinement run(graph, *this, ByClasses());
        refinement = &run;
        for (size_t g = 0; g < groups.size(); ++g)
            if (settled[g]) run.Settle(g);
        for (IfcEntity* x : identifiedBefore) Changed(x);
        identifiedBefore.clear();
        if (!run.PairStaleAndRun()) return false;
        for (size_t g = 0; g < groups.size(); ++g) {
            if (run.Settled(g)) continue;
            if (stop()) return false;
            if (!ReadByAnother(g)) continue;
            // Its pairing as it stands now, made whole.
            if (!run.PairIfStale(g)) return false;
            if (run.Settled(g)) continue;
            TakeAsPaired(g);
            run.Settle(g);
            if (!run.Run()) return false;
        }
        return run.PairStaleAndRun();
    }

    uint64_t KeyOf(size_t node) override {
        const auto& [g, side, k] = holderOf[node];
        const Holders& group = groups[g];
        const IFC::Reading read = pairings[g].read;
        return side == IFC::HolderGraph::kOurs ? profiles.FingerprintOf(ourCopy(group.ours[k]), read, saysOfOurs)
                                              : profiles.FingerprintOf(group.theirs[k], read);
    }

    // Pairs group g and identifies the holders its pairing told apart.
    bool PairWhole(size_t g) override {
        Holders& group = groups[g];
        GroupReader reader(group, profiles, ourCopy, saysOfOurs, stop);
        pairings[g] = IFC::PairGroup(reader, someLeftOut(group));
        if (pairings[g].pairing.stopped) return false;
        const IFC::ToldApart told = IFC::ToldApartOf(reader, pairings[g]);
        if (told.stopped) return false;
        if (told.whole) Settle(g);
        for (const auto& [i, j] : told.pairs) {
            IdentifyOurs(group, i, ++identities);
            Identify(group.theirs[j], identities);
        }
        for (const size_t i : told.oursAlone) IdentifyOurs(group, i, ++identities);
        for (const size_t j : told.theirsAlone) Identify(group.theirs[j], ++identities);
        return true;
    }

    void TellApart(size_t ours, size_t theirs) override {
        const size_t g = std::get<0>(holderOf[ours]);
        IdentifyOurs(groups[g], std::get<2>(holderOf[ours]), ++identities);
        Identify(groups[g].theirs[std::get<2>(holderOf[theirs])], identities);
    }

    bool Stop() override { return stop(); }

private:
    void Settle(size_t g) {
        settled[g] = true;
        if (refinement) refinement->Settle(g);
    }
    void Changed(IfcEntity* x) {
        if (const auto found = nodeOf.find(x); found != nodeOf.end()) refinement->Changed(found->second);
    }
    void Identify(IfcEntity* x, uint64_t identity) {
        if (profiles.Identified(x)) return;
        profiles.Identify(x, identity);
        if (refinement)
            Changed(x);
        else
            identifiedBefore.push_back(x);
    }
    void IdentifyOurs(const Holders& group, size_t i, uint64_t identity) {
        Identify(group.ours[i], identity);
        Identify(ourCopy(group.ours[i]), identity);
    }

    // Each holder of a group still tying a node, and each fellow holder it
    // reads, with an edge from what is read to what reads it.
    bool BuildGraph() {
        using Side = IFC::HolderGraph::Side;
        auto nodeFor = [&](IfcEntity* x) {
            auto [slot, fresh] = nodeOf.try_emplace(x, 0);
            if (fresh) {
                slot->second = graph.AddNode();
                holderOf.emplace_back(IFC::HolderGraph::kNoGroup, Side::kOurs, 0);
            }
            return slot->second;
        };
        std::vector<std::pair<size_t, IfcEntity*>> holders;  // node, entity
        for (size_t g = 0; g < groups.size(); ++g) {
            if (settled[g]) continue;
            if (stop()) return false;
            for (size_t k = 0; k < groups[g].ours.size(); ++k) {
                IfcEntity* x = ourCopy(groups[g].ours[k]);
                if (nodeOf.count(x)) continue;
                nodeOf.emplace(x, graph.AddNode(g, Side::kOurs));
                holderOf.emplace_back(g, Side::kOurs, k);
                holders.emplace_back(nodeOf[x], x);
            }
            for (size_t k = 0; k < groups[g].theirs.size(); ++k) {
                IfcEntity* x = groups[g].theirs[k];
                if (nodeOf.count(x)) continue;
                nodeOf.emplace(x, graph.AddNode(g, Side::kTheirs));
                holderOf.emplace_back(g, Side::kTheirs, k);
                holders.emplace_back(nodeOf[x], x);
            }
        }
        for (const auto& [node, x] : holders) {
            if (stop()) return false;
            const bool ours = graph.SideOf(node) == Side::kOurs;
            for (IfcEntity* n : profiles.NeighboursOf(x, ours ? saysOfOurs : nullptr)) graph.AddRead(node, nodeFor(n));
        }
        return true;
    }

    // Groups of many holders a side are told apart by their classes as the
    // refinement goes: paired whole, each would read them all again.
    std::vector<bool> ByClasses() const {
        std::vector<bool> byClasses(groups.size());
        for (size_t g = 0; g < groups.size(); ++g)
            byClasses[g] = groups[g].ours.size() * groups[g].theirs.size() > IFC::kComparedPairs;
        return byClasses;
    }

    bool ReadByAnother(size_t g) const {
        for (const IFC::HolderGraph::Side side : {IFC::HolderGraph::kOurs, IFC::HolderGraph::kTheirs})
            for (const uint32_t node : graph.HoldersOf(g, side))
                if (refinement->ReadByAnother(node)) return true;
        return false;
    }

    // Alike as far as anything is read: its pairing stands, and what reads
    // its holders follows it.
    void TakeAsPaired(size_t g) {
        const Holders& group = groups[g];
        const std::vector<size_t>& partnerOf = pairings[g].pairing.partnerOf;
        std::vector<bool> paired(group.ours.size(), false);
        for (size_t j = 0; j < group.theirs.size(); ++j) {
            if (j < partnerOf.size() && partnerOf[j] != IFC::HolderPairing::kNone) {
                paired[partnerOf[j]] = true;
                IdentifyOurs(group, partnerOf[j], ++identities);
                Identify(group.theirs[j], identities);
            } else {
                Identify(group.theirs[j], ++identities);
            }
        }
        for (size_t i = 0; i < group.ours.size(); ++i)
            if (!paired[i]) IdentifyOurs(group, i, ++identities);
        settled[g] = true;
    }

    std::vector<Holders>& groups;
    HolderProfiles& profiles;
    const std::function<IfcEntity*(IfcEntity*)>& ourCopy;
    const std::function<bool(IfcEntity*)>& saysOfOurs;
    const std::function<bool(const Holders&)>& someLeftOut;
    const std::function<bool()>& stop;
    std::vector<IFC::GroupPairing>& pairings;
    std::vector<bool> settled;
    uint64_t identities = 0;
    IFC::HolderGraph graph;
    std::unordered_map<IfcEntity*, size_t> nodeOf;
    // Each node's group, side and place there (kNoGroup: read only).
    std::vector<std::tuple<size_t, IFC::HolderGraph::Side, size_t>> holderOf;
    // Identified by the first pairings, before the graph was made.
    std::vector<IfcEntity*> identifiedBefore;
    IFC::HolderRefinement* refinement = nullptr;
};
}  // namespace

std::unordered_map<IfcEntity*, IfcEntity*> IfcModel::PairRepeats(
    IFC::MainContainer& from, const IFC::MainContainer& target,
    const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries, const RepeatsByGlobalId& targetRepeats) {
    // An input may hold a GlobalId twice (a fault of the file): the file's
    // first holder keeps it and each later one is given a GlobalId of its
    // own, by its rank in the file with what its deletion left out. Which
    // holder is first is a matter of the file's numbering, so a copy
    // written with other numbers ranks them otherwise. The source's holders
    // of such a GlobalId, left out or not, are paired with the merged
    // file's (the first model's and those later steps added, kept from
    // step to step), left out or not: of one class only, then by what each
    // holder is (its name, its other attributes, what relates it), rank
    // last. Each source holder takes its partner's GlobalId; one without a
    // partner is an object of its own, under a GlobalId the merged file
    // does not hold, noted for the next steps as a repeat.
    std::unordered_map<IfcEntity*, IfcEntity*> partners;
    if (targetRepeats.empty() && from.repeatedGlobalIds.empty()) return partners;
    // The pairs as they are made, the map made of them once all are: a
    // stop lets go of one array, not of a node for each pair.
    std::vector<std::pair<IfcEntity*, IfcEntity*>> paired;
    // The GlobalIds either side repeats, in the source's order, each with
    // the source's repeats of it.
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, std::vector<std::pair<const char*, IfcEntity*>*>> sourceRepeats;
    for (auto& entry : from.repeatedGlobalIds) {
        auto& list = sourceRepeats[std::string_view(entry.first)];
        if (list.empty()) order.push_back(entry.first);
        list.push_back(&entry);
    }
    for (const auto& [globalId, repeats] : targetRepeats)
        if (!sourceRepeats.count(globalId)) {
            sourceRepeats[globalId];
            order.push_back(globalId);
        }
    // A first holder the source's deletion left out holds the GlobalId
    // outside the source's map: it is found among the left-out instances.
    std::unordered_map<std::string_view, IfcEntity*> leftOutFirst;
    for (std::string_view globalId : order)
        if (!from.HolderOf(globalId)) leftOutFirst.emplace(globalId, nullptr);
    if (!leftOutFirst.empty())
        for (const auto& [number, x] : sourceEntries) {
            if (StopAsked()) return partners;
            if (!x || x->marker != MarkerDeleted) continue;
            const char* id = GlobalIdOf(x);
            if (!id) continue;
            if (auto found = leftOutFirst.find(id); found != leftOutFirst.end() && !found->second) found->second = x;
        }
    // A holder of the merged file is what the file writes for it (a later
    // copy's, where its own model left it out), related by what the file
    // writes and what its own model left out: a relationship an earlier
    // step met again and dropped still names the holder it was joined to,
    // and says nothing of it.
    const MergeRecord& record = mergedTarget->Record();
    const std::function<bool(IfcEntity*)> saysOfOurs = [&](IfcEntity* p) {
        return IsWritten(target, p) || record.LeftOutByItsModel(p);
    };
    auto ourCopy = [&](IfcEntity* x) {
        IfcEntity* written = record.WrittenCopyOf(x);
        return written && IFC::OfOneKind(written, x) ? written : x;
    };
    std::vector<Holders> groups, single;  // single: nothing to pair, a holder a side at most
    // The merged file's relationships are read as they are written: an
    // object a model left out, where a later copy took its place, is that
    // copy (of two walls under one GlobalId, the one hidden in the first
    // copy is the second copy's wall in the first copy's type and
    // material, not a third beside them). The source's own are noted as
    // left out only after the pairing.
    HolderProfiles profiles([&record](IfcEntity* e) {
        IfcEntity* written = record.LeftOutByItsModel(e) ? record.WrittenCopyOf(e) : nullptr;
        return written && IFC::OfOneKind(written, e) ? written : e;
    });
    // Only the merged file's relationships name what it writes otherwise:
    // the model merged in names its own instances.
    profiles.CountEndsAsWritten([&](IfcEntity* relationship, IfcEntity* end) -> IfcEntity* {
        if (!saysOfOurs(relationship)) return nullptr;
        IfcEntity* copy = ourCopy(end);
        return copy != end ? copy : nullptr;
    });
    for (std::string_view globalId : order) {
        if (StopAsked()) return partners;
        Holders group;
        group.globalId = globalId;
        std::vector<IfcEntity*>& ours = group.ours;
        if (IfcEntity* holder = target.HolderOf(globalId))
            ours.push_back(holder);
        else if (const Numbered* left = mergedTarget->LeftOut(globalId))
            ours.push_back(left->second);
        if (auto found = targetRepeats.find(globalId); found != targetRepeats.end()) {
            std::unordered_set<IfcEntity*> met(ours.begin(), ours.end());
            for (IfcEntity* x : found->second)
                if (met.insert(x).second) ours.push_back(x);
        }
        group.first = from.HolderOf(globalId);
        if (!group.first)
            if (auto found = leftOutFirst.find(globalId); found != leftOutFirst.end()) group.first = found->second;
        if (group.first) group.theirs.push_back(group.first);
        for (auto* entry : sourceRepeats[globalId]) group.theirs.push_back(entry->second);
        // What the merged file writes for one of ours holds its GlobalId as
        // much: the relationships that name the written copy (a later
        // model's, where the first left the holder out) relate a holder,
        // not an object known by the GlobalId a step gave it anew.
        for (IfcEntity* x : ours) {
            profiles.NoteHolder(x, globalId);
            if (IfcEntity* written = ourCopy(x); written != x) profiles.NoteHolder(written, globalId);
        }
        for (IfcEntity* x : group.theirs) profiles.NoteHolder(x, globalId);
        if (ours.empty() || group.theirs.empty() || (ours.size() == 1 && group.theirs.size() == 1))
            single.push_back(std::move(group));
        else
            groups.push_back(std::move(group));
    }
    const std::function<bool()> stop = [this] { return StopAsked(); };
    // Where a copy left a holder out, its partner stands for it.
    auto someLeftOut = [&](const Holders& group) {
        for (IfcEntity* x : group.ours)
            if (record.WrittenCopyOf(x) != x) return true;
        for (IfcEntity* x : group.theirs)
            if (x->marker == MarkerDeleted) return true;
        return false;
    };
    const std::function<IfcEntity*(IfcEntity*)> ourCopyOf = ourCopy;
    const std::function<bool(const Holders&)> someLeftOutOf = someLeftOut;
    std::vector<IFC::GroupPairing> pairings;
    RefinedPairing refined(groups, profiles, ourCopyOf, saysOfOurs, someLeftOutOf, stop, pairings);
    if (!refined.Run(single)) return partners;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (StopAsked()) return partners;
        Holders& group = groups[g];
        const std::string_view globalId = group.globalId;
        const std::vector<IfcEntity*>& ours = group.ours;
        const std::vector<IfcEntity*>& theirs = group.theirs;
        IfcEntity* first = group.first;
        std::vector<std::pair<const char*, IfcEntity*>*>& repeats = sourceRepeats[globalId];
        const IFC::HolderPairing& pairing = pairings[g].pairing;
        if (pairing.byRank)
            LogLine(L"GlobalId \"" + Utf8ToWide(std::string(globalId).c_str()) + L"\": " +
                    std::to_wstring(theirs.size()) + L" holders against " + std::to_wstring(ours.size()) +
                    L" of the merged file, too many to compare each pair: those whose class and attributes "
                    L"tell them apart from the others are paired by what they are, the rest by their order "
                    L"in the files");
        std::vector<IfcEntity*> partnerOf(theirs.size(), nullptr);
        for (size_t j = 0; j < theirs.size(); ++j)
            if (pairing.partnerOf[j] != IFC::HolderPairing::kNone) partnerOf[j] = ours[pairing.partnerOf[j]];
        // The GlobalIds the source's holders come with, and those they take.
        std::vector<const char*> given(theirs.size()), taking(theirs.size());
        for (size_t j = 0; j < theirs.size(); ++j) given[j] = taking[j] = GlobalIdOf(theirs[j]);
        for (size_t j = 0; j < theirs.size(); ++j)
            if (partnerOf[j]) taking[j] = GlobalIdOf(partnerOf[j]);
        if (first && !partnerOf[0]) {
            // An unpaired first holder keeps its GlobalId unless another of
            // its holders takes it: then it takes that one's.
            for (size_t j = 1; j < theirs.size(); ++j)
                if (partnerOf[j] && std::string_view(taking[j]) == globalId) taking[0] = given[j];
        }
        for (size_t j = 0; j < theirs.size(); ++j) {
            IfcEntity* x = theirs[j];
            if (partnerOf[j]) paired.emplace_back(x, partnerOf[j]);
            if (taking[j] == given[j] || std::string_view(taking[j]) == std::string_view(given[j])) continue;
            ClassCast<IFC::VirtualIfcRoot>(x)->SetGlobalId(taking[j]);
            // A holder paired is its partner's object, as an object both
            // models hold under one GlobalId is, and is not named; a first
            // holder that gives way is an object under another GlobalId.
            if (x->marker <= 0 || partnerOf[j]) continue;
            LogLine(L"Entity #" + std::to_wstring(x->marker) + L" takes GlobalId \"" + Utf8ToWide(taking[j]) +
                    L"\" in the merged file: another holder of its GlobalId is the object the model merged before "
                    L"holds under it");
        }
        // The source's map and its list of repeats say it so.
        for (size_t j = 0; j < theirs.size(); ++j)
            if (auto found = from.guidMap.find(std::string_view(given[j]));
                found != from.guidMap.end() && found->second == theirs[j])
                from.guidMap.erase(found);
        for (size_t j = 0; j < theirs.size(); ++j)
            if (theirs[j]->marker != MarkerDeleted) from.guidMap[std::string_view(taking[j])] = theirs[j];
        // A first holder that gave way is a repeat now, in the place of
        // the one that took its GlobalId.
        if (first && !partnerOf[0] && taking[0] != given[0])
            for (size_t j = 1; j < theirs.size(); ++j)
                if (given[j] == taking[0]) repeats[j - 1]->second = first;
    }
    partners.reserve(paired.size());
    for (const auto& [x, partner] : paired) {
        if (StopAsked()) return {};
        partners.emplace(x, partner);
    }
    return partners;
}
