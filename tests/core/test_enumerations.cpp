// The generated enumeration functions of IFC4X1 with their irregular members:
// value texts compared exactly, fallbacks that are not NOTDEFINED, listings
// with gaps, accepted extra texts, shared writers, and the quiet reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IFC4X1/Enumerations.h"
#include "Interfaces.h"
#include "StepParser.h"
#include "StepTokenizer.h"
#include "platform/MessageBoxes.h"
#include "platform/TestDoubles.h"

namespace {

struct Reported {
    std::wstring text;
    int severity;
};

std::vector<Reported> reported;

int Capture(std::string, std::wstring message, int severity) {
    reported.push_back({message, severity});
    return 0;
}

// A parser reading the given text as its token stream, with every message
// captured and every question answered No.
class EnumerationReading : public ::testing::Test {
protected:
    void SetUp() override {
        reported.clear();
        quietLevel = 0;
    }
    void TearDown() override {
        parser.reset();
        if (!path.empty()) std::filesystem::remove(path);
        quietLevel = 0;
    }

    StepParser& Open(const std::string& text, bool lenient = false) {
        path = std::filesystem::temp_directory_path() /
               ("enumerations_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".ifc");
        std::ofstream(path, std::ios::binary) << text;
        parser = std::make_unique<StepParser>(lenient);
        parser->messageCallback = Capture;
        parser->localisedTexts = &localisationTexts;
        parser->tokenizer = std::make_unique<StepTokenizer>(path.wstring(), 4096, Capture);
        return *parser;
    }

    int NextTokenType() { return parser->tokenizer->NextToken()->GetType(); }

    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install{&boxes};
    std::unique_ptr<StepParser> parser;
    std::filesystem::path path;
    static inline int counter = 0;
};

using ParseFunction = int (*)(StepParser&, std::wstring);

struct ParseCase {
    const char* label;
    ParseFunction parse;
    const wchar_t* text;
    int expected;
    const wchar_t* message;  // null: nothing reported
};

const ParseCase kParseCases[] = {
    {"first value", IFC4X1::ParseIfcActuatorTypeEnum, L"ELECTRICACTUATOR", 0, nullptr},
    {"last value", IFC4X1::ParseIfcActuatorTypeEnum, L"NOTDEFINED", 6, nullptr},
    {"case counts", IFC4X1::ParseIfcActuatorTypeEnum, L"electricactuator", 6,
     L"Enume IfcActuatorTypeEnum does not contain: \"electricactuator\""},
    {"empty text", IFC4X1::ParseIfcActuatorTypeEnum, L"", 6, L"Enume IfcActuatorTypeEnum does not contain: \"\""},
    {"no trimming", IFC4X1::ParseIfcActuatorTypeEnum, L"NOTDEFINED ", 6,
     L"Enume IfcActuatorTypeEnum does not contain: \"NOTDEFINED \""},
    {"NOTDEFINED before USERDEFINED", IFC4X1::ParseIfcConstructionMaterialResourceTypeEnum, L"SAND", 10,
     L"Enume IfcConstructionMaterialResourceTypeEnum does not contain: \"SAND\""},
    {"NOTDEFINED listed there", IFC4X1::ParseIfcConstructionMaterialResourceTypeEnum, L"NOTDEFINED", 9, nullptr},
    {"plain fallback", IFC4X1::ParseIfcActionRequestTypeEnum, L"SMOKE", 6,
     L"Enume IfcActionRequestTypeEnum does not contain: \"SMOKE\""},
    {"numbers with a gap", IFC4X1::ParseIfcDerivedUnitEnum, L"THERMALCONDUCTANCEUNIT", 15, nullptr},
    {"number after the gap", IFC4X1::ParseIfcDerivedUnitEnum, L"MOMENTOFINERTIAUNIT", 23, nullptr},
    {"value of other schemas", IFC4X1::ParseIfcDerivedUnitEnum, L"MOMENTORINERTIAUNIT", 53,
     L"Enume IfcDerivedUnitEnum does not contain: \"MOMENTORINERTIAUNIT\""},
    {"door type gap", IFC4X1::ParseIfcDoorTypeOperationEnum, L"SWING_FIXED_LEFT", 18, nullptr},
    {"door style name unknown to door type", IFC4X1::ParseIfcDoorTypeOperationEnum,
     L"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT", 21,
     L"Enume IfcDoorTypeOperationEnum does not contain: \"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT\""},
    {"door style reads all names", IFC4X1::ParseIfcDoorStyleOperationEnum,
     L"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_RIGHT", 6, nullptr},
    {"accepted extra text", IFC4X1::ParseIfcRoofTypeEnum, L"ROOF", 14, nullptr},
    {"extra text keeps its case", IFC4X1::ParseIfcRoofTypeEnum, L"roof", 14,
     L"Enume IfcRoofTypeEnum does not contain: \"roof\""},
    {"listed roof value", IFC4X1::ParseIfcRoofTypeEnum, L"FREEFORM", 12, nullptr},
    {"reflectance parser", IFC4X1::ParseIfcReflectanceMethodEnum, L"MATT", 3, nullptr},
    {"reflectance unknown", IFC4X1::ParseIfcReflectanceMethodEnum, L"matt", 9,
     L"Enume IfcReflectanceMethodEnum does not contain: \"matt\""},
    {"unit enum has no NOTDEFINED", IFC4X1::ParseIfcUnitEnum, L"NOTDEFINED", 29,
     L"Enume IfcUnitEnum does not contain: \"NOTDEFINED\""},
    {"unit enum length", IFC4X1::ParseIfcUnitEnum, L"LENGTHUNIT", 15, nullptr},
    {"address ends with USERDEFINED", IFC4X1::ParseIfcAddressTypeEnum, L"NOTDEFINED", 4,
     L"Enume IfcAddressTypeEnum does not contain: \"NOTDEFINED\""},
    {"task duration lacks USERDEFINED", IFC4X1::ParseIfcTaskDurationEnum, L"USERDEFINED", 2,
     L"Enume IfcTaskDurationEnum does not contain: \"USERDEFINED\""},
    {"window panel other operation", IFC4X1::ParseIfcWindowPanelOperationEnum, L"OTHEROPERATION", 12, nullptr},
    {"state falls back to last", IFC4X1::ParseIfcStateEnum, L"X", 4, L"Enume IfcStateEnum does not contain: \"X\""},
    {"surface side", IFC4X1::ParseIfcSurfaceSide, L"X", 2, L"Enume IfcSurfaceSide does not contain: \"X\""},
    {"text path", IFC4X1::ParseIfcTextPath, L"DOWN", 3, nullptr},
    {"transition curve", IFC4X1::ParseIfcTransitionCurveType, L"X", 5,
     L"Enume IfcTransitionCurveType does not contain: \"X\""},
    {"trimming preference", IFC4X1::ParseIfcTrimmingPreference, L"X", 2,
     L"Enume IfcTrimmingPreference does not contain: \"X\""},
    {"SI prefix", IFC4X1::ParseIfcSIPrefix, L"MILLI", 10, nullptr},
    {"SI unit name", IFC4X1::ParseIfcSIUnitName, L"X", 29, L"Enume IfcSIUnitName does not contain: \"X\""},
    {"role", IFC4X1::ParseIfcRoleEnum, L"X", 22, L"Enume IfcRoleEnum does not contain: \"X\""},
    {"two-value listing reports its own name", IFC4X1::ParseIfcBurnerTypeEnum, L"X", 1,
     L"Enume IfcBurnerTypeEnum does not contain: \"X\""},
    {"boolean true", IFC4X1::ParseBooleanDataType, L"T", 0, nullptr},
    {"boolean false", IFC4X1::ParseBooleanDataType, L"F", 1, nullptr},
    {"boolean has no unknown", IFC4X1::ParseBooleanDataType, L"U", 1,
     L"Enume BooleanDataType does not contain: \"U\""},
    {"boolean lower case", IFC4X1::ParseBooleanDataType, L"t", 1, L"Enume BooleanDataType does not contain: \"t\""},
    {"logical unknown", IFC4X1::ParseLogicalDataType, L"U", 2, nullptr},
    {"logical other text", IFC4X1::ParseLogicalDataType, L"X", 2, L"Enume LogicalDataType does not contain: \"X\""},
};

TEST_F(EnumerationReading, ParsersCompareExactlyAndFallBack) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.label);
        for (bool lenient : {false, true}) {
            Open("", lenient);
            reported.clear();
            boxes.shown.clear();
            EXPECT_EQ(c.parse(*parser, c.text), c.expected);
            if (!c.message) {
                EXPECT_TRUE(reported.empty());
                EXPECT_TRUE(boxes.shown.empty());
                continue;
            }
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].text, c.message);
            // Lenient: logged only. Otherwise an error and the cancel question.
            EXPECT_EQ(reported[0].severity, lenient ? 2 : 0);
            EXPECT_EQ(boxes.shown.size(), lenient ? 0u : 1u);
        }
    }
}

