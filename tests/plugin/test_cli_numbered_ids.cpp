// A model merged, answered keep, with its own copy whose relationships and
// sets carry GlobalIds an exporter numbered in file order: a model written
// as it is and a version of it in another record order, numbered alike, so
// that one GlobalId names other relationships in the two. Whatever the
// selectors, the merged file relates what the model merged with itself
// relates, no set is given by two relationships, and the file is valid.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/SmallModels.h"
#include "tests/support/ValidityCheck.h"

using namespace plugintest;
using testsupport::DataRecords;
using testsupport::Difference;
using testsupport::FactNames;
using testsupport::FactsOf;
using testsupport::IsSubtypeOf;
using testsupport::Numbered;
using testsupport::QuotedId;
using testsupport::StepRecord;
using testsupport::TopLevel;

namespace {

// The two storeys, their walls, a space, a door and a window in openings,
// wall types (one holding a set of its own), layered materials and sets:
// walls given sets of one name with other values and with the same values,
// quantities alike on two walls, a set given to two objects. Relationships
// and sets alternate, so that a numbering in another order gives their
// GlobalIds to other ones of each class; a column and the door, each in
// S1 by a containment of its own, with sets alike, stand where each takes
// the other's GlobalIds.
std::string Fixture() {
    std::string data = testsupport::kTwoStoreys;
    auto record = [](int number, const std::string& text) { return "#" + std::to_string(number) + "=" + text + ";\n"; };
    auto add = [&](int number, const std::string& text) { data += record(number, text); };
    // A set of one property given to the objects listed by a relationship
    // of its own, written after the set or (relationFirst) before it.
    auto given = [&](int number, const std::string& name, const std::string& property, const std::string& value,
                     int relation, const std::string& objects, bool relationFirst = false) {
        const std::string set = record(number + 1, "IFCPROPERTYSET(" + QuotedId("Set", number + 1) + ",#5,'" + name +
                                                        "',$,(#" + std::to_string(number) + "))");
        const std::string gives = record(relation, "IFCRELDEFINESBYPROPERTIES(" + QuotedId("SetOf", relation) +
                                                       ",#5,$,$,(" + objects + "),#" + std::to_string(number + 1) + ")");
        return record(number, "IFCPROPERTYSINGLEVALUE('" + property + "',$," + value + ",$)") +
               (relationFirst ? gives + set : set + gives);
    };
    add(27, "IFCSPACE('0Space0000000000000001',#5,'SP',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$)");
    add(28, "IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('F90'),$)");
    add(29, "IFCPROPERTYSET(" + QuotedId("TypeSet", 29) + ",#5,'Pset_WallCommon',$,(#28))");
    add(30, "IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,(#29),$,$,$,.STANDARD.)");
    add(31, "IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,$,$,$,$,.STANDARD.)");
    add(32, "IFCMATERIAL('Brick',$,$)");
    add(33, "IFCMATERIAL('Plaster',$,$)");
    add(34, "IFCMATERIALLAYER(#32,200.,$,$,$,$,$)");
    add(35, "IFCMATERIALLAYER(#33,10.,$,$,$,$,$)");
    add(36, "IFCMATERIALLAYERSET((#34,#35),'Outer',$)");
    add(37, "IFCMATERIALLAYERSETUSAGE(#36,.AXIS2.,.POSITIVE.,0.,$)");
    add(38, "IFCMATERIALLAYERSET((#35),'Inner',$)");
    add(39, "IFCMATERIALLAYERSETUSAGE(#38,.AXIS2.,.POSITIVE.,0.,$)");
    add(40, "IFCOPENINGELEMENT('0Opening00000000000001',#5,'O1',$,$,#21,$,$,.OPENING.)");
    add(41, "IFCOPENINGELEMENT('0Opening00000000000002',#5,'O2',$,$,#21,$,$,.OPENING.)");
    add(42, "IFCDOOR('0Door00000000000000001',#5,'D1',$,$,#21,$,$,$,$,$,$,$)");
    add(43, "IFCWINDOW('0Window000000000000001',#5,'Win1',$,$,#21,$,$,$,$,$,$,$)");
    add(50, "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("InStorey", 1) + ",#5,$,$,(#22,#26),#15)");
    data += given(51, "Pset_WallCommon", "IsExternal", "IFCBOOLEAN(.T.)", 53, "#22");
    add(54, "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("InStorey", 2) + ",#5,$,$,(#24,#43),#19)");
    add(55, "IFCRELAGGREGATES(" + QuotedId("SpacesOf", 1) + ",#5,$,$,#15,(#27))");
    data += given(56, "Pset_WallCommon", "IsExternal", "IFCBOOLEAN(.F.)", 58, "#24");
    add(59, "IFCRELDEFINESBYTYPE(" + QuotedId("Typing", 1) + ",#5,$,$,(#22,#24),#30)");
    add(60, "IFCRELDEFINESBYTYPE(" + QuotedId("Typing", 2) + ",#5,$,$,(#26),#31)");
    data += given(61, "Pset_WallCommon", "IsExternal", "IFCBOOLEAN(.T.)", 63, "#26");
    add(64, "IFCRELASSOCIATESMATERIAL(" + QuotedId("Material", 1) + ",#5,$,$,(#22,#24),#37)");
    add(65, "IFCRELASSOCIATESMATERIAL(" + QuotedId("Material", 2) + ",#5,$,$,(#26),#39)");
    add(66, "IFCRELASSOCIATESMATERIAL(" + QuotedId("Material", 3) + ",#5,$,$,(#42,#43),#33)");
    add(67, "IFCRELVOIDSELEMENT(" + QuotedId("Voids", 1) + ",#5,$,$,#22,#40)");
    add(68, "IFCRELVOIDSELEMENT(" + QuotedId("Voids", 2) + ",#5,$,$,#24,#41)");
    data += given(69, "Pset_Shared", "Reference", "IFCIDENTIFIER('Shared')", 71, "#42,#43");
    add(72, "IFCRELFILLSELEMENT(" + QuotedId("Fills", 1) + ",#5,$,$,#40,#42)");
    add(73, "IFCRELFILLSELEMENT(" + QuotedId("Fills", 2) + ",#5,$,$,#41,#43)");
    for (const auto& [number, wall] : {std::pair{74, "#22"}, std::pair{77, "#24"}}) {
        add(number, "IFCQUANTITYLENGTH('Length',$,$,5000.,$)");
        add(number + 1, "IFCELEMENTQUANTITY(" + QuotedId("Quantities", number + 1) +
                            ",#5,'Qto_WallBaseQuantities',$,$,(#" + std::to_string(number) + "))");
        add(number + 2, "IFCRELDEFINESBYPROPERTIES(" + QuotedId("QuantitiesOf", number + 2) + ",#5,$,$,(" + wall +
                            "),#" + std::to_string(number + 1) + ")");
    }
    add(80, "IFCRELSPACEBOUNDARY(" + QuotedId("Bound", 1) + ",#5,$,$,#27,#22,$,.PHYSICAL.,.INTERNAL.)");
    // A column C1 and the door, each in S1 by a containment of its own and
    // given a set of one name and value by a relationship of its own: the
    // column's stand first and last in the file, the door's last and
    // first, so that the version in the other order gives each GlobalId of
    // the column's to the door's.
    add(44, "IFCCOLUMN('0Column000000000000001',#5,'C1',$,$,#21,$,$,$)");
    data = record(82, "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("InStorey", 3) + ",#5,$,$,(#44),#15)") +
           given(84, "Pset_Phasing", "Phase", "IFCLABEL('New')", 86, "#42") + data +
           given(87, "Pset_Phasing", "Phase", "IFCLABEL('New')", 89, "#44", true) +
           record(83, "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("InStorey", 4) + ",#5,$,$,(#42),#15)");
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('fixture.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC4'));\n"
           "ENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A model and the classes its rows name: its walls (the class its walls
// mostly have where it has no IfcWall) and another element class it has
// many of.
struct Model {
    const char* name;
    const wchar_t* schema;
    const char* corpusFile;  // null: the fixture
    const char* walls;
    const char* other;
};
const Model kModels[] = {
    {"fixture", L"IFC4", nullptr, "IfcWall", "IfcSpace"},
    {"duplex", L"IFC2X3", "duplex.ifc", "IfcWall", "IfcWallStandardCase"},
    {"FZK_Haus", L"IFC4", "AC20-FZK-Haus.ifc", "IfcWallStandardCase", "IfcMember"},
    {"OpenHouse", L"IFC4", "IfcOpenHouse_IFC4.ifc", "IfcWallStandardCase", "IfcMember"},
};

// The selectors of each row.
struct Row {
    const char* name;
    std::vector<std::string> (*args)(const Model& model, const std::string& storey);
    // With a third file: a re-export numbered by another exporter, against
    // the model three times.
    bool reexportToo = false;
};
const Row kRows[] = {
    {"NoSelector", [](const Model&, const std::string&) { return std::vector<std::string>{}; }},
    {"WallsHiddenInTheFirst",
     [](const Model& m, const std::string&) { return std::vector<std::string>{"--hide", std::string("1:") + m.walls}; }},
    {"WallsHiddenInTheSecond",
     [](const Model& m, const std::string&) { return std::vector<std::string>{"--hide", std::string("2:") + m.walls}; }},
    {"StoreyHiddenInTheFirst",
     [](const Model&, const std::string& storey) { return std::vector<std::string>{"--hide", "1:" + storey}; }},
    {"OtherClassHiddenInTheFirst",
     [](const Model& m, const std::string&) { return std::vector<std::string>{"--hide", std::string("1:") + m.other}; }},
    {"DoorsOfTheFirstWindowsOfTheSecondSelected",
     [](const Model&, const std::string&) {
         return std::vector<std::string>{"--mode", "selected", "--select", "1:IfcDoor", "--select", "2:IfcWindow"};
     }},
    {"DoorsHiddenInTheFirstWindowsInTheSecond",
     [](const Model&, const std::string&) {
         return std::vector<std::string>{"--hide", "1:IfcDoor", "--hide", "2:IfcWindow"};
     }},
    {"AndAReexportWallsHiddenInTheSecondOtherInTheThird",
     [](const Model& m, const std::string&) {
         return std::vector<std::string>{"--hide", std::string("2:") + m.walls, "--hide", std::string("3:") + m.other};
     },
     true},
    {"AndAReexportStoreyHiddenInTheFirst",
     [](const Model&, const std::string& storey) { return std::vector<std::string>{"--hide", "1:" + storey}; }, true},
};

// The number of the model's first storey, without its "#".
std::string FirstStorey(const std::string& text) {
    for (const StepRecord& record : DataRecords(text))
        if (record.type == "IFCBUILDINGSTOREY") return record.number.substr(1);
    return {};
}

// The sets that more than one IfcRelDefinesByProperties gives, by number.
std::vector<std::string> SetsGivenTwice(const std::string& text) {
    std::map<std::string, int> givers;
    for (const StepRecord& record : DataRecords(text)) {
        if (record.type != "IFCRELDEFINESBYPROPERTIES") continue;
        const std::vector<std::string> fields = TopLevel(record.arguments);
        if (fields.size() < 6) continue;
        for (size_t at = fields[5].find('#'); at != std::string::npos; at = fields[5].find('#', at + 1))
            ++givers[fields[5].substr(at, fields[5].find_first_not_of("0123456789", at + 1) - at)];
    }
    std::vector<std::string> twice;
    for (const auto& [set, count] : givers)
        if (count > 1) twice.push_back(set + " (" + std::to_string(count) + " relationships)");
    return twice;
}

class NumberedCopy : public CliTest, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
protected:
    // Merges the files with the row's selectors, answered keep, into
    // merged.ifc; the written text, empty when the run failed.
    std::string Merged(std::vector<std::string> args, const std::vector<fs::path>& files, const std::string& what) {
        const fs::path output = dir / "merged.ifc";
        fs::remove(output);
        args.insert(args.end(), {"--guid", "keep", "--output", output.string()});
        for (const fs::path& file : files) args.push_back(file.string());
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        return r.status == 0 ? ReadAll(output) : std::string();
    }
};

TEST_P(NumberedCopy, RelatesWhatTheModelMergedWithItselfRelates) {
    const Model& model = kModels[std::get<0>(GetParam())];
    const Row& row = kRows[std::get<1>(GetParam())];
    if (!StepParser::FindSchema(model.schema)) GTEST_SKIP() << "the toolkit has no classes of its schema";
    const fs::path corpus = model.corpusFile ? fs::path(BREVANT_CORPUS_DIR) / model.corpusFile : fs::path();
    if (model.corpusFile && !fs::exists(corpus)) GTEST_SKIP() << "no sample model at " << corpus;
    const std::string text = model.corpusFile ? ReadAll(corpus) : Fixture();
    const fs::path m = dir / "model.ifc", n = dir / "numbered.ifc", v = dir / "version.ifc",
                   r = dir / "reexport.ifc";
    std::ofstream(m, std::ios::binary) << text;
    std::ofstream(n, std::ios::binary) << Numbered(text, false);
    std::ofstream(v, std::ios::binary) << Numbered(text, true);
    if (row.reexportToo) std::ofstream(r, std::ios::binary) << Numbered(text, false, '1');
    const std::vector<std::string> args = row.args(model, FirstStorey(text));
    std::string what = std::string(model.name) + ",";
    for (const std::string& arg : args) what += " " + arg;

    const std::vector<fs::path> copies = row.reexportToo ? std::vector<fs::path>{m, m, m} : std::vector<fs::path>{m, m};
    const std::vector<fs::path> numbered = row.reexportToo ? std::vector<fs::path>{n, v, r} : std::vector<fs::path>{n, v};
    const std::string itself = Merged(args, copies, what + " (the model with itself)");
    ASSERT_FALSE(itself.empty());
    const std::string written = Merged(args, numbered, what);
    ASSERT_FALSE(written.empty());
    const std::vector<std::string> expected = FactsOf(itself, FactNames::ByGlobalId);
    const std::vector<std::string> facts = FactsOf(written, FactNames::ByGlobalId);
    EXPECT_TRUE(facts == expected) << what << ": the facts differ (- expected, + written)\n"
                                   << Difference(expected, facts);
    const std::vector<std::string> twice = SetsGivenTwice(written);
    EXPECT_TRUE(twice.empty()) << what << ": sets given by more than one relationship: " << ::testing::PrintToString(twice);

    // Repeated relationships and descriptions no object uses, which the
    // sample models hold of their own, only as often as the inputs hold them.
    validity::Report report = validity::CheckStepText(written);
    size_t ofTheInputs[2] = {0, 0};
    for (const fs::path& input : numbered) {
        const validity::Report inputReport = validity::CheckFile(input);
        ofTheInputs[0] += inputReport.Count(validity::kNoRepeats);
        ofTheInputs[1] += inputReport.Count(validity::kNoDeadDescriptions);
    }
    int k = 0;
    for (const char* own : {validity::kNoRepeats, validity::kNoDeadDescriptions}) {
        EXPECT_LE(report.Count(own), ofTheInputs[k++]) << what << ": " << own;
        report = report.Without(own);
    }
    EXPECT_TRUE(report.Valid()) << what << ": " << report.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NumberedCopy,
    ::testing::Combine(::testing::Range<size_t>(0, std::size(kModels)), ::testing::Range<size_t>(0, std::size(kRows))),
    [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
        return std::string(kModels[std::get<0>(info.param)].name) + "_" + kRows[std::get<1>(info.param)].name;
    });

}  // namespace
