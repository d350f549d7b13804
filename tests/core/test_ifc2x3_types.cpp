// The IFC2X3 selects and defined types as the data declares them: which
// classes stand for which select, the value kind of each defined type, what
// the value readers give for a value that is not there, what a bare number
// becomes in a reference position, and the bounds a new instance starts with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IFC2X3/Entities.h"
#include "ifc/core/classes/GeneratedValueIO.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/store/MainContainer.h"
#include "tests/core/ValueParserTest.h"
#include "tests/core/WrittenBytes.h"

namespace {

using valuetest::Is;

std::vector<std::wstring>& reported = valuetest::Reported();

// A parser reading the given text with the IFC2X3 creators and a container.
class Ifc2x3Values : public valuetest::ValueParserTest {
protected:
    StepParser& Open(const std::string& text) {
        StepParser& opened = OpenText(text);
        EXPECT_TRUE(opened.SelectSchema(L"IFC2X3"));
        return opened;
    }

    int NextType() { return PeekType(); }
};

// A class stands for a select exactly when the schema lists it there (or a
// supertype, or a select that the select contains).
TEST(Ifc2x3Selects, MembershipFollowsTheSchema) {
    const struct {
        const char* name;
        bool (*is)(IFC::IfcEntity*);
        bool member;
    } cases[] = {
        {"IFCCARTESIANPOINT", Is<IFC2X3::IfcTrimmingSelect>, true},
        {"IFCPARAMETERVALUE", Is<IFC2X3::IfcTrimmingSelect>, true},
        {"IFCDIRECTION", Is<IFC2X3::IfcTrimmingSelect>, false},
        {"IFCDIRECTION", Is<IFC2X3::IfcVectorOrDirection>, true},
        {"IFCCOLOURRGB", Is<IFC2X3::IfcColourOrFactor>, true},
        {"IFCCOLOURRGB", Is<IFC2X3::IfcFillStyleSelect>, true},
        {"IFCCOLOURRGB", Is<IFC2X3::IfcSymbolStyleSelect>, true},
        {"IFCLABEL", Is<IFC2X3::IfcSimpleValue>, true},
        {"IFCLABEL", Is<IFC2X3::IfcValue>, true},
        {"IFCLABEL", Is<IFC2X3::IfcConditionCriterionSelect>, true},
        {"IFCLABEL", Is<IFC2X3::IfcMeasureValue>, false},
        {"IFCTEXT", Is<IFC2X3::IfcMetricValueSelect>, true},
        {"IFCCALENDARDATE", Is<IFC2X3::IfcDateTimeSelect>, true},
        {"IFCCALENDARDATE", Is<IFC2X3::IfcMetricValueSelect>, true},
        {"IFCCALENDARDATE", Is<IFC2X3::IfcObjectReferenceSelect>, true},
        {"IFCMONETARYMEASURE", Is<IFC2X3::IfcAppliedValueSelect>, true},
        {"IFCMONETARYMEASURE", Is<IFC2X3::IfcDerivedMeasureValue>, true},
        {"IFCTIMESTAMP", Is<IFC2X3::IfcDerivedMeasureValue>, true},
        {"IFCCOMPOUNDPLANEANGLEMEASURE", Is<IFC2X3::IfcDerivedMeasureValue>, true},
        {"IFCPOSITIVELENGTHMEASURE", Is<IFC2X3::IfcHatchLineDistanceSelect>, true},
        {"IFCPOSITIVELENGTHMEASURE", Is<IFC2X3::IfcSizeSelect>, true},
        {"IFCPLANEANGLEMEASURE", Is<IFC2X3::IfcOrientationSelect>, true},
        {"IFCNULLSTYLE", Is<IFC2X3::IfcPresentationStyleSelect>, true},
        {"IFCNULLSTYLE", Is<IFC2X3::IfcValue>, false},
        {"IFCSPECULAREXPONENT", Is<IFC2X3::IfcSpecularHighlightSelect>, true},
        {"IFCSPECULAREXPONENT", Is<IFC2X3::IfcValue>, false},
        {"IFCWALL", Is<IFC2X3::IfcStructuralActivityAssignmentSelect>, true},
        {"IFCEXTRUDEDAREASOLID", Is<IFC2X3::IfcBooleanOperand>, true},
        {"IFCPOLYLINE", Is<IFC2X3::IfcLayeredItem>, true},
        {"IFCSIUNIT", Is<IFC::IfcUnit>, true},
        {"IFCMEASUREWITHUNIT", Is<IFC2X3::IfcValue>, false},
    };
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC2X3"));
    for (const auto& c : cases) {
        ASSERT_EQ(parser.creatorMap.count(c.name), 1u) << c.name;
        std::unique_ptr<IFC::IfcEntity> made(parser.creatorMap.at(c.name)(nullptr));
        EXPECT_EQ(c.is(made.get()), c.member) << c.name << " case " << (&c - cases);
    }
}

// Each defined type reads and writes its own kind of value, inline where a
// select is expected: whole counts and numeric measures without the point of
// a REAL, time stamps as integers, the wrapping types as their inner number,
// with no range check.
TEST_F(Ifc2x3Values, InlineValuesKeepTheirKind) {
    const struct {
        const char* input;
        const char* written;
    } cases[] = {
        {"IFCCOUNTMEASURE(3.)", "IFCCOUNTMEASURE(3),"},
        {"IFCNUMERICMEASURE(4.)", "IFCNUMERICMEASURE(4),"},
        {"IFCNUMERICMEASURE(0.25)", "IFCNUMERICMEASURE(2.5E-01),"},
        {"IFCAREAMEASURE(3)", "IFCAREAMEASURE(3.),"},
        {"IFCMONETARYMEASURE(2.5)", "IFCMONETARYMEASURE(2.5E+00),"},
        {"IFCTIMESTAMP(1217620436.9)", "IFCTIMESTAMP(1217620436),"},
        {"IFCINTEGERCOUNTRATEMEASURE(4)", "IFCINTEGERCOUNTRATEMEASURE(4),"},
        {"IFCLABEL('')", "IFCLABEL(''),"},
        {"IFCDESCRIPTIVEMEASURE('big')", "IFCDESCRIPTIVEMEASURE('big'),"},
        {"IFCBOOLEAN(.T.)", "IFCBOOLEAN(.T.),"},
        {"IFCLOGICAL(.U.)", "IFCLOGICAL(.U.),"},
        {"IFCCOMPOUNDPLANEANGLEMEASURE((52,21,0,5))", "IFCCOMPOUNDPLANEANGLEMEASURE((52,21,0,5)),"},
        {"IFCCOMPOUNDPLANEANGLEMEASURE(())", "IFCCOMPOUNDPLANEANGLEMEASURE(()),"},
        {"IFCCOMPLEXNUMBER((1.,2.))", "IFCCOMPLEXNUMBER((1.,2.)),"},
        {"IFCPOSITIVELENGTHMEASURE(-1.)", "IFCPOSITIVELENGTHMEASURE(-1.),"},
        {"IFCPOSITIVEPLANEANGLEMEASURE(-5.)", "IFCPOSITIVEPLANEANGLEMEASURE(-5.),"},
        {"IFCNORMALISEDRATIOMEASURE(1.5)", "IFCNORMALISEDRATIOMEASURE(1.5E+00),"},
        {"IFCPOSITIVERATIOMEASURE(-2.)", "IFCPOSITIVERATIOMEASURE(-2.),"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Open(std::string(c.input) + ",'next');");
        IFC2X3::IfcValue* value = IFC2X3::ReadRefIfcValue(*parser);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->inlineFlag);
        EXPECT_EQ(Written([&](StepWriter& writer) { writer.WriteReference(value); }), c.written);
        EXPECT_STREQ(parser->ReadString(), L"next");
        // Only the real in an integer value is said (read as its whole part).
        const bool fraction = std::string(c.input).find("436.9") != std::string::npos;
        ASSERT_EQ(reported.size(), fraction ? 1u : 0u);
        if (fraction) {
            EXPECT_NE(reported[0].find(L"stands where an integer belongs"), std::wstring::npos);
        }
        reported.clear();
    }
    // A typed BOOLEAN whose value is none of its type's is reported and left
    // out, never read as F.
    Open("IFCBOOLEAN(.U.));");
    IFC2X3::IfcValue* boolean = IFC2X3::ReadRefIfcValue(*parser);
    EXPECT_EQ(boolean, nullptr);
    ASSERT_FALSE(reported.empty());
    EXPECT_NE(reported[0].find(L"BooleanDataType"), std::wstring::npos) << reported[0];
}

// A value that is not given ("$", "*", the statement's ")" or a stopped
// parser) reads as zero or the empty text, a BOOLEAN as F and a LOGICAL as U;
// a new object still holds T.
TEST_F(Ifc2x3Values, UnsetValuesReadAsTheirDefaults) {
    Open("$,*,$,$,$,$,$,(1,2));");
    EXPECT_EQ(IFC2X3::ReadIfcBoolean(*parser).value, 1);
    EXPECT_EQ(IFC2X3::ReadIfcLogical(*parser).value, 2);
    EXPECT_EQ(IFC2X3::ReadIfcLengthMeasure(*parser).value, 0.0);
    EXPECT_STREQ(IFC2X3::ReadIfcLabel(*parser).value, L"");
    EXPECT_EQ(IFC2X3::ReadIfcTimeStamp(*parser).value, 0);
    EXPECT_EQ(IFC2X3::ReadIfcPositiveLengthMeasure(*parser).value.value, 0.0);
    EXPECT_FALSE(IFC2X3::ReadOptionalIfcLogical(*parser).has);
    const auto angle = IFC2X3::ReadIfcCompoundPlaneAngleMeasure(*parser);
    EXPECT_EQ(angle.value.items, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(angle.value.lower, -1);
    // At the statement's end the ")" stays for the statement.
    const auto atEnd = IFC2X3::ReadIfcBoolean(*parser);
    EXPECT_EQ(atEnd.value, 1);
    EXPECT_EQ(NextType(), kCloseBracketToken);
    EXPECT_EQ(Written([&](StepWriter& writer) {
                  IFC2X3::WriteIfcBoolean(writer, atEnd);
                  IFC2X3::WriteIfcLogical(writer, IFC2X3::ReadIfcLogical(*parser));
              }),
              ".F.,.U.,");
    EXPECT_TRUE(reported.empty()) << reported[0];

    EXPECT_EQ(IFC2X3::IfcBoolean().value, 0);
    EXPECT_EQ(IFC2X3::IfcLogical().value, 0);
    // A mandatory BOOLEAN attribute that is not given reads as F too, and a
    // new instance holds T there.
    IFC2X3::IfcGridAxis axis;
    EXPECT_EQ(axis.SameSense, 0);
    Open("'A',$,$);");
    axis.ReadAttributes(*parser);
    EXPECT_EQ(axis.SameSense, 1);
    EXPECT_EQ(NextType(), kCloseBracketToken);
}

// A bare REAL in a reference position is a parameter value only where the
// select admits one; elsewhere it gives nothing and leaves nothing behind. A
// bare INTEGER is the dimensional exponents of a unit, and a wrong argument
// anywhere else.
TEST_F(Ifc2x3Values, BareNumbersInReferencePositions) {
    Open("2.5,0.5,1.5,3.5,IFCLABEL('x'),4.5,7,8);");
    for (int i = 0; i < 3; ++i) {
        IFC::IfcEntity* made = i == 0   ? static_cast<IFC::IfcEntity*>(IFC2X3::ReadRefIfcTrimmingSelect(*parser))
                               : i == 1 ? static_cast<IFC::IfcEntity*>(IFC2X3::ReadRefIfcValue(*parser))
                                        : static_cast<IFC::IfcEntity*>(IFC2X3::ReadRefIfcMeasureValue(*parser));
        auto* number = dynamic_cast<IFC2X3::IfcParameterValue*>(made);
        ASSERT_NE(number, nullptr) << i;
        EXPECT_EQ(number->value, i == 0 ? 2.5 : i == 1 ? 0.5 : 1.5);
        EXPECT_TRUE(number->inlineFlag);
        EXPECT_TRUE(container->ownedObjects.count(number));
    }
    const size_t owned = container->ownedObjects.size();
    EXPECT_EQ(IFC2X3::ReadRefIfcSizeSelect(*parser), nullptr);  // 3.5
    EXPECT_EQ(container->ownedObjects.size(), owned);
    // A typed value of another select gives nothing either (it stays owned),
    // and is said to be left out.
    EXPECT_EQ(IFC2X3::ReadRefIfcSizeSelect(*parser), nullptr);
    EXPECT_EQ(IFC::ReadReference<IFC2X3::IfcCartesianPoint>(*parser, IFC2X3::kReferenceSchema), nullptr);  // 4.5
    // The numbers where no parameter value fits are said to be left out
    // once, the second counted.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].find(L"plain number stands where"), std::wstring::npos) << reported[0];
    EXPECT_NE(reported[1].find(L"IfcLabel stands where"), std::wstring::npos) << reported[1];
    reported.clear();

    // A bare INTEGER where exponents stand is an instance of its own, not
    // an inline one, and said: its values are not the file's.
    auto* exponents = IFC::ReadReference<IFC2X3::IfcDimensionalExponents>(*parser, IFC2X3::kReferenceSchema);
    ASSERT_NE(exponents, nullptr);
    EXPECT_FALSE(exponents->inlineFlag);
    EXPECT_TRUE(container->ownedObjects.count(exponents));
    EXPECT_EQ(IFC::ReadReference<IFC2X3::IfcCartesianPoint>(*parser, IFC2X3::kReferenceSchema), nullptr);  // 8
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].find(L"a bare number stands where an instance of IfcDimensionalExponents belongs"),
              std::wstring::npos)
        << reported[0];
    EXPECT_NE(reported[1].find(L"#, *, entity name, or number(real, integer)"), std::wstring::npos) << reported[1];
    EXPECT_NE(reported[1].find(L"IntegerDataTypeToken"), std::wstring::npos) << reported[1];
}