TEST_F(EnumerationReading, TokenReaderTakesValuesAndReportsOtherTokens) {
    Open(".HYDRAULICACTUATOR. 3 $ .NOTDEFINED. 'x' #5 .T.;");
    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 2);
    EXPECT_TRUE(reported.empty());

    // An integer is never taken as a value's number; "$" in a mandatory
    // attribute is a wrong argument too. Both are consumed.
    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 6);
    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 6);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].text.find(L"Expected: enumeration value. Got: IntegerDataTypeToken."), std::wstring::npos);
    EXPECT_NE(reported[1].text.find(L"Got: empty argument."), std::wstring::npos);
    EXPECT_EQ(reported[0].severity, 0);
    EXPECT_EQ(boxes.shown.size(), 2u);  // the user was asked each time and said No

    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 6);  // .NOTDEFINED. read normally
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_EQ(IFC4X1::ReadIfcUnitEnum(*parser), 29);
    EXPECT_EQ(IFC4X1::ReadIfcUnitEnum(*parser), 29);
    EXPECT_EQ(IFC4X1::ReadBooleanDataType(*parser), 0);
    EXPECT_EQ(reported.size(), 4u);
}

TEST_F(EnumerationReading, LenientReaderOnlyLogsAWrongToken) {
    Open("'x' .X.", true);
    EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
    EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].severity, 2);
    EXPECT_NE(reported[0].text.find(L"Got: WStringToken."), std::wstring::npos);
    EXPECT_EQ(reported[1].text, L"Enume IfcSIPrefix does not contain: \"X\"");
    EXPECT_EQ(reported[1].severity, 2);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(EnumerationReading, ClosingBracketIsReportedButLeftForTheStatement) {
    Open(");");
    EXPECT_EQ(IFC4X1::ReadIfcLogicalOperatorEnum(*parser), 4);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].text.find(L"Got: closing bracket."), std::wstring::npos);
    EXPECT_EQ(NextTokenType(), kCloseBracketToken);
    EXPECT_EQ(NextTokenType(), kSemicolonToken);
}

