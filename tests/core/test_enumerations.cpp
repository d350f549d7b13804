// The generated enumeration functions with their irregular members: value
// texts compared exactly, fallbacks that are not NOTDEFINED, listings with
// gaps, accepted extra texts, shared writers, and the quiet reader. IFC4X1
// first, then the other schemas' own listings (IFC2X2_FINAL, IFC2X3, IFC2X_FINAL,
// IFC4X2, IFC4X3_ADD2, IFC4X4).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IFC2X2_FINAL/Enumerations.h"
#include "IFC2X2_PLATFORM/Enumerations.h"
#include "IFC2X3/Enumerations.h"
#include "IFC2X_FINAL/Enumerations.h"
#include "IFC4X1/Enumerations.h"
#include "IFC4X2/Enumerations.h"
#include "IFC4X3_ADD2/Enumerations.h"
#include "IFC4X4/Enumerations.h"
#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokenizer.h"
#include "platform/MessageBoxes.h"
#include "tests/support/TestDoubles.h"

namespace {

// One message as Capture received it. In the tests below severity 0 goes with an error the parser
// may ask about, and severity 2 with something it merely logs.
struct Reported {
    std::wstring text;
    int severity;
};

// Kept outside the fixture because Capture is a plain function with no object to store into. SetUp
// empties it, but Open does not, so a test that opens several texts and counts messages has to
// clear it itself or it counts those of the earlier texts too.
std::vector<Reported> reported;

// Has the signature that both the parser's messageCallback and the tokenizer's constructor take,
// so messages from either land in one list in the order they were raised. That order is what lets
// tests index reported[0], reported[1] and so on. The first string is dropped; no test looks at
// it.
int Capture(std::string, std::wstring message, int severity) {
    reported.push_back({message, severity});
    return 0;
}

// A parser reading the given text as its token stream, with every message
// captured and every question answered No.
class EnumerationReading : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, but reported and quietLevel are not
    // members of it and would carry over from the test before. Both are therefore reset here by
    // hand.
    void SetUp() override {
        reported.clear();
        quietLevel = 0;
    }
    // The parser goes first because it owns the tokenizer that was given this path, and some
    // platforms refuse to remove a file that is still open. The path is empty when a test never
    // called Open; then there is nothing to remove.
    void TearDown() override {
        parser.reset();
        if (!path.empty()) std::filesystem::remove(path);
        quietLevel = 0;
    }

