// The pairing of a GlobalId's holders in one file with those of another
// copy, case by case: each row gives both sides' holders in file order, as
// profiles, and the partner each of theirs must find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "ifc/core/model/RepeatPairing.h"
#include "tests/support/RowNames.h"

namespace {

using IFC::HolderPairing;
using testsupport::RowName;
using IFC::HolderProfile;

constexpr size_t kNone = HolderPairing::kNone;

// A wall of a name ("$": unnamed) related as listed.
HolderProfile Wall(const std::string& name, std::vector<std::string> relatedBy, const std::string& kind = "IfcWall") {
    std::sort(relatedBy.begin(), relatedBy.end());
    return {kind, {name == "$" ? name : "'" + name + "'", "$", "$", "#21"}, relatedBy};
}

// n walls named H0... (or unnamed), each contained in `storey` by `containment`.
std::vector<HolderProfile> Walls(int n, bool named, const std::string& storey, const std::string& containment) {
    std::vector<HolderProfile> walls;
    for (int i = 0; i < n; ++i)
        walls.push_back(Wall(named ? "H" + std::to_string(i) : "$",
                             {"=" + containment, "IfcRelContainedInSpatialStructure>'" + storey}));
    return walls;
}

std::vector<HolderProfile> Reversed(std::vector<HolderProfile> holders) {
    std::reverse(holders.begin(), holders.end());
    return holders;
}

// 0, 1, ... n-1, or its reverse.
std::vector<size_t> InOrder(size_t n, bool reversed = false) {
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i) order.push_back(reversed ? n - 1 - i : i);
    return order;
}

const std::string kSet = "IfcRelDefinesByProperties>'0SetY";

// n unnamed walls contained in `storey`, the k-th given set k, in file
// order or reversed.
std::vector<HolderProfile> SetWalls(int n, const std::string& storey, bool reversed) {
    std::vector<HolderProfile> walls;
    for (int i = 0; i < n; ++i)
        walls.push_back(Wall("$", {"IfcRelContainedInSpatialStructure>'" + storey,
                                   "IfcRelDefinesByProperties>'0Set" + std::to_string(i)}));
    return reversed ? Reversed(walls) : walls;
}
const std::string kGroup = "IfcRelAssignsToGroup>'0Group";
const std::string kInS1 = "IfcRelContainedInSpatialStructure>'0Storey1";
const std::string kInS2 = "IfcRelContainedInSpatialStructure>'0Storey2";

struct PairingCase {
    const char* name;
    std::vector<HolderProfile> ours, theirs;
    std::vector<size_t> partnerOf;
    bool byRank = false;
};

