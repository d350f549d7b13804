// The IFC4X4 selects and defined types where they part from IFC4X3_ADD2:
// which selects a bare REAL may stand in, the members of the changed selects,
// and what a boolean or logical that is not given reads as, alone and as the
// member of a list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IFC4X4/DefinedTypes.h"
#include "ifc/core/classes/EntityAttributeIO.h"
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

// A parser reading the given text with the IFC4X4 defined types' creators
// and a container.
class Ifc4x4Values : public valuetest::ValueParserTest {
protected:
    StepParser& Open(const std::string& text) {
        StepParser& opened = OpenText(text);
        for (const auto& entry : IFC4X4::kDefinedTypeCreators) opened.creatorMap[entry.name] = entry.create;
        return opened;
    }

    int NextType() { return TakeType(); }
};

TEST(Ifc4x4Types, SelectMembersAsTheSchemaHasThem) {
    // 113 defined types; the URI reference of IFC4X3_ADD2 is gone.
    ASSERT_EQ(std::size(IFC4X4::kDefinedTypeCreators), 113u);
    for (const auto& entry : IFC4X4::kDefinedTypeCreators) EXPECT_STRNE(entry.name, "IFCURIREFERENCE");

    // A curve measure is a non-negative length or a parameter, no longer any length.
    IFC4X4::IfcNonNegativeLengthMeasure nonNegative;
    IFC4X4::IfcLengthMeasure length;
    IFC4X4::IfcParameterValue parameter;
    EXPECT_TRUE(Is<IFC4X4::IfcCurveMeasureSelect>(&nonNegative));
    EXPECT_TRUE(Is<IFC4X4::IfcMeasureValue>(&nonNegative));
    EXPECT_FALSE(Is<IFC4X4::IfcCurveMeasureSelect>(&length));
    EXPECT_TRUE(Is<IFC4X4::IfcBendingParameterSelect>(&length));
    EXPECT_TRUE(Is<IFC4X4::IfcCurveMeasureSelect>(&parameter));
    EXPECT_TRUE(Is<IFC4X4::IfcTrimmingSelect>(&parameter));
    // A label is a simple value, hence a value of every kind that holds one.
    IFC4X4::IfcLabel label;
    EXPECT_TRUE(Is<IFC4X4::IfcAppliedValueSelect>(&label));
    EXPECT_TRUE(Is<IFC4X4::IfcMetricValueSelect>(&label));
    EXPECT_FALSE(Is<IFC4X4::IfcMeasureValue>(&label));
}

// A bare REAL in a reference position is an inline parameter value only where
// a parameter value belongs: the selects that list it, directly or through a
// value select. Anywhere else it gives nothing, without a message.
TEST_F(Ifc4x4Values, BareRealStandsOnlyInTheSelectsOfTheParameterValue) {
    using Reader = IFC::IfcEntity* (*)(StepParser&);
    const struct {
        const char* label;
        Reader read;
        bool takes;
    } cases[] = {
        {"IfcValue", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcValue(p); }, true},
        {"IfcMeasureValue", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcMeasureValue(p); }, true},
        {"IfcCurveMeasureSelect",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcCurveMeasureSelect(p); }, true},
        {"IfcTrimmingSelect", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcTrimmingSelect(p); },
         true},
        {"IfcAppliedValueSelect",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcAppliedValueSelect(p); }, true},
        {"IfcMetricValueSelect",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcMetricValueSelect(p); }, true},
        // Selects of other REAL types.
        {"IfcSizeSelect", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcSizeSelect(p); }, false},
        {"IfcBendingParameterSelect",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcBendingParameterSelect(p); }, false},
        {"IfcColourOrFactor", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcColourOrFactor(p); },
         false},
        {"IfcTimeOrRatioSelect",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcTimeOrRatioSelect(p); }, false},
        {"IfcSpecularHighlightSelect",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcSpecularHighlightSelect(p); }, false},
        {"IfcAxis2Placement", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X4::ReadRefIfcAxis2Placement(p); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reported.clear();
        Open("0.5,(0.25),'next');");
        IFC::IfcEntity* bare = c.read(*parser);
        IFC::IfcEntity* bracketed = c.read(*parser);
        EXPECT_STREQ(parser->ReadString(), L"next");  // the numbers, and only they, were taken
        if (!c.takes) {
            // Left out, and said so once for both.
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_NE(reported[0].find(L"plain number stands where"), std::wstring::npos);
            EXPECT_EQ(bare, nullptr);
            EXPECT_EQ(bracketed, nullptr);
            EXPECT_TRUE(container->ownedObjects.empty());  // no instance left behind
            continue;
        }
        EXPECT_TRUE(reported.empty());
        ASSERT_NE(bare, nullptr);
        ASSERT_NE(bracketed, nullptr);
        EXPECT_TRUE(Is<IFC4X4::IfcParameterValue>(bare));
        EXPECT_TRUE(bare->inlineFlag);
        EXPECT_TRUE(container->ownedObjects.count(bare));
        EXPECT_EQ(Written([&](StepWriter& writer) {
                      writer.WriteReference(bare);
                      writer.WriteReference(bracketed);
                  }),
                  "IFCPARAMETERVALUE(5.E-01),IFCPARAMETERVALUE(2.5E-01),");
    }
}