    // Builds everything a reader needs: a file holding the text, a new parser, and a tokenizer on
    // that file. The returned reference, like the parser member, is good until the next Open or
    // TearDown. Messages and boxes from an earlier text are left as they are.
    StepParser& Open(const std::string& text, bool lenient = false) {
        // A test may open many texts; each one's file goes when the next comes.
        parser.reset();
        // Removal comes after the parser reset and before path is overwritten; after the
        // assignment below the old name would be lost and its file left in the temporary
        // directory.
        if (!path.empty()) std::filesystem::remove(path);
        // The process id keeps test processes running side by side apart, and the counter keeps
        // the texts within one process apart. In process 4711 the first two texts become
        // enumerations_4711_0.ifc and enumerations_4711_1.ifc.
        path = std::filesystem::temp_directory_path() /
               ("enumerations_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".ifc");
        // The stream is a temporary, so it is destroyed at the end of this statement, which
        // flushes and closes the file before the tokenizer is given its path. Binary mode keeps
        // the bytes exactly as the test wrote them.
        std::ofstream(path, std::ios::binary) << text;
        // A new parser for each text also means a new state: whatever a test wrote to
        // parser->state, or a stop chosen by the user, ends with the old object.
        parser = std::make_unique<StepParser>(lenient);
        parser->messageCallback = Capture;
        parser->localisedTexts = &localisationTexts;
        // The tokenizer receives Capture separately from the parser, since it is handed its own
        // callback. The parser takes ownership through the unique_ptr, so resetting the parser
        // ends the tokenizer too.
        parser->tokenizer = std::make_unique<StepTokenizer>(path.wstring(), 4096, Capture);
        return *parser;
    }

    // Goes past the enumeration readers straight to the tokenizer, to see what a reader left
    // behind. The call takes the token, so two calls in a row look at two successive tokens. The
    // result is dereferenced directly: use it where the text still has a token to give.
    int NextTokenType() { return parser->tokenizer->NextToken()->GetType(); }

    // Stands in for the real message boxes: a test can queue answers in boxes.answers and
    // afterwards count the questions in boxes.shown. With nothing queued the answer is No, so
    // reading goes on after an error.
    platform::ScriptedMessageBoxes boxes;
    // Has to be declared after boxes, whose address it keeps. Members are built in declaration
    // order and destroyed in reverse, so the installation ends while boxes still exists.
    platform::ScopedInstall install{&boxes};
    std::unique_ptr<StepParser> parser;
    std::filesystem::path path;
    // Static because each test gets its own fixture object; an ordinary member would restart at 0
    // in every test and hand out the same file names again.
    static inline int counter = 0;
};

using ParseFunction = int (*)(StepParser&, std::wstring);

// One row of the parse table. Each row is run twice, with a strict and with a lenient parser, and
// the expected number and message hold for both; how severe the message is and whether a question
// follows is worked out in the test.
struct ParseCase {
    // Printed by SCOPED_TRACE when a check fails. The function pointer would not tell a reader
    // which row it was, so labels should stay distinct.
    const char* label;
    ParseFunction parse;
    // The bare value, without the dots that enclose it in a STEP file. Blanks and case are part of
    // it: "NOTDEFINED " with a trailing blank is a different text from "NOTDEFINED".
    const wchar_t* text;
    // The number returned, also for a text that is refused; then it is the fallback. The number
    // alone cannot always tell the two apart: IfcActuatorTypeEnum gives 6 both for "NOTDEFINED"
    // and for "electricactuator", and just the second is reported.
    int expected;
    // Holds the message up to the closing quote. The test appends ". " and compares it as a
    // beginning, so the wording that follows may differ from one enumeration to another without
    // touching the table.
    const wchar_t* message;  // null: nothing reported
};

// The numbers are the ones the writers take back, so they must agree with kWriteCases. They belong
// to one schema's listing: STANDARD is 6 in IFC4X4's wall types, and STUD is 11 among IFC4X2's
// members but 7 among its bars. Derived units keep fixed numbers across schemas instead, which
// leaves gaps: MOMENTORINERTIAUNIT is 22 in IFC2X2_PLATFORM and IFC2X_FINAL, MOMENTOFINERTIAUNIT
// is 23 in IFC4X1 and IFC4X3_ADD2, and each schema refuses the other spelling with 53.
const ParseCase kParseCases[] = {
    {"first value", IFC4X1::ParseIfcActuatorTypeEnum, L"ELECTRICACTUATOR", 0, nullptr},
    {"last value", IFC4X1::ParseIfcActuatorTypeEnum, L"NOTDEFINED", 6, nullptr},
    {"case counts", IFC4X1::ParseIfcActuatorTypeEnum, L"electricactuator", 6,
     L"Enumeration IfcActuatorTypeEnum does not contain: \"electricactuator\""},
    {"empty text", IFC4X1::ParseIfcActuatorTypeEnum, L"", 6, L"Enumeration IfcActuatorTypeEnum does not contain: \"\""},
    {"no trimming", IFC4X1::ParseIfcActuatorTypeEnum, L"NOTDEFINED ", 6,
     L"Enumeration IfcActuatorTypeEnum does not contain: \"NOTDEFINED \""},
    {"NOTDEFINED before USERDEFINED", IFC4X1::ParseIfcConstructionMaterialResourceTypeEnum, L"SAND", 10,
     L"Enumeration IfcConstructionMaterialResourceTypeEnum does not contain: \"SAND\""},
    {"NOTDEFINED listed there", IFC4X1::ParseIfcConstructionMaterialResourceTypeEnum, L"NOTDEFINED", 9, nullptr},
    {"plain fallback", IFC4X1::ParseIfcActionRequestTypeEnum, L"SMOKE", 6,
     L"Enumeration IfcActionRequestTypeEnum does not contain: \"SMOKE\""},
    {"numbers with a gap", IFC4X1::ParseIfcDerivedUnitEnum, L"THERMALCONDUCTANCEUNIT", 15, nullptr},
    {"number after the gap", IFC4X1::ParseIfcDerivedUnitEnum, L"MOMENTOFINERTIAUNIT", 23, nullptr},
    {"value of other schemas", IFC4X1::ParseIfcDerivedUnitEnum, L"MOMENTORINERTIAUNIT", 53,
     L"Enumeration IfcDerivedUnitEnum does not contain: \"MOMENTORINERTIAUNIT\""},
    {"door type gap", IFC4X1::ParseIfcDoorTypeOperationEnum, L"SWING_FIXED_LEFT", 18, nullptr},
    {"door style name unknown to door type", IFC4X1::ParseIfcDoorTypeOperationEnum,
     L"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT", 21,
     L"Enumeration IfcDoorTypeOperationEnum does not contain: \"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT\""},
    {"door style reads all names", IFC4X1::ParseIfcDoorStyleOperationEnum,
     L"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_RIGHT", 6, nullptr},
    {"accepted extra text", IFC4X1::ParseIfcRoofTypeEnum, L"ROOF", 14, nullptr},
    {"extra text keeps its case", IFC4X1::ParseIfcRoofTypeEnum, L"roof", 14,
     L"Enumeration IfcRoofTypeEnum does not contain: \"roof\""},
    {"listed roof value", IFC4X1::ParseIfcRoofTypeEnum, L"FREEFORM", 12, nullptr},
    {"reflectance parser", IFC4X1::ParseIfcReflectanceMethodEnum, L"MATT", 3, nullptr},
    {"reflectance unknown", IFC4X1::ParseIfcReflectanceMethodEnum, L"matt", 9,
     L"Enumeration IfcReflectanceMethodEnum does not contain: \"matt\""},
    {"unit enum has no NOTDEFINED", IFC4X1::ParseIfcUnitEnum, L"NOTDEFINED", 29,
     L"Enumeration IfcUnitEnum does not contain: \"NOTDEFINED\""},
    {"unit enum length", IFC4X1::ParseIfcUnitEnum, L"LENGTHUNIT", 15, nullptr},
    {"address ends with USERDEFINED", IFC4X1::ParseIfcAddressTypeEnum, L"NOTDEFINED", 4,
     L"Enumeration IfcAddressTypeEnum does not contain: \"NOTDEFINED\""},
    {"task duration lacks USERDEFINED", IFC4X1::ParseIfcTaskDurationEnum, L"USERDEFINED", 2,
     L"Enumeration IfcTaskDurationEnum does not contain: \"USERDEFINED\""},
    {"window panel other operation", IFC4X1::ParseIfcWindowPanelOperationEnum, L"OTHEROPERATION", 12, nullptr},
    {"state falls back to last", IFC4X1::ParseIfcStateEnum, L"X", 4, L"Enumeration IfcStateEnum does not contain: \"X\""},
    {"surface side", IFC4X1::ParseIfcSurfaceSide, L"X", 2, L"Enumeration IfcSurfaceSide does not contain: \"X\""},
    {"text path", IFC4X1::ParseIfcTextPath, L"DOWN", 3, nullptr},
    {"transition curve", IFC4X1::ParseIfcTransitionCurveType, L"X", 5,
     L"Enumeration IfcTransitionCurveType does not contain: \"X\""},
    {"trimming preference", IFC4X1::ParseIfcTrimmingPreference, L"X", 2,
     L"Enumeration IfcTrimmingPreference does not contain: \"X\""},
    {"SI prefix", IFC4X1::ParseIfcSIPrefix, L"MILLI", 10, nullptr},
    {"SI unit name", IFC4X1::ParseIfcSIUnitName, L"X", 29, L"Enumeration IfcSIUnitName does not contain: \"X\""},
    {"role", IFC4X1::ParseIfcRoleEnum, L"X", 22, L"Enumeration IfcRoleEnum does not contain: \"X\""},
    {"two-value listing reports its own name", IFC4X1::ParseIfcBurnerTypeEnum, L"X", 1,
     L"Enumeration IfcBurnerTypeEnum does not contain: \"X\""},
    {"boolean true", IFC4X1::ParseBooleanDataType, L"T", 0, nullptr},
    {"boolean false", IFC4X1::ParseBooleanDataType, L"F", 1, nullptr},
    {"boolean has no unknown", IFC4X1::ParseBooleanDataType, L"U", 1,
     L"Enumeration BooleanDataType does not contain: \"U\""},
    {"boolean lower case", IFC4X1::ParseBooleanDataType, L"t", 1, L"Enumeration BooleanDataType does not contain: \"t\""},
    {"logical unknown", IFC4X1::ParseLogicalDataType, L"U", 2, nullptr},
    {"logical other text", IFC4X1::ParseLogicalDataType, L"X", 2, L"Enumeration LogicalDataType does not contain: \"X\""},
    // IFC2X2_FINAL's own listings.
    {"2x2 value", IFC2X2_FINAL::ParseIfcBeamTypeEnum, L"BEAM", 0, nullptr},
    {"2x2 case counts", IFC2X2_FINAL::ParseIfcBeamTypeEnum, L"beam", 5,
     L"Enumeration IfcBeamTypeEnum does not contain: \"beam\""},
    {"2x2 roof reads ROOF quietly", IFC2X2_FINAL::ParseIfcRoofTypeEnum, L"ROOF", 13, nullptr},
    {"2x2 roof extra text keeps its case", IFC2X2_FINAL::ParseIfcRoofTypeEnum, L"Roof", 13,
     L"Enumeration IfcRoofTypeEnum does not contain: \"Roof\""},
    {"2x2 roof has no USERDEFINED", IFC2X2_FINAL::ParseIfcRoofTypeEnum, L"USERDEFINED", 13,
     L"Enumeration IfcRoofTypeEnum does not contain: \"USERDEFINED\""},
    {"2x2 slab lists ROOF", IFC2X2_FINAL::ParseIfcSlabTypeEnum, L"ROOF", 1, nullptr},
    {"2x2 role spelling", IFC2X2_FINAL::ParseIfcRoleEnum, L"COMISSIONINGENGINEER", 15, nullptr},
    {"2x2 role corrected spelling is unlisted", IFC2X2_FINAL::ParseIfcRoleEnum, L"COMMISSIONINGENGINEER", 22,
     L"Enumeration IfcRoleEnum does not contain: \"COMMISSIONINGENGINEER\""},
    {"2x2 role has no NOTDEFINED", IFC2X2_FINAL::ParseIfcRoleEnum, L"NOTDEFINED", 22,
     L"Enumeration IfcRoleEnum does not contain: \"NOTDEFINED\""},
    {"2x2 derived unit before a gap", IFC2X2_FINAL::ParseIfcDerivedUnitEnum, L"ANGULARVELOCITYUNIT", 0, nullptr},
    {"2x2 derived unit after a gap", IFC2X2_FINAL::ParseIfcDerivedUnitEnum, L"COMPOUNDPLANEANGLEUNIT", 2, nullptr},
    {"2x2 derived unit keeps the shared number", IFC2X2_FINAL::ParseIfcDerivedUnitEnum, L"SOUNDPOWERUNIT", 45,
     nullptr},
    {"2x2 derived unit last", IFC2X2_FINAL::ParseIfcDerivedUnitEnum, L"USERDEFINED", 53, nullptr},
    {"2x2 derived unit of other schemas", IFC2X2_FINAL::ParseIfcDerivedUnitEnum, L"AREADENSITYUNIT", 53,
     L"Enumeration IfcDerivedUnitEnum does not contain: \"AREADENSITYUNIT\""},
    {"2x2 currency NOK after ZWD", IFC2X2_FINAL::ParseIfcCurrencyEnum, L"ZWD", 81, nullptr},
    {"2x2 currency falls back to NOK", IFC2X2_FINAL::ParseIfcCurrencyEnum, L"XYZ", 82,
     L"Enumeration IfcCurrencyEnum does not contain: \"XYZ\""},
    {"2x2 change action", IFC2X2_FINAL::ParseIfcChangeActionEnum, L"NOTDEFINED", 5,
     L"Enumeration IfcChangeActionEnum does not contain: \"NOTDEFINED\""},
    {"2x2 ahead or behind", IFC2X2_FINAL::ParseIfcAheadOrBehind, L"X", 1,
     L"Enumeration IfcAheadOrBehind does not contain: \"X\""},
    {"2x2 benchmark", IFC2X2_FINAL::ParseIfcBenchmarkEnum, L"INCLUDES", 5,
     L"Enumeration IfcBenchmarkEnum does not contain: \"INCLUDES\""},
    {"2x2 dimension extent", IFC2X2_FINAL::ParseIfcDimensionExtentUsage, L"X", 1,
     L"Enumeration IfcDimensionExtentUsage does not contain: \"X\""},
    {"2x2 logical operator", IFC2X2_FINAL::ParseIfcLogicalOperatorEnum, L"LOGICALXOR", 1,
     L"Enumeration IfcLogicalOperatorEnum does not contain: \"LOGICALXOR\""},
    {"2x2 rib direction", IFC2X2_FINAL::ParseIfcRibPlateDirectionEnum, L"X", 1,
     L"Enumeration IfcRibPlateDirectionEnum does not contain: \"X\""},
    {"2x2 service life", IFC2X2_FINAL::ParseIfcServiceLifeTypeEnum, L"X", 4,
     L"Enumeration IfcServiceLifeTypeEnum does not contain: \"X\""},
    {"2x2 property source", IFC2X2_FINAL::ParseIfcPropertySourceEnum, L"NOTDEFINED", 8,
     L"Enumeration IfcPropertySourceEnum does not contain: \"NOTDEFINED\""},
    {"2x2 sequence lacks USERDEFINED", IFC2X2_FINAL::ParseIfcSequenceEnum, L"USERDEFINED", 4,
     L"Enumeration IfcSequenceEnum does not contain: \"USERDEFINED\""},
    {"2x2 texture lacks USERDEFINED", IFC2X2_FINAL::ParseIfcSurfaceTextureEnum, L"USERDEFINED", 8,
     L"Enumeration IfcSurfaceTextureEnum does not contain: \"USERDEFINED\""},
    {"2x2 thermal load lacks USERDEFINED", IFC2X2_FINAL::ParseIfcThermalLoadTypeEnum, L"USERDEFINED", 3,
     L"Enumeration IfcThermalLoadTypeEnum does not contain: \"USERDEFINED\""},
    {"2x2 two-value listing reports its own name", IFC2X2_FINAL::ParseIfcElectricGeneratorTypeEnum, L"CHP", 1,
     L"Enumeration IfcElectricGeneratorTypeEnum does not contain: \"CHP\""},
    {"2x2 work control", IFC2X2_FINAL::ParseIfcWorkControlTypeEnum, L"PLANNED", 2, nullptr},
    // IFC2X2_PLATFORM's own listings: the moment of inertia spelt and
    // numbered its way, the wall types with POLYGON, the shorter member types.
    {"2x2p derived unit spelling", IFC2X2_PLATFORM::ParseIfcDerivedUnitEnum, L"MOMENTORINERTIAUNIT", 22, nullptr},
    {"2x2p derived unit other spelling", IFC2X2_PLATFORM::ParseIfcDerivedUnitEnum, L"MOMENTOFINERTIAUNIT", 53,
     L"Enumeration IfcDerivedUnitEnum does not contain: \"MOMENTOFINERTIAUNIT\""},
    {"2x2p derived unit after the gap", IFC2X2_PLATFORM::ParseIfcDerivedUnitEnum, L"LINEARMOMENTUNIT", 24, nullptr},
    {"2x2p derived unit last", IFC2X2_PLATFORM::ParseIfcDerivedUnitEnum, L"USERDEFINED", 53, nullptr},
    {"2x2p wall polygon", IFC2X2_PLATFORM::ParseIfcWallTypeEnum, L"POLYGON", 1, nullptr},
    {"2x2p wall later spelling", IFC2X2_PLATFORM::ParseIfcWallTypeEnum, L"POLYGONAL", 4,
     L"Enumeration IfcWallTypeEnum does not contain: \"POLYGONAL\""},
    {"2x2p wall lower case", IFC2X2_PLATFORM::ParseIfcWallTypeEnum, L"polygon", 4,
     L"Enumeration IfcWallTypeEnum does not contain: \"polygon\""},
    {"2x2p member purlin", IFC2X2_PLATFORM::ParseIfcMemberTypeEnum, L"PURLIN", 4, nullptr},
    {"2x2p member lacks PLATE", IFC2X2_PLATFORM::ParseIfcMemberTypeEnum, L"PLATE", 9,
     L"Enumeration IfcMemberTypeEnum does not contain: \"PLATE\""},
    // IFC2X3's own listings.
    {"2x3 wall polygonal", IFC2X3::ParseIfcWallTypeEnum, L"POLYGONAL", 1, nullptr},
    {"2x3 wall plumbing", IFC2X3::ParseIfcWallTypeEnum, L"PLUMBINGWALL", 4, nullptr},
    {"2x3 wall older spelling", IFC2X3::ParseIfcWallTypeEnum, L"POLYGON", 6,
     L"Enumeration IfcWallTypeEnum does not contain: \"POLYGON\""},
    {"2x3 wall lower case", IFC2X3::ParseIfcWallTypeEnum, L"notdefined", 6,
     L"Enumeration IfcWallTypeEnum does not contain: \"notdefined\""},
    {"2x3 space has two values", IFC2X3::ParseIfcSpaceTypeEnum, L"SPACE", 1,
     L"Enumeration IfcSpaceTypeEnum does not contain: \"SPACE\""},
    {"2x3 proxy has two values", IFC2X3::ParseIfcBuildingElementProxyTypeEnum, L"USERDEFINED", 0, nullptr},
    // IFC2X_FINAL's own listings: spellings of its files kept, fallbacks that
    // are whatever the listing ends with.
    {"2x motor winding falls back to UNSET", IFC2X_FINAL::ParseIfcMotorWindingEnum, L"X", 7,
     L"Enumeration IfcMotorWindingEnum does not contain: \"X\""},
    {"2x motor winding lists NOTDEFINED", IFC2X_FINAL::ParseIfcMotorWindingEnum, L"NOTDEFINED", 5, nullptr},
    {"2x rounding spelling kept", IFC2X_FINAL::ParseIfcQuantityRoundOffBasisEnum, L"ROUNDTDOWN", 2, nullptr},
    {"2x rounding corrected spelling unknown", IFC2X_FINAL::ParseIfcQuantityRoundOffBasisEnum, L"ROUNDUP", 3,
     L"Enumeration IfcQuantityRoundOffBasisEnum does not contain: \"ROUNDUP\""},
    {"2x finish spelling kept", IFC2X_FINAL::ParseIfcAirTerminalFinishTypeEnum, L"ANNODIZED", 0, nullptr},
    {"2x finish corrected spelling unknown", IFC2X_FINAL::ParseIfcAirTerminalFinishTypeEnum, L"ANODIZED", 5,
     L"Enumeration IfcAirTerminalFinishTypeEnum does not contain: \"ANODIZED\""},
    {"2x derived unit spelling", IFC2X_FINAL::ParseIfcDerivedUnitEnum, L"MOMENTORINERTIAUNIT", 22, nullptr},
    {"2x derived unit other spelling", IFC2X_FINAL::ParseIfcDerivedUnitEnum, L"MOMENTOFINERTIAUNIT", 53,
     L"Enumeration IfcDerivedUnitEnum does not contain: \"MOMENTOFINERTIAUNIT\""},
    {"2x derived unit of later schemas", IFC2X_FINAL::ParseIfcDerivedUnitEnum, L"AREADENSITYUNIT", 53,
     L"Enumeration IfcDerivedUnitEnum does not contain: \"AREADENSITYUNIT\""},
    {"2x derived unit last before the gap", IFC2X_FINAL::ParseIfcDerivedUnitEnum, L"ACCELERATIONUNIT", 32, nullptr},
    {"2x motor connection", IFC2X_FINAL::ParseIfcMoterConnectionTypeEnum, L"BELTDRIVE", 1, nullptr},
    {"2x motor connection reports its own name", IFC2X_FINAL::ParseIfcMoterConnectionTypeEnum, L"X", 5,
     L"Enumeration IfcMoterConnectionTypeEnum does not contain: \"X\""},
    {"2x aggregator falls back to LOGICALNOT", IFC2X_FINAL::ParseIfcAggregatorEnum, L"X", 3,
     L"Enumeration IfcAggregatorEnum does not contain: \"X\""},
    {"2x priority falls back to LOW", IFC2X_FINAL::ParseIfcPriorityEnum, L"X", 2,
     L"Enumeration IfcPriorityEnum does not contain: \"X\""},
    {"2x thermal load falls back to NOTKNOWN", IFC2X_FINAL::ParseIfcThermalLoadTypeEnum, L"X", 15,
     L"Enumeration IfcThermalLoadTypeEnum does not contain: \"X\""},
    {"2x covering case counts", IFC2X_FINAL::ParseIfcCoveringTypeEnum, L"ceiling", 5,
     L"Enumeration IfcCoveringTypeEnum does not contain: \"ceiling\""},
    {"2x surface side", IFC2X_FINAL::ParseIfcSurfaceSideEnum, L"BOTH", 2, nullptr},
    // IFC4X3_ADD2's own listings: alphabetical, USERDEFINED and NOTDEFINED last.
    {"4x3 beam", IFC4X3_ADD2::ParseIfcBeamTypeEnum, L"T_BEAM", 11, nullptr},
    {"4x3 beam case counts", IFC4X3_ADD2::ParseIfcBeamTypeEnum, L"beam", 13,
     L"Enumeration IfcBeamTypeEnum does not contain: \"beam\""},
    {"4x3 prefix compared by name", IFC4X3_ADD2::ParseIfcSIPrefix, L"ATTO", 15, nullptr},
    {"4x3 prefix numbered by power", IFC4X3_ADD2::ParseIfcSIPrefix, L"MILLI", 10, nullptr},
    {"4x3 prefix compared last", IFC4X3_ADD2::ParseIfcSIPrefix, L"TERA", 2, nullptr},
    {"4x3 unknown prefix is no prefix", IFC4X3_ADD2::ParseIfcSIPrefix, L"MILI", 16,
     L"Enumeration IfcSIPrefix does not contain: \"MILI\""},
    {"4x3 derived unit first compared", IFC4X3_ADD2::ParseIfcDerivedUnitEnum, L"ACCELERATIONUNIT", 32, nullptr},
    {"4x3 derived unit number 0", IFC4X3_ADD2::ParseIfcDerivedUnitEnum, L"ANGULARVELOCITYUNIT", 0, nullptr},
    {"4x3 derived unit after the gap", IFC4X3_ADD2::ParseIfcDerivedUnitEnum, L"MOMENTOFINERTIAUNIT", 23, nullptr},
    {"4x3 derived unit last", IFC4X3_ADD2::ParseIfcDerivedUnitEnum, L"WARPINGMOMENTUNIT", 52, nullptr},
    {"4x3 derived unit of older schemas", IFC4X3_ADD2::ParseIfcDerivedUnitEnum, L"MOMENTORINERTIAUNIT", 53,
     L"Enumeration IfcDerivedUnitEnum does not contain: \"MOMENTORINERTIAUNIT\""},
    {"4x3 door panel between door values", IFC4X3_ADD2::ParseIfcDoorTypeOperationEnum,
     L"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_RIGHT", 7, nullptr},
    {"4x3 door sliding after the panels", IFC4X3_ADD2::ParseIfcDoorTypeOperationEnum, L"DOUBLE_DOOR_SLIDING", 8,
     nullptr},
    {"4x3 spelling kept", IFC4X3_ADD2::ParseIfcMarinePartTypeEnum, L"GUDINGSTRUCTURE", 11, nullptr},
    {"4x3 corrected spelling unknown", IFC4X3_ADD2::ParseIfcMarinePartTypeEnum, L"GUIDINGSTRUCTURE", 25,
     L"Enumeration IfcMarinePartTypeEnum does not contain: \"GUIDINGSTRUCTURE\""},
    {"4x3 fan spelling kept", IFC4X3_ADD2::ParseIfcFanTypeEnum, L"PROPELLORAXIAL", 4, nullptr},
    {"4x3 fan corrected spelling unknown", IFC4X3_ADD2::ParseIfcFanTypeEnum, L"PROPELLERAXIAL", 8,
     L"Enumeration IfcFanTypeEnum does not contain: \"PROPELLERAXIAL\""},
    {"4x3 roof reads ROOF quietly", IFC4X3_ADD2::ParseIfcRoofTypeEnum, L"ROOF", 14, nullptr},
    {"4x3 reflectance physical", IFC4X3_ADD2::ParseIfcReflectanceMethodEnum, L"PHYSICAL", 7, nullptr},
    {"4x3 state falls back to last", IFC4X3_ADD2::ParseIfcStateEnum, L"X", 4,
     L"Enumeration IfcStateEnum does not contain: \"X\""},
    {"4x3 composition reports", IFC4X3_ADD2::ParseIfcElementCompositionEnum, L"ELEMENTS", 3,
     L"Enumeration IfcElementCompositionEnum does not contain: \"ELEMENTS\""},
    {"4x3 kerb", IFC4X3_ADD2::ParseIfcKerbTypeEnum, L"KERB", 1, L"Enumeration IfcKerbTypeEnum does not contain: \"KERB\""},
    // IFC4X2's own listings: the values IFC4X1 lacks, each listing numbered
    // on its own, NOTDEFINED the fallback.
    {"4x2 beam case counts", IFC4X2::ParseIfcBeamTypeEnum, L"beam", 13,
     L"Enumeration IfcBeamTypeEnum does not contain: \"beam\""},
    {"4x2 beam blank after the dot", IFC4X2::ParseIfcBeamTypeEnum, L" BEAM", 13,
     L"Enumeration IfcBeamTypeEnum does not contain: \" BEAM\""},
    {"4x2 beam new value", IFC4X2::ParseIfcBeamTypeEnum, L"EDGEBEAM", 11, nullptr},
    {"4x2 STUD of the members", IFC4X2::ParseIfcMemberTypeEnum, L"STUD", 11, nullptr},
    {"4x2 STUD of the bars", IFC4X2::ParseIfcReinforcingBarTypeEnum, L"STUD", 7, nullptr},
    {"4x2 tendon conduit", IFC4X2::ParseIfcTendonConduitTypeEnum, L"DIABOLO", 4, nullptr},
    {"4x2 caisson unlisted", IFC4X2::ParseIfcCaissonFoundationTypeEnum, L"PILE", 3,
     L"Enumeration IfcCaissonFoundationTypeEnum does not contain: \"PILE\""},
    // IFC4X4's own listings: the fallback is whatever the listing ends with.
    {"4x4 tunnel part USERDEFINED after NOTDEFINED", IFC4X4::ParseIfcTunnelPartTypeEnum, L"USERDEFINED", 5, nullptr},
    {"4x4 tunnel part NOTDEFINED", IFC4X4::ParseIfcTunnelPartTypeEnum, L"NOTDEFINED", 4, nullptr},
    {"4x4 tunnel part unlisted", IFC4X4::ParseIfcTunnelPartTypeEnum, L"CAVERN", 5,
     L"Enumeration IfcTunnelPartTypeEnum does not contain: \"CAVERN\""},
    {"4x4 tunnel unlisted", IFC4X4::ParseIfcTunnelTypeEnum, L"CANAL", 13,
     L"Enumeration IfcTunnelTypeEnum does not contain: \"CANAL\""},
    {"4x4 template type has no USERDEFINED", IFC4X4::ParseIfcPropertySetTemplateTypeEnum, L"USERDEFINED", 9,
     L"Enumeration IfcPropertySetTemplateTypeEnum does not contain: \"USERDEFINED\""},
    {"4x4 wall in listing order", IFC4X4::ParseIfcWallTypeEnum, L"STANDARD", 6, nullptr},
    {"4x4 wall case counts", IFC4X4::ParseIfcWallTypeEnum, L"standard", 12,
     L"Enumeration IfcWallTypeEnum does not contain: \"standard\""},
    {"4x4 wall name with a blank", IFC4X4::ParseIfcWallTypeEnum, L"SOLID WALL", 12,
     L"Enumeration IfcWallTypeEnum does not contain: \"SOLID WALL\""},
    {"4x4 name of another enumeration", IFC4X4::ParseIfcWallTypeEnum, L"BOLT", 12,
     L"Enumeration IfcWallTypeEnum does not contain: \"BOLT\""},
    {"4x4 spelling of the files kept", IFC4X4::ParseIfcGeoScienceModelTypeEnum, L"PHYSICALPROPERTYDISTIBUTIONMODEL", 4,
     nullptr},
    {"4x4 corrected spelling unknown", IFC4X4::ParseIfcGeoScienceModelTypeEnum, L"PHYSICALPROPERTYDISTRIBUTIONMODEL",
     7, L"Enumeration IfcGeoScienceModelTypeEnum does not contain: \"PHYSICALPROPERTYDISTRIBUTIONMODEL\""},
    {"4x4 fan falls back to JET", IFC4X4::ParseIfcFanTypeEnum, L"X", 9, L"Enumeration IfcFanTypeEnum does not contain: \"X\""},
    {"4x4 earthing falls back to USERDEFINED", IFC4X4::ParseIfcEarthingElementTypeEnum, L"X", 6,
     L"Enumeration IfcEarthingElementTypeEnum does not contain: \"X\""},
    {"4x4 audio visual falls back to BEACON", IFC4X4::ParseIfcAudioVisualApplianceTypeEnum, L"X", 16,
     L"Enumeration IfcAudioVisualApplianceTypeEnum does not contain: \"X\""},
    {"4x4 vertical segment falls back to CLOTHOID", IFC4X4::ParseIfcAlignmentVerticalSegmentTypeEnum, L"X", 3,
     L"Enumeration IfcAlignmentVerticalSegmentTypeEnum does not contain: \"X\""},
    {"4x4 typical section of two values", IFC4X4::ParseIfcGeotechTypicalSectionTypeEnum, L"X", 1,
     L"Enumeration IfcGeotechTypicalSectionTypeEnum does not contain: \"X\""},
    {"4x4 alarm case counts", IFC4X4::ParseIfcAlarmTypeEnum, L"bell", 9,
     L"Enumeration IfcAlarmTypeEnum does not contain: \"bell\""},
    {"4x4 guard rail of the rails", IFC4X4::ParseIfcRailTypeEnum, L"GUARDRAIL", 2, nullptr},
    {"4x4 guard rail of the railings", IFC4X4::ParseIfcRailingTypeEnum, L"GUARDRAIL", 1, nullptr},
    {"4x4 door panel names", IFC4X4::ParseIfcDoorTypeOperationEnum, L"DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT", 3,
     nullptr},
};

// Calls the parse functions directly with a text, so no token is read. What is checked is the
// returned number, the message, its severity, and whether the user was asked.
TEST_F(EnumerationReading, ParsersCompareExactlyAndFallBack) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.label);
        // Strict first, then lenient. The returned number must not depend on the mode; a file read
        // leniently has to give the same values as one read strictly.
        for (bool lenient : {false, true}) {
            // The text is empty because the parse functions get their value as an argument; the
            // parser is needed for its callback and its lenient setting. It has to be new for each
            // pass: a parser asks once for a kind of problem (the IFC4X3 test below gets one
            // question for two wrong arguments), so a reused one would show no box for later rows.
            Open("", lenient);
            // Cleared after Open and before the call under test, so that the counts below belong
            // to this row and this mode alone.
            reported.clear();
            boxes.shown.clear();
            EXPECT_EQ(c.parse(*parser, c.text), c.expected);
            // A row without a message must leave no trace at all: no log entry and no box, in
            // either mode. This is how an accepted extra text is told from a refused one: IFC4X1's
            // "ROOF" and "roof" both return 14, but "ROOF" is silent.
            if (!c.message) {
                EXPECT_TRUE(reported.empty());
                EXPECT_TRUE(boxes.shown.empty());
                // Leaves this mode's pass early; the checks below index reported[0], which does
                // not exist for a quiet row.
                continue;
            }
            // An ASSERT, because the lines below read reported[0]. When it fails it returns from
            // the whole test, so the rows after the failing one are not run.
            ASSERT_EQ(reported.size(), 1u);
            // The message goes on to say what the value becomes.
            EXPECT_EQ(reported[0].text.rfind(std::wstring(c.message) + L". ", 0), 0u) << reported[0].text;
            // Lenient: logged only. Otherwise an error and the cancel question.
            EXPECT_EQ(reported[0].severity, lenient ? 2 : 0);
            // Shows that the strict parser asked exactly once and the lenient one not at all. The
            // strict pass gets No for an answer, and the function still returns the fallback.
            EXPECT_EQ(boxes.shown.size(), lenient ? 0u : 1u);
        }
    }
}

