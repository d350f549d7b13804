// Real building models read through each generated schema: a model loads
// without a wrong-argument, missing-reference or unknown-entity report (but
// for the faults of its own that its row names), is written back, and the
// written file reads again to the same instances, the second writing giving
// the same bytes as the first. Deletion and merge run on some of them. A row
// reads a model as it comes or with its FILE_SCHEMA changed to a later schema
// of the same family. Skipped when the corpus is absent.
#include <cctype>
#include <cstdlib>
#include <map>
#include <ostream>
#include <vector>

#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

struct CorpusCase {
    const char* file;    // name in the corpus folder
    const char* schema;  // the schema the model is read as
    bool changeSchema;   // whether FILE_SCHEMA is rewritten to `schema` first
    bool merge;          // whether deletion and merge run on it too
    int faults;          // wrong-argument reports the model itself earns on the first reading
};

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.schema << " " << c.file; }

const CorpusCase kCases[] = {
    {"IfcOpenHouse_IFC4.ifc", "IFC4", false, true, 0},
    {"AC20-FZK-Haus.ifc", "IFC4", false, true, 0},
    {"IfcOpenHouse_IFC4.ifc", "IFC4X1", true, true, 0},
    {"AC20-FZK-Haus.ifc", "IFC4X1", true, true, 0},
    {"IfcOpenHouse_IFC4.ifc", "IFC4X2", true, true, 0},
    {"AC20-FZK-Haus.ifc", "IFC4X2", true, true, 0},
    {"duplex.ifc", "IFC2X3", false, true, 0},
    {"Office_A_20110811.ifc", "IFC2X3", false, true, 0},
    // One IFCSPACE of this model ends after its LongName: the record is
    // said to close before its class's attributes end (no wrong argument);
    // it is written back complete.
    {"example.ifc", "IFC2X3", false, true, 0},
    // Small models of one feature each (alignments, linear placements,
    // sectioned solids, georeferencing, tessellations): they hold no wall to
    // delete, so they are read and written only.
    {"bath-csg-solid.ifc", "IFC4X3_ADD2", false, false, 0},
    {"beam-curved-i-shape-tessellated.ifc", "IFC4X3_ADD2", false, false, 0},
    {"beam-parametric-cross-section.ifc", "IFC4X3_ADD2", false, false, 0},
    {"beam-varying-profiles.ifc", "IFC4X3_ADD2", false, false, 0},
    {"extruded-solid.ifc", "IFC4X3_ADD2", false, false, 0},
    {"geographic-referencing-rigid-operation.ifc", "IFC4X3_ADD2", false, false, 0},
    {"mapped-shape-with-multiple-items.ifc", "IFC4X3_ADD2", false, false, 0},
    {"sectioned-solid-horizontal.ifc", "IFC4X3_ADD2", false, false, 0},
    {"slab-extruded-solid.ifc", "IFC4X3_ADD2", false, false, 0},
    {"slab-tessellated-unique-vertices.ifc", "IFC4X3_ADD2", false, false, 0},
    {"tessellation-with-blob-texture.ifc", "IFC4X3_ADD2", false, false, 0},
};

// The first reading of a corpus model: the row's own faults and no other
// wrong argument, missing reference or unknown name.
void ExpectRead(int faults) {
    int wrong = 0;
    for (const std::wstring& m : Messages()) {
        if (m.find(L"Wrong argument") != std::wstring::npos) ++wrong;
        EXPECT_EQ(m.find(L"not found"), std::wstring::npos) << m;
        EXPECT_EQ(m.find(L"unknown_entity_name_in_schema"), std::wstring::npos) << m;
    }
    EXPECT_EQ(wrong, faults) << (Messages().empty() ? std::wstring() : Messages()[0]);
}

class SchemaCorpus : public Ifc4x1Test, public ::testing::WithParamInterface<CorpusCase> {
protected:
    // The model to read: the corpus file itself, or a copy in the test folder
    // whose FILE_SCHEMA names the row's schema. Empty when the corpus lacks it.
    fs::path Input() {
        const CorpusCase& c = GetParam();
        const fs::path source = CorpusFile(c.file);
        if (source.empty() || !c.changeSchema) return source;
        std::string text = ReadAll(source);
        const size_t at = text.find("FILE_SCHEMA");
        const size_t open = text.find("('", at);
        const size_t close = text.find("')", open);
        if (at == std::string::npos || open == std::string::npos || close == std::string::npos) return fs::path();
        text.replace(open + 2, close - open - 2, c.schema);
        const fs::path target = dir / c.file;
        std::ofstream(target, std::ios::binary) << text;
        return target;
    }
};