std::vector<PairingCase> Cases() {
    return {
        {"holders alike in all pair in file order", Walls(3, false, "S1", "C1"), Walls(3, false, "S1", "C1"),
         InOrder(3)},
        {"named holders whose copy trades their ranks", Walls(3, true, "S1", "C1"),
         Reversed(Walls(3, true, "S1", "C1")), InOrder(3, true)},
        {"namesakes told apart by what relates them",
         {Wall("Basic", {"=C1", kInS1, kSet}), Wall("Basic", {"=C1", kInS1, kGroup})},
         {Wall("Basic", {"=C1", kInS1, kGroup}), Wall("Basic", {"=C1", kInS1, kSet})},
         {1, 0}},
        // Relationships numbered in file order trade GlobalIds with their
        // holders' ranks: what they relate to decides.
        {"namesakes whose relationships' GlobalIds trade with them",
         {Wall("Basic", {"=C1", kInS1, "=R2", kSet}), Wall("Basic", {"=C1", kInS1, "=R1", kGroup})},
         {Wall("Basic", {"=C1", kInS1, "=R2", kGroup}), Wall("Basic", {"=C1", kInS1, "=R1", kSet})},
         {1, 0}},
        {"of two classes, each pairs with its own",
         {Wall("X", {"=C1", kInS1}), Wall("X", {"=C1", kInS1}, "IfcColumn")},
         {Wall("X", {"=C1", kInS1}, "IfcColumn"), Wall("X", {"=C1", kInS1})},
         {1, 0}},
        {"more holders in the copy: the one alike in nothing stays unpaired",
         {Wall("A", {"=C1", kInS1}), Wall("B", {"=C1", kInS1})},
         {Wall("B", {"=C1", kInS1}), Wall("C", {"=C9", "IfcRelContainedInSpatialStructure>'0Storey9"}, "IfcColumn"),
          Wall("A", {"=C1", kInS1})},
         {1, kNone, 0}},
        {"a copy holding the GlobalId once: its holder pairs with its namesake",
         {Wall("Cabinet", {"=C1", kInS1}), Wall("Bed", {"=C1", kInS1})}, {Wall("Bed", {"=C1", kInS1, kSet})}, {1}},
        {"the same holders once and a version moving them, 64 a side", Walls(64, true, "S1", "C1"),
         Reversed(Walls(64, true, "S2", "C2")), InOrder(64, true)},
        // Past the bound of pairs compared, holders alike in what they
        // hold are still told apart by it, whatever their ranks.
        {"65 named holders, the copy trading their ranks", Walls(65, true, "S1", "C1"),
         Reversed(Walls(65, true, "S1", "C1")), InOrder(65, true)},
        {"200 named holders of a version moving them, in reverse", Walls(200, true, "S1", "C1"),
         Reversed(Walls(200, true, "S2", "C2")), InOrder(200, true)},
        {"200 unnamed holders of a version moving them: by rank", Walls(200, false, "S1", "C1"),
         Walls(200, false, "S2", "C2"), InOrder(200), true},
        // 100 pairs to compare: within the bound, each by what relates it.
        {"ten holders alike but in their sets, a version moving them, in reverse", SetWalls(10, "S1", false),
         SetWalls(10, "S2", true), InOrder(10, true)},
    };
}

class RepeatPairing : public testing::TestWithParam<PairingCase> {};

TEST_P(RepeatPairing, PairsEachHolderWithTheOneItIs) {
    const PairingCase& c = GetParam();
    std::vector<const HolderProfile*> ours, theirs;
    for (const HolderProfile& p : c.ours) ours.push_back(&p);
    for (const HolderProfile& p : c.theirs) theirs.push_back(&p);
    const auto ofOneKind = [&](size_t i, size_t j) { return ours[i]->kind == theirs[j]->kind; };
    const HolderPairing pairing = IFC::PairHolders(ours, theirs, ofOneKind, [] { return false; });
    EXPECT_FALSE(pairing.stopped);
    EXPECT_EQ(pairing.partnerOf, c.partnerOf);
    EXPECT_EQ(pairing.byRank, c.byRank);
}

INSTANTIATE_TEST_SUITE_P(Rows, RepeatPairing, testing::ValuesIn(Cases()),
                         RowName<PairingCase>);

// A stop asked while one GlobalId's many holders are paired ends the
// pairing there.
TEST(RepeatPairingStop, AStopEndsThePairingInsideOneGlobalId) {
    const std::vector<HolderProfile> walls = Walls(20000, false, "S1", "C1");
    const std::vector<HolderProfile> moved = Walls(20000, false, "S2", "C2");
    std::vector<const HolderProfile*> ours, theirs;
    for (const HolderProfile& p : walls) ours.push_back(&p);
    for (const HolderProfile& p : moved) theirs.push_back(&p);
    int asks = 0;
    const HolderPairing pairing =
        IFC::PairHolders(ours, theirs, [](size_t, size_t) { return true; }, [&] { return ++asks > 100; });
    EXPECT_TRUE(pairing.stopped);
    EXPECT_NE(std::count(pairing.partnerOf.begin(), pairing.partnerOf.end(), kNone), 0);
}