// Here the readers take their values from the token stream. Each call consumes one token of the
// text below, so the order of the calls has to match the order of the tokens.
TEST_F(EnumerationReading, TokenReaderTakesValuesAndReportsOtherTokens) {
    // Seven value tokens for the seven reads that follow. They are separated by blanks rather than
    // commas, which the tokenizer accepts just as well. A reader that took one token too few or
    // too many would shift all the later results.
    Open(".HYDRAULICACTUATOR. 3 $ .NOTDEFINED. 'x' #5 .T.;");
    // The dots belong to the token and are gone before the text is compared; HYDRAULICACTUATOR is
    // number 2 in this listing.
    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 2);
    EXPECT_TRUE(reported.empty());

    // An integer is never taken as a value's number (a wrong argument); "$"
    // in a mandatory attribute is logged with the value written in its
    // place. Both are consumed.
    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 6);
    // This is the read of "$". Its result equals that of the integer before it, so the two cases
    // can be told apart by their messages alone, which are checked next.
    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 6);
    ASSERT_EQ(reported.size(), 2u);
    // Had the integer 3 been taken as a number, the read would have given 3, which is
    // PNEUMATICACTUATOR, with no message. The search is by find because words may stand before the
    // part that matters.
    EXPECT_NE(reported[0].text.find(L"Expected: enumeration value. Got: IntegerDataTypeToken."), std::wstring::npos);
    EXPECT_NE(reported[1].text.find(L"where the enumeration IfcActuatorTypeEnum is required. It is read as .NOTDEFINED."),
              std::wstring::npos);
    EXPECT_EQ(reported[0].severity, 0);
    // A "$" is logged with severity 2 even though this parser is strict, while the wrong argument
    // above has severity 0. That difference is why one box is shown for two messages.
    EXPECT_EQ(reported[1].severity, 2);
    EXPECT_EQ(boxes.shown.size(), 1u);  // asked about the wrong argument, and said No

    // The result 6 is also the fallback, so the number proves little here; that the count of
    // messages stays at 2 on the next line shows the value was truly read.
    EXPECT_EQ(IFC4X1::ReadIfcActuatorTypeEnum(*parser), 6);  // .NOTDEFINED. read normally
    EXPECT_EQ(reported.size(), 2u);
    // Takes the string 'x', and the next call the reference #5. Both give 29, the same fallback
    // the parse table has for a text IfcUnitEnum does not list.
    EXPECT_EQ(IFC4X1::ReadIfcUnitEnum(*parser), 29);
    EXPECT_EQ(IFC4X1::ReadIfcUnitEnum(*parser), 29);
    // Reading .T. as 0 shows that both wrong tokens before it were consumed. Had one been left,
    // this call would have met it and fallen back to 1.
    EXPECT_EQ(IFC4X1::ReadBooleanDataType(*parser), 0);
    // Two messages from before plus one each for 'x' and #5; the truth value adds none.
    EXPECT_EQ(reported.size(), 4u);
}