TEST_F(EnumerationReading, StoppedParserTakesNoToken) {
    for (int how : {3, 4, -1}) {
        Open(".ATTO.");
        reported.clear();
        if (how < 0) {
            parser->tokenizer->aborted = true;
        } else {
            parser->state = how;
        }
        EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
        EXPECT_EQ(IFC4X1::ReadLogicalDataType(*parser), 2);
        EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
        EXPECT_TRUE(reported.empty());
        parser->tokenizer->aborted = false;
        parser->state = 0;
        // The value is still there to be read.
        EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
        EXPECT_TRUE(reported.empty());
    }
}

TEST_F(EnumerationReading, UserStopEndsLaterReads) {
    boxes.answers.push_back(platform::BoxAnswer::Yes);
    Open(".CENTI. .MILLI.");
    EXPECT_EQ(IFC4X1::ReadIfcRoleEnum(*parser), 22);  // wrong text, user stops
    EXPECT_TRUE(parser->IsStopped());
    reported.clear();
    EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
    EXPECT_TRUE(reported.empty());
}

TEST_F(EnumerationReading, CompositionReaderNeverReports) {
    Open(".ELEMENT. .ELEMENTS. .complex. $ 7 .PARTIAL. );", false);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 1);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 2);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(NextTokenType(), kCloseBracketToken);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(boxes.shown.empty());
}