// Typed values where the changed selects stand.
TEST_F(Ifc4x4Values, TypedValuesOfTheChangedSelects) {
    Open("IFCNONNEGATIVELENGTHMEASURE(2.),IFCLENGTHMEASURE(2.),IFCLABEL('x'),IFCPARAMETERVALUE(1.));");
    IFC4X4::IfcCurveMeasureSelect* nonNegative = IFC4X4::ReadRefIfcCurveMeasureSelect(*parser);
    IFC4X4::IfcCurveMeasureSelect* length = IFC4X4::ReadRefIfcCurveMeasureSelect(*parser);
    IFC4X4::IfcValue* label = IFC4X4::ReadRefIfcValue(*parser);
    IFC4X4::IfcCurveMeasureSelect* parameter = IFC4X4::ReadRefIfcCurveMeasureSelect(*parser);
    ASSERT_NE(nonNegative, nullptr);
    EXPECT_EQ(length, nullptr);  // made and owned, but no curve measure
    ASSERT_NE(label, nullptr);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(container->ownedObjects.size(), 4u);
    EXPECT_EQ(NextType(), kCloseBracketToken);
    // The length measure the select does not list is said to be left out.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find(L"IfcLengthMeasure stands where"), std::wstring::npos) << reported[0];
    EXPECT_EQ(Written([&](StepWriter& writer) {
                  writer.WriteReference(nonNegative);
                  writer.WriteReference(label);
                  writer.WriteReference(parameter);
              }),
              "IFCNONNEGATIVELENGTHMEASURE(2.),IFCLABEL('x'),IFCPARAMETERVALUE(1.),");
}

// A BOOLEAN that is not given ("$", "*", a ")" ahead or a stopped parser) is
// F and a LOGICAL U: an unknown value never turns into T. As the member of an
// aggregate it leaves the aggregate out whole, said (an aggregate holds no
// "$", and no member may take another's place). A new value still holds T
// until it is read.
TEST_F(Ifc4x4Values, BooleanAndLogicalNotGivenAreNeverTrue) {
    Open("(.T.,$,.F.,*,.U.),(.T.,$,*,.F.),$,*,$);");
    const auto logicals = IFC::ReadListWith<IFC::TypeCodec<IFC4X4::IfcLogical>, IFC::Members::Ordered>(*parser, IFC4X4::kReferenceSchema);
    const auto booleans = IFC::ReadListWith<IFC::TypeCodec<IFC4X4::IfcBoolean>, IFC::Members::Ordered>(*parser, IFC4X4::kReferenceSchema);
    EXPECT_TRUE(IFC::IsMissingList(logicals));
    EXPECT_TRUE(IFC::IsMissingList(booleans));
    EXPECT_EQ(IFC4X4::ReadIfcLogical(*parser).value, 2);
    EXPECT_EQ(IFC4X4::ReadIfcBoolean(*parser).value, 1);
    EXPECT_FALSE(IFC4X4::ReadOptionalIfcLogical(*parser).has);
    // At the statement's end the ")" stays for the statement.
    EXPECT_EQ(IFC4X4::ReadIfcLogical(*parser).value, 2);
    EXPECT_EQ(IFC4X4::ReadIfcBoolean(*parser).value, 1);
    EXPECT_EQ(NextType(), kCloseBracketToken);
    // The first aggregate left out is said; the one after it is counted.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find(L"a member of a LIST or ARRAY is \"$\""), std::wstring::npos) << reported[0];
    EXPECT_EQ(Written([&](StepWriter& writer) {
                  IFC::WriteListWith<IFC::TypeCodec<IFC4X4::IfcLogical>>(writer, logicals);
                  IFC::WriteListWith<IFC::TypeCodec<IFC4X4::IfcBoolean>>(writer, booleans);
              }),
              "$,$,");

    parser->state = 3;
    EXPECT_EQ(IFC4X4::ReadIfcLogical(*parser).value, 2);
    EXPECT_EQ(IFC4X4::ReadIfcBoolean(*parser).value, 1);

    std::unique_ptr<IFC::IfcEntity> created(parser->creatorMap.at("IFCLOGICAL")(nullptr));
    EXPECT_EQ(dynamic_cast<IFC4X4::IfcLogical&>(*created).value, 0);
    EXPECT_EQ(IFC4X4::IfcBoolean().value, 0);
}

// A typed BOOLEAN whose value is missing is no value: reported, and left
// out (its position unset, written "$"), never an invented F.
TEST_F(Ifc4x4Values, TypedBooleanWithoutItsValueIsReportedAndLeftOut) {
    Open("IFCBOOLEAN($),IFCLOGICAL(.U.));");
    IFC4X4::IfcValue* boolean = IFC4X4::ReadRefIfcValue(*parser);
    IFC4X4::IfcValue* logical = IFC4X4::ReadRefIfcValue(*parser);
    EXPECT_EQ(boolean, nullptr);
    ASSERT_NE(logical, nullptr);
    EXPECT_EQ(Written([&](StepWriter& writer) {
                  writer.WriteReference(boolean);
                  writer.WriteReference(logical);
              }),
              "$,IFCLOGICAL(.U.),");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find(L"the typed value IfcBoolean gives no value"), std::wstring::npos) << reported[0];
}

}  // namespace