// Covers both ways a read can fail, a token of another kind and an unlisted text, and expects the
// lenient parser to treat them alike: logged with severity 2, no box.
TEST_F(EnumerationReading, LenientReaderOnlyLogsAWrongToken) {
    Open("'x' .X.", true);
    // In IFC4X1 the prefix falls back to the last number of its listing, 15, which is also the
    // number of ATTO. The result therefore looks like a listed value, and the message is the sign
    // that the read failed.
    EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
    EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].severity, 2);
    // The quoted 'x' is named by its token class, so the message tells what kind of token stood
    // there rather than what it contained.
    EXPECT_NE(reported[0].text.find(L"Got: WStringToken."), std::wstring::npos);
    // rfind with start position 0 can match at the beginning only, which makes it a "starts with"
    // test. The message continues with what the value becomes, and that part is left open.
    EXPECT_EQ(reported[1].text.rfind(L"Enumeration IfcSIPrefix does not contain: \"X\". ", 0), 0u) << reported[1].text;
    EXPECT_EQ(reported[1].severity, 2);
    EXPECT_TRUE(boxes.shown.empty());
}

// A closing bracket where a value should be means that the record ended early. It is the exception
// to the rule that a wrong token is consumed: whoever reads the record still needs the bracket to
// find its end.
TEST_F(EnumerationReading, ClosingBracketIsReportedButLeftForTheStatement) {
    Open(");");
    // 4 is this enumeration's fallback; the caller gets a usable number even though there was no
    // value to read.
    EXPECT_EQ(IFC4X1::ReadIfcLogicalOperatorEnum(*parser), 4);
    ASSERT_EQ(reported.size(), 1u);
    // The message speaks of a "closing bracket" here instead of a token class name, as it does for
    // 'x' or an integer.
    EXPECT_NE(reported[0].text.find(L"Got: closing bracket."), std::wstring::npos);
    // The bracket must come out of the tokenizer again, although the reader has already looked at
    // it.
    EXPECT_EQ(NextTokenType(), kCloseBracketToken);
    // The semicolon comes next, so the bracket was given back once and not twice.
    EXPECT_EQ(NextTokenType(), kSemicolonToken);
}