using WriteFunction = std::wstring (*)(int);

struct WriteCase {
    WriteFunction write;
    int value;
    const wchar_t* expected;
};

const WriteCase kWriteCases[] = {
    {IFC4X1::WriteIfcActuatorTypeEnum, 0, L".ELECTRICACTUATOR.,"},
    {IFC4X1::WriteIfcActuatorTypeEnum, 6, L".NOTDEFINED.,"},
    {IFC4X1::WriteIfcActuatorTypeEnum, 7, L"$,"},
    {IFC4X1::WriteIfcActuatorTypeEnum, -1, L"$,"},
    {IFC4X1::WriteIfcDerivedUnitEnum, 22, L"$,"},
    {IFC4X1::WriteIfcDerivedUnitEnum, 23, L".MOMENTOFINERTIAUNIT.,"},
    {IFC4X1::WriteIfcDerivedUnitEnum, 53, L".USERDEFINED.,"},
    {IFC4X1::WriteIfcDerivedUnitEnum, 54, L"$,"},
    {IFC4X1::WriteIfcDoorTypeOperationEnum, 5, L"$,"},
    {IFC4X1::WriteIfcDoorTypeOperationEnum, 6, L"$,"},
    {IFC4X1::WriteIfcDoorTypeOperationEnum, 20, L".USERDEFINED.,"},
    {IFC4X1::WriteIfcDoorTypeOperationEnum, 21, L".NOTDEFINED.,"},
    // Every value read is written back, the two DOUBLE_PANEL names included.
    {IFC4X1::WriteIfcDoorStyleOperationEnum, 5, L".DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT.,"},
    {IFC4X1::WriteIfcDoorStyleOperationEnum, 6, L".DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_RIGHT.,"},
    {IFC4X1::WriteIfcDoorStyleOperationEnum, 7, L".DOUBLE_SWING_LEFT.,"},
    {IFC4X1::WriteIfcDoorStyleOperationEnum, 4, L".DOUBLE_DOOR_SINGLE_SWING_OPPOSITE_RIGHT.,"},
    {IFC4X1::WriteIfcDoorStyleOperationEnum, 20, L"$,"},
    {IFC4X1::WriteIfcElementCompositionEnum, 1, L".ELEMENT.,"},
    {IFC4X1::WriteIfcElementCompositionEnum, 3, L"$,"},
    {IFC4X1::WriteIfcRoofTypeEnum, 14, L".NOTDEFINED.,"},
    {IFC4X1::WriteIfcRoofTypeEnum, 15, L"$,"},
    {IFC4X1::WriteIfcReflectanceMethodEnum, 9, L".NOTDEFINED.,"},
    {IFC4X1::WriteIfcSIPrefix, 15, L".ATTO.,"},
    {IFC4X1::WriteIfcSIPrefix, 16, L"$,"},
    {IFC4X1::WriteIfcSIUnitName, 29, L".WEBER.,"},
    {IFC4X1::WriteIfcSIUnitName, 30, L"$,"},
    {IFC4X1::WriteIfcUnitEnum, 15, L".LENGTHUNIT.,"},
    {IFC4X1::WriteIfcUnitEnum, 30, L"$,"},
    {IFC4X1::WriteIfcValveTypeEnum, 20, L".STOPCOCK.,"},
    {IFC4X1::WriteIfcValveTypeEnum, 22, L".NOTDEFINED.,"},
    {IFC4X1::WriteIfcValveTypeEnum, 23, L"$,"},
    {IFC4X1::WriteIfcBooleanOperator, 7, L"$,"},
    {IFC4X1::WriteIfcDistributionSystemEnum, 44, L"$,"},
    {IFC4X1::WriteIfcDirectionSenseEnum, 2, L"$,"},
    {IFC4X1::WriteBooleanDataType, 0, L".T.,"},
    {IFC4X1::WriteBooleanDataType, 1, L".F.,"},
    {IFC4X1::WriteBooleanDataType, 2, L"$,"},
    {IFC4X1::WriteBooleanDataType, -1, L"$,"},
    {IFC4X1::WriteLogicalDataType, 2, L".U.,"},
    {IFC4X1::WriteLogicalDataType, 3, L"$,"},
    // Shared writers: one body serves every enumeration with the same listing.
    {IFC4X1::WriteIfcAlignmentTypeEnum, 0, L".USERDEFINED.,"},   // also Burner, Chimney, CostItem ...
    {IFC4X1::WriteIfcAlignmentTypeEnum, 1, L".NOTDEFINED.,"},
    {IFC4X1::WriteIfcAlignmentTypeEnum, 2, L"$,"},
    {IFC4X1::WriteIfcDuctFittingTypeEnum, 8, L".NOTDEFINED.,"},   // also PipeFitting
    {IFC4X1::WriteIfcWindowStyleOperationEnum, 8, L".TRIPLE_PANEL_HORIZONTAL.,"},  // also WindowTypePartitioning
    {IFC4X1::WriteIfcWorkPlanTypeEnum, 2, L".PLANNED.,"},          // also WorkSchedule
};

