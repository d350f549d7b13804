// Real building models read as IFC4, as they come: they load without a
// wrong-argument or unknown-entity report, are written back, and the written
// file reads again to the same instances (the second writing gives the same
// bytes as the first). Deletion and merge run on one of them. Skipped when
// the corpus is absent.
#include <map>

#include "IFC4/Entities.h"
#include "test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

class Ifc4Corpus : public Ifc4x1Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(Ifc4Corpus, ReadsWritesAndReadsAgainUnchanged) {
    const fs::path input = CorpusFile(GetParam());
    if (input.empty()) GTEST_SKIP() << "corpus file not available";
    auto model = LoadPath(input);
    ASSERT_TRUE(model->IsParsed());
    ExpectCleanRead();
    EXPECT_NE(model->GetUnitAssignment(), nullptr);
    EXPECT_NE(model->GetProject(), nullptr);
    // The file's classes are the IFC4 ones.
    size_t products = 0;
    for (auto& [number, x] : model->container->idMap)
        if (dynamic_cast<IFC4::IfcProduct*>(x)) ++products;
    EXPECT_GT(products, 0u);
    const size_t count = model->container->idMap.size();
    EXPECT_GT(count, 100u);

    const std::string first = Written(*model, "first.ifc");
    EXPECT_NE(ReadAll(dir / "first.ifc").find("(('IFC4'))"), std::string::npos);
    Messages().clear();
    auto again = LoadPath(dir / "first.ifc");
    ExpectCleanRead();
    EXPECT_EQ(again->container->idMap.size(), count);
    const std::string second = Written(*again, "second.ifc");
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "the file read back writes differently";

    EXPECT_EQ(Kinds(*model), Kinds(*again));
}

INSTANTIATE_TEST_SUITE_P(Models, Ifc4Corpus, ::testing::Values("IfcOpenHouse_IFC4.ifc", "AC20-FZK-Haus.ifc"));

class Ifc4Merge : public Ifc4x1Test {};

TEST_F(Ifc4Merge, DeletionAndMergeRunOnAModel) {
    const fs::path input = CorpusFile("IfcOpenHouse_IFC4.ifc");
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
        if (dynamic_cast<IFC4::IfcProduct*>(x) && static_cast<int32_t>(number) != toDelete[0].first)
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
    EXPECT_TRUE(target->Merge(*source, stepProgress, [](int) { return true; }, &localisationTexts, 0, false));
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

}  // namespace
