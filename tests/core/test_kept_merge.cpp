// A model merged with a copy of itself, the shared objects kept: every
// instance of the copy has one in the model, so the merge gives back the
// model, the same instances (up to numbering) as a plain read and write of
// it, and nothing the copy's relationships repeat, one row per model.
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
        EXPECT_TRUE(report.Without(validity::kNoRepeats).Valid()) << report.Describe();
        EXPECT_EQ(report.Count(validity::kNoRepeats), own.Count(validity::kNoRepeats)) << report.Describe();
    }
    guidAnswer = -1;
}

}  // namespace