TEST(EnumerationWriting, WritersGiveTheValueTextOrUnset) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " expected " << testing::PrintToString(std::wstring(c.expected)));
        EXPECT_EQ(c.write(c.value), c.expected);
    }
}

TEST(EnumerationWriting, OptionalWritersLookAtTheFlagOnly) {
    using Optional = std::wstring (*)(IFC::OptionalEnum);
    const struct {
        Optional write;
        IFC::OptionalEnum value;
        const wchar_t* expected;
    } cases[] = {
        {IFC4X1::WriteOptionalIfcActuatorTypeEnum, {false, 3}, L"$,"},
        {IFC4X1::WriteOptionalIfcActuatorTypeEnum, {true, 3}, L".PNEUMATICACTUATOR.,"},
        {IFC4X1::WriteOptionalIfcActuatorTypeEnum, {true, 9}, L"$,"},
        {IFC4X1::WriteOptionalIfcWindowTypePartitioningEnum, {true, 8}, L".TRIPLE_PANEL_HORIZONTAL.,"},
        {IFC4X1::WriteOptionalIfcWindowTypePartitioningEnum, {false, 8}, L"$,"},
        {IFC4X1::WriteOptionalIfcWorkPlanTypeEnum, {true, 2}, L".PLANNED.,"},
        {IFC4X1::WriteOptionalIfcWorkPlanTypeEnum, {false, 2}, L"$,"},
        {IFC4X1::WriteOptionalIfcAlignmentTypeEnum, {true, 1}, L".NOTDEFINED.,"},
        {IFC4X1::WriteOptionalIfcDuctFittingTypeEnum, {true, 0}, L".BEND.,"},
        {IFC4X1::WriteOptionalIfcElementCompositionEnum, {true, 3}, L"$,"},
        {IFC4X1::WriteOptionalIfcSIPrefix, {true, 15}, L".ATTO.,"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.write(c.value), c.expected);
}

}  // namespace