TEST_P(SchemaCorpus, ReadsWritesAndReadsAgainUnchanged) {
    const fs::path input = Input();
    if (input.empty()) GTEST_SKIP() << "corpus file not available";
    auto model = LoadPath(input);
    ASSERT_TRUE(model->IsParsed());
    ExpectRead(GetParam().faults);
    EXPECT_NE(model->GetUnitAssignment(), nullptr);
    EXPECT_NE(model->GetProject(), nullptr);
    // The rooted objects (products, types, relationships) are classes of the
    // schema read; a model may hold types only.
    size_t rooted = 0;
    for (auto& [number, x] : model->container->idMap)
        if (dynamic_cast<IFC::VirtualIfcRoot*>(x)) ++rooted;
    EXPECT_GT(rooted, 1u);
    const size_t count = model->container->idMap.size();
    EXPECT_GT(count, 20u);

    const std::string first = Written(*model, "first.ifc");
    EXPECT_NE(ReadAll(dir / "first.ifc").find("(('" + std::string(GetParam().schema) + "'))"), std::string::npos);
    Messages().clear();
    auto again = LoadPath(dir / "first.ifc");
    ExpectCleanRead();
    EXPECT_EQ(again->container->idMap.size(), count);
    const std::string second = Written(*again, "second.ifc");
    // Written, read and written again, the file comes out the same: numbers
    // included, whose first written form is the one that stays.
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "the file read back writes differently";

    // Every instance of the source comes back under its type name.
    EXPECT_EQ(Kinds(*model), Kinds(*again));
}

// The rows that deletion and merge run on: a table of their own, so that
// no row is made only to be skipped.
class SchemaCorpusMerge : public SchemaCorpus {};

std::vector<CorpusCase> MergedCases() {
    std::vector<CorpusCase> merged;
    for (const CorpusCase& c : kCases)
        if (c.merge) merged.push_back(c);
    return merged;
}

TEST_P(SchemaCorpusMerge, DeletionAndMergeRunOnTheModel) {
    const fs::path input = Input();
    if (input.empty()) GTEST_SKIP() << "corpus file not available";
    auto target = LoadPath(input);
    auto source = LoadPath(input);
    ASSERT_TRUE(target->IsParsed());
    ASSERT_TRUE(source->IsParsed());

    // Delete the first wall of the source, keep every other product.
    ObjectList toDelete, toKeep;
    for (auto& [number, x] : source->container->idMap) {
        const std::wstring type = x->GetTypeName();
        if (type == L"IfcWall" || type == L"IfcWallStandardCase") {
            toDelete.push_back({static_cast<int32_t>(number), 0});
            break;
        }
    }
    ASSERT_FALSE(toDelete.empty());
    for (auto& [number, x] : source->container->idMap)
        if (dynamic_cast<IFC::VirtualIfcProduct*>(x) && static_cast<int32_t>(number) != toDelete[0].first)
            toKeep.push_back({static_cast<int32_t>(number), 0});
    EXPECT_TRUE(source->DeleteObjects(toDelete, toKeep, false, false, 2));
    EXPECT_EQ(source->container->FindByOriginalNumber(toDelete[0].first)->marker, IFC::MarkerDeleted);
    size_t live = 0;
    for (auto& [number, x] : source->container->idMap) {
        if (x->marker == IFC::MarkerDeleted) continue;
        ++live;
        // No kept instance keeps a mandatory reference to a deleted one.
        IFC::ReferenceQueue refs;
        x->CollectReferences(refs);
        for (auto& r : refs)
            if (r.entity && !r.optional) {
                EXPECT_NE(r.entity->marker, IFC::MarkerDeleted) << "#" << number;
            }
    }
    EXPECT_GT(live, source->container->idMap.size() / 2);

    const size_t targetCount = target->container->idMap.size();
    guidAnswer = -1;
    EXPECT_TRUE(target->Merge(*source, stepProgress, [](int) { return 1; }, &localisationTexts, 0, false));
    const std::string merged = Written(*target, "merged.ifc");
    size_t projects = 0;
    for (size_t at = merged.find("=IFCPROJECT("); at != std::string::npos; at = merged.find("=IFCPROJECT(", at + 1))
        ++projects;
    EXPECT_EQ(projects, 1u);

    Messages().clear();
    auto back = LoadPath(dir / "merged.ifc");
    ExpectCleanRead();
    EXPECT_GT(back->container->idMap.size(), targetCount);
    // GlobalIds stay unique in the merged file.
    std::map<std::string, int> ids;
    for (auto& [number, x] : back->container->idMap)
        if (auto* root = dynamic_cast<IFC::VirtualIfcRoot*>(x)) ++ids[root->GetGlobalId()];
    for (auto& [id, n] : ids) EXPECT_EQ(n, 1) << id;
}

std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    std::string name = std::string(info.param.schema) + "_" + info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Models, SchemaCorpus, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Models, SchemaCorpusMerge, ::testing::ValuesIn(MergedCases()), CaseName);

}  // namespace
