// Real building models read as IFC4X1: the IFC4 exports of the corpus with
// their FILE_SCHEMA changed. They load without a wrong-argument report, are
// written back, and the written file reads again to the same instances: the
// second writing gives the same bytes as the first. Deletion and merge run on
// them. Skipped when the corpus is absent.
#include <cstring>
#include <map>

#include "test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

class Ifc4x1Corpus : public Ifc4x1Test, public ::testing::WithParamInterface<const char*> {
protected:
    // A copy of the corpus file in the test folder, read as IFC4X1.
    fs::path Converted(const char* name) {
        const fs::path source = CorpusFile(name);
        if (source.empty()) return fs::path();
        std::string text = ReadAll(source);
        const size_t at = text.find("FILE_SCHEMA");
        const size_t open = text.find("('", at);
        const size_t close = text.find("')", open);
        if (at == std::string::npos || open == std::string::npos || close == std::string::npos) return fs::path();
        text.replace(open + 2, close - open - 2, "IFC4X1");
        const fs::path target = dir / name;
        std::ofstream(target, std::ios::binary) << text;
        return target;
    }
};

TEST_P(Ifc4x1Corpus, ReadsWritesAndReadsAgainUnchanged) {
    const fs::path input = Converted(GetParam());
    if (input.empty()) GTEST_SKIP() << "corpus file not available";
    auto model = LoadPath(input);
    ASSERT_TRUE(model->IsParsed());
    EXPECT_FALSE(AnyWrongArgument()) << (Messages().empty() ? std::wstring() : Messages()[0]);
    for (const std::wstring& m : Messages()) EXPECT_EQ(m.find(L"not found"), std::wstring::npos) << m;
    EXPECT_NE(model->GetUnitAssignment(), nullptr);
    EXPECT_NE(model->GetProject(), nullptr);
    const size_t count = model->container->idMap.size();
    EXPECT_GT(count, 100u);

    const std::string first = Written(*model, "first.ifc");
    Messages().clear();
    auto again = LoadPath(dir / "first.ifc");
    EXPECT_FALSE(AnyWrongArgument());
    EXPECT_EQ(again->container->idMap.size(), count);
    const std::string second = Written(*again, "second.ifc");
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "the file read back writes differently";

    // Every instance of the source comes back under its type name.
    EXPECT_EQ(Kinds(*model), Kinds(*again));
}

TEST_P(Ifc4x1Corpus, DeletionAndMergeRunOnTheModel) {
    const fs::path input = Converted(GetParam());
    if (input.empty()) GTEST_SKIP() << "corpus file not available";
    auto target = LoadPath(input);
    auto source = LoadPath(input);
    ASSERT_TRUE(target->IsParsed());
    ASSERT_TRUE(source->IsParsed());

    // Delete the first wall-like element of the source.
    ObjectList toDelete, toKeep;
    for (auto& [number, x] : source->container->idMap) {
        const std::wstring type = x->GetTypeName();
        if (type == L"IfcWall" || type == L"IfcWallStandardCase") {
            toDelete.push_back({static_cast<int32_t>(number), 0});
            break;
        }
    }
    ASSERT_FALSE(toDelete.empty());
    // Every other product stays.
    for (auto& [number, x] : source->container->idMap)
        if (dynamic_cast<IFC4X1::IfcProduct*>(x) && static_cast<int32_t>(number) != toDelete[0].first)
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
        for (auto& r : refs) {
            if (r.entity && !r.optional) {
                EXPECT_NE(r.entity->marker, IFC::MarkerDeleted) << "#" << number;
            }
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
    EXPECT_FALSE(AnyWrongArgument());
    EXPECT_GT(back->container->idMap.size(), targetCount);
    // GlobalIds stay unique in the merged file.
    std::map<std::string, int> ids;
    for (auto& [number, x] : back->container->idMap)
        if (auto* root = dynamic_cast<IFC::VirtualIfcRoot*>(x)) ++ids[root->GetGlobalId()];
    for (auto& [id, n] : ids) EXPECT_EQ(n, 1) << id;
}

INSTANTIATE_TEST_SUITE_P(Models, Ifc4x1Corpus, ::testing::Values("IfcOpenHouse_IFC4.ifc", "AC20-FZK-Haus.ifc"));

}  // namespace
