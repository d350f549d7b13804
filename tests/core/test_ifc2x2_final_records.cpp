// Records of IFC2X2_FINAL where the schema lays its classes out otherwise
// than IFC2X3: connection geometries on bounded curves, points and surfaces,
// the mirror and spacing text styles, a texture map on one poly loop, a fill
// area of one set of curves, hatching with mandatory points, colours without
// a name, the surface style spelt "SUFACE". The fixture is read without a
// report and written back byte for byte; the defining sets cascade as the
// schema says, and the lists that define nothing do not.
#include <memory>
#include <string>
#include <vector>

#include "IFC2X2_FINAL/Entities.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

class Ifc2x2FinalRecords : public Ifc4x1Test {
protected:
    fs::path Fixture() const { return fs::path(BREVANT_TEST_DATA_DIR) / "ifc2x2_final" / "records.ifc"; }

    // Reads a copy of the fixture, so that nothing is left beside the original.
    std::unique_ptr<IfcModel> LoadFixture() {
        const fs::path copy = dir / "records.ifc";
        fs::copy_file(Fixture(), copy, fs::copy_options::overwrite_existing);
        return LoadPath(copy);
    }
};

TEST_F(Ifc2x2FinalRecords, FixtureReadsCleanAndWritesBackUnchanged) {
    auto model = LoadFixture();
    ASSERT_TRUE(model->IsParsed());
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
    const std::string expected = DataSection(ReadAll(Fixture()));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Written(*model), expected);
}

TEST_F(Ifc2x2FinalRecords, ClassesHoldWhatTheSchemaGivesThem) {
    auto model = LoadFixture();
    ASSERT_TRUE(model->IsParsed());
    using namespace IFC2X2_FINAL;

    // Connection geometries take a bounded curve, a point and a surface, and
    // each concrete one carries the connection-geometry interface.
    auto* curve = At<IfcConnectionCurveGeometry>(*model, 13);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->CurveOnRelatingElement, At<IfcBoundedCurve>(*model, 12));
    EXPECT_FALSE(curve->CurveOnRelatedElement.has);
    EXPECT_EQ(At<IfcConnectionPointGeometry>(*model, 14)->PointOnRelatedElement.value, At<IfcPoint>(*model, 11));
    for (uint32_t number : {13u, 14u, 16u})
        EXPECT_NE(At<IFC::VIfcConnectionGeometry>(*model, number), nullptr) << number;
    std::unique_ptr<IFC::IfcEntity> abstract(model->parser->creatorMap.at("IFCCONNECTIONGEOMETRY")(nullptr));
    EXPECT_EQ(dynamic_cast<IFC::VIfcConnectionGeometry*>(abstract.get()), nullptr);

    // A measure with unit spaces characters and sizes; its unit is any unit
    // of the toolkit.
    auto* measure = At<IfcMeasureWithUnit>(*model, 9);
    ASSERT_NE(measure, nullptr);
    EXPECT_NE(dynamic_cast<IfcCharacterSpacingSelect*>(measure), nullptr);
    EXPECT_NE(dynamic_cast<IfcSizeSelect*>(measure), nullptr);
    EXPECT_EQ(measure->UnitComponent, At<IFC::IfcUnit>(*model, 7));
    auto* spacing = At<IfcTextStyleWithSpacing>(*model, 19);
    ASSERT_NE(spacing, nullptr);
    EXPECT_NE(dynamic_cast<IfcRatioMeasure*>(spacing->Attribute1), nullptr);

    // The texture map rests on one poly loop; the fill area on one set.
    auto* map = At<IfcVertexBasedTextureMap>(*model, 25);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->TextureVertices.items.size(), 3u);
    EXPECT_EQ(map->TexturePoints, At<IfcPolyLoop>(*model, 24));
    EXPECT_EQ(At<IfcAnnotationFillArea>(*model, 26)->Attribute1.items.size(), 1u);

    // The SI unit answers the unit interfaces; the misspelt style is a
    // surface style element.
    auto* unit = At<IFC::VIfcSIUnit>(*model, 7);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetPrefixText(), L".MILLI.,");
    EXPECT_EQ(unit->GetNameText(), L".METRE.,");
    EXPECT_NE(At<IfcSurfaceStyleElementSelect>(*model, 35), nullptr);
    EXPECT_STREQ(At<IFC::IfcEntity>(*model, 35)->GetTypeName(), L"IfcExternallyDefinedSufaceStyle");

    // An oriented edge keeps its derived vertices as nothing and collects
    // only its edge.
    IFC::ReferenceQueue refs;
    At<IfcOrientedEdge>(*model, 44)->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].entity, At<IFC::IfcEntity>(*model, 43));
    EXPECT_FALSE(refs[0].optional);
}

