// A real building model read as IFC4X2: an IFC4 model whose schema line
// names IFC4X2 loads without a wrong-argument or unknown-entity report, is
// written back, and the written file reads again to the same instances (the
// second writing gives the same bytes as the first). Skipped when the corpus
// is absent.
#include <map>

#include "IFC4X2/Entities.h"
#include "test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

class Ifc4x2Corpus : public Ifc4x1Test {};

TEST_F(Ifc4x2Corpus, Ifc4ModelReadAsIfc4x2WritesAndReadsAgainUnchanged) {
    const fs::path source = CorpusFile("IfcOpenHouse_IFC4.ifc");
    if (source.empty()) GTEST_SKIP() << "corpus file not available";
    std::string text = ReadAll(source);
    const std::string from = "FILE_SCHEMA(('IFC4'))";
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "FILE_SCHEMA(('IFC4X2'))");
    const fs::path input = dir / "house_ifc4x2.ifc";
    std::ofstream(input, std::ios::binary) << text;

    auto model = LoadPath(input);
    ASSERT_TRUE(model->IsParsed());
    ExpectCleanRead();
    EXPECT_NE(model->GetUnitAssignment(), nullptr);
    EXPECT_NE(model->GetProject(), nullptr);
    size_t products = 0;
    for (auto& [number, x] : model->container->idMap)
        if (dynamic_cast<IFC4X2::IfcProduct*>(x)) ++products;
    EXPECT_GT(products, 0u);
    const size_t count = model->container->idMap.size();
    EXPECT_GT(count, 100u);

    const std::string first = Written(*model, "first.ifc");
    EXPECT_NE(ReadAll(dir / "first.ifc").find("(('IFC4X2'))"), std::string::npos);
    Messages().clear();
    auto again = LoadPath(dir / "first.ifc");
    ExpectCleanRead();
    EXPECT_EQ(again->container->idMap.size(), count);
    const std::string second = Written(*again, "second.ifc");
    EXPECT_TRUE(first == second) << "the file read back writes differently";
    EXPECT_EQ(Kinds(*model), Kinds(*again));
}

}  // namespace