// Once a parser has stopped, the readers return their fallbacks without touching the stream or
// reporting anything. Otherwise one stop would be followed by a message for each attribute still
// to be read.
TEST_F(EnumerationReading, StoppedParserTakesNoToken) {
    // Three ways of being stopped: parser states 3 and 4, and the tokenizer's aborted flag. The -1
    // is this test's own mark for the flag and is never written to parser->state.
    for (int how : {3, 4, -1}) {
        // Each way gets its own text and parser, so a state left by one round cannot hide a fault
        // in the next.
        Open(".ATTO.");
        reported.clear();
        if (how < 0) {
            parser->tokenizer->aborted = true;
        } else {
            parser->state = how;
        }
        // Three different enumerations against one token. Each returns its own fallback, 15, 2 and
        // 3, which shows that the check for a stopped parser comes before anything is taken or
        // compared.
        EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
        EXPECT_EQ(IFC4X1::ReadLogicalDataType(*parser), 2);
        EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
        EXPECT_TRUE(reported.empty());
        // Both marks are undone whichever was set, so the same parser with the same stream can go
        // on reading.
        parser->tokenizer->aborted = false;
        parser->state = 0;
        // The value is still there to be read.
        EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
        EXPECT_TRUE(reported.empty());
    }
}

// Follows a stop from its cause to its effect: a wrong value leads to the question, the answer Yes
// stops the parser, and the next read no longer takes its token.
TEST_F(EnumerationReading, UserStopEndsLaterReads) {
    // Queued before the read, because the question is asked inside it. Without this entry the
    // answer would be No and reading would continue.
    boxes.answers.push_back(platform::BoxAnswer::Yes);
    Open(".CENTI. .MILLI.");
    // CENTI is a prefix, not a role, so the strict parser reports it and asks. The read still
    // returns its fallback 22 after the user has chosen to stop.
    EXPECT_EQ(IFC4X1::ReadIfcRoleEnum(*parser), 22);  // wrong text, user stops
    EXPECT_TRUE(parser->IsStopped());
    // Drops the message about CENTI, so that the empty list below speaks for the second read
    // alone.
    reported.clear();
    // MILLI would give 10. The fallback 15 shows that the token was not read, although the text
    // itself is valid for this enumeration.
    EXPECT_EQ(IFC4X1::ReadIfcSIPrefix(*parser), 15);
    EXPECT_TRUE(reported.empty());
}

// The composition type reads a value left out ("$", the record's end)
// quietly; a text it lacks (unknown, or in lower case) is logged, without
// asking; a value of another kind is a wrong argument, as for every
// enumeration.
TEST_F(EnumerationReading, CompositionReaderLogsTextsItLacks) {
    // Seven reads follow, one for each entry up to the bracket. ELEMENT gives 1 and PARTIAL gives
    // 2; ELEMENTS, complex, "$", 7 and the bracket all give 3, the number that is written as "$,".
    // Those five therefore differ just in what they report.
    Open(".ELEMENT. .ELEMENTS. .complex. $ 7 .PARTIAL. );", false);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 1);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    // PARTIAL arriving here as 2 shows that the "$" and the integer 7 before it were both
    // consumed.
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 2);
    // This read meets the closing bracket. It returns 3 without a message, unlike the logical
    // operator's reader in the test above, but like that one it leaves the bracket in place.
    EXPECT_EQ(IFC4X1::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(NextTokenType(), kCloseBracketToken);
    // One message each for ELEMENTS, complex and 7. The "$" and the bracket count as a value left
    // out and add nothing.
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0].text.rfind(L"Enumeration IfcElementCompositionEnum does not contain: \"ELEMENTS\". ", 0), 0u);
    EXPECT_EQ(reported[1].text.rfind(L"Enumeration IfcElementCompositionEnum does not contain: \"complex\". ", 0), 0u);
    // Severity 2 from a strict parser: this reader logs an unlisted text where a plain parse
    // function such as the one for actuators would report severity 0 and ask.
    EXPECT_EQ(reported[1].severity, 2);
    EXPECT_NE(reported[2].text.find(L"Expected: enumeration value. Got: IntegerDataTypeToken."), std::wstring::npos);
}

