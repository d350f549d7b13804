// Versions of a model that lack one of its relationships, merged answered
// keep with the model, numbered as an exporter that numbers GlobalIds in
// file order writes them: every GlobalId after the missing record names the
// next record, of its class or another. Whichever record of a class is
// missing, whichever file comes first, and with a third version lacking
// another record, the merged file relates, object by object, what the
// unnumbered files merged relate, and breaks no rule more often.
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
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
using testsupport::Numbered;
using testsupport::QuotedId;
using testsupport::StepRecord;
using testsupport::TopLevel;

namespace {

// The three walls each given two property sets and a quantity set, a set
// given to two walls, a space bounded by the walls, walls in two groups,
// walls and the space classified, and the walls connected in a ring: each
// class relates an object many times, its records side by side, so that a
// record missing gives the next one of its class its GlobalId.
std::string Fixture() {
    std::string data = testsupport::kTwoStoreys;
    int number = 100;
    auto add = [&](const std::string& text) {
        data += "#" + std::to_string(number) + "=" + text + ";\n";
        return "#" + std::to_string(number++);
    };
    add("IFCSPACE('0Space0000000000000001',#5,'SP',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$)");
    add("IFCRELAGGREGATES(" + QuotedId("SpacesOf", 1) + ",#5,$,$,#15,(#100))");
    add("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("InStorey", 1) + ",#5,$,$,(#22,#24,#26),#15)");
    int k = 0;
    auto set = [&](const std::string& type, const std::string& name, const std::string& property,
                   const std::string& value, const std::string& objects) {
        const std::string held = type == "IFCELEMENTQUANTITY"
                                     ? add("IFCQUANTITYLENGTH('" + property + "',$,$," + value + ",$)")
                                     : add("IFCPROPERTYSINGLEVALUE('" + property + "',$," + value + ",$)");
        const std::string given = add(type + "(" + QuotedId("Set", ++k) + ",#5,'" + name + "',$," +
                                      (type == "IFCELEMENTQUANTITY" ? "$," : "") + "(" + held + "))");
        add("IFCRELDEFINESBYPROPERTIES(" + QuotedId("SetOf", k) + ",#5,$,$,(" + objects + ")," + given + ")");
    };
    for (const char* wall : {"#22", "#24", "#26"}) {
        set("IFCPROPERTYSET", "Pset_WallCommon", "IsExternal", std::string("IFCBOOLEAN(.") + (wall[2] == '2' ? "T" : "F") + ".)", wall);
        set("IFCPROPERTYSET", "Pset_Custom", "Note", std::string("IFCLABEL('") + wall + "')", wall);
    }
    set("IFCPROPERTYSET", "Pset_Phasing", "Phase", "IFCLABEL('New')", "#24,#26");
    for (const char* wall : {"#22", "#24", "#26"})
        set("IFCELEMENTQUANTITY", "Qto_WallBaseQuantities", "Length", std::string("500") + wall[2] + ".", wall);
    for (const char* wall : {"#22", "#24", "#26"})
        add("IFCRELSPACEBOUNDARY(" + QuotedId("Bound", ++k) + ",#5,$,$,#100," + wall + ",$,.PHYSICAL.,.INTERNAL.)");
    const std::string g1 = add("IFCGROUP('0Group00000000000000001',#5,'G1',$,$)");
    const std::string g2 = add("IFCGROUP('0Group00000000000000002',#5,'G2',$,$)");
    add("IFCRELASSIGNSTOGROUP(" + QuotedId("InGroup", ++k) + ",#5,$,$,(#22,#24),$," + g1 + ")");
    add("IFCRELASSIGNSTOGROUP(" + QuotedId("InGroup", ++k) + ",#5,$,$,(#26),$," + g2 + ")");
    add("IFCRELASSIGNSTOGROUP(" + QuotedId("InGroup", ++k) + ",#5,$,$,(#100),$," + g2 + ")");
    const std::string system = add("IFCCLASSIFICATION($,$,$,'System',$,$,$)");
    for (const char* code : {"A", "B", "C"}) {
        const std::string reference =
            add(std::string("IFCCLASSIFICATIONREFERENCE($,'") + code + "','" + code + "'," + system + ",$,$)");
        add("IFCRELASSOCIATESCLASSIFICATION(" + QuotedId("Classed", ++k) + ",#5,$,$,(" +
            (code[0] == 'A' ? "#22,#24" : code[0] == 'B' ? "#26" : "#100") + ")," + reference + ")");
    }
    for (const auto& [from, to] : {std::pair{"#22", "#24"}, std::pair{"#24", "#26"}, std::pair{"#26", "#22"}})
        add("IFCRELCONNECTSPATHELEMENTS(" + QuotedId("Path", ++k) + ",#5,$,$,$," + from + "," + to +
            ",(),(),.ATEND.,.ATSTART.)");
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('fixture.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC4'));\n"
           "ENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A class of records a version lacks: the relationships of a class, those
// giving a set only where the set is of `setType` (the set is then left out
// with its relationship).
struct RecordClass {
    const char* name;
    const char* relationship;
    const char* setType = nullptr;
};
const RecordClass kClasses[] = {
    {"Sets", "IFCRELDEFINESBYPROPERTIES", "IFCPROPERTYSET"},
    {"Quantities", "IFCRELDEFINESBYPROPERTIES", "IFCELEMENTQUANTITY"},
    {"Groups", "IFCRELASSIGNSTOGROUP"},
    {"Classifications", "IFCRELASSOCIATESCLASSIFICATION"},
    {"Connections", "IFCRELCONNECTSPATHELEMENTS"},
    {"Boundaries", "IFCRELSPACEBOUNDARY"},
};

// A model and the classes of records it holds (kClasses' names), one row
// each: listed here, not read from the model, so that a machine without the
// sample models makes the same rows, and skips them.
struct Model {
    const char* name;
    const wchar_t* schema;
    const char* corpusFile;  // null: the fixture
    std::vector<std::string> classes;
};
const Model kModels[] = {
    {"fixture", L"IFC4", nullptr, {"Sets", "Quantities", "Groups", "Classifications", "Connections", "Boundaries"}},
    {"duplex", L"IFC2X3", "duplex.ifc", {"Sets", "Quantities", "Connections", "Boundaries"}},
    {"FZK_Haus", L"IFC4", "AC20-FZK-Haus.ifc", {"Sets", "Quantities", "Classifications", "Connections", "Boundaries"}},
    {"example", L"IFC2X3", "example.ifc", {"Sets", "Classifications", "Connections"}},
};

// The records a version may lack, each with the numbers of the statements
// it leaves out (a relationship, and the set it gives).
std::vector<std::vector<std::string>> Missable(const std::vector<StepRecord>& records, const RecordClass& type) {
    std::map<std::string, std::string> typeOf;
    for (const StepRecord& record : records) typeOf[record.number] = record.type;
    std::vector<std::vector<std::string>> missable;
    for (const StepRecord& record : records) {
        if (record.type != type.relationship) continue;
        if (!type.setType) {
            missable.push_back({record.number});
            continue;
        }
        const std::vector<std::string> fields = TopLevel(record.arguments);
        if (fields.size() < 6 || typeOf[fields[5]] != type.setType) continue;
        missable.push_back({record.number, fields[5]});
    }
    return missable;
}

// The model without the statements named.
std::string Without(const std::string& text, const std::vector<StepRecord>& records,
                    const std::vector<std::string>& numbers) {
    std::string data;
    for (const StepRecord& record : records)
        if (std::find(numbers.begin(), numbers.end(), record.number) == numbers.end()) data += record.text + "\n";
    const size_t header = text.find("DATA;", text.find("ENDSEC;")) + 5;
    return text.substr(0, header) + "\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The pairs of a model and a class of records it holds.
std::vector<std::tuple<size_t, size_t>> Rows() {
    std::vector<std::tuple<size_t, size_t>> rows;
    for (size_t m = 0; m < std::size(kModels); ++m) {
        const std::vector<std::string>& classes = kModels[m].classes;
        for (size_t c = 0; c < std::size(kClasses); ++c)
            if (std::find(classes.begin(), classes.end(), kClasses[c].name) != classes.end()) rows.emplace_back(m, c);
    }
    return rows;
}

class NumberedVersion : public CliTest, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
protected:
    // The files merged answered keep; the written text, empty when none was
    // written.
    std::string Merged(const std::vector<fs::path>& files, const std::string& what) {
        const fs::path output = dir / "merged.ifc";
        fs::remove(output);
        std::vector<std::string> args{"--guid", "keep", "--output", output.string()};
        for (const fs::path& file : files) args.push_back(file.string());
        // Status 1: the merge reported errors of the model's own (a sample
        // model that names an instance it does not hold) and wrote the file.
        const RunResult r = Run(args);
        EXPECT_TRUE(r.status == 0 || (r.status == 1 && fs::exists(output))) << what << "\n" << r.err;
        return fs::exists(output) && r.status <= 1 ? ReadAll(output) : std::string();
    }
};

TEST_P(NumberedVersion, RelatesWhatTheUnnumberedFilesRelate) {
    const Model& model = kModels[std::get<0>(GetParam())];
    const RecordClass& type = kClasses[std::get<1>(GetParam())];
    if (!StepParser::FindSchema(model.schema)) GTEST_SKIP() << "the toolkit has no classes of its schema";
    const fs::path corpus = model.corpusFile ? fs::path(BREVANT_CORPUS_DIR) / model.corpusFile : fs::path();
    if (model.corpusFile && !fs::exists(corpus)) GTEST_SKIP() << "no sample model at " << corpus;
    const std::string text = model.corpusFile ? ReadAll(corpus) : Fixture();
    const std::vector<StepRecord> records = DataRecords(text);
    const std::vector<std::vector<std::string>> missable = Missable(records, type);
    ASSERT_FALSE(missable.empty()) << model.name << " holds no record of the class its row is of";

    // The first record, whose absence shifts every number after it, and
    // one of a seeded draw; each version's third file lacks the record
    // after it (the first again, after the last).
    std::mt19937 draw(static_cast<unsigned>(std::get<0>(GetParam()) * 31 + std::get<1>(GetParam())));
    std::set<size_t> picks{0};
    if (missable.size() > 1) picks.insert(std::uniform_int_distribution<size_t>(1, missable.size() - 1)(draw));

    struct Files {
        fs::path model, lacking, lackingAnother;
    };
    auto write = [&](const std::string& tag, auto&& form, size_t pick) {
        const Files files{dir / (tag + "_model.ifc"), dir / (tag + "_lacking.ifc"), dir / (tag + "_another.ifc")};
        std::ofstream(files.model, std::ios::binary) << form(text);
        std::ofstream(files.lacking, std::ios::binary) << form(Without(text, records, missable[pick]));
        std::ofstream(files.lackingAnother, std::ios::binary)
            << form(Without(text, records, missable[(pick + 1) % missable.size()]));
        return files;
    };
    for (const size_t pick : picks) {
        const Files plain = write("plain", [](const std::string& t) { return t; }, pick);
        const Files numbered = write("numbered", [](const std::string& t) { return Numbered(t, false); }, pick);
        struct Form {
            const char* name;
            std::vector<fs::path> (*of)(const Files&);
        };
        const Form forms[] = {
            {"the version lacking it later", [](const Files& f) { return std::vector<fs::path>{f.model, f.lacking}; }},
            {"the version lacking it first", [](const Files& f) { return std::vector<fs::path>{f.lacking, f.model}; }},
            {"a third lacking the next",
             [](const Files& f) { return std::vector<fs::path>{f.model, f.lacking, f.lackingAnother}; }},
        };
        for (const Form& form : forms) {
            const std::string what = std::string(model.name) + ", " + type.name + " record " + missable[pick][0] +
                                     " missing, " + form.name;
            const std::string expected = Merged(form.of(plain), what + " (unnumbered)");
            const std::string written = Merged(form.of(numbered), what);
            ASSERT_FALSE(expected.empty() || written.empty()) << what;
            const std::vector<std::string> expectedFacts = FactsOf(expected, FactNames::ByGlobalId);
            const std::vector<std::string> facts = FactsOf(written, FactNames::ByGlobalId);
            EXPECT_TRUE(facts == expectedFacts) << what << ": the facts differ (- expected, + written)\n"
                                                << Difference(expectedFacts, facts);
            const validity::Report ofTheUnnumbered = validity::CheckStepText(expected);
            for (const validity::Breach& breach : validity::CheckStepText(written).breaches)
                EXPECT_LE(breach.count, ofTheUnnumbered.Count(breach.rule)) << what << ": " << breach.rule;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NumberedVersion,
    ::testing::ValuesIn(Rows()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
        return std::string(kModels[std::get<0>(info.param)].name) + "_" + kClasses[std::get<1>(info.param)].name;
    });

}  // namespace