// A holder as a group's reader reads it: its class, name, place and shape
// (read only as far as asked) and what relates it.
struct Holder {
    std::string kind, name, place, shape;
    std::vector<std::string> relatedBy;
};

Holder Placed(const std::string& name, const std::string& place, const std::string& shape = "S",
              std::vector<std::string> relatedBy = {kInS1}, const std::string& kind = "IfcWall") {
    return {kind, name, place, shape, std::move(relatedBy)};
}

class TableReader final : public IFC::HolderReader {
public:
    TableReader(const std::vector<Holder>& ours, const std::vector<Holder>& theirs) : ours(ours), theirs(theirs) {}
    size_t Count(Side side) override { return Of(side).size(); }
    uint64_t AttributesFingerprint(Side side, size_t k, IFC::Reading read) override {
        HolderProfile p = Profile(side, k, read);
        p.relatedBy.clear();
        return Hash(p);
    }
    uint64_t Fingerprint(Side side, size_t k, IFC::Reading read) override { return Hash(Profile(side, k, read)); }
    HolderProfile Profile(Side side, size_t k, IFC::Reading read) override {
        const Holder& h = Of(side)[k];
        std::vector<std::string> relatedBy = h.relatedBy;
        std::sort(relatedBy.begin(), relatedBy.end());
        // A resource stands as '#' until it is read by what it holds.
        return {h.kind,
                {h.name, "$", read == IFC::Reading::kNone ? "#" : "#" + h.place,
                 read == IFC::Reading::kAll ? "#" + h.shape : "#"},
                relatedBy};
    }
    bool MayPair(size_t i, size_t j) override { return ours[i].kind == theirs[j].kind; }
    bool Stop() override { return false; }

private:
    const std::vector<Holder>& Of(Side side) const { return side == kOurs ? ours : theirs; }
    static uint64_t Hash(const HolderProfile& p) {
        std::string text = p.kind;
        for (const std::string& a : p.attributes) text += "\x1f" + a;
        for (const std::string& r : p.relatedBy) text += "\x1e" + r;
        return std::hash<std::string>()(text);
    }
    const std::vector<Holder>& ours;
    const std::vector<Holder>& theirs;
};

struct GroupCase {
    const char* name;
    std::vector<Holder> ours, theirs;
    bool someLeftOut;
    std::vector<size_t> partnerOf;
    // How far the holders must have been read, where the row says.
    std::optional<IFC::Reading> read = std::nullopt;
};

std::vector<Holder> AtPlaces(int n, bool reversed, bool eachWithItsSet) {
    std::vector<Holder> walls;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> relatedBy = {kInS1};
        if (eachWithItsSet) relatedBy.push_back("IfcRelDefinesByProperties>'0Set" + std::to_string(i));
        walls.push_back(Placed("'R'", std::to_string(1000 * i), "S", relatedBy));
    }
    if (reversed) std::reverse(walls.begin(), walls.end());
    return walls;
}

// n copies of one wall at one place, the k-th in storey k.
std::vector<Holder> InOwnStoreys(int n, const std::string& shape) {
    std::vector<Holder> walls;
    for (int i = 0; i < n; ++i)
        walls.push_back(Placed("'R'", "0", shape, {"IfcRelContainedInSpatialStructure>'0Storey" + std::to_string(i)}));
    return walls;
}