// A value longer than any enumeration has, however a reader takes it (a
// plain value, a typed one, a reader that logs it quietly, a truth value),
// is said by its first 64 characters and "...", and the value after it is
// read.
TEST_F(EnumerationReading, OverlongValuesAreSaidByTheirFirstCharacters) {
    // 4000 letters between the dots, far past the 64 that a message repeats. None of the
    // enumerations read below lists such a text, so each read ends in its fallback.
    const std::string value = "." + std::string(4000, 'M') + ".";
    // The expected wording with the value cut: 64 letters, then "..." inside the quotes, then the
    // ". " that begins the rest of the message. The rows put the enumeration's name in front.
    const std::wstring said = L" does not contain: \"" + std::wstring(64, L'M') + L"...\". ";
    // The rows differ in the path the value takes through a reader. The last one marks the
    // boundary: exactly 64 letters are repeated whole and without "...", so cutting starts with
    // the 65th.
    const struct {
        const char* label;
        // The attribute as it stands in the file, dots included. The typed row wraps it as
        // IFCSIPREFIX(...), so its reader has to take the name and both brackets as well as the
        // value.
        std::string input;
        int (*read)(StepParser&);
        int expected;
        // The full beginning that one message must have, built at run time because the repeated
        // letters are too long to write out.
        std::wstring message;
    } cases[] = {
        {"plain value", value, &IFC4X1::ReadIfcSIPrefix, 15, L"Enumeration IfcSIPrefix" + said},
        {"typed value", "IFCSIPREFIX(" + value + ")", &IFC4X1::ReadIfcSIPrefix, 15, L"Enumeration IfcSIPrefix" + said},
        {"quiet reader", value, &IFC4X1::ReadIfcElementCompositionEnum, 3, L"Enumeration IfcElementCompositionEnum" + said},
        {"truth value", value, &IFC4X1::ReadBooleanDataType, 1, L"Enumeration BooleanDataType" + said},
        {"64 characters, kept whole", "." + std::string(64, 'M') + ".", &IFC4X1::ReadIfcSIPrefix, 15,
         L"Enumeration IfcSIPrefix does not contain: \"" + std::wstring(64, L'M') + L"\". "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A string follows the value as a marker. If a reader stopped inside the long value, or
        // left the bracket of the typed form behind, the marker would not be the next token.
        Open(c.input + ",'next'");
        reported.clear();
        EXPECT_EQ(c.read(*parser), c.expected);
        // Hides the wide string of the same name for the rest of the loop body. It counts the
        // messages with the expected beginning; further messages are tolerated, so the size of the
        // list is not checked.
        size_t said = 0;
        for (const Reported& r : reported) {
            if (r.text.rfind(c.message, 0) == 0) ++said;
            // Applies to all the messages, the expected one and others alike: 4000 letters
            // repeated in full would break this limit at once.
            EXPECT_LT(r.text.size(), 300u);
        }
        EXPECT_EQ(said, 1u);
        // The marker arrives directly, without the comma showing up as a token of its own.
        EXPECT_EQ(NextTokenType(), kWstringToken);
    }
}

// Nine tokens are laid out for eight reads; the ninth is kept for the end, where a stopped parser
// must leave it alone. Five of the eight reads report something: both "$", the string, FANCY and
// the integer.
TEST_F(EnumerationReading, Ifc4x3TokenReadersReportWhatTheyCannotRead) {
    // The kerb type, the composition type and the reflectance method report a
    // wrong token as every reader does; an unreadable composition type or
    // prefix is no value, written unset.
    Open("$ .ELEMENT. 'x' .FANCY. $ .PHYSICAL. .MEGA. 5 .NOTDEFINED.");
    // The "$" gives 1, the fallback for the kerb type, and makes the first of the five messages.
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcKerbTypeEnum(*parser), 1);
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcElementCompositionEnum(*parser), 1);
    // Reads the string 'x'. The number is kept so that it can be passed to a writer further down,
    // to follow an unreadable value from the file to the output.
    const int unreadable = IFC4X3_ADD2::ReadIfcElementCompositionEnum(*parser);
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcElementCompositionEnum(*parser), 3);
    // Another "$", this time with 10, which IFC4X3_ADD2's reflectance method writes as NOTDEFINED;
    // PHYSICAL after it reads as 7.
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcReflectanceMethodEnum(*parser), 10);
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcReflectanceMethodEnum(*parser), 7);
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcSIPrefix(*parser), 4);
    // Reads the integer 5. Taken as a number it would have been a listed prefix, one after MEGA's
    // 4; it must come out as no prefix instead.
    const int prefix = IFC4X3_ADD2::ReadIfcSIPrefix(*parser);
    // One past ATTO's 15. This differs from the IFC4X1 reader, whose fallback for the same
    // enumeration is 15 itself, so the two numbers must not be exchanged.
    EXPECT_EQ(prefix, 16);
    // The messages are in token order: "$", 'x', FANCY, "$", 5. MEGA, PHYSICAL and ELEMENT read
    // without one.
    ASSERT_EQ(reported.size(), 5u);
    EXPECT_NE(reported[0].text.find(L"is required. It is"), std::wstring::npos);
    EXPECT_NE(reported[1].text.find(L"Got: WStringToken."), std::wstring::npos);
    EXPECT_EQ(reported[2].text.rfind(L"Enumeration IfcElementCompositionEnum does not contain: \"FANCY\". ", 0), 0u);
    EXPECT_NE(reported[3].text.find(L"is required. It is read as"), std::wstring::npos);
    EXPECT_NE(reported[4].text.find(L"Got: IntegerDataTypeToken."), std::wstring::npos);
    // One question for the wrong arguments and one for the unknown values;
    // a "$" is logged and asks nothing.
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(unreadable, 3);
    // The value is marked as present, yet "$," is written, because 3 lies outside the listing. The
    // IFC4X1 writer serves here for a number read by IFC4X3_ADD2: in both, ELEMENT is 1 and 3
    // means no value.
    EXPECT_EQ(IFC4X1::WriteOptionalIfcElementCompositionEnum({true, unreadable}), L"$,");
    EXPECT_EQ(IFC4X3_ADD2::WriteOptionalIfcSIPrefix({true, prefix}), L"$,");
    // A stopped parser takes no token and gives the same no-value numbers.
    parser->state = 3;
    // With the state set to 3 these reads return 16, 3 and 1 and leave the stream where it was.
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcSIPrefix(*parser), 16);
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcElementCompositionEnum(*parser), 3);
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcKerbTypeEnum(*parser), 1);
    parser->state = 0;
    // NOTDEFINED and the fallback are both 1, so the number cannot show that the token was read.
    // The unchanged count of five messages on the next line does that.
    EXPECT_EQ(IFC4X3_ADD2::ReadIfcKerbTypeEnum(*parser), 1);  // .NOTDEFINED. still there
    EXPECT_EQ(reported.size(), 5u);
}

// Runs the same text in both modes and expects no difference between them, since a "$" is logged
// in either.
TEST_F(EnumerationReading, Ifc4x4MandatoryValueNotGivenIsReportedAndFallsBack) {
    // A "$" where a mandatory value stands is a wrong argument; the value is
    // the listing's last, which a tunnel type lists as USERDEFINED.
    for (bool lenient : {false, true}) {
        // Three reads follow, two of a tunnel type and one of a road part type. The value in the
        // middle is there to show that the "$" before it was consumed.
        Open("$ .NOTDEFINED. $", lenient);
        reported.clear();
        boxes.shown.clear();
        const int tunnel = IFC4X4::ReadIfcTunnelTypeEnum(*parser);
        // The tunnel type lists NOTDEFINED as 12 and USERDEFINED as 13. The fallback is the last
        // number and not the one named NOTDEFINED, so code that handles a missing value must not
        // assume NOTDEFINED.
        EXPECT_EQ(tunnel, 13);
        // Ties the number to the text: what is written for the missing value is the same
        // USERDEFINED that the message below announces.
        EXPECT_EQ(IFC4X4::WriteIfcTunnelTypeEnum(tunnel), L".USERDEFINED.,");
        EXPECT_EQ(IFC4X4::ReadIfcTunnelTypeEnum(*parser), 12);
        // The second "$", read by a different enumeration with its own last number, 25.
        EXPECT_EQ(IFC4X4::ReadIfcRoadPartTypeEnum(*parser), 25);
        // One message for each "$"; the NOTDEFINED between them reads quietly.
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_NE(reported[0].text.find(L"where the enumeration IfcTunnelTypeEnum is required. It is read as .USERDEFINED."),
                  std::wstring::npos);
        // Severity 2 in the strict round as well, unlike an unlisted text, which would be 0 there.
        EXPECT_EQ(reported[0].severity, 2);
        // Logged, with what is written: nothing to ask.
        EXPECT_TRUE(boxes.shown.empty());
    }
    // A stopped parser takes no token.
    Open(".SHAFT.");
    reported.clear();
    parser->state = 4;
    EXPECT_EQ(IFC4X4::ReadIfcTunnelTypeEnum(*parser), 13);
    parser->state = 0;
    // SHAFT is 1 and the fallback is 13, so here the number by itself proves that the stopped read
    // left the token in place.
    EXPECT_EQ(IFC4X4::ReadIfcTunnelTypeEnum(*parser), 1);
    EXPECT_TRUE(reported.empty());
}