// Which instances the delete cascade takes once the listed members are gone:
// every one whose mandatory aggregate of references keeps fewer live members
// than its lower bound asks (a trimmed curve with either trimming set empty,
// a fill area, a texture style, a unit assignment, a polyline with fewer than
// two points, a path, a material list, a light distribution); a style
// assignment keeps its inline null style.
TEST_F(Ifc2x2FinalRecords, DefiningSetsCascadeAndOtherListsDoNot) {
    struct Row {
        uint32_t owner;
        std::vector<uint32_t> deleted;
        bool empty;
    };
    const Row rows[] = {
        {40, {1}, true},       {61, {23}, true},     {26, {12}, true},     {34, {33}, true},
        {38, {37, 27}, false}, {10, {7, 8}, true},   {12, {1, 11}, true},  {12, {11}, true},
        {45, {44}, true},      {59, {58}, true},     {47, {46}, true},     {40, {11}, false},
    };
    for (const Row& row : rows) {
        auto model = LoadFixture();
        ASSERT_TRUE(model->IsParsed());
        IFC::IfcEntity* owner = At<IFC::IfcEntity>(*model, row.owner);
        ASSERT_NE(owner, nullptr) << row.owner;
        EXPECT_FALSE(owner->IsEmptyAggregate()) << row.owner;
        for (uint32_t member : row.deleted) At<IFC::IfcEntity>(*model, member)->marker = IFC::MarkerDeleted;
        EXPECT_EQ(owner->IsEmptyAggregate(), row.empty) << row.owner;
    }
}

// A class made by name, before any reading: the sets start with their
// declared bounds, lists and optional aggregates with none, references null
// and optional values unset.
TEST(Ifc2x2FinalCreators, NewInstancesStartAsTheSchemaDeclares) {
    using namespace IFC2X2_FINAL;
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC2X2_FINAL"));
    auto make = [&](const char* name) { return std::unique_ptr<IFC::IfcEntity>(parser.creatorMap.at(name)(nullptr)); };

    auto trimmed = make("IFCTRIMMEDCURVE");
    auto* curve = dynamic_cast<IfcTrimmedCurve*>(trimmed.get());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->BasisCurve, nullptr);
    for (const auto* trim : {&curve->Trim1, &curve->Trim2}) {
        EXPECT_TRUE(trim->items.empty());
        EXPECT_EQ(trim->lower, 1);
        EXPECT_EQ(trim->upper, 2);
    }
    auto units = make("IFCUNITASSIGNMENT");
    EXPECT_EQ(dynamic_cast<IfcUnitAssignment*>(units.get())->Units.lower, 1);
    EXPECT_EQ(dynamic_cast<IfcUnitAssignment*>(units.get())->Units.upper, -1);
    auto textures = make("IFCSURFACESTYLEWITHTEXTURES");
    EXPECT_EQ(dynamic_cast<IfcSurfaceStyleWithTextures*>(textures.get())->Textures.lower, 1);
    auto polyline = make("IFCPOLYLINE");
    EXPECT_EQ(dynamic_cast<IfcPolyline*>(polyline.get())->Points.lower, 2);
    EXPECT_EQ(dynamic_cast<IfcPolyline*>(polyline.get())->Points.upper, -1);
    auto library = make("IFCLIBRARYINFORMATION");
    auto* info = dynamic_cast<IfcLibraryInformation*>(library.get());
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->LibraryReference.has);
    EXPECT_EQ(info->LibraryReference.list.lower, -1);
    auto placement = make("IFCAXIS2PLACEMENT3D");
    auto* axes = dynamic_cast<IfcAxis2Placement3D*>(placement.get());
    ASSERT_NE(axes, nullptr);
    EXPECT_EQ(axes->Location, nullptr);
    EXPECT_FALSE(axes->Axis.has);
    EXPECT_FALSE(axes->RefDirection.has);
    auto time = make("IFCLOCALTIME");
    auto* local = dynamic_cast<IfcLocalTime*>(time.get());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->HourComponent, 0);
    EXPECT_FALSE(local->MinuteComponent.has);
    EXPECT_FALSE(local->SecondComponent.has);
    EXPECT_FALSE(local->Zone.has);
    EXPECT_FALSE(local->DaylightSavingOffset.has);
}

}  // namespace