std::vector<GroupCase> GroupCases() {
    return {
        {"alike but in their place, a version giving one a set",
         {Placed("'R'", "0"), Placed("'R'", "5000")},
         {Placed("'R'", "0", "S", {kInS1, kSet}), Placed("'R'", "5000")}, false, {0, 1}},
        {"alike but in their shape, a version giving one a set",
         {Placed("'R'", "0", "4000"), Placed("'R'", "0", "6000")},
         {Placed("'R'", "0", "4000", {kInS1, kSet}), Placed("'R'", "0", "6000")}, false, {0, 1}},
        {"alike but in their place, the copy trading their ranks",
         {Placed("'R'", "0"), Placed("'R'", "5000")}, {Placed("'R'", "5000"), Placed("'R'", "0")}, false, {1, 0}},
        {"five at their places, a version giving each its set, reversed", AtPlaces(5, false, false),
         AtPlaces(5, true, true), false, InOrder(5, true)},
        {"told apart by their names: nothing more is read",
         {Placed("'A'", "0"), Placed("'B'", "0")}, {Placed("'B'", "0"), Placed("'A'", "0")}, false, {1, 0}},
        // Ours alike in all they hold: whichever of them each of theirs
        // takes, the merged file writes the same walls; theirs are not read.
        {"ours alike in everything: rank for rank", {Placed("'R'", "0"), Placed("'R'", "0")},
         {Placed("'R'", "0"), Placed("'R'", "0")}, false, {0, 1}},
        {"ours alike in everything, a version moving one of theirs", {Placed("'R'", "0"), Placed("'R'", "0")},
         {Placed("'R'", "5000"), Placed("'R'", "0")}, false, {0, 1}},
        {"alike in their place, the copy trading their shapes",
         {Placed("'R'", "0", "4000"), Placed("'R'", "0", "6000")},
         {Placed("'R'", "0", "6000"), Placed("'R'", "0", "4000")}, false, {1, 0}},
        {"a holder left out: its partner is read whole, told apart by its shape",
         {Placed("'A'", "0", "4000"), Placed("'A'", "0", "6000")},
         {Placed("'A'", "0", "6000"), Placed("'A'", "0", "4000")}, true, {1, 0}},
        // Each copy of one wall in a storey of its own copy: what relates
        // them tells them apart, and ours hold one shape, so theirs' shapes
        // (here changed by a version) could tell no other pairing.
        {"alike as far as places go, each in its own storey, ours of one shape: shapes unread",
         {Placed("'R'", "0", "S", {kInS1}), Placed("'R'", "0", "S", {kInS2})},
         {Placed("'R'", "0", "T", {kInS1}), Placed("'R'", "0", "T", {kInS2})}, false, {0, 1}, IFC::Reading::kPlace},
        {"alike as far as places go, each in its own storey, ours of two shapes: shapes read",
         {Placed("'R'", "0", "4000", {kInS1}), Placed("'R'", "0", "6000", {kInS2})},
         {Placed("'R'", "0", "6000", {kInS1}), Placed("'R'", "0", "4000", {kInS2})}, false, {1, 0},
         IFC::Reading::kAll},
        {"forty alike as far as places go, each in its own storey: shapes unread", InOwnStoreys(40, "S"),
         InOwnStoreys(40, "T"), false, InOrder(40), IFC::Reading::kPlace},
        {"a wall and a column alike, the copy trading them and giving each a set",
         {Placed("'X'", "0"), Placed("'X'", "0", "S", {kInS1}, "IfcColumn")},
         {Placed("'X'", "0", "S", {kInS1, kSet}, "IfcColumn"), Placed("'X'", "0", "S", {kInS1, kGroup})}, false,
         {1, 0}},
    };
}

class RepeatGroupPairing : public testing::TestWithParam<GroupCase> {};

TEST_P(RepeatGroupPairing, ReadsWhatTellsTheHoldersApartAndPairsByIt) {
    const GroupCase& c = GetParam();
    TableReader reader(c.ours, c.theirs);
    const IFC::GroupPairing paired = IFC::PairGroup(reader, c.someLeftOut);
    EXPECT_FALSE(paired.pairing.stopped);
    EXPECT_EQ(paired.pairing.partnerOf, c.partnerOf);
    if (c.read) {
        EXPECT_EQ(static_cast<int>(paired.read), static_cast<int>(*c.read));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RepeatGroupPairing, testing::ValuesIn(GroupCases()),
                         RowName<GroupCase>);

}  // namespace
