// A model merged with a copy of itself, the shared objects kept: every
// instance of the copy has one in the model, so the merge gives back the
// model, the same instances (up to numbering) as a plain read and write of
// it, and nothing the copy's relationships repeat, one row per model.
#include <fstream>
#include <string>

#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/ValidityCheck.h"

namespace {

using namespace ifc4x1test;

struct SelfMergeCase {
    const char* name;
    fs::path path;  // empty: not available here
};

std::vector<SelfMergeCase> Cases() {
    const fs::path data = BREVANT_TEST_DATA_DIR;
    return {
        {"IFC4 small house", CorpusFile("IfcOpenHouse_IFC4.ifc")},
        {"IFC4 house", CorpusFile("AC20-FZK-Haus.ifc")},
        {"IFC2X3 duplex", CorpusFile("duplex.ifc")},
        {"IFC4X3_ADD2 mapped shapes", CorpusFile("mapped-shape-with-multiple-items.ifc")},
        {"IFC4X3_ADD2 bath", CorpusFile("bath-csg-solid.ifc")},
        {"IFC4X1 example site", data / ".." / ".." / "examples" / "site.ifc"},
        {"IFC2X2_FINAL house", data / "ifc2x2_final" / "house.ifc"},
        {"IFC4X2 bridge", data / "ifc4x2" / "bridge.ifc"},
        {"IFC4X4 tunnel", data / "ifc4x4" / "tunnel.ifc"},
    };
}

class KeptSelfMerge : public Ifc4x1Test {};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(KeptSelfMerge, GivesBackTheModel) {
    for (const SelfMergeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        if (c.path.empty() || !fs::exists(c.path)) continue;
        auto plain = LoadPath(c.path);
        ASSERT_TRUE(plain->IsParsed());
        Written(*plain, "plain.ifc");
        const std::string expected = ReadAll(dir / "plain.ifc");

        IFC::MainContainer::ResetUniqueMarker();
        auto target = LoadPath(c.path);
        auto source = LoadPath(c.path);
        guidAnswer = 0;
        ASSERT_TRUE(target->Merge(*source, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
        Written(*target, "merged.ifc");
        const std::string merged = ReadAll(dir / "merged.ifc");

        EXPECT_EQ(validity::CompareInstances(expected, merged), "");
        const validity::Report report = validity::CheckStepText(merged);
        const validity::Report own = validity::CheckStepText(expected);
        // Some models hold repeated relationships and styled geometry no
        // object uses of their own: the merge keeps as many as they hold.
        EXPECT_TRUE(report.Without(validity::kNoRepeats).Without(validity::kNoDeadDescriptions).Valid())
            << report.Describe();
        for (const char* rule : {validity::kNoRepeats, validity::kNoDeadDescriptions})
            EXPECT_EQ(report.Count(rule), own.Count(rule)) << report.Describe();
    }
    guidAnswer = -1;
}

// A file that holds one GlobalId twice (a fault of the file): each model's
// second holder is given a new GlobalId, and merged with a copy of itself the
// file still gives back its read and write, the second holder once, under
// its new GlobalId.
TEST_F(KeptSelfMerge, ARepeatedGlobalIdStaysOneObjectOfEach) {
    const fs::path example = fs::path(BREVANT_TEST_DATA_DIR) / ".." / ".." / "examples" / "site.ifc";
    if (!fs::exists(example)) GTEST_SKIP() << "no example model at " << example;
    const std::string repeated = "2Xy0Wq8nM3vB7cLk1PzR5d";  // the south wall's
    std::string text = ReadAll(example);
    const size_t east = text.find("IFCWALL('1Zm4Fv8Qj2Bx6Ws9Kd3Ht0'");
    ASSERT_NE(east, std::string::npos);
    text.replace(east + 9, 22, repeated);
    const fs::path path = dir / "repeated.ifc";
    std::ofstream(path, std::ios::binary) << text;

    auto plain = LoadPath(path);
    ASSERT_TRUE(plain->IsParsed());
    Written(*plain, "plain.ifc");
    std::string expected = ReadAll(dir / "plain.ifc");

    IFC::MainContainer::ResetUniqueMarker();
    auto target = LoadPath(path);
    auto source = LoadPath(path);
    guidAnswer = 0;
    ASSERT_TRUE(target->Merge(*source, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
    guidAnswer = -1;
    Written(*target, "merged.ifc");
    const std::string merged = ReadAll(dir / "merged.ifc");

    EXPECT_EQ(Count(merged, "IFCWALL("), 4u);
    EXPECT_TRUE(validity::CheckStepText(merged).Valid()) << validity::CheckStepText(merged).Describe();
    // The east wall's new GlobalId stands for the repeat in what is expected.
    const size_t wall = merged.rfind("IFCWALL('", merged.find("'Wall east'"));
    ASSERT_NE(wall, std::string::npos);
    const std::string given = merged.substr(wall + 9, 22);
    EXPECT_NE(given, repeated);
    const size_t second = expected.find(repeated, expected.find(repeated) + 1);
    ASSERT_NE(second, std::string::npos);
    expected.replace(second, 22, given);
    EXPECT_EQ(validity::CompareInstances(expected, merged), "");
}

}  // namespace