// A new instance starts its mandatory SETs with the schema's bounds, its
// inherited ones included; LISTs and optional aggregates keep -1.
TEST(Ifc2x3Creators, NewInstancesHoldTheDeclaredSetBounds) {
    IFC2X3::IfcSurfaceStyle style;
    EXPECT_EQ(std::make_pair(style.Styles.lower, style.Styles.upper), std::make_pair(1, 5));
    IFC2X3::IfcCompositeProfileDef composite;
    EXPECT_EQ(std::make_pair(composite.Profiles.lower, composite.Profiles.upper), std::make_pair(2, -1));
    IFC2X3::IfcCurveBoundedPlane plane;
    EXPECT_EQ(std::make_pair(plane.InnerBoundaries.lower, plane.InnerBoundaries.upper), std::make_pair(0, -1));
    IFC2X3::IfcPresentationLayerWithStyle layer;
    EXPECT_EQ(layer.AssignedItems.lower, 1);
    EXPECT_EQ(layer.LayerStyles.lower, 0);
    IFC2X3::IfcTrimmedCurve curve;
    EXPECT_EQ(std::make_pair(curve.Trim1.lower, curve.Trim1.upper), std::make_pair(1, 2));
    EXPECT_EQ(std::make_pair(curve.Trim2.lower, curve.Trim2.upper), std::make_pair(1, 2));
    IFC2X3::IfcRelAggregates aggregates;
    EXPECT_EQ(std::make_pair(aggregates.RelatedObjects.lower, aggregates.RelatedObjects.upper), std::make_pair(1, -1));
    IFC2X3::IfcUnitAssignment units;
    EXPECT_EQ(units.Units.lower, 1);
    IFC2X3::IfcEdgeLoop loop;
    EXPECT_EQ(std::make_pair(loop.EdgeList.lower, loop.EdgeList.upper), std::make_pair(1, -1));
    IFC2X3::IfcConstructionMaterialResource resource;
    EXPECT_FALSE(resource.Suppliers.has);
    EXPECT_EQ(resource.Suppliers.list.lower, -1);
}

}  // namespace