// Reads tokens of one stream with the readers of two schemas. The readers keep nothing of their
// own between calls that matters here; the position in the stream and the list of messages are
// shared through the parser.
TEST_F(EnumerationReading, OlderSchemaTokenReaders) {
    // ROOF reads quietly and is written back as NOTDEFINED; IFC2X3's wall
    // type knows POLYGONAL and PLUMBINGWALL but not IFC2X2_PLATFORM's POLYGON.
    Open(".ROOF. .POLYGONAL. .POLYGON. $ .PLUMBINGWALL. .MODIFIED.");
    // 13 stands for ROOF and for NOTDEFINED alike, so a roof value read and written again changes
    // its text from ROOF to NOTDEFINED, without a message.
    const int roof = IFC2X2_FINAL::ReadIfcRoofTypeEnum(*parser);
    EXPECT_EQ(roof, 13);
    EXPECT_EQ(IFC2X2_FINAL::WriteIfcRoofTypeEnum(roof), L".NOTDEFINED.,");
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(IFC2X3::ReadIfcWallTypeEnum(*parser), 1);
    // POLYGON is refused with the fallback 6, and the next call gets the same 6 for the "$". The
    // two messages checked below tell them apart.
    EXPECT_EQ(IFC2X3::ReadIfcWallTypeEnum(*parser), 6);
    EXPECT_EQ(IFC2X3::ReadIfcWallTypeEnum(*parser), 6);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].text.rfind(L"Enumeration IfcWallTypeEnum does not contain: \"POLYGON\". ", 0), 0u);
    EXPECT_NE(reported[1].text.find(L"is required. It is read as"), std::wstring::npos);
    // Reading PLUMBINGWALL as 4 shows that the refused text and the "$" were both consumed.
    EXPECT_EQ(IFC2X3::ReadIfcWallTypeEnum(*parser), 4);
    parser->state = 3;
    // The fallback 5 differs from the 1 that MODIFIED gives two lines further down, so the pair of
    // reads shows both that nothing was taken and that reading can go on.
    EXPECT_EQ(IFC2X2_FINAL::ReadIfcChangeActionEnum(*parser), 5);  // no token taken
    parser->state = 0;
    EXPECT_EQ(IFC2X2_FINAL::ReadIfcChangeActionEnum(*parser), 1);
    // Still the two messages from the wall types; neither the stopped read nor the one after it
    // added another.
    EXPECT_EQ(reported.size(), 2u);
}

using WriteFunction = std::wstring (*)(int);

// One row of the write table. It has no label; the test prints the number and the expected text
// instead.
struct WriteCase {
    WriteFunction write;
    // Any int may be passed, including negative numbers, numbers past the end and numbers in a gap
    // of the listing.
    int value;
    // The whole output for the attribute: the value between dots, or "$" for unset, and in both
    // cases the comma that separates it from the next one.
    const wchar_t* expected;
};

// Rows cluster where a listing begins, ends or has a gap, since that is where a shifted number
// shows. In IFC2X2_FINAL's derived units 45 gives SOUNDPOWERUNIT while 44 and 46 give "$,". The
// numbers must match kParseCases: IFC4X1 reads MOMENTOFINERTIAUNIT as 23 and writes 23 as the same
// text, but 22 as "$,". A number outside the listing is written as unset and not as the fallback
// that reading would give.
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
    {IFC2X2_FINAL::WriteIfcRoleEnum, 15, L".COMISSIONINGENGINEER.,"},
    {IFC2X2_FINAL::WriteIfcRoleEnum, 22, L".USERDEFINED.,"},
    {IFC2X2_FINAL::WriteIfcRoleEnum, 23, L"$,"},
    {IFC2X2_FINAL::WriteIfcRoleEnum, -1, L"$,"},
    {IFC2X2_FINAL::WriteIfcRoofTypeEnum, 13, L".NOTDEFINED.,"},  // also what ROOF reads as
    {IFC2X2_FINAL::WriteIfcRoofTypeEnum, 14, L"$,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 0, L".ANGULARVELOCITYUNIT.,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 1, L"$,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 22, L"$,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 44, L"$,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 45, L".SOUNDPOWERUNIT.,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 46, L"$,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 49, L"$,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 53, L".USERDEFINED.,"},
    {IFC2X2_FINAL::WriteIfcDerivedUnitEnum, 54, L"$,"},
    {IFC2X2_FINAL::WriteIfcCurrencyEnum, 82, L".NOK.,"},
    {IFC2X2_FINAL::WriteIfcCurrencyEnum, 83, L"$,"},
    {IFC2X2_FINAL::WriteIfcBeamTypeEnum, 6, L"$,"},
    {IFC2X2_FINAL::WriteIfcFootingTypeEnum, 0, L".FOOTING_BEAM.,"},
    {IFC2X2_FINAL::WriteIfcFootingTypeEnum, 6, L"$,"},
    {IFC2X2_FINAL::WriteIfcWallTypeEnum, 1, L".POLYGONAL.,"},
    {IFC2X2_FINAL::WriteIfcWallTypeEnum, 3, L".USERDEFINED.,"},
    {IFC2X2_PLATFORM::WriteIfcDerivedUnitEnum, 22, L".MOMENTORINERTIAUNIT.,"},
    {IFC2X2_PLATFORM::WriteIfcDerivedUnitEnum, 23, L"$,"},
    {IFC2X2_PLATFORM::WriteIfcDerivedUnitEnum, 53, L".USERDEFINED.,"},
    {IFC2X2_PLATFORM::WriteIfcWallTypeEnum, 1, L".POLYGON.,"},
    {IFC2X2_PLATFORM::WriteIfcWallTypeEnum, 5, L"$,"},
    {IFC2X2_PLATFORM::WriteIfcMemberTypeEnum, 9, L".NOTDEFINED.,"},
    {IFC2X3::WriteIfcWallTypeEnum, 1, L".POLYGONAL.,"},
    {IFC2X3::WriteIfcWallTypeEnum, 3, L".ELEMENTEDWALL.,"},
    {IFC2X3::WriteIfcWallTypeEnum, 4, L".PLUMBINGWALL.,"},
    {IFC2X3::WriteIfcWallTypeEnum, 6, L".NOTDEFINED.,"},
    {IFC2X3::WriteIfcWallTypeEnum, 7, L"$,"},
    {IFC2X3::WriteIfcWallTypeEnum, -1, L"$,"},
    // IFC2X_FINAL: the fixed derived-unit numbers with its own spelling; its
    // door style writer gives every value the shared reader reads.
    {IFC2X_FINAL::WriteIfcDerivedUnitEnum, 22, L".MOMENTORINERTIAUNIT.,"},
    {IFC2X_FINAL::WriteIfcDerivedUnitEnum, 1, L"$,"},
    {IFC2X_FINAL::WriteIfcDerivedUnitEnum, 23, L"$,"},
    {IFC2X_FINAL::WriteIfcDerivedUnitEnum, 32, L".ACCELERATIONUNIT.,"},
    {IFC2X_FINAL::WriteIfcDerivedUnitEnum, 33, L"$,"},
    {IFC2X_FINAL::WriteIfcDerivedUnitEnum, 52, L"$,"},
    {IFC2X_FINAL::WriteIfcDerivedUnitEnum, 53, L".USERDEFINED.,"},
    {IFC2X_FINAL::WriteIfcDoorStyleOperationEnum, 5, L".DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT.,"},
    {IFC2X_FINAL::WriteIfcDoorStyleOperationEnum, 6, L".DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_RIGHT.,"},
    {IFC2X_FINAL::WriteIfcDoorStyleOperationEnum, 19, L".NOTDEFINED.,"},
    {IFC2X_FINAL::WriteIfcDoorStyleOperationEnum, 20, L"$,"},
    {IFC2X_FINAL::WriteIfcDoorStyleOperationEnum, -1, L"$,"},
    {IFC2X_FINAL::WriteIfcQuantityRoundOffBasisEnum, 1, L".ROUNDTUP.,"},
    {IFC2X_FINAL::WriteIfcMotorWindingEnum, 7, L".UNSET.,"},
    {IFC2X_FINAL::WriteIfcMotorWindingEnum, 8, L"$,"},
    {IFC2X_FINAL::WriteIfcTaskMilestoneEnum, 9, L".NOTDEFINED.,"},
    // The shared writers of IFC2X2_FINAL's structural curve and surface types.
    {IFC4X1::WriteIfcStructuralCurveMemberTypeEnum, 6, L".NOTDEFINED.,"},
    {IFC4X1::WriteIfcStructuralSurfaceMemberTypeEnum, 2, L".SHELL.,"},
    // IFC4X3_ADD2: the fixed derived-unit numbers, the prefix by power of ten.
    {IFC4X3_ADD2::WriteIfcDerivedUnitEnum, 0, L".ANGULARVELOCITYUNIT.,"},
    {IFC4X3_ADD2::WriteIfcDerivedUnitEnum, 22, L"$,"},
    {IFC4X3_ADD2::WriteIfcDerivedUnitEnum, 23, L".MOMENTOFINERTIAUNIT.,"},
    {IFC4X3_ADD2::WriteIfcDerivedUnitEnum, 32, L".ACCELERATIONUNIT.,"},
    {IFC4X3_ADD2::WriteIfcDerivedUnitEnum, 53, L".USERDEFINED.,"},
    {IFC4X3_ADD2::WriteIfcDerivedUnitEnum, 54, L"$,"},
    {IFC4X3_ADD2::WriteIfcSIPrefix, 0, L".EXA.,"},
    {IFC4X3_ADD2::WriteIfcSIPrefix, 2, L".TERA.,"},
    {IFC4X3_ADD2::WriteIfcSIPrefix, 10, L".MILLI.,"},
    {IFC4X3_ADD2::WriteIfcSIPrefix, 15, L".ATTO.,"},
    {IFC4X3_ADD2::WriteIfcSIPrefix, 16, L"$,"},
    {IFC4X3_ADD2::WriteIfcDoorTypeOperationEnum, 6, L".DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT.,"},
    {IFC4X3_ADD2::WriteIfcDoorTypeOperationEnum, 8, L".DOUBLE_DOOR_SLIDING.,"},
    {IFC4X3_ADD2::WriteIfcDoorTypeOperationEnum, 16, L".REVOLVING.,"},
    {IFC4X3_ADD2::WriteIfcMarinePartTypeEnum, 11, L".GUDINGSTRUCTURE.,"},
    {IFC4X3_ADD2::WriteIfcActionSourceTypeEnum, 24, L".WIND_W.,"},
    {IFC4X3_ADD2::WriteIfcActionSourceTypeEnum, 27, L"$,"},
    {IFC4X3_ADD2::WriteIfcRoofTypeEnum, 14, L".NOTDEFINED.,"},
    {IFC4X3_ADD2::WriteIfcReflectanceMethodEnum, 10, L".NOTDEFINED.,"},
    // IFC4X2's own listings.
    {IFC4X2::WriteIfcBeamTypeEnum, 0, L".BEAM.,"},
    {IFC4X2::WriteIfcBeamTypeEnum, 13, L".NOTDEFINED.,"},
    {IFC4X2::WriteIfcBeamTypeEnum, 14, L"$,"},
    {IFC4X2::WriteIfcBearingTypeEnum, 3, L".POT.,"},
    {IFC4X2::WriteIfcBearingTypeEnum, -1, L"$,"},
    {IFC4X2::WriteIfcProjectionElementTypeEnum, 1, L".DEVIATOR.,"},
    // IFC4X4's own listings.
    {IFC4X4::WriteIfcWallTypeEnum, 0, L".MOVABLE.,"},
    {IFC4X4::WriteIfcWallTypeEnum, 12, L".NOTDEFINED.,"},
    {IFC4X4::WriteIfcWallTypeEnum, 13, L"$,"},
    {IFC4X4::WriteIfcWallTypeEnum, -1, L"$,"},
    {IFC4X4::WriteIfcGeotechTypicalSectionTypeEnum, 0, L".NOTDEFINED.,"},
    {IFC4X4::WriteIfcGeotechTypicalSectionTypeEnum, 1, L".USERDEFINED.,"},
    {IFC4X4::WriteIfcGeotechTypicalSectionTypeEnum, 2, L"$,"},
    {IFC4X4::WriteIfcGeoScienceModelTypeEnum, 4, L".PHYSICALPROPERTYDISTIBUTIONMODEL.,"},
    {IFC4X4::WriteIfcTunnelPartTypeEnum, 4, L".NOTDEFINED.,"},
    {IFC4X4::WriteIfcTunnelPartTypeEnum, 5, L".USERDEFINED.,"},
    {IFC4X4::WriteIfcAlarmTypeEnum, 3, L".MANUALPULLBOX.,"},
    {IFC4X4::WriteIfcDoorTypeOperationEnum, 3, L".DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT.,"},
    {IFC4X4::WriteIfcDoorTypeOperationEnum, 6, L".DOUBLE_DOOR_SINGLE_SWING_OPPOSITE_RIGHT.,"},
    {IFC4X4::WriteIfcDoorTypeOperationEnum, 26, L".NOTDEFINED.,"},
    {IFC4X4::WriteIfcDoorTypeOperationEnum, 27, L"$,"},
};

