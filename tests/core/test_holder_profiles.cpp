// What the pairing of repeated GlobalIds reads of a real model's holders:
// two holders of one GlobalId are told apart exactly where what they hold or
// what relates them differs, as far as the reading goes, and the profile's
// texts and its fingerprint say the same. A fault that leaves out what
// tells two holders apart (a hub's members, a fellow holder's place, who a
// fellow holder is) shows as a row whose two holders tie.
#include <string>
#include <utility>
#include <vector>

#include "ifc/core/model/HolderProfiles.h"
#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/RowNames.h"
#include "tests/support/SmallModels.h"

namespace {

using namespace ifc4x1test;
using IFC::Reading;

// `n` walls at x = 1000 i, y = `y`, numbered from `first` (point, axis,
// placement, wall: four records each), and the list of the walls.
std::pair<std::string, std::string> WallsAt(int first, int n, int y, const std::string& globalIdStem) {
    std::string data, list;
    for (int i = 0; i < n; ++i) {
        const int at = first + 4 * i;
        auto no = [&](int k) { return "#" + std::to_string(at + k); };
        data += no(0) + "=IFCCARTESIANPOINT((" + std::to_string(1000 * i) + ".," + std::to_string(y) + ".,0.));\n" +
                no(1) + "=IFCAXIS2PLACEMENT3D(" + no(0) + ",$,$);\n" + no(2) + "=IFCLOCALPLACEMENT(#12," + no(1) +
                ");\n" + no(3) + "=IFCWALL(" +
                (globalIdStem.empty() ? testsupport::QuotedId("OwnWall", at) : "'" + globalIdStem + "'") +
                ",#5,'W',$,$," + no(2) + ",$,$,$);\n";
        list += (i ? ",#" : "#") + std::to_string(at + 3);
    }
    return {data, list};
}

// Two groups G (#500, #501) under one GlobalId, each assigning `n` walls of
// their own GlobalIds, at y = 0 and y = 50000, by assignments under one
// GlobalId too.
std::string Groups(int n) {
    const auto [first, firstList] = WallsAt(1000, n, 0, "");
    const auto [second, secondList] = WallsAt(2000, n, 50000, "");
    return std::string(testsupport::kTwoStoreys) + first + second +
           "#500=IFCGROUP('0RepeatGroup0000000001',#5,'G',$,$);\n"
           "#501=IFCGROUP('0RepeatGroup0000000001',#5,'G',$,$);\n"
           "#502=IFCRELASSIGNSTOGROUP('0Assigns0000000000001',#5,$,$,(" + firstList + "),$,#500);\n"
           "#503=IFCRELASSIGNSTOGROUP('0Assigns0000000000001',#5,$,$,(" + secondList + "),$,#501);\n";
}

// Two storeys S (#500, #501) at one height under one GlobalId, each
// containing one wall of a GlobalId the two share (#1003, #2003) by
// containments under one GlobalId: the walls at one place, or at 0 and at
// y = 50000.
std::string Storeys(bool wallsApart) {
    const auto [first, firstList] = WallsAt(1000, 1, 0, "0RepeatWall00000000001");
    const auto [second, secondList] = WallsAt(2000, 1, wallsApart ? 50000 : 0, "0RepeatWall00000000001");
    return std::string(testsupport::kTwoStoreys) + first + second +
           "#500=IFCBUILDINGSTOREY('0RepeatStorey000000001',#5,'S',$,$,#12,$,$,.ELEMENT.,0.);\n"
           "#501=IFCBUILDINGSTOREY('0RepeatStorey000000001',#5,'S',$,$,#12,$,$,.ELEMENT.,0.);\n"
           "#502=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InRepeat000000000001',#5,$,$,(" + firstList + "),#500);\n"
           "#503=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InRepeat000000000001',#5,$,$,(" + secondList + "),#501);\n";
}

// Two walls W (#70, #71) of one GlobalId at one place, each typed by a type
// of its own (#72 TA, #74 TB) under one GlobalId too, the typings too.
std::string Typed(const std::string& first, const std::string& second) {
    return std::string(testsupport::kTwoStoreys) +
           "#70=IFCWALL('0RepeatWall00000000001',#5,'W',$,$,#21,$,$,$);\n"
           "#71=IFCWALL('0RepeatWall00000000001',#5,'W',$,$,#21,$,$,$);\n"
           "#72=IFCWALLTYPE('0RepeatType00000000001',#5,'" + first + "',$,$,$,$,$,$,.STANDARD.);\n"
           "#73=IFCRELDEFINESBYTYPE('0Typing000000000000001',#5,$,$,(#70),#72);\n"
           "#74=IFCWALLTYPE('0RepeatType00000000001',#5,'" + second + "',$,$,$,$,$,$,.STANDARD.);\n"
           "#75=IFCRELDEFINESBYTYPE('0Typing000000000000001',#5,$,$,(#71),#74);\n";
}
const std::string kTyped = Typed("TA", "TB");

// Two flow segments E (#70, #80) of one GlobalId at one place, each nesting
// a port In and a port Out (each of one GlobalId): the first In before Out,
// the second too where `inOrder`, else Out before In.
std::string Nesting(bool inOrder) {
    std::string data = testsupport::kTwoStoreys;
    for (int k = 0; k < 2; ++k) {
        auto n = [&](int i) { return "#" + std::to_string(70 + 10 * k + i); };
        const bool forward = k == 0 || inOrder;
        data += n(0) + "=IFCFLOWSEGMENT('0RepeatSegment00000001',#5,'E',$,$,#21,$,$);\n" + n(1) +
                "=IFCDISTRIBUTIONPORT('0RepeatPortIn000000001',#5,'In',$,$,#21,$,.SINK.,$,$);\n" + n(2) +
                "=IFCDISTRIBUTIONPORT('0RepeatPortOut00000001',#5,'Out',$,$,#21,$,.SOURCE.,$,$);\n" + n(3) +
                "=IFCRELNESTS('0RepeatNests0000000001',#5,$,$," + n(0) + ",(" +
                (forward ? n(1) + "," + n(2) : n(2) + "," + n(1)) + "));\n";
    }
    return data;
}

// Two walls W (#70, #71) of one GlobalId at one place, each given a set of
// its own (#73, #77) under one GlobalId too, holding P = `first` and P =
// `second`, by relationships under one GlobalId.
std::string WithSets(const char* first, const char* second) {
    return std::string(testsupport::kTwoStoreys) +
           "#70=IFCWALL('0RepeatWall00000000001',#5,'W',$,$,#21,$,$,$);\n"
           "#71=IFCWALL('0RepeatWall00000000001',#5,'W',$,$,#21,$,$,$);\n"
           "#72=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('" + first + "'),$);\n"
           "#73=IFCPROPERTYSET('0RepeatSet000000000001',#5,'Pset_X',$,(#72));\n"
           "#74=IFCRELDEFINESBYPROPERTIES('0Gives0000000000000001',#5,$,$,(#70),#73);\n"
           "#76=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('" + second + "'),$);\n"
           "#77=IFCPROPERTYSET('0RepeatSet000000000001',#5,'Pset_X',$,(#76));\n"
           "#78=IFCRELDEFINESBYPROPERTIES('0Gives0000000000000001',#5,$,$,(#71),#77);\n";
}

struct ProfileCase {
    const char* name;
    std::string data;
    std::vector<std::pair<uint32_t, const char*>> holders;  // number, the GlobalId it came with
    std::vector<std::pair<uint32_t, uint64_t>> identified;  // number, who it is
    uint32_t a, b;
    Reading read;
    bool toldApart;
};

std::vector<ProfileCase> ProfileCases() {
    const std::vector<std::pair<uint32_t, const char*>> groups = {{500, "0RepeatGroup0000000001"},
                                                                  {501, "0RepeatGroup0000000001"},
                                                                  {502, "0Assigns0000000000001"},
                                                                  {503, "0Assigns0000000000001"}};
    const std::vector<std::pair<uint32_t, const char*>> storeys = {{500, "0RepeatStorey000000001"},
                                                                   {501, "0RepeatStorey000000001"},
                                                                   {502, "0InRepeat000000000001"},
                                                                   {503, "0InRepeat000000000001"},
                                                                   {1003, "0RepeatWall00000000001"},
                                                                   {2003, "0RepeatWall00000000001"}};
    const std::vector<std::pair<uint32_t, const char*>> typed = {{70, "0RepeatWall00000000001"},
                                                                 {71, "0RepeatWall00000000001"},
                                                                 {72, "0RepeatType00000000001"},
                                                                 {73, "0Typing000000000000001"},
                                                                 {74, "0RepeatType00000000001"},
                                                                 {75, "0Typing000000000000001"}};
    const std::vector<std::pair<uint32_t, const char*>> withSets = {{70, "0RepeatWall00000000001"},
                                                                    {71, "0RepeatWall00000000001"},
                                                                    {73, "0RepeatSet000000000001"},
                                                                    {74, "0Gives0000000000000001"},
                                                                    {77, "0RepeatSet000000000001"},
                                                                    {78, "0Gives0000000000000001"}};
    const std::vector<std::pair<uint32_t, const char*>> nesting = {
        {70, "0RepeatSegment00000001"}, {80, "0RepeatSegment00000001"}, {71, "0RepeatPortIn000000001"},
        {81, "0RepeatPortIn000000001"}, {72, "0RepeatPortOut00000001"}, {82, "0RepeatPortOut00000001"},
        {73, "0RepeatNests0000000001"}, {83, "0RepeatNests0000000001"}};
    return {
        {"walls given sets of one GlobalId and other values, places unread", WithSets("0", "1"), withSets, {}, 70,
         71, Reading::kNone, false},
        {"walls given sets of one GlobalId and other values", WithSets("0", "1"), withSets, {}, 70, 71,
         Reading::kPlace, true},
        {"walls given sets of one GlobalId and the same values", WithSets("0", "0"), withSets, {}, 70, 71,
         Reading::kAll, false},
        {"groups of few members, by them", Groups(3), groups, {}, 500, 501, Reading::kNone, true},
        {"groups of many members, by them", Groups(9), groups, {}, 500, 501, Reading::kNone, true},
        {"groups of hundreds of members, by them", Groups(300), groups, {}, 500, 501, Reading::kNone, true},
        {"storeys whose walls stand apart, places unread", Storeys(true), storeys, {}, 500, 501, Reading::kNone,
         false},
        {"storeys whose walls stand apart, by the walls' places", Storeys(true), storeys, {}, 500, 501,
         Reading::kPlace, true},
        {"storeys whose walls stand at one place", Storeys(false), storeys, {}, 500, 501, Reading::kAll, false},
        {"storeys whose walls at one place are known apart", Storeys(false), storeys, {{1003, 1}, {2003, 2}}, 500,
         501, Reading::kPlace, true},
        {"containments whose walls at one place are known apart", Storeys(false), storeys, {{1003, 1}, {2003, 2}},
         502, 503, Reading::kPlace, true},
        {"storeys whose walls at one place are known as one", Storeys(false), storeys, {{1003, 1}, {2003, 1}}, 500,
         501, Reading::kAll, false},
        {"walls typed by alike types not yet known apart", Typed("T", "T"), typed, {}, 70, 71, Reading::kAll, false},
        {"walls typed by types of other names, places unread", kTyped, typed, {}, 70, 71, Reading::kNone, false},
        {"walls typed by types of other names not yet known apart", kTyped, typed, {}, 70, 71, Reading::kPlace,
         true},
        {"walls typed by types known apart", kTyped, typed, {{72, 1}, {74, 2}}, 70, 71, Reading::kPlace, true},
        {"types by their names", kTyped, typed, {}, 72, 74, Reading::kNone, true},
        {"segments nesting alike ports in opposite orders", Nesting(false), nesting, {}, 70, 80, Reading::kPlace,
         true},
        {"segments nesting alike ports in one order", Nesting(true), nesting, {}, 70, 80, Reading::kAll, false},
        {"ports nested in opposite orders", Nesting(false), nesting, {}, 71, 81, Reading::kPlace, true},
    };
}

class HolderProfilesTest : public Ifc4x1Test, public testing::WithParamInterface<ProfileCase> {
protected:
    void SetUp() override {
        Ifc4x1Test::SetUp();
        if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    }
};

TEST_P(HolderProfilesTest, TellsHoldersApartByAllTheyHoldAsFarAsRead) {
    const ProfileCase& c = GetParam();
    const std::unique_ptr<IfcModel> model = LoadAs(c.data, "IFC4");
    ASSERT_TRUE(model);
    // What relates each instance, as a merge step lists it before pairing.
    ASSERT_TRUE(model->container->FillParentsLists(true, 0, 100, 0, nullptr, false));
    IFC::HolderProfiles profiles;
    for (const auto& [number, globalId] : c.holders) {
        IFC::IfcEntity* holder = Entity(*model, number);
        ASSERT_TRUE(holder) << number;
        profiles.NoteHolder(holder, globalId);
    }
    for (const auto& [number, identity] : c.identified) profiles.Identify(Entity(*model, number), identity);
    IFC::IfcEntity *a = Entity(*model, c.a), *b = Entity(*model, c.b);
    const IFC::HolderProfile profileOfA = profiles.Of(a, c.read), profileOfB = profiles.Of(b, c.read);
    const bool profilesDiffer = profileOfA.kind != profileOfB.kind || profileOfA.attributes != profileOfB.attributes ||
                                profileOfA.relatedBy != profileOfB.relatedBy;
    EXPECT_EQ(profilesDiffer, c.toldApart);
    EXPECT_EQ(profiles.FingerprintOf(a, c.read) != profiles.FingerprintOf(b, c.read), c.toldApart);
    // Read no further, what it does not read cannot tell them apart.
    if (!c.toldApart && c.read != Reading::kNone) {
        EXPECT_EQ(profiles.FingerprintOf(a, Reading::kNone), profiles.FingerprintOf(b, Reading::kNone));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HolderProfilesTest, testing::ValuesIn(ProfileCases()), testsupport::RowName<ProfileCase>);

class HolderProfilesIdentifiedLater : public Ifc4x1Test {
protected:
    void SetUp() override {
        Ifc4x1Test::SetUp();
        if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    }
};

// A fellow holder identified after the fingerprints that read it were made:
// they follow it, as fingerprints made after it read it, in each row that
// identifies one. A fingerprint left as it was would keep two holders tied
// that it tells apart.
TEST_F(HolderProfilesIdentifiedLater, FingerprintsFollowAFellowHolderIdentifiedLater) {
    for (const ProfileCase& c : ProfileCases()) {
        if (c.identified.empty()) continue;
        SCOPED_TRACE(c.name);
        const std::unique_ptr<IfcModel> model = LoadAs(c.data, "IFC4");
        ASSERT_TRUE(model);
        ASSERT_TRUE(model->container->FillParentsLists(true, 0, 100, 0, nullptr, false));
        IFC::HolderProfiles before, after;
        for (IFC::HolderProfiles* profiles : {&before, &after})
            for (const auto& [number, globalId] : c.holders) profiles->NoteHolder(Entity(*model, number), globalId);
        IFC::IfcEntity *a = Entity(*model, c.a), *b = Entity(*model, c.b);
        for (const Reading read : {Reading::kNone, Reading::kPlace, Reading::kAll})
            for (IFC::IfcEntity* x : {a, b}) before.FingerprintOf(x, read);
        for (const auto& [number, identity] : c.identified) {
            before.Identify(Entity(*model, number), identity);
            after.Identify(Entity(*model, number), identity);
        }
        for (const Reading read : {Reading::kNone, Reading::kPlace, Reading::kAll})
            for (IFC::IfcEntity* x : {a, b}) {
                EXPECT_EQ(before.FingerprintOf(x, read), after.FingerprintOf(x, read));
                EXPECT_EQ(before.AttributesFingerprintOf(x, read), after.AttributesFingerprintOf(x, read));
            }
    }
}

}  // namespace
