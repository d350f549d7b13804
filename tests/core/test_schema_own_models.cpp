// Small models of our own, one a row, for the schemas no public sample file
// covers: each reads without a report, writes back byte for byte (the model
// is written in the writer's own number forms, so the first writing equals
// the file, and writing what was written gives the same file again), and two
// copies of it merge into a file that keeps the validity rules, with every
// element of both copies in it.
#include <string>
#include <vector>

#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/ValidityCheck.h"

namespace {

using namespace ifc4x1test;

struct OwnModel {
    const char* schema;   // the FILE_SCHEMA identifier
    const char* file;     // under the test data folder
    const wchar_t* kind;  // a class whose instances the merge must double
    int count;            // how many of them one copy holds
};

const std::vector<OwnModel> kModels = {
    // A project, site, building and storey; two walls with an opening each,
    // a door in one of them, a property set on the walls, SI and converted
    // units.
    {"IFC2X2_FINAL", "ifc2x2_final/house.ifc", L"IfcWallStandardCase", 2},
    // A project and site holding a road tunnel of two parts, two solid
    // strata in the site (one with a property set), a rock bolt in a part.
    {"IFC4X4", "ifc4x4/tunnel.ifc", L"IfcSolidStratum", 2},
    // A project and site holding a girder bridge of a deck and a pier, the
    // pier's stem, bearing, caisson and damper positioned by a station, a
    // parapet with an opening, a property set and quantities.
    {"IFC4X2", "ifc4x2/bridge.ifc", L"IfcBridgePart", 2},
};

class OwnModels : public Ifc4x1Test {
protected:
    // Reads a copy of the model, so that nothing is left beside the original.
    std::unique_ptr<IfcModel> LoadCopy(const OwnModel& row, const std::string& name) {
        const fs::path copy = dir / name;
        fs::copy_file(Source(row), copy, fs::copy_options::overwrite_existing);
        return LoadPath(copy);
    }
    static fs::path Source(const OwnModel& row) { return fs::path(BREVANT_TEST_DATA_DIR) / row.file; }
};

TEST_F(OwnModels, ReadCleanAndWriteBackUnchanged) {
    for (const OwnModel& row : kModels) {
        SCOPED_TRACE(row.schema);
        Messages().clear();
        const std::string original = ReadAll(Source(row));
        ASSERT_FALSE(DataSection(original).empty());
        auto model = LoadCopy(row, "model.ifc");
        ASSERT_TRUE(model->IsParsed());
        EXPECT_TRUE(Messages().empty()) << Messages()[0];
        EXPECT_EQ(Kinds(*model)[row.kind], row.count);

        const fs::path first = dir / "first.ifc";
        ASSERT_EQ(model->WriteFile(first.wstring()), 1);
        const std::string written = ReadAll(first);
        EXPECT_EQ(written, original);

        auto again = LoadPath(first);
        ASSERT_TRUE(again->IsParsed());
        EXPECT_TRUE(Messages().empty()) << Messages()[0];
        const fs::path second = dir / "second.ifc";
        ASSERT_EQ(again->WriteFile(second.wstring()), 1);
        EXPECT_EQ(ReadAll(second), written);
    }
}

TEST_F(OwnModels, TwoCopiesMergeIntoAValidFile) {
    for (const OwnModel& row : kModels) {
        SCOPED_TRACE(row.schema);
        Messages().clear();
        IFC::MainContainer::ResetUniqueMarker();
        auto target = LoadCopy(row, "target.ifc");
        auto source = LoadCopy(row, "source.ifc");
        ASSERT_TRUE(target->IsParsed());
        ASSERT_TRUE(source->IsParsed());
        const size_t count = target->container->idMap.size();
        // The copies share every GlobalId: the merge is told to give the
        // source's instances new ones.
        guidAnswer = -1;
        ASSERT_TRUE(
            target->Merge(*source, stepProgress, [](int) { return 1; }, &localisationTexts, 0, false));
        const fs::path out = dir / "merged.ifc";
        ASSERT_EQ(target->WriteFile(out.wstring()), 1);
        const validity::Report report = validity::CheckFile(out);
        EXPECT_TRUE(report.Valid()) << report.Describe() << ReadAll(out);
        EXPECT_EQ(report.schema, row.schema);

        Messages().clear();
        auto back = LoadPath(out);
        ExpectCleanRead();
        EXPECT_GT(back->container->idMap.size(), count);
        EXPECT_EQ(Kinds(*back)[row.kind], 2 * row.count);
    }
}

}  // namespace