// A plain TEST without the fixture: a writer takes a number and returns a text, so there is no
// parser, file or message box to set up.
TEST(EnumerationWriting, WritersGiveTheValueTextOrUnset) {
    for (const WriteCase& c : kWriteCases) {
        // PrintToString is needed because the message is built from narrow characters and a
        // std::wstring cannot be streamed into it directly.
        SCOPED_TRACE(testing::Message() << "value " << c.value << " expected " << testing::PrintToString(std::wstring(c.expected)));
        // The writer returns a std::wstring, so the comparison with the table's pointer is one of
        // contents and not of addresses.
        EXPECT_EQ(c.write(c.value), c.expected);
    }
}

// An unset flag gives "$," whatever the number is: {false, 3} writes it although 3 is
// PNEUMATICACTUATOR. A set flag hands the decision to the number: {true, 3} writes the value, and
// {true, 9}, which is past the listing, writes "$," again. So a set flag is no promise that a
// value appears in the output.
TEST(EnumerationWriting, OptionalWritersLookAtTheFlagOnly) {
    using Optional = std::wstring (*)(IFC::OptionalEnum);
    // Rows come mostly in pairs with the same number and both flags. The row {false, 0} matters in
    // its own right: 0 is a listed value, the first one, and must not be written when the flag is
    // unset.
    const struct {
        Optional write;
        // Filled in as flag first, then number, the order the braces in the rows rely on.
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
        {IFC2X2_FINAL::WriteOptionalIfcCoveringTypeEnum, {false, 9}, L"$,"},
        {IFC2X2_FINAL::WriteOptionalIfcCoveringTypeEnum, {true, 9}, L".NOTDEFINED.,"},
        {IFC2X2_FINAL::WriteOptionalIfcCoveringTypeEnum, {true, 10}, L"$,"},
        {IFC2X2_FINAL::WriteOptionalIfcSlabTypeEnum, {false, 1}, L"$,"},
        {IFC2X2_FINAL::WriteOptionalIfcSlabTypeEnum, {true, 1}, L".ROOF.,"},
        {IFC2X2_FINAL::WriteOptionalIfcSoundScaleEnum, {false, 0}, L"$,"},
        {IFC2X2_FINAL::WriteOptionalIfcResourceConsumptionEnum, {false, 0}, L"$,"},
        {IFC2X2_FINAL::WriteOptionalIfcTransportElementTypeEnum, {true, 2}, L".MOVINGWALKWAY.,"},
        {IFC2X2_FINAL::WriteOptionalBooleanDataType, {true, 0}, L".T.,"},
        {IFC2X2_FINAL::WriteOptionalBooleanDataType, {true, 1}, L".F.,"},
        {IFC2X2_FINAL::WriteOptionalBooleanDataType, {true, 2}, L"$,"},
        {IFC2X2_FINAL::WriteOptionalBooleanDataType, {false, 0}, L"$,"},
        {IFC2X3::WriteOptionalIfcFootingTypeEnum, {false, 0}, L"$,"},
        {IFC2X3::WriteOptionalIfcFootingTypeEnum, {true, 0}, L".FOOTING_BEAM.,"},
        {IFC2X3::WriteOptionalIfcFootingTypeEnum, {true, 6}, L"$,"},
        {IFC2X3::WriteOptionalIfcGlobalOrLocalEnum, {true, 1}, L".LOCAL_COORDS.,"},
        {IFC2X3::WriteOptionalIfcGlobalOrLocalEnum, {false, 1}, L"$,"},
        {IFC2X_FINAL::WriteOptionalIfcCurrencyEnum, {false, 26}, L"$,"},
        {IFC2X_FINAL::WriteOptionalIfcCurrencyEnum, {true, 26}, L".EUR.,"},
        {IFC2X_FINAL::WriteOptionalIfcCurrencyEnum, {true, 83}, L"$,"},
        {IFC2X_FINAL::WriteOptionalLogicalDataType, {true, 2}, L".U.,"},
        {IFC2X_FINAL::WriteOptionalLogicalDataType, {false, 2}, L"$,"},
        {IFC2X_FINAL::WriteOptionalIfcMotorWindingEnum, {true, 7}, L".UNSET.,"},
        {IFC4X2::WriteOptionalIfcVibrationDamperTypeEnum, {true, 4}, L".VISCOUS.,"},
        {IFC4X2::WriteOptionalIfcVibrationDamperTypeEnum, {false, 4}, L"$,"},
        {IFC4X2::WriteOptionalIfcBridgePartTypeEnum, {true, 12}, L"$,"},
        {IFC4X4::WriteOptionalIfcAlarmTypeEnum, {false, 3}, L"$,"},
        {IFC4X4::WriteOptionalIfcAlarmTypeEnum, {true, 3}, L".MANUALPULLBOX.,"},
        {IFC4X4::WriteOptionalIfcAlarmTypeEnum, {true, -1}, L"$,"},
        {IFC4X4::WriteOptionalIfcEarthingElementTypeEnum, {true, 6}, L".USERDEFINED.,"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows all the rows that fail.
    for (const auto& c : cases) EXPECT_EQ(c.write(c.value), c.expected);
}

}  // namespace
