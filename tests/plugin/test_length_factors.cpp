// The length-unit factors a project's offset is converted with, one row per
// kind of length unit a model may declare.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/Messages.h"
#include "plugin/Plugin.h"

namespace {

namespace fs = std::filesystem;

int Ignore(std::string, std::wstring, int) { return 0; }
bool GoOn(int, int, const std::wstring*, bool, int) { return true; }

// The two factors of a model whose unit assignment holds `units` (its last
// record is the assignment).
void Factors(const std::string& units, double& perMetre, double& millimetresPer) {
    const fs::path path = fs::temp_directory_path() / ("brevant_factors_" + std::to_string(::getpid()) + ".ifc");
    std::ofstream(path, std::ios::binary)
        << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('u','',(''),(''),'','','');\n"
           "FILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n" +
               units + "ENDSEC;\nEND-ISO-10303-21;\n";
    IfcModel model(false);
    model.messageCallback = Ignore;
    model.parser->messageCallback = Ignore;
    model.progressCallback = GoOn;
    model.parser->progressCallback = GoOn;
    ASSERT_TRUE(model.LoadFile(path.wstring(), 1));
    fs::remove(path);
    auto* assignment = dynamic_cast<IFC::IfcEntity*>(model.GetUnitAssignment());
    ASSERT_NE(assignment, nullptr);
    perMetre = lengthUnitFactor(assignment);
    millimetresPer = lengthUnitFactorOther(assignment);
}

std::string Foot(const char* prefix) {
    return std::string("#1=IFCSIUNIT(*,.LENGTHUNIT.,") + prefix +
           ",.METRE.);\n#2=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
           "#3=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#1);\n"
           "#4=IFCCONVERSIONBASEDUNIT(#2,.LENGTHUNIT.,'FOOT',#3);\n#5=IFCUNITASSIGNMENT((#4));\n";
}

std::string Si(const char* prefix) {
    return std::string("#1=IFCSIUNIT(*,.LENGTHUNIT.,") + prefix + ",.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n";
}

TEST(LengthUnitFactors, EveryRowOfTheTableExactly) {
    const struct {
        std::string units;
        double perMetre;
        double millimetresPer;
    } rows[] = {
        {Si(".MILLI."), 1000, 1},
        {Si(".CENTI."), 100, 10},
        {Si("$"), 1, 1000},
        // Single-precision constants, widened: these exact doubles.
        {Foot(".MILLI."), 3280.83984375, 0.30480000376701355},
        {Foot(".CENTI."), 328.083984375, 3.0480000972747803},
        {Foot("$"), 3.2808399200439453, 304.8000183105469},
    };
    for (const auto& row : rows) {
        double perMetre = 0, millimetresPer = 0;
        Factors(row.units, perMetre, millimetresPer);
        EXPECT_EQ(perMetre, row.perMetre) << row.units;
        EXPECT_EQ(millimetresPer, row.millimetresPer) << row.units;
    }
}

}  // namespace
