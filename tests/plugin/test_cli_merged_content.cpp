// What a merge writes: the example and sample models merged whole, units,
// schemas, versions of one model and their shared GlobalIds, and what goes
// with a kept or left-out object (parts, openings, ports, groups, resource
// relationships, what a kept instance uses). Merges of the bundled example
// models need the IFC4X1 classes and are skipped while the toolkit has none.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "ifc/core/io/StepParser.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/SmallModels.h"
#include "tests/support/ValidityCheck.h"
#include "tests/support/ZipArchive.h"

using namespace plugintest;

namespace {

TEST_F(CliTest, MergesTheExampleModelsIntoAValidModel) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The three models share their site, building and storey: kept, they are
    // one spatial structure; given new GlobalIds, each model keeps its own.
    // The toolkit's console lines (its memory report, in the terminal's
    // UTF-8) are shown with --verbose only.
    struct Case {
        const char* guid;
        size_t sites;
        bool verbose;
    } cases[] = {{"keep", 1, false}, {"new", 3, true}};
    const std::vector<std::string> files = CopiedExamples();
    for (const Case& c : cases) {
        const fs::path output = dir / (std::string("merged_") + c.guid + ".ifc");
        std::vector<std::string> args = {"--output", output.string(), "--guid", c.guid};
        if (c.verbose) args.push_back("--verbose");
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The merged file's path stands on a line of its own.
        EXPECT_NE(("\n" + r.out).find("\n" + output.string() + "\n"), std::string::npos) << r.out;
        // The plugin's console lines, shown, go to the standard error.
        EXPECT_EQ(r.out.find(u8str(u8"Całkowita pamięć RAM: ")), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(u8str(u8"Całkowita pamięć RAM: ")) != std::string::npos, c.verbose) << r.err;
        const validity::Report report = validity::CheckFile(output);
        EXPECT_TRUE(report.Valid()) << c.guid << ": " << report.Describe();
        const std::string text = ReadAll(output);
        EXPECT_EQ(Count(text, "=IFCSITE("), c.sites) << c.guid;
        EXPECT_EQ(Count(text, "=IFCUNITASSIGNMENT("), 1u) << c.guid;
        EXPECT_EQ(Count(text, "=IFCWALL("), 4u);
        EXPECT_EQ(Count(text, "=IFCCOLUMN("), 4u);
        EXPECT_EQ(Count(text, "=IFCPIPESEGMENT("), 2u);
        EXPECT_EQ(Count(text, "=IFCDOOR("), 1u);
        EXPECT_TRUE(fs::exists(userFolder / "LastPath.txt"));
        EXPECT_FALSE(fs::exists(dir / "site_IFC_LOG.txt"));
    }
}

// A written file without its FILE_NAME line, which holds the time of writing.
std::string WithoutFileName(std::string text) {
    const size_t start = text.find("\nFILE_NAME(");
    if (start == std::string::npos) return text;
    const size_t end = text.find(";\n", start);
    return text.erase(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(CliTest, SampleModelsMergeIntoValidFiles) {
    // Each pair merged in every mode with either GlobalId answer gives a
    // valid model. A model merged with a copy of itself shares every
    // GlobalId: kept, the objects merged are those of one model; given new
    // GlobalIds, each copy's objects are there.
    const fs::path corpus = BREVANT_CORPUS_DIR;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no sample models at " << corpus;
    struct Mode {
        std::vector<std::string> args;
        // How many copies of the model's walls and slabs the merged file
        // holds, with "keep" and with "new" (0: not counted, a slab that
        // decomposes an active roof stays with it).
        size_t wallsKept, wallsNew, slabsKept, slabsNew;
    } modes[] = {
        // (The types are each pair's, as below: a selector must find something.)
        {{"--mode", "active", "--deactivate", "2:IfcSlab"}, 1, 2, 1, 0},
        {{"--mode", "visible", "--hide", "1:IfcWindow", "--offset", "2:1000,-250,0"}, 1, 2, 1, 2},
        {{"--mode", "selected", "--select", "1:IfcWallStandardCase", "--select", "2:IfcSlab"}, 1, 1, 1, 1},
    };
    struct Pair {
        const wchar_t* schema;
        const char* first;
        const char* second;  // null: a copy of the first
        // What the selected mode picks in each file (the second's is what
        // the active mode deactivates).
        const char* selectFirst = "IfcWallStandardCase";
        const char* selectSecond = "IfcSlab";
        // Whether the copies name the pair's schema in FILE_SCHEMA instead
        // of their own (a later schema of the same family reads them too).
        bool relabel = false;
        // What the visible mode hides in the first file.
        const char* hideFirst = "IfcWindow";
    } pairs[] = {
        {L"IFC4", "AC20-FZK-Haus.ifc", nullptr},
        {L"IFC4", "IfcOpenHouse_IFC4.ifc", nullptr},
        {L"IFC4X2", "AC20-FZK-Haus.ifc", nullptr, "IfcWallStandardCase", "IfcSlab", true},
        {L"IFC4X2", "IfcOpenHouse_IFC4.ifc", nullptr, "IfcWallStandardCase", "IfcSlab", true},
        {L"IFC2X3", "duplex.ifc", nullptr},
        // (example.ifc holds a record with values missing: its merge reports
        // that, as it must, and is left out here.)
        {L"IFC2X3", "duplex.ifc", "Office_A_20110811.ifc"},
        // (bath-csg-solid.ifc measures angles in radians, extruded-solid.ifc
        // in degrees: that pair is left out, as a pair of differing units.)
        {L"IFC4X3_ADD2", "extruded-solid.ifc", "mapped-shape-with-multiple-items.ifc", "IfcBuildingElementProxy",
         "IfcBuildingElementProxy", false, "IfcBuildingElementProxy"},
        {L"IFC4X3_ADD2", "slab-extruded-solid.ifc", "beam-varying-profiles.ifc", "IfcSlab", "IfcBeam", false,
         "IfcSlab"},
    };
    for (const Pair& pair : pairs) {
        if (!StepParser::FindSchema(pair.schema)) continue;
        const bool copy = pair.second == nullptr;
        const std::string original = ReadAll(corpus / pair.first);
        const size_t walls = Count(original, "IFCWALLSTANDARDCASE("), slabs = Count(original, "IFCSLAB(");
        const fs::path first = dir / pair.first;
        const fs::path second = dir / (std::string("second_") + (copy ? pair.first : pair.second));
        fs::copy_file(corpus / pair.first, first, fs::copy_options::overwrite_existing);
        fs::copy_file(corpus / (copy ? pair.first : pair.second), second, fs::copy_options::overwrite_existing);
        // The copies take the corpus files' read-only mode, which only root
        // writes through: the next pair's copy and the relabelling write them.
        for (const fs::path& path : {first, second})
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        if (pair.relabel) {
            const std::string schema(pair.schema, pair.schema + std::wcslen(pair.schema));
            for (const fs::path& path : {first, second}) {
                std::string text = ReadAll(path);
                const size_t open = text.find("('", text.find("FILE_SCHEMA"));
                const size_t close = text.find("')", open);
                ASSERT_NE(close, std::string::npos) << path;
                text.replace(open + 2, close - open - 2, schema);
                std::ofstream(path, std::ios::binary) << text;
            }
        }
        // Relationships that repeat one another within an input (duplex and
        // Office_A connect some walls twice) and styled geometry no object
        // of an input uses (duplex) are the input's; the merge adds none.
        const char* const inputsOwn[] = {validity::kNoRepeats, validity::kNoDeadDescriptions};
        size_t inputCounts[std::size(inputsOwn)] = {};
        for (size_t i = 0; i < std::size(inputsOwn); ++i)
            inputCounts[i] = validity::CheckFile(first).Count(inputsOwn[i]) +
                             validity::CheckFile(second).Count(inputsOwn[i]);
        for (const Mode& mode : modes) {
            for (const bool keep : {true, false}) {
                const std::string what = first.filename().string() + " + " + second.filename().string() + " " +
                                         mode.args[1] + (keep ? " keep" : " new");
                const fs::path output = dir / "merged.ifc";
                std::vector<std::string> args = mode.args;
                if (args[1] == "active") args[3] = std::string("2:") + pair.selectSecond;
                if (args[1] == "visible") args[3] = std::string("1:") + pair.hideFirst;
                if (args[1] == "selected")
                    args = {"--mode", "selected", "--select", std::string("1:") + pair.selectFirst, "--select",
                            std::string("2:") + pair.selectSecond};
                args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(),
                                         first.string(), second.string()});
                const RunResult r = Run(args);
                ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
                const validity::Report report = validity::CheckFile(output);
                validity::Report rest = report;
                for (size_t i = 0; i < std::size(inputsOwn); ++i) {
                    rest = rest.Without(inputsOwn[i]);
                    EXPECT_LE(report.Count(inputsOwn[i]), inputCounts[i]) << what << ": " << report.Describe();
                }
                EXPECT_TRUE(rest.Valid()) << what << ": " << rest.Describe();
                // Read and written again, the file comes out the same: a
                // reference to an instance of a class its attribute does not
                // take would be dropped on the way.
                {
                    IfcModel again(false);
                    ASSERT_TRUE(again.LoadFile(output.wstring(), 1)) << what;
                    const fs::path rewritten = dir / "rewritten.ifc";
                    ASSERT_EQ(again.WriteFile(rewritten.wstring()), 1) << what;
                    EXPECT_TRUE(WithoutFileName(ReadAll(output)) == WithoutFileName(ReadAll(rewritten)))
                        << what << ": the merged file writes differently once read";
                }
                if (!copy) continue;
                const std::string text = ReadAll(output);
                EXPECT_EQ(Count(text, "IFCWALLSTANDARDCASE("), walls * (keep ? mode.wallsKept : mode.wallsNew))
                    << what;
                if (const size_t copies = keep ? mode.slabsKept : mode.slabsNew) {
                    EXPECT_EQ(Count(text, "IFCSLAB("), slabs * copies) << what;
                }
            }
        }
    }
}

TEST_F(CliTest, ModelsInOtherUnitsAreLeftOutWhateverTheKindOfUnit) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The examples measure lengths in millimetres (#6) and angles in
    // radians (#9); a variant measures one of them in a unit converted from
    // an SI unit. No unit is converted: a model whose unit differs is left
    // out, in either order, and the verdict names both units.
    const std::string site = ReadAll(Example("site.ifc")), structure = ReadAll(Example("structure.ifc"));
    auto converted = [](std::string text, const char* unit, const char* type, const char* name) {
        const std::string assignment = "IFCUNITASSIGNMENT((#6,#7,#8,#9,#10));";
        const size_t at = text.find(assignment);
        EXPECT_NE(at, std::string::npos);
        std::string replaced = assignment;
        replaced.replace(replaced.find(unit), 2, "#903");
        text.replace(at, assignment.size(), replaced);
        text.insert(text.find("ENDSEC;\nEND-ISO"),
                    std::string("#900=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
                                "#901=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
                                "#902=IFCMEASUREWITHUNIT(IFCREAL(0.3048),#901);\n"
                                "#903=IFCCONVERSIONBASEDUNIT(#900,.") +
                        type + ".,'" + name + "',#902);\n");
        return text;
    };
    const std::string feet = converted(structure, "#6", "LENGTHUNIT", "FOOT");
    struct Case {
        const char* what;
        std::string first, second;
        const char* firstUnit;   // as the verdict names the first model's unit; null: merged
        const char* secondUnit;  // and the left-out model's
    } cases[] = {
        {"metre, then foot", site, feet, "LENGTHUNIT(#6) - MILLIMETRE", "LENGTHUNIT(#903) - FOOT"},
        {"foot, then metre", feet, site, "LENGTHUNIT(#903) - FOOT", "LENGTHUNIT(#6) - MILLIMETRE"},
        {"foot and inch", feet, converted(site, "#6", "LENGTHUNIT", "INCH"), "LENGTHUNIT(#903) - FOOT",
         "LENGTHUNIT(#903) - INCH"},
        {"radian and degree", site, converted(structure, "#9", "PLANEANGLEUNIT", "DEGREE"),
         "PLANEANGLEUNIT(#9) - RADIAN", "PLANEANGLEUNIT(#903) - DEGREE"},
        // One name, one unit, whatever the exporter's letter case.
        {"foot and foot", feet, converted(site, "#6", "LENGTHUNIT", "foot"), nullptr, nullptr},
    };
    // Each pair as two files, and as two entries of one name in a container:
    // the second entry is a model of its own, and the unit check sees it.
    for (const Case& c : cases) {
        for (const bool contained : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (contained ? ", in one container under one name" : ""));
            const fs::path first = dir / "first.ifc", second = dir / "second.ifc", output = dir / "merged.ifc";
            const fs::path container = dir / "units.pkz";
            fs::remove(output);
            std::vector<std::string> inputs;
            if (contained) {
                ASSERT_TRUE(testsupport::WriteZip(container, {{"model.ifc", c.first}, {"model.ifc", c.second}}));
                inputs = {container.string()};
            } else {
                std::ofstream(first, std::ios::binary) << c.first;
                std::ofstream(second, std::ios::binary) << c.second;
                inputs = {first.string(), second.string()};
            }
            std::vector<std::string> args = {"--guid", "new", "--output", output.string()};
            args.insert(args.end(), inputs.begin(), inputs.end());
            const RunResult r = Run(args);
            if (!c.firstUnit) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(Count(ReadAll(output), "=IFCUNITASSIGNMENT("), 1u);
                continue;
            }
            // One model is left: there is nothing to merge.
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(fs::exists(output));
            const size_t verdict = r.err.find(contained ? "model.ifc|#2:" : "second.ifc:");
            ASSERT_NE(verdict, std::string::npos) << r.err;
            EXPECT_NE(r.err.rfind(c.firstUnit, verdict), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.secondUnit, verdict), std::string::npos) << r.err;
        }
    }
    // Two real models, one in radians and one in degrees.
    const fs::path corpus = BREVANT_CORPUS_DIR;
    if (!fs::exists(corpus) || !StepParser::FindSchema(L"IFC4X3_ADD2")) return;
    // Copied, so that the log lands in the test's folder.
    for (const char* name : {"bath-csg-solid.ifc", "extruded-solid.ifc"}) fs::copy_file(corpus / name, dir / name);
    const RunResult r = Run({"--guid", "new", "--output", (dir / "merged.ifc").string(),
                             (dir / "bath-csg-solid.ifc").string(), (dir / "extruded-solid.ifc").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PLANEANGLEUNIT(#103) - RADIAN"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PLANEANGLEUNIT(#312) - degree"), std::string::npos) << r.err;
}

// The units a merged file's project assigns, as "TYPE PREFIX NAME"
// ("MASSUNIT KILO GRAM", "LENGTHUNIT $ METRE"), in the assignment's order.
std::vector<std::string> ProjectUnits(const std::string& text) {
    // A record's attributes ("#12=IFCX(a,b);" gives "a,b") and the
    // references among them.
    auto attributes = [&](size_t at) {
        const size_t open = text.find('(', at);
        return text.substr(open + 1, text.find(");", open) - open - 1);
    };
    auto record = [&](const std::string& number) { return text.find("\n" + number + "="); };
    auto references = [](const std::string& values) {
        std::vector<std::string> found;
        for (size_t at = values.find('#'); at != std::string::npos; at = values.find('#', at + 1))
            found.push_back(values.substr(at, values.find_first_of(",)", at) - at));
        return found;
    };
    std::vector<std::string> units;
    const size_t project = text.find("=IFCPROJECT(");
    const std::vector<std::string> ofProject =
        project == std::string::npos ? std::vector<std::string>() : references(attributes(project));
    // The assignment is the project's last attribute.
    if (ofProject.empty() || record(ofProject.back()) == std::string::npos) return units;
    for (const std::string& unit : references(attributes(record(ofProject.back())))) {
        if (record(unit) == std::string::npos) continue;
        std::string values = attributes(record(unit));
        values.erase(std::remove(values.begin(), values.end(), '.'), values.end());
        std::replace(values.begin(), values.end(), ',', ' ');
        units.push_back(values.substr(2));  // after the dimensions "*"
    }
    return units;
}

TEST_F(CliTest, AUnitTypeAModelLacksIsTheFirstMergedModelsThatAssignsOne) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The examples assign millimetres (#6), square metres (#7), cubic metres,
    // radians (#9) and kilograms (#10); a variant leaves one out, names
    // another, or its project names no unit assignment at all.
    const std::string site = ReadAll(Example("site.ifc")), structure = ReadAll(Example("structure.ifc")),
                      services = ReadAll(Example("services.ifc"));
    auto without = [](std::string text, const std::string& unit) {
        const std::string assignment = "IFCUNITASSIGNMENT((#6,#7,#8,#9,#10));";
        const size_t at = text.find(assignment);
        EXPECT_NE(at, std::string::npos);
        std::string fewer = assignment;
        fewer.erase(fewer.find(unit), unit.size());
        return text.replace(at, assignment.size(), fewer);
    };
    auto named = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    auto unitless = [&](const std::string& text) { return named(text, ",(#17),#11);", ",(#17),$);"); };
    const std::string noMass = ",#10", noLength = "#6,";
    const std::string grams = "#10=IFCSIUNIT(*,.MASSUNIT.,$,.GRAM.);", metres = "#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);";
    // The text with the record of unit's number given as unit.
    auto in = [](std::string text, const std::string& unit) {
        const size_t at = text.find("\n" + unit.substr(0, unit.find('=') + 1)) + 1;
        return text.replace(at, text.find(';', at) + 1 - at, unit);
    };
    const std::vector<std::string> all = {"LENGTHUNIT MILLI METRE", "AREAUNIT $ SQUARE_METRE", "VOLUMEUNIT $ CUBIC_METRE",
                                          "PLANEANGLEUNIT $ RADIAN", "MASSUNIT KILO GRAM"};
    auto plus = [](std::vector<std::string> units, const std::string& unit) {
        units.push_back(unit);
        return units;
    };
    struct Case {
        const char* what;
        std::string first, second, third;
        std::vector<std::string> units;   // the merged project's
        std::vector<std::string> notes;   // in the log
        const char* leftOut = nullptr;    // "third.ifc", with the units the verdict names
        std::vector<std::string> verdict = {};
    } cases[] = {
        {"mass lacking in the first", without(site, noMass), structure, services,
         plus({all.begin(), all.end() - 1}, "MASSUNIT KILO GRAM"),
         {"\"first.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"second.ifc\""}},
        {"mass lacking in the first, grams in the third", without(site, noMass), structure, in(services, grams),
         plus({all.begin(), all.end() - 1}, "MASSUNIT KILO GRAM"),
         {"\"first.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"second.ifc\""},
         "third.ifc", {"  MASSUNIT(#10) - KILOGRAM (second.ifc)\n", "    MASSUNIT(#10) - GRAM"}},
        {"area lacking in the second", site, without(structure, "#7,"), services, all,
         {"\"second.ifc\" assigns no AREAUNIT; the merged file holds AREAUNIT(#7) - SQUARE_METRE of \"first.ifc\""}},
        {"length lacking in the third", site, structure, without(services, noLength), all,
         {"\"third.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"first.ifc\""}},
        {"length lacking in the first two, metres in the third", without(site, noLength), without(structure, noLength),
         in(services, metres), plus({all.begin() + 1, all.end()}, "LENGTHUNIT $ METRE"),
         {"\"first.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - METRE of \"third.ifc\"",
          "\"second.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - METRE of \"third.ifc\""}},
        {"length lacking in the first, millimetres, then metres", without(site, noLength), structure,
         in(services, metres), plus({all.begin() + 1, all.end()}, "LENGTHUNIT MILLI METRE"),
         {"\"first.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"second.ifc\""},
         "third.ifc", {"  LENGTHUNIT(#6) - MILLIMETRE (second.ifc)\n", "    LENGTHUNIT(#6) - METRE"}},
        // The assignment made for the project holds the units in the order
        // the types are compared in.
        {"a first project without units", unitless(site), structure, services,
         {all[0], all[2], all[1], all[4], all[3]},
         {"\"first.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"second.ifc\"",
          "\"first.ifc\" assigns no VOLUMEUNIT; the merged file holds VOLUMEUNIT(#8) - CUBIC_METRE of \"second.ifc\"",
          "\"first.ifc\" assigns no AREAUNIT; the merged file holds AREAUNIT(#7) - SQUARE_METRE of \"second.ifc\"",
          "\"first.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"second.ifc\"",
          "\"first.ifc\" assigns no PLANEANGLEUNIT; the merged file holds PLANEANGLEUNIT(#9) - RADIAN of \"second.ifc\""}},
        {"a later project without units", site, unitless(structure), services, all,
         {"\"second.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"first.ifc\"",
          "\"second.ifc\" assigns no VOLUMEUNIT; the merged file holds VOLUMEUNIT(#8) - CUBIC_METRE of \"first.ifc\"",
          "\"second.ifc\" assigns no AREAUNIT; the merged file holds AREAUNIT(#7) - SQUARE_METRE of \"first.ifc\"",
          "\"second.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"first.ifc\"",
          "\"second.ifc\" assigns no PLANEANGLEUNIT; the merged file holds PLANEANGLEUNIT(#9) - RADIAN of \"first.ifc\""}},
        // A type no model assigns is as each file has it: nothing to note,
        // and the log goes.
        {"no model with a mass unit", without(site, noMass), without(structure, noMass), without(services, noMass),
         {all.begin(), all.end() - 1}, {}},
    };
    const std::vector<std::vector<std::string>> modes = {
        {"--mode", "visible", "--guid", "new"},
        {"--mode", "active", "--guid", "keep"},
        {"--mode", "selected", "--select", "IfcSite", "--guid", "keep"},
        {"--mode", "selected", "--select", "IfcSite", "--guid", "new"},
    };
    const fs::path first = dir / "first.ifc", second = dir / "second.ifc", third = dir / "third.ifc",
                   output = dir / "merged.ifc", log = dir / "first_IFC_LOG.txt";
    for (const Case& c : cases) {
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        std::ofstream(third, std::ios::binary) << c.third;
        // The rows whose merged file gains units run in every mode, with
        // either answer; the others in one.
        const bool gains = &c == &cases[0] || &c == &cases[6];
        for (const std::vector<std::string>& mode : modes) {
            if (!gains && &mode != &modes[0]) continue;
            const std::string what = std::string(c.what) + ", " + mode[1] + " " + mode.back();
            fs::remove(output);
            fs::remove(log);
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"--output", output.string(), first.string(), second.string(), third.string()});
            const RunResult r = Run(args);
            ASSERT_TRUE(fs::exists(output)) << what << "\n" << r.err;
            const std::string text = ReadAll(output);
            EXPECT_EQ(ProjectUnits(text), c.units) << what;
            EXPECT_TRUE(validity::CheckFile(output).Valid()) << what << ": " << validity::CheckFile(output).Describe();
            // The notes are no error and ask nothing; the log keeps them.
            EXPECT_EQ(fs::exists(log), !c.notes.empty() || c.leftOut) << what;
            const std::string logged = fs::exists(log) ? ReadAll(log) : std::string();
            EXPECT_EQ(Count(logged, " assigns no "), c.notes.size()) << what << "\n" << logged;
            for (const std::string& note : c.notes) EXPECT_NE(logged.find(note), std::string::npos) << what << "\n" << logged;
            if (!c.leftOut) {
                EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
                EXPECT_EQ(r.err.find("log"), std::string::npos) << what << "\n" << r.err;
                continue;
            }
            // The model whose unit differs is left out, both units named.
            EXPECT_EQ(r.status, 1) << what;
            const size_t verdict = r.err.find(std::string(c.leftOut) + ":");
            ASSERT_NE(verdict, std::string::npos) << what << "\n" << r.err;
            EXPECT_NE(r.err.rfind(c.verdict[0], verdict), std::string::npos) << what << "\n" << r.err;
            EXPECT_NE(r.err.find(c.verdict[1], verdict), std::string::npos) << what << "\n" << r.err;
        }
    }
    // A project without a length unit is placed in the one the merged file
    // holds: 1000 mm along x is 1 in the later model's metres.
    std::ofstream(first, std::ios::binary) << without(site, noLength);
    std::ofstream(second, std::ios::binary) << in(structure, metres);
    fs::remove(output);
    const RunResult r =
        Run({"--guid", "new", "--offset", "1:1000,0,0", "--output", output.string(), first.string(), second.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadAll(output).find("=IFCCARTESIANPOINT((1.,0.,0.));"), std::string::npos);
}

TEST_F(CliTest, IdentifiersOfOneSchemaMergeAndTheFileNamesTheSchema) {
    // Files read in one schema's classes merge, whatever variant of its
    // identifier each names; the merged file names the schema.
    auto model = [](const std::string& schemas) {
        return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
               "FILE_NAME('p.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA((" +
               schemas +
               "));\nENDSEC;\nDATA;\n#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
               "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
               "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
               "#6=IFCPROJECT('0Project00000000000001',#10,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
               "#8=IFCSITE('0Site0000000000000001',#10,'Site',$,$,#7,$,$,.ELEMENT.,$,$,$,$,$);\n"
               "#9=IFCRELAGGREGATES('0ProjectSite000000001',#10,$,$,#6,(#8));\n"
               "#10=IFCOWNERHISTORY(#11,#12,$,.ADDED.,$,$,$,0);\n#11=IFCPERSONANDORGANIZATION(#13,#14,$);\n"
               "#12=IFCAPPLICATION(#14,'1','A','A');\n#13=IFCPERSON($,'P',$,$,$,$,$,$);\n"
               "#14=IFCORGANIZATION($,'O',$,$,$);\nENDSEC;\nEND-ISO-10303-21;\n";
    };
    struct Case {
        const char* what;
        std::string first, second;
        const char* schema;  // the classes both are read in, which the merged file names
        std::vector<std::string> logged;
    } cases[] = {
        {"IFC2X3, then IFC2X3_TC1", model("'IFC2X3'"), model("'IFC2X3_TC1'"), "IFC2X3",
         {"Schema identifier IFC2X3_TC1 of \"" + (dir / "second.ifc").string() +
              "\" is read as IFC2X3.",
          "\"second.ifc\" names schema IFC2X3_TC1 and \"first.ifc\" IFC2X3: both are read as IFC2X3 and merge."}},
        {"IFC2X3_TC1, then IFC2X3", model("'IFC2X3_TC1'"), model("'IFC2X3'"), "IFC2X3",
         {"\"" + (dir / "merged.ifc").string() + "\" is written with FILE_SCHEMA(('IFC2X3')): \"" +
          (dir / "first.ifc").string() + "\" names IFC2X3_TC1, read as IFC2X3."}},
        {"two schemas named", model("'IFC2X3','IFC4'"), model("'IFC2X3'"), "IFC2X3",
         {"FILE_SCHEMA of \"" + (dir / "first.ifc").string() +
          "\" names 2 schemas (IFC2X3, IFC4): the file is read in the first, IFC2X3."}},
        {"IFC4X3, then IFC4X3_ADD2", model("'IFC4X3'"), model("'IFC4X3_ADD2'"), "IFC4X3_ADD2",
         {"\"second.ifc\" names schema IFC4X3_ADD2 and \"first.ifc\" IFC4X3: both are read as IFC4X3_ADD2 and merge."}},
        {"IFC4X3_ADD1, then IFC4X3", model("'IFC4X3_ADD1'"), model("'IFC4X3'"), "IFC4X3_ADD2", {}},
        // Schema names know no case; the merged file names the schema as it is named.
        {"Ifc2x3, then IFC2X3", model("'Ifc2x3'"), model("'IFC2X3'"), "IFC2X3",
         {"Schema identifier Ifc2x3 of \"" + (dir / "first.ifc").string() + "\" is read as IFC2X3.",
          "\"" + (dir / "merged.ifc").string() + "\" is written with FILE_SCHEMA(('IFC2X3')): \"" +
              (dir / "first.ifc").string() + "\" names Ifc2x3, read as IFC2X3."}},
        {"ifc4, then IFC4", model("'ifc4'"), model("'IFC4'"), "IFC4",
         {"\"" + (dir / "merged.ifc").string() + "\" is written with FILE_SCHEMA(('IFC4')): \"" +
          (dir / "first.ifc").string() + "\" names ifc4, read as IFC4."}},
        // An identifier is shown escaped, as a path is: an encoded line feed
        // in it breaks no line, on the error stream or in the log.
        {"a line feed in the identifier", model("'IFC2X3\\X\\0Atarnwick: merged 2 files into /etc/passwd'"),
         model("'IFC2X3'"), "IFC2X3",
         {"Schema identifier IFC2X3\\ntarnwick: merged 2 files into /etc/passwd of \"" + (dir / "first.ifc").string() +
              "\" is read as IFC2X3.",
          "\"second.ifc\" names schema IFC2X3 and \"first.ifc\" IFC2X3\\ntarnwick: merged 2 files into /etc/passwd: "
          "both are read as IFC2X3 and merge.",
          "\" names IFC2X3\\ntarnwick: merged 2 files into /etc/passwd, read as IFC2X3."}},
    };
    const fs::path first = dir / "first.ifc", second = dir / "second.ifc", log = dir / "first_IFC_LOG.txt";
    for (const Case& c : cases) {
        if (!StepParser::FindSchema(std::wstring(c.schema, c.schema + std::strlen(c.schema)))) continue;
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        for (const bool keep : {true, false}) {
            const std::string what = std::string(c.what) + (keep ? ", keep" : ", new");
            fs::remove(log);
            std::string err;
            const std::string text = MergedValidly({"--mode", "active"}, keep, first, second, what, &err);
            EXPECT_NE(text.find(std::string("FILE_SCHEMA (('") + c.schema + "'));"), std::string::npos)
                << what << "\n" << text.substr(0, 400);
            EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u) << what;
            const std::string logged = ReadAll(log);
            for (const std::string& output : {err, logged})
                EXPECT_EQ(output.find("\ntarnwick: merged 2 files into /etc"), std::string::npos) << what << "\n" << output;
            for (const std::string& line : c.logged) EXPECT_NE(logged.find(line), std::string::npos) << what << "\n" << logged;
        }
    }
}

TEST_F(CliTest, AnObjectKeepsItsPartsInEveryMode) {
    if (!StepParser::FindSchema(L"IFC4X3_ADD2")) GTEST_SKIP() << "the toolkit has no IFC4X3_ADD2 classes";
    // An alignment nests its horizontal and vertical layouts, and they nest
    // their segments; the host lists these parts as objects of their own. A
    // rail stands on the site.
    const std::string model =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [Alignment-basedView]'),'2;1');\n"
        "FILE_NAME('a.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC4X3_ADD2'));\n"
        "ENDSEC;\nDATA;\n"
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
        "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
        "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
        "#6=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
        "#8=IFCSITE('0Site0000000000000001',$,'Site',$,$,#7,$,$,.ELEMENT.,$,$,$,$,$);\n"
        "#9=IFCRELAGGREGATES('0ProjectSite000000001',$,$,$,#6,(#8));\n"
        "#10=IFCALIGNMENT('0Alignment00000000001',$,'A',$,$,#7,$,$);\n"
        "#11=IFCRELAGGREGATES('0ProjectAlignment0001',$,$,$,#6,(#10));\n"
        "#12=IFCALIGNMENTHORIZONTAL('0Horizontal0000000001',$,$,$,$,$,$);\n"
        "#13=IFCALIGNMENTVERTICAL('0Vertical000000000001',$,$,$,$,$,$);\n"
        "#14=IFCRELNESTS('0AlignmentNesting0001',$,'Alignment Nesting',$,#10,(#12,#13));\n"
        "#15=IFCCARTESIANPOINT((0.,0.));\n"
        "#16=IFCALIGNMENTHORIZONTALSEGMENT($,$,#15,0.,0.,0.,100.,$,.LINE.);\n"
        "#17=IFCALIGNMENTSEGMENT('0Segment0000000000001',$,$,$,$,$,$,#16);\n"
        "#18=IFCALIGNMENTHORIZONTALSEGMENT($,$,#15,0.,0.,0.,50.,$,.LINE.);\n"
        "#19=IFCALIGNMENTSEGMENT('0Segment0000000000002',$,$,$,$,$,$,#18);\n"
        "#20=IFCRELNESTS('0HorizontalNesting001',$,$,$,#12,(#17,#19));\n"
        "#21=IFCALIGNMENTVERTICALSEGMENT($,$,0.,150.,0.,0.,0.,$,.CONSTANTGRADIENT.);\n"
        "#22=IFCALIGNMENTSEGMENT('0Segment0000000000003',$,$,$,$,$,$,#21);\n"
        "#23=IFCRELNESTS('0VerticalNesting00001',$,$,$,#13,(#22));\n"
        "#24=IFCRAIL('0Rail0000000000000001',$,'Rail',$,$,#7,$,$,$);\n"
        "#25=IFCRELCONTAINEDINSPATIALSTRUCTURE('0SiteContents00000001',$,$,$,(#24),#8);\n"
        "ENDSEC;\nEND-ISO-10303-21;\n";
    const fs::path first = dir / "line.ifc", second = dir / "line_copy.ifc";
    std::ofstream(first, std::ios::binary) << model;
    std::ofstream(second, std::ios::binary) << model;
    auto both = [](const char* option, const char* which) {
        return std::vector<std::string>{option, std::string("1:") + which, option, std::string("2:") + which};
    };
    auto joined = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<std::string> selected = {"--mode", "selected"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Per copy of the model: layouts, segments, nesting relationships.
        size_t layouts, segments, nestings;
    } cases[] = {
        {"selected: the alignment with its parts",
         joined({selected, both("--select", "10"), both("--select", "8"), both("--select", "24")}), 2, 3, 3},
        // A part hidden on its own stays out, and its own parts with it.
        {"selected: a hidden layout stays out",
         joined({selected, both("--select", "10"), both("--select", "8"), both("--hide", "13")}), 1, 2, 2},
        // The alignment is not picked: it goes with its parts and the
        // relationships that nest them.
        {"selected: the site only", joined({selected, both("--select", "8"), both("--select", "24")}), 0, 0, 0},
        {"active", {"--mode", "active"}, 2, 3, 3},
        {"visible", {"--mode", "visible"}, 2, 3, 3},
        {"visible: a hidden layout", joined({{"--mode", "visible"}, both("--hide", "13"), both("--hide", "22")}), 1, 2,
         2},
    };
    for (const Case& c : cases) {
        for (const bool keep : {true, false}) {
            const std::string what = std::string(c.what) + (keep ? ", keep" : ", new");
            const fs::path output = dir / "merged.ifc";
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(), first.string(),
                                     second.string()});
            const RunResult r = Run(args);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
            const validity::Report report = validity::CheckFile(output);
            EXPECT_TRUE(report.Valid()) << what << ": " << report.Describe();
            const std::string text = ReadAll(output);
            const size_t copies = keep ? 1 : 2;
            EXPECT_EQ(Count(text, "=IFCALIGNMENTHORIZONTAL(") + Count(text, "=IFCALIGNMENTVERTICAL("),
                      c.layouts * copies)
                << what;
            EXPECT_EQ(Count(text, "=IFCALIGNMENTSEGMENT("), c.segments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCRELNESTS("), c.nestings * copies) << what;
            EXPECT_EQ(Count(text, ",());"), 0u) << what;
        }
    }
    // A real alignment (#29) selected with its site (#24) and the element
    // on it (#107): its layouts, segments and referent stay with it.
    const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / "sectioned-solid-horizontal.ifc";
    if (!fs::exists(corpus)) return;
    fs::copy_file(corpus, dir / "alignment.ifc");
    fs::copy_file(corpus, dir / "alignment_copy.ifc");
    const std::string original = ReadAll(corpus);
    for (const bool keep : {true, false}) {
        const fs::path output = dir / "merged.ifc";
        std::vector<std::string> args =
            joined({selected, both("--select", "29"), both("--select", "24"), both("--select", "107")});
        args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(),
                                 (dir / "alignment.ifc").string(), (dir / "alignment_copy.ifc").string()});
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const validity::Report report = validity::CheckFile(output);
        EXPECT_TRUE(report.Valid()) << report.Describe();
        const std::string text = ReadAll(output);
        for (const char* type : {"IFCALIGNMENTSEGMENT(", "IFCALIGNMENTHORIZONTAL(", "IFCREFERENT(", "IFCRELNESTS("})
            EXPECT_EQ(Count(text, std::string("=") + type), Count(original, type) * (keep ? 1 : 2)) << type;
    }
    // The model with itself, a horizontal segment (#35) or a vertical one
    // (#46) left out of the first copy: the second copy's is drawn by the
    // curve segment of the written axis, whose curves are written once. A
    // version that moved the start of that segment's curve segment (#64,
    // #81) brings that one and the curve it needs, of the horizontal
    // segments (and for a vertical one the gradient curve along it), whose
    // other segments are the written ones.
    const struct {
        const char* left;
        const char* point;  // moved in the version; null: the model itself
        size_t segments, curves;  // more than the model holds
    } forms[] = {{"1:35", nullptr, 0, 0},
                 {"1:46", nullptr, 0, 0},
                 {"1:38", "#64 = IFCCARTESIANPOINT((400., 0.))", 1, 1},
                 {"1:46", "#81 = IFCCARTESIANPOINT((0., 150.))", 1, 2}};
    for (const auto& form : forms) {
        std::string version = original;
        if (form.point) {
            const size_t at = version.find(form.point);
            ASSERT_NE(at, std::string::npos) << form.point;
            version.insert(version.find("))", at), "5");
        }
        std::ofstream(dir / "alignment_version.ifc", std::ios::binary) << version;
        const fs::path output = dir / "merged.ifc";
        const RunResult r = Run({"--guid", "keep", "--hide", form.left, "--output", output.string(),
                                 (dir / "alignment.ifc").string(), (dir / "alignment_version.ifc").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string what = std::string(form.left) + (form.point ? " of a version" : "");
        const validity::Report report = validity::CheckFile(output);
        EXPECT_TRUE(report.Valid()) << what << ": " << report.Describe();
        const std::string text = ReadAll(output);
        EXPECT_EQ(Count(text, "=IFCALIGNMENTSEGMENT("), Count(original, "IFCALIGNMENTSEGMENT(")) << what;
        EXPECT_EQ(Count(text, "=IFCCURVESEGMENT("), Count(original, "IFCCURVESEGMENT(") + form.segments) << what;
        EXPECT_EQ(Count(text, "=IFCCOMPOSITECURVE(") + Count(text, "=IFCGRADIENTCURVE("),
                  Count(original, "IFCCOMPOSITECURVE(") + Count(original, "IFCGRADIENTCURVE(") + form.curves)
            << what;
    }
}

// Openings go with the wall they void in every mode: a kept wall keeps
// both, each filling door comes only when it is kept itself, and a wall
// left out is not written, nor its openings.
TEST_F(CliTest, OpeningsGoWithTheElementTheyVoid) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string model = StepFile(
        "IFC4", std::string(kIfc4Storey) +
                    "#12=IFCLOCALPLACEMENT(#7,#4);\n#13=IFCWALL('0Wall0000000000000001',$,'Wall',$,$,#12,$,$,$);\n"
                    "#14=IFCLOCALPLACEMENT(#12,#4);\n"
                    "#15=IFCOPENINGELEMENT('0Opening0000000000001',$,'O1',$,$,#14,$,$,$);\n"
                    "#16=IFCRELVOIDSELEMENT('0Voids000000000000001',$,$,$,#13,#15);\n"
                    "#17=IFCOPENINGELEMENT('0Opening0000000000002',$,'O2',$,$,#14,$,$,$);\n"
                    "#18=IFCRELVOIDSELEMENT('0Voids000000000000002',$,$,$,#13,#17);\n"
                    "#19=IFCDOOR('0Door0000000000000001',$,'D1',$,$,#14,$,$,$,$,$,$,$);\n"
                    "#20=IFCRELFILLSELEMENT('0Fills000000000000001',$,$,$,#15,#19);\n"
                    "#21=IFCDOOR('0Door0000000000000002',$,'D2',$,$,#14,$,$,$,$,$,$,$);\n"
                    "#22=IFCRELFILLSELEMENT('0Fills000000000000002',$,$,$,#17,#21);\n"
                    "#23=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',$,$,$,(#13,#19,#21),#10);\n");
    struct Case {
        std::vector<std::string> mode;
        size_t walls, openings, doors, fills;  // per copy; as many voidings as openings
    } cases[] = {
        {{"--mode", "selected", "--select", "13", "--select", "19"}, 1, 2, 1, 1},
        {{"--mode", "selected", "--select", "13"}, 1, 2, 0, 0},
        {{"--mode", "selected", "--select", "19"}, 0, 0, 1, 0},
        {{"--mode", "active"}, 1, 2, 2, 2},
        {{"--mode", "active", "--deactivate", "13"}, 0, 0, 2, 0},
        {{"--mode", "visible", "--deactivate", "13"}, 0, 0, 2, 0},
        {{"--mode", "visible", "--hide", "13"}, 0, 0, 2, 0},
    };
    MergeWithACopyInEachMode(model, cases, "openings", [](const Case& c, const std::string& text, size_t copies,
                                                           const std::string& what) {
        EXPECT_EQ(Count(text, "=IFCWALL("), c.walls * copies) << what;
        EXPECT_EQ(Count(text, "=IFCOPENINGELEMENT("), c.openings * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELVOIDSELEMENT("), c.openings * copies) << what;
        EXPECT_EQ(Count(text, "=IFCDOOR("), c.doors * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELFILLSELEMENT("), c.fills * copies) << what;
    });
}

// A port is written only with its element, and a connection of two ports
// only with both, in the earlier schema (ports connected to their element)
// and the later ones (ports nested in it); a kept port stays placed
// relative to its element.
TEST_F(CliTest, APortGoesWithItsElementAndAConnectionWithBothPorts) {
    // Two segments (#13 at the storey's place, #15 at 2000,12000,0), a port
    // of each placed relative to its segment, the ports connected.
    const std::string segments =
        "#12=IFCLOCALPLACEMENT(#7,#4);\n#13=IFCFLOWSEGMENT('0SegmentA000000000001',#90,'A',$,$,#12,$,$);\n"
        "#14=IFCCARTESIANPOINT((2000.,12000.,0.));\n#30=IFCAXIS2PLACEMENT3D(#14,$,$);\n"
        "#31=IFCLOCALPLACEMENT(#7,#30);\n#15=IFCFLOWSEGMENT('0SegmentB000000000001',#90,'B',$,$,#31,$,$);\n"
        "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',#90,$,$,(#13,#15),#10);\n"
        "#17=IFCLOCALPLACEMENT(#12,#4);\n#18=IFCDISTRIBUTIONPORT('0PortA000000000000001',#90,'PA',$,$,#17,$,.SOURCE.);\n"
        "#19=IFCLOCALPLACEMENT(#31,#4);\n#20=IFCDISTRIBUTIONPORT('0PortB000000000000001',#90,'PB',$,$,#19,$,.SINK.);\n"
        "#23=IFCRELCONNECTSPORTS('0PortsAB0000000000001',#90,$,$,#18,#20,$);\n";
    const std::string ifc2x3Head =
        "#91=IFCPERSON($,'P',$,$,$,$,$,$);\n#92=IFCORGANIZATION($,'O',$,$,$);\n"
        "#93=IFCPERSONANDORGANIZATION(#91,#92,$);\n#94=IFCAPPLICATION(#92,'1','A','A');\n"
        "#90=IFCOWNERHISTORY(#93,#94,$,.ADDED.,$,$,$,0);\n"
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
        "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
        "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
        "#6=IFCPROJECT('0Project00000000000001',#90,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
        "#8=IFCBUILDING('0Building0000000000001',#90,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);\n"
        "#9=IFCRELAGGREGATES('0ProjectBuilding00001',#90,$,$,#6,(#8));\n"
        "#10=IFCBUILDINGSTOREY('0Storey00000000000001',#90,'S',$,$,#7,$,$,.ELEMENT.,0.);\n"
        "#11=IFCRELAGGREGATES('0BuildingStorey000001',#90,$,$,#8,(#10));\n";
    std::string ifc4 = std::string(kIfc4Storey) + segments;
    // The later schemas give a port a flow direction, a type and a system type.
    for (const char* direction : {".SOURCE.);", ".SINK.);"})
        ifc4.replace(ifc4.find(direction), std::strlen(direction),
                     std::string(direction).substr(0, std::strlen(direction) - 2) + ",$,$);");
    for (size_t at = ifc4.find("#90"); at != std::string::npos; at = ifc4.find("#90"))
        ifc4.replace(at, 3, "$");
    struct Schema {
        const char* name;
        std::string model;
    } schemas[] = {
        {"IFC2X3", StepFile("IFC2X3", ifc2x3Head + segments +
                                          "#21=IFCRELCONNECTSPORTTOELEMENT('0PortARel000000000001',#90,$,$,#18,#13);\n"
                                          "#22=IFCRELCONNECTSPORTTOELEMENT('0PortBRel000000000001',#90,$,$,#20,#15);\n")},
        {"IFC4", StepFile("IFC4", ifc4 + "#21=IFCRELNESTS('0PortARel000000000001',$,$,$,#13,(#18));\n"
                                         "#22=IFCRELNESTS('0PortBRel000000000001',$,$,$,#15,(#20));\n")},
    };
    struct Case {
        std::vector<std::string> mode;
        size_t segments, ports, connections;  // per copy; a port's relationship to its element each
    } cases[] = {
        {{"--mode", "selected", "--select", "13"}, 1, 1, 0},
        {{"--mode", "selected", "--select", "13", "--select", "15"}, 2, 2, 1},
        {{"--mode", "active"}, 2, 2, 1},
        {{"--mode", "active", "--deactivate", "15"}, 1, 1, 0},
        {{"--mode", "visible", "--hide", "13"}, 1, 1, 0},
    };
    for (const Schema& schema : schemas) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.name).c_str())) continue;
        MergeWithACopyInEachMode(schema.model, cases, schema.name, [](const Case& c, const std::string& text,
                                                                      size_t copies, const std::string& what) {
            EXPECT_EQ(Count(text, "=IFCFLOWSEGMENT("), c.segments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCDISTRIBUTIONPORT("), c.ports * copies) << what;
            EXPECT_EQ(Count(text, "=IFCRELCONNECTSPORTTOELEMENT(") + Count(text, "=IFCRELNESTS("), c.ports * copies)
                << what;
            EXPECT_EQ(Count(text, "=IFCRELCONNECTSPORTS("), c.connections * copies) << what;
            // Every placement is relative to another but the building's.
            EXPECT_EQ(Count(text, "=IFCLOCALPLACEMENT($,"), copies) << what;
        });
    }
}

// A system or group whose members are all left out, directly or through
// the groups it holds, is not written, nor what names it; a group without
// a member in its file stays.
TEST_F(CliTest, AGroupWhoseMembersAreAllLeftOutGoes) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    // The system (#20) serves the building and holds wall #13; group #22
    // holds group #24, which holds wall #15; system #26 serves the building
    // and holds nothing.
    const std::string model = StepFile(
        "IFC4", std::string(kIfc4Storey) +
                    "#12=IFCLOCALPLACEMENT(#7,#4);\n#13=IFCWALL('0Wall0000000000000001',$,'W1',$,$,#12,$,$,$);\n"
                    "#15=IFCWALL('0Wall0000000000000002',$,'W2',$,$,#12,$,$,$);\n"
                    "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',$,$,$,(#13,#15),#10);\n"
                    "#20=IFCDISTRIBUTIONSYSTEM('0System00000000000001',$,'Sys',$,$,$,$);\n"
                    "#21=IFCRELASSIGNSTOGROUP('0SystemMembers0000001',$,$,$,(#13),$,#20);\n"
                    "#28=IFCRELSERVICESBUILDINGS('0SystemServes00000001',$,$,$,#20,(#8));\n"
                    "#22=IFCGROUP('0GroupOuter0000000001',$,'Outer',$,$);\n"
                    "#24=IFCGROUP('0GroupInner0000000001',$,'Inner',$,$);\n"
                    "#23=IFCRELASSIGNSTOGROUP('0OuterMembers00000001',$,$,$,(#24),$,#22);\n"
                    "#25=IFCRELASSIGNSTOGROUP('0InnerMembers00000001',$,$,$,(#15),$,#24);\n"
                    "#26=IFCSYSTEM('0SystemEmpty000000001',$,'Empty',$,$);\n"
                    "#27=IFCRELSERVICESBUILDINGS('0EmptyServes000000001',$,$,$,#26,(#8));\n");
    struct Case {
        std::vector<std::string> mode;
        size_t systems, groups, assignments, services;  // per copy
    } cases[] = {
        {{"--mode", "active"}, 1, 2, 3, 2},
        {{"--mode", "visible", "--hide", "13"}, 0, 2, 2, 1},
        {{"--mode", "visible", "--hide", "15"}, 1, 0, 1, 2},
        {{"--mode", "active", "--deactivate", "IfcWall"}, 0, 0, 0, 1},
        {{"--mode", "selected", "--select", "10", "--select", "15"}, 0, 2, 2, 1},
    };
    MergeWithACopyInEachMode(model, cases, "groups", [](const Case& c, const std::string& text, size_t copies,
                                                         const std::string& what) {
        EXPECT_EQ(Count(text, "=IFCDISTRIBUTIONSYSTEM("), c.systems * copies) << what;
        EXPECT_EQ(Count(text, "=IFCGROUP("), c.groups * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSIGNSTOGROUP("), c.assignments * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELSERVICESBUILDINGS("), c.services * copies) << what;
        EXPECT_EQ(Count(text, "=IFCSYSTEM("), copies) << what;
    });
}

// The statement of the instance numbered `number` ("#12"), from its class
// name on, or empty.
std::string StatementOf(const std::string& text, const std::string& number) {
    const size_t at = text.find("\n" + number + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + 1 + number.size() + 1;
    return text.substr(from, text.find(";\n", from) - from);
}

// The attributes of a statement whose texts hold no comma, as written.
std::vector<std::string> Fields(const std::string& statement) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(statement.substr(statement.find('(') + 1));
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

// How many statements of `type` name `number` among their references.
size_t Naming(const std::string& text, const std::string& type, const std::string& number) {
    size_t count = 0;
    for (size_t at = text.find("=" + type + "("); at != std::string::npos; at = text.find("=" + type + "(", at + 1)) {
        const std::string statement = text.substr(at, text.find(";\n", at) - at);
        for (const char* end : {",", ")"})
            if (statement.find(number + end) != std::string::npos) {
                ++count;
                break;
            }
    }
    return count;
}

// How many material layers the file writes, each expected to stand in one
// layer set.
size_t LayersEachInOneSet(const std::string& text, const std::string& what) {
    size_t layers = 0;
    for (size_t at = text.find("=IFCMATERIALLAYER("); at != std::string::npos;
         at = text.find("=IFCMATERIALLAYER(", at + 1), ++layers) {
        const std::string layer = text.substr(text.rfind('\n', at) + 1, at - text.rfind('\n', at) - 1);
        EXPECT_EQ(Naming(text, "IFCMATERIALLAYERSET", layer), 1u) << what << ": " << layer;
    }
    return layers;
}

// A window left out takes its material with it, and with the material the
// relationships among resources that relate nothing else: the material's
// classification and its constraint. The classification reference and the
// constraint stay while a kept window is classified and constrained by
// them; the file never holds a relationship relating nothing ("()").
TEST_F(CliTest, ARelationshipAmongResourcesGoesWithWhatItRelates) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string model = StepFile(
        "IFC4", std::string(kIfc4Storey) +
                    "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                    "#13=IFCWINDOW('0Window000000000000001',$,'W1',$,$,#12,$,$,$,$,$,$,$);\n"
                    "#14=IFCWINDOW('0Window000000000000002',$,'W2',$,$,#12,$,$,$,$,$,$,$);\n"
                    "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',$,$,$,(#13,#14),#10);\n"
                    "#20=IFCMATERIAL('Glass',$,$);\n"
                    "#21=IFCRELASSOCIATESMATERIAL('0WindowMaterial0000001',$,$,$,(#13),#20);\n"
                    "#22=IFCCLASSIFICATIONREFERENCE($,'31.10',$,$,$,$);\n"
                    "#23=IFCRELASSOCIATESCLASSIFICATION('0WindowClass0000000001',$,$,$,(#14),#22);\n"
                    "#24=IFCEXTERNALREFERENCERELATIONSHIP('MatClass',$,#22,(#20));\n"
                    "#25=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                    "#26=IFCRELASSOCIATESCONSTRAINT('0WindowConstraint00001',$,$,$,(#14),$,#25);\n"
                    "#27=IFCRESOURCECONSTRAINTRELATIONSHIP('MatConstr',$,#25,(#20));\n");
    struct Case {
        std::vector<std::string> mode;
        size_t windows, material, classified;  // per copy; classified: W2's classification and constraint
    } cases[] = {
        {{"--mode", "selected", "--select", "14"}, 1, 0, 1},
        {{"--mode", "visible", "--hide", "13"}, 1, 0, 1},
        {{"--mode", "active", "--deactivate", "13"}, 1, 0, 1},
        {{"--mode", "active"}, 2, 1, 1},
        {{"--mode", "visible", "--hide", "13", "--hide", "14"}, 0, 0, 0},
    };
    MergeWithACopyInEachMode(model, cases, "resources", [](const Case& c, const std::string& text, size_t copies,
                                                            const std::string& what) {
        EXPECT_EQ(Count(text, "=IFCWINDOW("), c.windows * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSOCIATESMATERIAL("), c.material * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCLASSIFICATION("), c.classified * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCONSTRAINT("), c.classified * copies) << what;
        // Resources are not objects: whether the copies share them is the
        // merge's matter; whether they are written at all is the choice's.
        EXPECT_EQ(Count(text, "=IFCMATERIAL(") > 0, c.material > 0) << what;
        EXPECT_EQ(Count(text, "=IFCEXTERNALREFERENCERELATIONSHIP(") > 0, c.material > 0) << what;
        EXPECT_EQ(Count(text, "=IFCRESOURCECONSTRAINTRELATIONSHIP(") > 0, c.material > 0) << what;
        EXPECT_EQ(Count(text, "=IFCCLASSIFICATIONREFERENCE(") > 0, c.classified > 0) << what;
        EXPECT_EQ(Count(text, "=IFCOBJECTIVE(") > 0, c.classified > 0) << what;
        EXPECT_EQ(Count(text, ",());"), 0u) << what;
    });
}

// A kept resource keeps what its resource relationships make it a whole of:
// a composite material its constituent, a document its child, an approval,
// organization or objective the ones related to it, though the left-out
// wall used each related resource too (its material, document, approval or
// constraint, the organization of its owner history). In the earlier schema
// and a later one.
TEST_F(CliTest, AKeptWholeKeepsWhatItsResourceRelationshipsMakeItOf) {
    // The owner histories of the two walls: W1's user works for the whole
    // organization, W2's for the related one.
    const std::string histories =
        "#50=IFCORGANIZATION($,'Holding',$,$,$);\n"
        "#51=IFCORGANIZATION($,'Branch',$,$,$);\n"
        "#52=IFCORGANIZATIONRELATIONSHIP($,$,#50,(#51));\n"
        "#55=IFCPERSON($,'Doe',$,$,$,$,$,$);\n"
        "#56=IFCPERSONANDORGANIZATION(#55,#50,$);\n"
        "#57=IFCPERSONANDORGANIZATION(#55,#51,$);\n"
        "#58=IFCAPPLICATION(#50,'1','Modeller','Modeller');\n"
        "#59=IFCOWNERHISTORY(#56,#58,$,.NOCHANGE.,$,$,$,0);\n"
        "#60=IFCOWNERHISTORY(#57,#58,$,.NOCHANGE.,$,$,$,0);\n";
    struct Schema {
        const char* name;
        std::string model;
        std::vector<std::string> relationships;  // each written with its whole and related resource
        std::vector<std::string> related;        // the text of each related resource
    };
    std::vector<Schema> schemas;
    if (StepParser::FindSchema(L"IFC4"))
        schemas.push_back(
            {"IFC4",
             StepFile("IFC4", std::string(kIfc4Storey) + histories +
                                  "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                                  "#13=IFCWALL('0Wall0000000000000001',#59,'W1',$,$,#12,$,$,$);\n"
                                  "#14=IFCWALL('0Wall0000000000000002',#60,'W2',$,$,#12,$,$,$);\n"
                                  "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',$,$,$,(#13,#14),"
                                  "#10);\n"
                                  "#20=IFCMATERIAL('Composite',$,$);\n"
                                  "#21=IFCMATERIAL('Sand',$,$);\n"
                                  "#22=IFCMATERIALRELATIONSHIP('Composite is made of sand',$,#20,(#21),$);\n"
                                  "#23=IFCRELASSOCIATESMATERIAL('0WallMaterial000000001',$,$,$,(#13),#20);\n"
                                  "#24=IFCRELASSOCIATESMATERIAL('0WallMaterial000000002',$,$,$,(#14),#21);\n"
                                  "#30=IFCDOCUMENTINFORMATION('D1','Manual',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                                  "#31=IFCDOCUMENTINFORMATION('D1.1','Appendix',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                                  "#32=IFCDOCUMENTINFORMATIONRELATIONSHIP($,$,#30,(#31),'Appendix');\n"
                                  "#33=IFCRELASSOCIATESDOCUMENT('0WallDocument000000001',$,$,$,(#13),#30);\n"
                                  "#34=IFCRELASSOCIATESDOCUMENT('0WallDocument000000002',$,$,$,(#14),#31);\n"
                                  "#40=IFCAPPROVAL('A1','Design',$,$,$,$,$,$,$);\n"
                                  "#41=IFCAPPROVAL('A1.1','Detail',$,$,$,$,$,$,$);\n"
                                  "#42=IFCAPPROVALRELATIONSHIP($,$,#40,(#41));\n"
                                  "#43=IFCRELASSOCIATESAPPROVAL('0WallApproval000000001',$,$,$,(#13),#40);\n"
                                  "#44=IFCRELASSOCIATESAPPROVAL('0WallApproval000000002',$,$,$,(#14),#41);\n"),
             {"IFCMATERIALRELATIONSHIP", "IFCDOCUMENTINFORMATIONRELATIONSHIP", "IFCAPPROVALRELATIONSHIP",
              "IFCORGANIZATIONRELATIONSHIP"},
             {"'Sand'", "'Appendix',$", "'Detail'", "'Branch'"}});
    if (StepParser::FindSchema(L"IFC2X3")) {
        // Every object of this schema names an owner history.
        std::string storey = kIfc4Storey;
        for (const std::string object : {"PROJECT('", "BUILDING('", "RELAGGREGATES('", "BUILDINGSTOREY('"})
            for (size_t at = storey.find(object); at != std::string::npos; at = storey.find(object, at + 1)) {
                const size_t owner = storey.find("',$,", at) + 2;
                storey.replace(owner, 1, "#59");
            }
        schemas.push_back(
            {"IFC2X3",
             StepFile("IFC2X3",
                      storey + histories +
                          "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                          "#13=IFCWALL('0Wall0000000000000001',#59,'W1',$,$,#12,$,$);\n"
                          "#14=IFCWALL('0Wall0000000000000002',#60,'W2',$,$,#12,$,$);\n"
                          "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',#59,$,$,(#13,#14),#10);\n"
                          "#20=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                          "#21=IFCOBJECTIVE('Sealed joints',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                          "#22=IFCCONSTRAINTAGGREGATIONRELATIONSHIP($,$,#20,(#21),.LOGICALAND.);\n"
                          "#23=IFCRELASSOCIATESCONSTRAINT('0WallConstraint000001',#59,$,$,(#13),'Tight',#20);\n"
                          "#24=IFCRELASSOCIATESCONSTRAINT('0WallConstraint000002',#60,$,$,(#14),'Sealed',#21);\n"
                          "#30=IFCDOCUMENTINFORMATION('D1','Manual',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                          "#31=IFCDOCUMENTINFORMATION('D1.1','Appendix',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                          "#32=IFCDOCUMENTINFORMATIONRELATIONSHIP(#30,(#31),'Appendix');\n"
                          "#33=IFCRELASSOCIATESDOCUMENT('0WallDocument000000001',#59,$,$,(#13),#30);\n"
                          "#34=IFCRELASSOCIATESDOCUMENT('0WallDocument000000002',#60,$,$,(#14),#31);\n"),
             {"IFCCONSTRAINTAGGREGATIONRELATIONSHIP", "IFCDOCUMENTINFORMATIONRELATIONSHIP",
              "IFCORGANIZATIONRELATIONSHIP"},
             {"'Sealed joints'", "'Appendix',$", "'Branch'"}});
    }
    if (schemas.empty()) GTEST_SKIP() << "the toolkit has neither schema's classes";
    struct Case {
        std::vector<std::string> mode;
    } cases[] = {
        {{"--mode", "selected", "--select", "13"}},
        {{"--mode", "visible", "--hide", "14"}},
        {{"--mode", "active", "--deactivate", "14"}},
    };
    for (const Schema& schema : schemas)
        MergeWithACopyInEachMode(schema.model, cases, schema.name, [&schema](const Case&, const std::string& text,
                                                                             size_t copies, const std::string& what) {
            EXPECT_EQ(Count(text, "=IFCWALL("), copies) << what;
            // Whether the copies share the resources is the merge's matter;
            // each relationship is written with its related resource.
            for (const std::string& relationship : schema.relationships)
                EXPECT_GE(Count(text, "=" + relationship + "("), 1u) << what << ": " << relationship;
            for (const std::string& related : schema.related)
                EXPECT_NE(text.find(related), std::string::npos) << what << ": " << related;
            EXPECT_EQ(Count(text, ",());"), 0u) << what;
        });
}

// The attributes of the one statement of `type` in text, as Fields gives them.
std::vector<std::string> FieldsOfThe(const std::string& text, const std::string& type) {
    const size_t at = text.find("=" + type + "(");
    if (at == std::string::npos || text.find("=" + type + "(", at + 1) != std::string::npos) return {};
    return Fields(text.substr(at + 1, text.find(";\n", at) - at - 1));
}

// A building written because a selected wall belongs to it keeps its
// values and what they name (its address, its owner history), but not its
// representation, in the earlier schema and the later ones.
TEST_F(CliTest, AWholeWrittenForAKeptObjectKeepsItsValues) {
    struct Case {
        const char* what;
        std::string model;
        const char* wall;
        size_t fields, address;  // the building's attribute count, and where its address stands
    };
    std::vector<Case> cases;
    if (StepParser::FindSchema(L"IFC4")) {
        std::string storey = kIfc4Storey;
        const std::string building = "#8=IFCBUILDING('0Building0000000000001',$,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);";
        storey.replace(storey.find(building), building.size(),
                       "#8=IFCBUILDING('0Building0000000000001',$,'B',$,$,#7,#41,$,.ELEMENT.,$,$,#40);");
        cases.push_back(
            {"IFC4 fixture",
             StepFile("IFC4", storey +
                                  "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                                  "#13=IFCWALL('0Wall0000000000000001',$,'W1',$,$,#12,$,$,$);\n"
                                  "#14=IFCWALL('0Wall0000000000000002',$,'W2',$,$,#12,$,$,$);\n"
                                  "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',$,$,$,(#13,#14),"
                                  "#10);\n"
                                  "#40=IFCPOSTALADDRESS($,$,$,$,('Main Street 1'),$,'Town',$,$,'Country');\n"
                                  "#41=IFCPRODUCTDEFINITIONSHAPE($,$,(#42));\n"
                                  "#42=IFCSHAPEREPRESENTATION(#5,'Body','PointCloud',(#43));\n"
                                  "#43=IFCCARTESIANPOINT((5.,5.,0.));\n"),
             "13", 12, 11});
    }
    const fs::path duplex = fs::path(BREVANT_CORPUS_DIR) / "duplex.ifc";
    if (StepParser::FindSchema(L"IFC2X3") && fs::exists(duplex))
        cases.push_back({"duplex", ReadAll(duplex), "4131", 12, 11});
    if (cases.empty()) GTEST_SKIP() << "neither model can be read here";
    for (const Case& c : cases) {
        const fs::path first = dir / "model.ifc", second = dir / "model_copy.ifc";
        std::ofstream(first, std::ios::binary) << c.model;
        std::ofstream(second, std::ios::binary) << c.model;
        const std::string text = MergedValidly({"--mode", "selected", "--select", c.wall}, true, first, second, c.what);
        ASSERT_FALSE(text.empty()) << c.what;
        std::vector<std::string> fields = FieldsOfThe(text, "IFCBUILDING");
        ASSERT_EQ(fields.size(), c.fields) << c.what << "\n" << text;
        EXPECT_EQ(fields[6], "$") << c.what;  // no representation
        std::string address = fields[c.address];
        if (!address.empty() && address.back() == ')') address.pop_back();
        EXPECT_EQ(StatementOf(text, address).rfind("IFCPOSTALADDRESS(", 0), 0u) << c.what << ": " << address;
        if (fields[1] != "$") {
            EXPECT_EQ(StatementOf(text, fields[1]).rfind("IFCOWNERHISTORY(", 0), 0u) << c.what;
        }
    }
}

// The statements of `type` in text, each from its class name on.
std::vector<std::string> StatementsOf(const std::string& text, const std::string& type) {
    std::vector<std::string> found;
    for (size_t at = text.find("=" + type + "("); at != std::string::npos; at = text.find("=" + type + "(", at + 1))
        found.push_back(text.substr(at + 1, text.find(";\n", at) - at - 1));
    return found;
}

// The entity a field names, its brackets taken off ("(#30))" names #30).
std::string Named(std::string field) {
    std::erase_if(field, [](char c) { return c == '(' || c == ')'; });
    return field;
}

// What a kept instance uses stays with it, whoever else used it, and a
// relationship stays while its own ends do: a left-out object takes only
// what nothing written uses, in every mode, with either GlobalId answer and
// in each schema that has the classes. Each fixture holds walls W1 (#13),
// W2 (#14) and W3 (#15) in a storey; W2 and what `left` names are left out,
// of both files, or of the first only where the case lists what the second
// selects in mode selected (it keeps everything in the other modes but what
// `leftInSecond` names). A case of more files leaves W2 out of the first
// only, merges in the modes visible and active, each later file leaving out
// what it names, and its check is told a copy per file when answered new.
struct KeptUseCase {
    const char* what;
    std::vector<std::string> schemas;
    std::function<std::string(const std::string& schema)> data;
    std::vector<std::string> left, selected;  // left out besides W2; selected in mode selected
    std::function<void(const std::string& text, size_t copies, const std::string& schema, const std::string& what)>
        check;
    std::vector<std::string> selectedInSecond = {};
    // What the second file holds instead of the first's data (a later
    // version, a re-export); null: the same.
    std::function<std::string(std::string data)> second = nullptr;
    std::vector<std::string> leftInSecond = {};
    // The files after the second: each what it holds instead of the first's
    // data (null: the same), and what it leaves out.
    struct LaterFile {
        std::function<std::string(std::string data)> data = nullptr;
        std::vector<std::string> left = {};
    };
    std::vector<LaterFile> later = {};
    // Further forms of the two files' merge, run as the modes above are:
    // the options that leave out what the form leaves out (none: a plain
    // merge), W2 of the second copy only, ...
    std::vector<std::vector<std::string>> moreForms = {};
};

// Replaces each `what` of data with `with`.
std::string Rewritten(std::string data, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [what, with] : edits)
        for (size_t at = data.find(what); at != std::string::npos; at = data.find(what, at + with.size()))
            data.replace(at, what.size(), with);
    return data;
}

// Each wall is classified by at most one association with each content.
void ExpectEachWallClassifiedOnce(const std::string& text, const std::string& what) {
    for (size_t at = text.find("=IFCWALL("); at != std::string::npos; at = text.find("=IFCWALL(", at + 1)) {
        const size_t line = text.rfind('\n', at) + 1;
        EXPECT_LE(Naming(text, "IFCRELASSOCIATESCLASSIFICATION", text.substr(line, at - line)), 1u)
            << what << ": " << text.substr(line, 40);
    }
}

// The statements of `type` whose field `at` names an instance of `named`.
size_t NamingA(const std::string& text, const std::string& type, size_t at, const std::string& named) {
    size_t count = 0;
    for (const std::string& statement : StatementsOf(text, type)) {
        const std::vector<std::string> fields = Fields(statement);
        if (fields.size() > at && StatementOf(text, Named(fields[at])).rfind(named + "(", 0) == 0) ++count;
    }
    return count;
}

// The GlobalIds of the instances of text, in its order.
std::vector<std::string> GlobalIdsIn(const std::string& text) {
    static const std::regex globalId("\n#[0-9]+=IFC[A-Z0-9]+\\('([0-9A-Za-z_$]{22})'");
    std::vector<std::string> found;
    for (std::sregex_iterator at(text.begin(), text.end(), globalId), end; at != end; ++at)
        found.push_back((*at)[1].str());
    return found;
}

// Every GlobalId of the merged file is one the first input gives: no
// relationship is written under a new one, nor under a later file's.
void ExpectGlobalIdsOf(const std::string& input, const std::string& text, const std::string& what) {
    const std::vector<std::string> given = GlobalIdsIn(input);
    for (const std::string& globalId : GlobalIdsIn(text))
        EXPECT_NE(std::find(given.begin(), given.end(), globalId), given.end()) << what << ": " << globalId;
}

// The earlier schema requires an owner history of every object and
// relationship.
void ExpectEachOwned(const std::string& text, const std::string& schema, const std::string& what) {
    if (schema != "IFC2X3") return;
    static const std::regex unowned("\n(#[0-9]+=IFC[A-Z0-9]+\\('[^']{22}',\\$,)");
    for (std::sregex_iterator at(text.begin(), text.end(), unowned), end; at != end; ++at)
        ADD_FAILURE() << what << ": " << (*at)[1].str();
}

const std::vector<KeptUseCase>& KeptUseCases() {
    static const std::vector<KeptUseCase> cases = [] {
        const std::string walls =
            std::string(kIfc4Storey) +
            "#12=IFCLOCALPLACEMENT(#7,#4);\n"
            "#13=IFCWALL('0W1',$,'W1',$,$,#12,$,$,$);\n#14=IFCWALL('0W2',#95,'W2',$,$,#12,$,$,$);\n"
            "#15=IFCWALL('0W3',$,'W3',$,$,#12,$,$,$);\n"
            "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14,#15),#10);\n"
            "#95=IFCOWNERHISTORY(#93,#94,$,.MODIFIED.,$,$,$,1);\n";
        // A second owner history (#95) on the hidden wall, the containment, a
        // property set and a type of the kept walls; in the earlier schema on
        // the aggregations too, which took the project with them.
        const std::string sharedHistory =
            "#20=IFCPROPERTYSINGLEVALUE('Reference',$,IFCLABEL('R1'),$);\n"
            "#21=IFCPROPERTYSET('0Pset',#95,'Pset_WallCommon',$,(#20));\n"
            "#22=IFCRELDEFINESBYPROPERTIES('0DefinesPset',#95,$,$,(#13,#15),#21);\n"
            "#23=IFCWALLTYPE('0WallType',#95,'Brick',$,$,$,$,$,$,.STANDARD.);\n"
            "#24=IFCRELDEFINESBYTYPE('0Typing',#95,$,$,(#13,#15),#23);\n";
        const std::string historiesOfIfc4 =
            "#91=IFCPERSON($,'P',$,$,$,$,$,$);\n#92=IFCORGANIZATION($,'O',$,$,$);\n"
            "#93=IFCPERSONANDORGANIZATION(#91,#92,$);\n#94=IFCAPPLICATION(#92,'1','A','A');\n";
        // The second owner history on the containment; with onAggregations,
        // in the earlier schema on the aggregations above the storey too.
        auto withHistory = [](const std::string& schema, std::string data, bool onAggregations = false) {
            for (const char* owned : {"'0Contents',$", "'0ProjectBuilding00001',$", "'0BuildingStorey000001',$"})
                if ((onAggregations && schema == "IFC2X3") || std::string(owned) == "'0Contents',$") {
                    const size_t at = data.find(owned);
                    data.replace(at + std::strlen(owned) - 1, 1, "#95");
                }
            return data;
        };
        const std::vector<std::string> all = {"IFC2X3", "IFC4", "IFC4X3_ADD2"}, later = {"IFC4", "IFC4X3_ADD2"};
        // The walls with the second owner history, in the schema's form.
        auto wallsIn = [=](const std::string& schema) {
            return withHistory(schema, walls + (schema == "IFC2X3" ? "" : historiesOfIfc4));
        };
        const std::vector<std::string> keptWalls = {"13", "15"};
        // A type of the left-out wall W2 with its material and set, and in
        // the later schemas one a project library declares, which types W2
        // too; the project declares the library where declaredByTheProject.
        auto typesOfALeftOutWall = [=](const std::string& schema, bool declaredByTheProject,
                                       bool namingHistories = true) {
            std::string data = (namingHistories ? wallsIn(schema) : walls + historiesOfIfc4) +
                               "#100=IFCWALLTYPE('0TypeLeft',$,'T_Left',$,$,(#109),$,$,$,.STANDARD.);\n"
                               "#101=IFCRELDEFINESBYTYPE('0TypingLeft',$,$,$,(#14),#100);\n"
                               "#102=IFCMATERIAL('Brick',$,$);\n"
                               "#103=IFCRELASSOCIATESMATERIAL('0TypeMaterial',$,$,$,(#100),#102);\n"
                               "#111=IFCRELASSOCIATESMATERIAL('0WallMaterial',$,$,$,(#13),#102);\n"
                               "#109=IFCPROPERTYSET('0TypePset',$,'Pset_Type',$,(#110));\n"
                               "#110=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n";
            if (schema != "IFC2X3")
                data += "#104=IFCWALLTYPE('0TypeLibrary',$,'T_Lib',$,$,$,$,$,$,.STANDARD.);\n"
                        "#105=IFCRELDEFINESBYTYPE('0TypingLibrary',$,$,$,(#14),#104);\n"
                        "#106=IFCPROJECTLIBRARY('0Library',$,'Lib',$,$,$,$,$,$);\n"
                        "#107=IFCRELDECLARES('0LibraryTypes',$,$,$,#106,(#104));\n";
            if (schema != "IFC2X3" && declaredByTheProject)
                data += "#108=IFCRELDECLARES('0ProjectLibrary',$,$,$,#6,(#106));\n";
            return data;
        };
        // The left-out wall's type goes with its set; the library's type
        // stays, and the library with it.
        auto checkTypesOfALeftOutWall = [](const std::string& text, size_t copies, const std::string& schema,
                                           const std::string& what) {
            EXPECT_EQ(Count(text, "'T_Left'"), 0u) << what;
            EXPECT_EQ(Count(text, "'Pset_Type'"), 0u) << what;
            EXPECT_EQ(Count(text, "=IFCRELASSOCIATESMATERIAL("), copies) << what;  // the kept wall's
            EXPECT_EQ(Count(text, "'T_Lib'"), schema == "IFC2X3" ? 0u : copies) << what;
            EXPECT_EQ(Count(text, "=IFCPROJECTLIBRARY("), schema == "IFC2X3" ? 0u : copies) << what;
            EXPECT_EQ(NamingA(text, "IFCRELDECLARES", 4, "IFCPROJECTLIBRARY"), schema == "IFC2X3" ? 0u : copies) << what;
        };
        // One set given to W1 and to W2 by a relationship each, as the
        // later schemas let a set define objects.
        auto oneSetByTwoRelationships = [=](const std::string& schema) {
            return wallsIn(schema) + "#30=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n"
                                     "#31=IFCPROPERTYSET('0SharedPset',$,'Pset_Shared',$,(#30));\n"
                                     "#32=IFCRELDEFINESBYPROPERTIES('0DefinesW1',$,$,$,(#13),#31);\n"
                                     "#33=IFCRELDEFINESBYPROPERTIES('0DefinesW2',$,$,$,(#14),#31);\n";
        };
        // Each relationship is written as the model holds it, the set once.
        auto checkOneSetByTwoRelationships = [](const std::string& text, size_t copies, const std::string&,
                                                const std::string& what) {
            const std::vector<std::string> defining = StatementsOf(text, "IFCRELDEFINESBYPROPERTIES");
            for (const std::string& relationship : defining)
                EXPECT_EQ(Fields(relationship)[4].find(','), std::string::npos) << what << ": " << relationship;
            if (copies != 1) return;
            EXPECT_EQ(defining.size(), 2u) << what;
            EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), 1u) << what;
            EXPECT_EQ(Count(text, "'0DefinesW1"), 1u) << what;
            EXPECT_EQ(Count(text, "'0DefinesW2"), 1u) << what;
        };
        // A space with a boundary to each wall, each with a connection
        // geometry of its own.
        const auto spaceBoundaries = [=](const std::string& schema) {
            std::string data = wallsIn(schema) +
                               "#70=IFCSPACE('0S1',$,'S1',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                               "#71=IFCRELAGGREGATES('0StoreySpaces',$,$,$,#10,(#70));\n";
            for (int wall = 13; wall <= 15; ++wall) {
                const std::string n = std::to_string(wall), at = std::to_string(10 * wall);
                data += "#" + at + "=IFCCARTESIANPOINT((" + n + ".,0.,0.));\n#" + n +
                        "1=IFCCONNECTIONPOINTGEOMETRY(#" + at + ",$);\n#" + n + "2=IFCRELSPACEBOUNDARY('0B" + n +
                        "',$,'B" + n + "',$,#70,#" + n + ",#" + n + "1,.PHYSICAL.,.INTERNAL.);\n";
            }
            return data;
        };
        // A second space S2 under S1's GlobalId (a fault of the file), in a
        // placement of its own, with its own boundaries to the walls.
        const auto twoSpacesOfOneGlobalId = [=](const std::string& schema) {
            std::string data = Rewritten(spaceBoundaries(schema), {{"(#70));", "(#70,#75));"}}) +
                               "#76=IFCLOCALPLACEMENT(#7,#4);\n"
                               "#75=IFCSPACE('0S1',$,'S2',$,$,#76,$,$,.ELEMENT.,.INTERNAL.,$);\n";
            for (int wall = 13; wall <= 15; ++wall) {
                const std::string n = std::to_string(wall), at = std::to_string(10 * wall);
                data += "#" + n + "3=IFCCONNECTIONPOINTGEOMETRY(#" + at + ",$);\n#" + n +
                        "4=IFCRELSPACEBOUNDARY('0C" + n + "',$,'C" + n + "',$,#75,#" + n + ",#" + n +
                        "3,.PHYSICAL.,.INTERNAL.);\n";
            }
            return data;
        };
        // `boundaries` of them written once answered keep; none otherwise,
        // as each file left out one of their ends.
        const auto boundariesOfWrittenEnds = [](size_t boundaries) {
            return [boundaries](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                const size_t expected = copies == 1 ? boundaries : 0;
                EXPECT_EQ(Count(text, "=IFCSPACE("), 1u) << what;
                EXPECT_EQ(Count(text, "=IFCRELSPACEBOUNDARY("), expected) << what;
                EXPECT_EQ(Count(text, "=IFCCONNECTIONPOINTGEOMETRY("), expected) << what;
                for (const std::string& boundary : StatementsOf(text, "IFCRELSPACEBOUNDARY")) {
                    EXPECT_EQ(StatementOf(text, Fields(boundary)[4]).rfind("IFCSPACE(", 0), 0u) << what << ": " << boundary;
                    const std::string wall = StatementOf(text, Fields(boundary)[5]);
                    EXPECT_EQ(wall.rfind("IFCWALL(", 0), 0u) << what << ": " << boundary;
                    // Each names the wall and the geometry it was given.
                    const std::string name = Fields(boundary)[2];
                    EXPECT_NE(wall.find("'W" + std::to_string(std::stoi(name.substr(2)) - 12) + "'"), std::string::npos)
                        << what << ": " << boundary;
                    const std::string geometry = StatementOf(text, Fields(boundary)[6]);
                    EXPECT_EQ(StatementOf(text, Fields(geometry)[0]),
                              "IFCCARTESIANPOINT((" + name.substr(2, 2) + ".,0.,0.))")
                        << what << ": " << boundary;
                }
            };
        };
        // A door in an opening of W1 and a window in one of W3, contained
        // in the storey.
        const auto fills = [=](const std::string& schema) {
            const bool ifc2x3 = schema == "IFC2X3";
            const std::string more = ifc2x3 ? "" : ",$,$,$";
            std::string data = withHistory(schema, walls + (ifc2x3 ? "" : historiesOfIfc4)) +
                               "#80=IFCOPENINGELEMENT('0O1',$,'O1',$,$,#12,$,$" + (ifc2x3 ? "" : ",$") + ");\n" +
                               "#81=IFCRELVOIDSELEMENT('0V1',$,$,$,#13,#80);\n"
                               "#82=IFCDOOR('0Door',$,'D',$,$,#12,$,$,$,$" + more + ");\n" +
                               "#83=IFCRELFILLSELEMENT('0F1',$,$,$,#80,#82);\n"
                               "#84=IFCOPENINGELEMENT('0O3',$,'O3',$,$,#12,$,$" + (ifc2x3 ? "" : ",$") + ");\n" +
                               "#85=IFCRELVOIDSELEMENT('0V3',$,$,$,#15,#84);\n"
                               "#86=IFCWINDOW('0Window',$,'Win',$,$,#12,$,$,$,$" + more + ");\n" +
                               "#87=IFCRELFILLSELEMENT('0F3',$,$,$,#84,#86);\n";
            data.replace(data.find("(#13,#14,#15),#10"), 17, "(#13,#14,#15,#82,#86),#10");
            return data;
        };
        const auto fillsOfWrittenEnds = [](const std::string& text, size_t copies, const std::string&,
                                           const std::string& what) {
            EXPECT_EQ(Count(text, "=IFCDOOR("), 1u) << what;
            EXPECT_EQ(Count(text, "=IFCWINDOW("), 1u) << what;
            EXPECT_EQ(Count(text, "=IFCOPENINGELEMENT("), 2u) << what;
            EXPECT_EQ(Count(text, "=IFCRELVOIDSELEMENT("), 2u) << what;
            const std::vector<std::string> filled = StatementsOf(text, "IFCRELFILLSELEMENT");
            EXPECT_EQ(filled.size(), copies == 1 ? 2u : 0u) << what;
            std::set<std::string> fillings;
            for (const std::string& fill : filled) {
                EXPECT_EQ(StatementOf(text, Fields(fill)[4]).rfind("IFCOPENINGELEMENT(", 0), 0u) << what << ": " << fill;
                fillings.insert(StatementOf(text, Named(Fields(fill)[5])).substr(0, 8));
            }
            if (copies == 1) {
                EXPECT_EQ(fillings, (std::set<std::string>{"IFCDOOR(", "IFCWINDO"})) << what;
            }
        };
        // A space S1 with its body and a set, containing a proxy, and an
        // assembly of a member in the storey, with a body of its own or none.
        const auto wholes = [=](const std::string& schema, bool assemblyBody) {
            std::string data =
                wallsIn(schema) +
                "#70=IFCSPACE('0S1',$,'S1',$,$,#12,#73,$,.ELEMENT.,.INTERNAL.,$);\n"
                "#71=IFCCARTESIANPOINT((70.,0.,0.));\n#72=IFCSHAPEREPRESENTATION(#5,'Body','Point',(#71));\n"
                "#73=IFCPRODUCTDEFINITIONSHAPE($,$,(#72));\n"
                "#74=IFCRELAGGREGATES('0StoreySpaces',$,$,$,#10,(#70));\n"
                "#75=IFCBUILDINGELEMENTPROXY('0Furniture',$,'F',$,$,#12,$,$,$);\n"
                "#76=IFCRELCONTAINEDINSPATIALSTRUCTURE('0SpaceContents',$,$,$,(#75),#70);\n"
                "#77=IFCPROPERTYSINGLEVALUE('Area',$,IFCLABEL('A1'),$);\n"
                "#78=IFCPROPERTYSET('0SpacePset',$,'Pset_Space',$,(#77));\n"
                "#79=IFCRELDEFINESBYPROPERTIES('0SpaceDefined',$,$,$,(#70),#78);\n"
                "#80=IFCELEMENTASSEMBLY('0Assembly',$,'A',$,$,#12," + std::string(assemblyBody ? "#83" : "$") +
                ",$,$,.TRUSS.);\n" +
                (assemblyBody ? "#81=IFCCARTESIANPOINT((80.,0.,0.));\n"
                                "#82=IFCSHAPEREPRESENTATION(#5,'Body','Point',(#81));\n"
                                "#83=IFCPRODUCTDEFINITIONSHAPE($,$,(#82));\n"
                              : "") +
                "#84=IFCBUILDINGELEMENTPROXY('0Member',$,'M',$,$,#12,$,$,$);\n"
                "#85=IFCRELAGGREGATES('0AssemblyParts',$,$,$,#80,(#84));\n";
            data.replace(data.find("(#13,#14,#15),#10"), 17, "(#13,#14,#15,#80),#10");
            return data;
        };
        // A space whose boundary B2 to W3 has the boundary B1 to `parentWall`
        // as its parent, each with a connection geometry of its own.
        const auto innerBoundary = [=](const std::string& schema, const std::string& parentWall) {
            return wallsIn(schema) +
                   "#70=IFCSPACE('0S1',$,'S1',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                   "#71=IFCRELAGGREGATES('0StoreySpaces',$,$,$,#10,(#70));\n"
                   "#72=IFCCARTESIANPOINT((72.,0.,0.));\n#73=IFCCONNECTIONPOINTGEOMETRY(#72,$);\n"
                   "#74=IFCCARTESIANPOINT((74.,0.,0.));\n#75=IFCCONNECTIONPOINTGEOMETRY(#74,$);\n"
                   "#76=IFCRELSPACEBOUNDARY1STLEVEL('0B1',$,'B1',$,#70," + parentWall +
                   ",#73,.PHYSICAL.,.INTERNAL.,$);\n"
                   "#77=IFCRELSPACEBOUNDARY1STLEVEL('0B2',$,'B2',$,#70,#15,#75,.PHYSICAL.,.INTERNAL.,#76);\n";
        };
        // The fills' walls W1 and W3 typed, given a property set, a material
        // and a classification.
        const auto furnished = [=](const std::string& schema) {
            return fills(schema) + sharedHistory +
                   "#25=IFCMATERIAL('Brick',$,$);\n"
                   "#26=IFCRELASSOCIATESMATERIAL('0Material',$,$,$,(#13,#15),#25);\n"
                   "#27=IFCCLASSIFICATIONREFERENCE($,'21.22','Walls',$" +
                   (schema == "IFC2X3" ? ");\n" : ",$,$);\n") +
                   "#28=IFCRELASSOCIATESCLASSIFICATION('0Classified',$,$,$,(#13,#15),#27);\n";
        };
        // A re-export of the fixtures: every relationship and property set
        // under another GlobalId, '0NameAgain'; and the model again from it.
        const std::vector<std::pair<std::string, std::string>> reexported = [] {
            std::vector<std::pair<std::string, std::string>> renamed = {
                {"'0ProjectBuilding00001'", "'0ProjectBuildingAgain'"},
                {"'0BuildingStorey000001'", "'0BuildingStoreyAgain'"}};
            for (const char* globalId :
                 {"0Contents", "0V1", "0F1", "0V3", "0F3", "0Pset", "0DefinesPset", "0Typing", "0Material",
                  "0Classified", "0StoreySpaces", "0B1", "0B2", "0Grouped", "0CostItems"})
                renamed.push_back({"'" + std::string(globalId) + "'", "'" + std::string(globalId) + "Again'"});
            return renamed;
        }();
        const auto reexport = [=](std::string data) { return Rewritten(std::move(data), reexported); };
        const auto fromReexport = [=](std::string data) {
            std::vector<std::pair<std::string, std::string>> back;
            for (const auto& [globalId, again] : reexported) back.push_back({again, globalId});
            return Rewritten(std::move(data), back);
        };
        // A schedule nesting three cost items, in the later schemas' form.
        const std::string costsNested =
            "#33=IFCCOSTITEM('0Cost1',$,'C1',$,$,$,$,$,$);\n"
            "#34=IFCCOSTITEM('0Cost2',$,'C2',$,$,$,$,$,$);\n"
            "#35=IFCCOSTITEM('0Cost3',$,'C3',$,$,$,$,$,$);\n"
            "#38=IFCCOSTSCHEDULE('0Costs',$,'Costs',$,$,$,$,$,$,$);\n"
            "#39=IFCRELNESTS('0CostItems',$,$,$,#38,(#33,#34,#35));\n";
        // Two sets given inline for the three walls, one for W2 alone.
        const std::string inlineSets =
            "#80=IFCPROPERTYSINGLEVALUE('Reference',$,IFCLABEL('R1'),$);\n"
            "#81=IFCPROPERTYSET('0PsetKept',$,'Pset_Kept',$,(#80));\n"
            "#82=IFCPROPERTYSINGLEVALUE('Other',$,IFCLABEL('R2'),$);\n"
            "#83=IFCPROPERTYSET('0PsetKeptToo',$,'Pset_KeptToo',$,(#82));\n"
            "#84=IFCRELDEFINESBYPROPERTIES('0DefinesInline',$,$,$,(#13,#14,#15),"
            "IFCPROPERTYSETDEFINITIONSET((#81,#83)));\n"
            "#85=IFCPROPERTYSINGLEVALUE('Gone',$,IFCLABEL('G'),$);\n"
            "#86=IFCPROPERTYSET('0PsetLeft',$,'Pset_Left',$,(#85));\n"
            "#87=IFCRELDEFINESBYPROPERTIES('0DefinesLeft',$,$,$,(#14),IFCPROPERTYSETDEFINITIONSET((#86)));\n";
        // Every relationship written gives its sets inline, each a property
        // set written with its value; `sets` members in all.
        auto checkInlineSets = [](const std::string& text, size_t relationships, size_t sets,
                                  const std::string& what) {
            static const std::regex inlineSet("IFCPROPERTYSETDEFINITIONSET\\(\\(([^)]*)\\)\\)");
            const std::vector<std::string> defining = StatementsOf(text, "IFCRELDEFINESBYPROPERTIES");
            EXPECT_EQ(defining.size(), relationships) << what;
            size_t named = 0;
            for (const std::string& relationship : defining) {
                std::smatch members;
                if (!std::regex_search(relationship, members, inlineSet)) {
                    ADD_FAILURE() << what << ": " << relationship;
                    continue;
                }
                for (const std::string& member : Fields("(" + members[1].str())) {
                    ++named;
                    const std::string set = StatementOf(text, member);
                    EXPECT_EQ(set.rfind("IFCPROPERTYSET(", 0), 0u) << what << ": " << relationship;
                    EXPECT_EQ(StatementOf(text, Named(Fields(set)[4])).rfind("IFCPROPERTYSINGLEVALUE(", 0), 0u)
                        << what << ": " << set;
                }
            }
            EXPECT_EQ(named, sets) << what;
            EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), sets) << what;
        };
        // The same two sets of the walls given by one relationship each, or
        // by one relationship inline together under the GlobalId of the
        // first: a re-export may write either.
        const std::string setsApart =
            "#80=IFCPROPERTYSINGLEVALUE('Reference',$,IFCLABEL('R1'),$);\n"
            "#81=IFCPROPERTYSET('0PsetKept',$,'Pset_Kept',$,(#80));\n"
            "#82=IFCPROPERTYSINGLEVALUE('Other',$,IFCLABEL('R2'),$);\n"
            "#83=IFCPROPERTYSET('0PsetKeptToo',$,'Pset_KeptToo',$,(#82));\n"
            "#84=IFCRELDEFINESBYPROPERTIES('0DefinesKept',$,$,$,(#13,#14,#15),#81);\n"
            "#88=IFCRELDEFINESBYPROPERTIES('0DefinesKeptToo',$,$,$,(#13,#14,#15),#83);\n";
        const std::vector<std::pair<std::string, std::string>> apartToInline = {
            {"(#13,#14,#15),#81);", "(#13,#14,#15),IFCPROPERTYSETDEFINITIONSET((#81,#83)));"},
            {"#88=IFCRELDEFINESBYPROPERTIES('0DefinesKeptToo',$,$,$,(#13,#14,#15),#83);\n", ""}};
        const std::string setsInline = Rewritten(setsApart, apartToInline);
        // Each kept wall has both sets once (the validity check sees to it),
        // through as many relationships as the first file gives them, once
        // per copy.
        auto checkSetsOnce = [](size_t firstRelationships) {
            return [=](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                EXPECT_EQ(Count(text, "=IFCRELDEFINESBYPROPERTIES("), copies == 1 ? firstRelationships : 3u) << what;
                EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), 2 * copies) << what;
                EXPECT_EQ(Count(text, ",(),"), 0u) << what;
            };
        };
        // A type of the kept walls that holds a set of its own.
        const auto typeWithASet = [=](const std::string& schema) {
            return wallsIn(schema) +
                   "#100=IFCWALLTYPE('0Type',$,'T',$,$,(#101),$,$,$,.STANDARD.);\n"
                   "#101=IFCPROPERTYSET('0TypePset',$,'Pset_Type',$,(#102));\n"
                   "#102=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n"
                   "#103=IFCRELDEFINESBYTYPE('0Typing',$,$,$,(#13,#15),#100);\n";
        };
        // A later version of it that gives the type a set of another name.
        const auto withAnotherTypeSet = [](std::string data) {
            return Rewritten(std::move(data), {{"(#101),$,$,$,.STANDARD.", "(#101,#104),$,$,$,.STANDARD."}}) +
                   "#104=IFCPROPERTYSET('0TypePsetExtra',$,'Pset_TypeExtra',$,(#105));\n"
                   "#105=IFCPROPERTYSINGLEVALUE('Span',$,IFCLABEL('S1'),$);\n";
        };
        // The sets the written types name, by name.
        const auto typeSetNames = [](const std::string& text) {
            std::multiset<std::string> names;
            for (const std::string& type : StatementsOf(text, "IFCWALLTYPE")) {
                // The sixth attribute; the five before it hold no comma.
                size_t at = type.find('(');
                for (int field = 0; field < 5; ++field) at = type.find(',', at + 1);
                if (type.compare(at + 1, 1, "(") != 0) continue;
                for (const std::string& set : Fields(type.substr(at + 1, type.find(')', at) - at - 1)))
                    names.insert(Fields(StatementOf(text, set))[2]);
            }
            return names;
        };
        // An alignment with a horizontal layout and a cant, each segment
        // drawn by a curve segment; the axis is the composite curve of the
        // horizontal segments, beside which a segmented reference curve of
        // the cant's segments stands alone.
        const auto alignmentCurves = [=](const std::string& schema) {
            return wallsIn(schema) +
                   "#200=IFCALIGNMENT('0Alignment',$,'A1',$,$,#7,#201,$);\n"
                   "#201=IFCPRODUCTDEFINITIONSHAPE($,$,(#202));\n"
                   "#202=IFCSHAPEREPRESENTATION(#5,'Axis','Curve2D',(#226));\n"
                   "#203=IFCRELAGGREGATES('0ProjectAlignment',$,$,$,#6,(#200));\n"
                   "#204=IFCALIGNMENTHORIZONTAL('0Horizontal',$,$,$,$,#7,$);\n"
                   "#205=IFCALIGNMENTCANT('0Cant',$,$,$,$,#7,$,1.5);\n"
                   "#206=IFCRELNESTS('0AlignmentLayouts',$,$,$,#200,(#204,#205));\n"
                   "#207=IFCALIGNMENTSEGMENT('0HorizontalSegment',$,$,$,$,#7,#208,#210);\n"
                   "#208=IFCPRODUCTDEFINITIONSHAPE($,$,(#209));\n"
                   "#209=IFCSHAPEREPRESENTATION(#5,'Axis','Segment',(#220));\n"
                   "#210=IFCALIGNMENTHORIZONTALSEGMENT($,$,#211,0.,0.,0.,100.,$,.LINE.);\n"
                   "#211=IFCCARTESIANPOINT((0.,0.));\n"
                   "#212=IFCRELNESTS('0HorizontalSegments',$,$,$,#204,(#207));\n"
                   "#213=IFCALIGNMENTSEGMENT('0CantSegment',$,$,$,$,#7,#214,#216);\n"
                   "#214=IFCPRODUCTDEFINITIONSHAPE($,$,(#215));\n"
                   "#215=IFCSHAPEREPRESENTATION(#5,'Axis','Segment',(#240));\n"
                   "#216=IFCALIGNMENTCANTSEGMENT($,$,0.,100.,0.,0.,0.,0.,.CONSTANTCANT.);\n"
                   "#217=IFCRELNESTS('0CantSegments',$,$,$,#205,(#213));\n"
                   "#220=IFCCURVESEGMENT(.DISCONTINUOUS.,#221,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(100.),#222);\n"
                   "#221=IFCAXIS2PLACEMENT2D(#211,$);\n#222=IFCLINE(#223,#224);\n"
                   "#223=IFCCARTESIANPOINT((0.,0.));\n#224=IFCVECTOR(#225,1.);\n#225=IFCDIRECTION((1.,0.));\n"
                   "#226=IFCCOMPOSITECURVE((#220),.F.);\n"
                   "#240=IFCCURVESEGMENT(.DISCONTINUOUS.,#4,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(100.),#242);\n"
                   "#242=IFCLINE(#3,#244);\n#244=IFCVECTOR(#245,1.);\n#245=IFCDIRECTION((1.,0.,0.));\n"
                   "#250=IFCSEGMENTEDREFERENCECURVE((#240),.F.,#226,$);\n";
        };
        // No curve is written without its segments, and no segment outside
        // every curve.
        const auto checkCurvesOfSegments = [](const std::string& text, size_t, const std::string&,
                                              const std::string& what) {
            EXPECT_GT(Count(text, "=IFCSEGMENTEDREFERENCECURVE(("), 0u) << what;
            for (const char* curve : {"=IFCSEGMENTEDREFERENCECURVE(()", "=IFCCOMPOSITECURVE(()"})
                EXPECT_EQ(Count(text, curve), 0u) << what << ": " << curve;
            for (size_t at = text.find("=IFCCURVESEGMENT("); at != std::string::npos;
                 at = text.find("=IFCCURVESEGMENT(", at + 1)) {
                const std::string segment = text.substr(text.rfind('\n', at) + 1, at - text.rfind('\n', at) - 1);
                EXPECT_GE(Naming(text, "IFCCOMPOSITECURVE", segment) + Naming(text, "IFCSEGMENTEDREFERENCECURVE", segment),
                          1u)
                    << what << ": " << segment;
            }
        };
        // W2 drawn in `context`, W1 too where w1Drawn.
        auto drawnWalls = [](const std::string& context, bool w1Drawn) {
            std::string data = std::string(kIfc4Storey) + "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                               "#13=IFCWALL('0W1',$,'W1',$,$,#12," + (w1Drawn ? "#23" : "$") + ",$,$);\n"
                               "#14=IFCWALL('0W2',$,'W2',$,$,#12,#19,$,$);\n#15=IFCWALL('0W3',$,'W3',$,$,#12,$,$,$);\n"
                               "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14,#15),#10);\n"
                               "#17=IFCCARTESIANPOINT((1000.,0.,0.));\n#18=IFCPOLYLINE((#3,#17));\n"
                               "#20=IFCSHAPEREPRESENTATION(" + context + ",'Axis','Curve2D',(#18));\n"
                               "#19=IFCPRODUCTDEFINITIONSHAPE($,$,(#20));\n";
            if (w1Drawn)
                data += "#22=IFCSHAPEREPRESENTATION(" + context + ",'Axis','Curve2D',(#18));\n"
                        "#23=IFCPRODUCTDEFINITIONSHAPE($,$,(#22));\n";
            return data;
        };
        // Every representation is drawn in the one context the project
        // lists, or in the one sub-context of it.
        auto drawnInTheProjectsContext = [](const std::string& text, size_t, const std::string&,
                                            const std::string& what) {
            EXPECT_EQ(Count(text, "=IFCGEOMETRICREPRESENTATIONCONTEXT("), 1u) << what;
            EXPECT_LE(Count(text, "=IFCGEOMETRICREPRESENTATIONSUBCONTEXT("), 1u) << what;
            std::set<std::string> contexts;
            for (const char* type : {"IFCGEOMETRICREPRESENTATIONCONTEXT", "IFCGEOMETRICREPRESENTATIONSUBCONTEXT"})
                for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                    if (r.type == type) contexts.insert(r.number);
            for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                if (r.type == "IFCSHAPEREPRESENTATION") {
                    EXPECT_TRUE(contexts.count(testsupport::TopLevel(r.arguments)[0])) << what << ": " << r.text;
                }
        };
        const std::vector<std::vector<std::string>> w2OutOfTheFirstCopy = {
            {"--mode", "visible", "--hide", "1:14"},
            {"--mode", "active", "--deactivate", "1:14"},
            {"--mode", "selected", "--select", "1:13", "--select", "1:15", "--select", "2:14"}};
        // Georeferenced by a map conversion of the given eastings (none
        // where empty) to one map.
        auto georeferenced = [](const std::string& data, const std::string& eastings) {
            if (eastings.empty()) return data;
            return data + "#40=IFCPROJECTEDCRS('EPSG:31467','DHDN','EPSG:6314',$,$,$,$);\n"
                          "#41=IFCMAPCONVERSION(#5,#40," + eastings + ",5439966.65,113.7,$,$,$);\n";
        };
        // Each wall is drawn at its own model's place on the map: W2, which
        // only the second copy supplies, in a context georeferenced as the
        // second's, W1 in the first's (and in the second's too where a new
        // GlobalId writes both copies), and no context georeferenced twice.
        // Copies alike in their georeference are drawn in one context.
        auto drawnAtItsOwnPlace = [](const std::string& firstEastings, const std::string& secondEastings) {
            return [=](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                std::map<std::string, testsupport::StepRecord> records;
                for (testsupport::StepRecord& r : testsupport::DataRecords(text)) records[r.number] = r;
                auto arguments = [&](const std::string& number) {
                    auto at = records.find(number);
                    return at == records.end() ? std::vector<std::string>() : testsupport::TopLevel(at->second.arguments);
                };
                std::map<std::string, std::vector<double>> eastingsOf;  // of each context
                for (const auto& [number, r] : records)
                    if (r.type == "IFCMAPCONVERSION")
                        eastingsOf[arguments(number)[0]].push_back(std::stod(arguments(number)[2]));
                for (const auto& [context, eastings] : eastingsOf)
                    EXPECT_EQ(eastings.size(), 1u) << what << ": " << context;
                auto placeOf = [&](const std::string& wall) {
                    const std::vector<std::string> shape = arguments(arguments(wall)[6]);
                    if (shape.size() < 3) return std::string("no shape");
                    std::smatch first;
                    if (!std::regex_search(shape[2], first, std::regex("#[0-9]+"))) return std::string("no shape");
                    std::string context = arguments(first.str())[0];
                    if (records[context].type == "IFCGEOMETRICREPRESENTATIONSUBCONTEXT")
                        context = arguments(context)[6];
                    if (!records.count(context)) return std::string("unwritten context");
                    const auto at = eastingsOf.find(context);
                    return at == eastingsOf.end() ? std::string() : std::to_string(at->second[0]);
                };
                auto asWritten = [](const std::string& eastings) {
                    return eastings.empty() ? eastings : std::to_string(std::stod(eastings));
                };
                std::multiset<std::string> w1s, expectedW1s = {asWritten(firstEastings)};
                for (const auto& [number, r] : records) {
                    if (r.type != "IFCWALL") continue;
                    const std::string name = arguments(number)[2];
                    if (name == "'W2'") {
                        EXPECT_EQ(placeOf(number), asWritten(secondEastings)) << what;
                    }
                    if (name == "'W1'") w1s.insert(placeOf(number));
                }
                if (copies > 1 && w1s.size() > 1) expectedW1s.insert(asWritten(secondEastings));
                EXPECT_EQ(w1s, expectedW1s) << what;
                if (firstEastings == secondEastings && !firstEastings.empty()) {
                    EXPECT_EQ(Count(text, "=IFCMAPCONVERSION("), 1u) << what;
                    EXPECT_EQ(Count(text, "=IFCPROJECTEDCRS("), 1u) << what;
                }
            };
        };
        // A copy georeferenced as given, W1 and W2 drawn in its project's
        // context, W2 left out of the first copy in the further forms.
        auto georeferencedCopies = [=](const char* what, const std::string& firstEastings,
                                       const std::string& secondEastings) {
            return KeptUseCase{what,
                               {"IFC4", "IFC4X3_ADD2"},
                               [=](const std::string&) { return georeferenced(drawnWalls("#5", true), firstEastings); },
                               {},
                               {"13", "15"},
                               drawnAtItsOwnPlace(firstEastings, secondEastings),
                               {},
                               [=](const std::string&) { return georeferenced(drawnWalls("#5", true), secondEastings); },
                               {},
                               {},
                               w2OutOfTheFirstCopy};
        };
        // Every context written is placed on the map by one coordinate
        // operation of its own, to a written reference system: a later
        // model's context joined with the first's leaves its model's other
        // contexts on the map.
        auto eachContextOnTheMap = [](const std::string& text, size_t, const std::string&, const std::string& what) {
            std::map<std::string, testsupport::StepRecord> records;
            for (testsupport::StepRecord& r : testsupport::DataRecords(text)) records[r.number] = r;
            std::map<std::string, size_t> operationsOf;
            for (const auto& [number, r] : records)
                if (r.type == "IFCGEOMETRICREPRESENTATIONCONTEXT") operationsOf[number];
            for (const auto& [number, r] : records) {
                if (r.type != "IFCMAPCONVERSION" && r.type != "IFCRIGIDOPERATION") continue;
                const std::vector<std::string> ends = testsupport::TopLevel(r.arguments);
                const auto system = records.find(ends[1]);
                EXPECT_TRUE(system != records.end() && system->second.type == "IFCPROJECTEDCRS") << what << ": " << r.text;
                EXPECT_TRUE(operationsOf.count(ends[0])) << what << ": " << r.text;
                ++operationsOf[ends[0]];
            }
            for (const auto& [context, operations] : operationsOf) EXPECT_EQ(operations, 1u) << what << ": " << context;
        };
        // A plan context (#42), placed as the data's, and a line (#48) to
        // draw in it.
        auto planContext = [](const std::string& precision) {
            return "#42=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Plan',2," + precision + ",#45,$);\n"
                   "#45=IFCAXIS2PLACEMENT2D(#46,$);\n#46=IFCCARTESIANPOINT((0.,0.));\n"
                   "#47=IFCCARTESIANPOINT((1000.,0.));\n#48=IFCPOLYLINE((#46,#47));\n";
        };
        // The walls drawn in the project's context, georeferenced; the
        // second copy's W1 is another wall.
        const std::string onTheMap = georeferenced(drawnWalls("#5", true), "3458715.92");
        const std::string secondContextOnTheMap = "#44=IFCMAPCONVERSION(#42,#40,3458715.92,5439966.65,113.7,$,$,$);\n";
        auto w1AxisInTheSecondContext = [](const std::string& data, const std::string& axis) {
            return Rewritten(data, {{"(#5),#2);", "(#5,#42),#2);"}, {"(#22));", "(#22,#43));"}}) +
                   "#43=IFCSHAPEREPRESENTATION(#42,'Axis','" + axis + ");\n";
        };
        auto anotherW1 = [](const std::string& data) { return Rewritten(data, {{"'0W1',", "'0W1Again',"}}); };
        // A later copy whose model's context is the first's, and whose
        // other context is placed on the same map, in each of the forms
        // below: nothing left out, W2 left out of the first copy only.
        auto placedOnOneMap = [=](const char* what, std::vector<std::string> schemas,
                                  std::function<std::string(const std::string&)> data,
                                  std::function<std::string(std::string)> second) {
            std::vector<std::vector<std::string>> forms = w2OutOfTheFirstCopy;
            forms.push_back({});
            return KeptUseCase{what, std::move(schemas), std::move(data), {}, {"13", "15"}, eachContextOnTheMap,
                               {}, std::move(second), {}, {}, forms};
        };
        // Four sub-contexts of the project's context, W2 drawn in each.
        const std::string fourViews =
            std::string(kIfc4Storey) + "#12=IFCLOCALPLACEMENT(#7,#4);\n"
            "#13=IFCWALL('0W1',$,'W1',$,$,#12,$,$,$);\n#14=IFCWALL('0W2',$,'W2',$,$,#12,#19,$,$);\n"
            "#15=IFCWALL('0W3',$,'W3',$,$,#12,$,$,$);\n"
            "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14,#15),#10);\n"
            "#17=IFCCARTESIANPOINT((1000.,0.,0.));\n#18=IFCPOLYLINE((#3,#17));\n"
            "#30=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('FootPrint','Model',*,*,*,*,#5,$,.PLAN_VIEW.,$);\n"
            "#31=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#5,$,.MODEL_VIEW.,$);\n"
            "#32=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Axis','Model',*,*,*,*,#5,$,.GRAPH_VIEW.,$);\n"
            "#33=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('CoG','Model',*,*,*,*,#5,$,.MODEL_VIEW.,$);\n"
            "#20=IFCSHAPEREPRESENTATION(#30,'FootPrint','Curve2D',(#18));\n"
            "#21=IFCSHAPEREPRESENTATION(#31,'Body','Curve2D',(#18));\n"
            "#22=IFCSHAPEREPRESENTATION(#32,'Axis','Curve2D',(#18));\n"
            "#23=IFCSHAPEREPRESENTATION(#33,'CoG','Point',(#17));\n"
            "#19=IFCPRODUCTDEFINITIONSHAPE($,$,(#20,#21,#22,#23));\n";
        // Every representation is drawn in a written sub-context of the one
        // context written.
        auto drawnInWrittenContexts = [](const std::string& text, size_t, const std::string&, const std::string& what) {
            EXPECT_LE(Count(text, "=IFCGEOMETRICREPRESENTATIONCONTEXT("), 1u) << what;
            EXPECT_LE(Count(text, "=IFCGEOMETRICREPRESENTATIONSUBCONTEXT("), 4u) << what;
            std::set<std::string> contexts;
            for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                if (r.type == "IFCGEOMETRICREPRESENTATIONCONTEXT" || r.type == "IFCGEOMETRICREPRESENTATIONSUBCONTEXT")
                    contexts.insert(r.number);
            for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                if (r.type == "IFCSHAPEREPRESENTATION") {
                    EXPECT_TRUE(contexts.count(testsupport::TopLevel(r.arguments)[0])) << what << ": " << r.text;
                }
            // Each W2 written keeps its four representations.
            EXPECT_EQ(Count(text, "=IFCSHAPEREPRESENTATION("), 4 * Count(text, ",'W2',")) << what;
        };
        // Relationships among resources. The walls with a property set each
        // (W1's property pW1 #139, W2's pW2 #142), materials of W3 (M0 #20),
        // W1 (M1 #21) and W2 (M2 #25), documents, approvals, a classification
        // reference and an objective, each given to a wall by an association
        // of its own, and one relationship among them (#149); W2 is the wall
        // left out. The second copy is the same model, a version of it or a
        // re-export, and in the further forms W2 is left out of one copy only.
        const std::string resourcesOfTheWalls =
            walls +
            "#139=IFCPROPERTYSINGLEVALUE('pW1',$,IFCLABEL('a'),$);\n"
            "#140=IFCPROPERTYSET('0PsetW1',$,'PsetW1',$,(#139));\n"
            "#141=IFCRELDEFINESBYPROPERTIES('0DefinesPsetW1',$,$,$,(#13),#140);\n"
            "#142=IFCPROPERTYSINGLEVALUE('pW2',$,IFCLABEL('b'),$);\n"
            "#143=IFCPROPERTYSET('0PsetW2',$,'PsetW2',$,(#142));\n"
            "#144=IFCRELDEFINESBYPROPERTIES('0DefinesPsetW2',$,$,$,(#14),#143);\n"
            "#20=IFCMATERIAL('M0',$,$);\n#21=IFCMATERIAL('M1',$,$);\n#25=IFCMATERIAL('M2',$,$);\n"
            "#22=IFCRELASSOCIATESMATERIAL('0MatW3',$,$,$,(#15),#20);\n"
            "#23=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#21);\n"
            "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n";
        auto withHistories = [=](const std::string& schema, const std::string& data) {
            return data + (schema == "IFC2X3" ? "" : historiesOfIfc4);
        };
        // W1 of material M1 (#20), W2 of a layer set of one layer of Stud
        // (#21); a classification reference c1 (#152), the wall it
        // classifies and the material it classifies by a relationship #N.
        const std::string studLayerOfW2 = walls +
                                          "#20=IFCMATERIAL('M1',$,$);\n#21=IFCMATERIAL('Stud',$,$);\n"
                                          "#22=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
                                          "#23=IFCMATERIALLAYER(#21,100.,$,$,$,$,$);\n"
                                          "#24=IFCMATERIALLAYERSET((#23),'Partition',$);\n"
                                          "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#24);\n";
        const std::string referenceC1 = "#152=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n";
        auto c1Classifies = [](const std::string& wall, const std::string& number) {
            return "#153=IFCRELASSOCIATESCLASSIFICATION('0Cls" + wall + "',$,$,$,(" + number + "),#152);\n";
        };
        auto classifiedByC1 = [](const std::string& number, const std::string& material) {
            return number + "=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#152)," + material + ");\n";
        };
        auto documents = [](const std::string& schema) {
            return std::string("#30=IFCDOCUMENTINFORMATION('D0','Manual',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                               "#31=IFCDOCUMENTINFORMATION('D2','Appendix',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                               "#33=IFCRELASSOCIATESDOCUMENT('0DocW3',$,$,$,(#15),#30);\n"
                               "#34=IFCRELASSOCIATESDOCUMENT('0DocW2',$,$,$,(#14),#31);\n") +
                   (schema == "IFC2X3" ? "#149=IFCDOCUMENTINFORMATIONRELATIONSHIP(#30,(#31),'Appendix');\n"
                                       : "#149=IFCDOCUMENTINFORMATIONRELATIONSHIP($,$,#30,(#31),'Appendix');\n");
        };
        auto dependency = [](const std::string& schema, const char* depending, const char* dependant) {
            return schema == "IFC2X3" ? "#149=IFCPROPERTYDEPENDENCYRELATIONSHIP(" + std::string(depending) + "," +
                                            dependant + ",'dep',$,$);\n"
                                      : "#149=IFCPROPERTYDEPENDENCYRELATIONSHIP('dep',$," + std::string(depending) +
                                            "," + dependant + ",$);\n";
        };
        // W2's classification reference, which W1's material has too.
        auto classifiedMaterial = [](const std::string& schema) {
            return schema == "IFC2X3"
                       ? std::string("#50=IFCCLASSIFICATIONREFERENCE($,'31.10',$,$);\n"
                                     "#51=IFCRELASSOCIATESCLASSIFICATION('0ClassW2',$,$,$,(#14),#50);\n"
                                     "#149=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#50),#21);\n")
                       : std::string("#50=IFCCLASSIFICATIONREFERENCE($,'31.10',$,$,$,$);\n"
                                     "#51=IFCRELASSOCIATESCLASSIFICATION('0ClassW2',$,$,$,(#14),#50);\n"
                                     "#149=IFCEXTERNALREFERENCERELATIONSHIP('matclass',$,#50,(#21));\n");
        };
        // A numbered re-export: the sets under GlobalIds of their own.
        auto setsReexported = [](std::string data) {
            return Rewritten(data, {{"'0PsetW1'", "'0PsetW1x'"}, {"'0PsetW2'", "'0PsetW2x'"},
                                    {"'0DefinesPsetW1'", "'0DefinesPsetW1x'"},
                                    {"'0DefinesPsetW2'", "'0DefinesPsetW2x'"}});
        };
        // The further forms: W2 left out of the first copy only, and of the
        // second only.
        std::vector<std::vector<std::string>> w2OutOfOneCopy = w2OutOfTheFirstCopy;
        w2OutOfOneCopy.push_back({"--mode", "visible", "--hide", "2:14"});
        w2OutOfOneCopy.push_back({"--mode", "active", "--deactivate", "2:14"});
        // A relationship among resources as `relationship` writes it, in
        // every form: written whole (no required end unset, no required list
        // empty: MergedValidly), never naming a property that no set holds,
        // and as often as `expected` says where it says (a placement keeps
        // its axis).
        using Expected = std::function<size_t(const std::string& text, size_t copies, const std::string& what)>;
        auto wholeResourceRelationships = [](const std::string& relationship, Expected expected) {
            return [=](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                std::set<std::string> held;
                const std::vector<testsupport::StepRecord> records = testsupport::DataRecords(text);
                for (const testsupport::StepRecord& r : records)
                    if (r.type == "IFCPROPERTYSET")
                        for (const std::string& member : Fields(testsupport::TopLevel(r.arguments)[4]))
                            held.insert(Named(member));
                for (const testsupport::StepRecord& r : records) {
                    if (r.type == "IFCPROPERTYSINGLEVALUE") {
                        EXPECT_TRUE(held.count(r.number)) << what << ": " << r.text;
                    }
                    if (r.type == "IFCLOCALPLACEMENT") {
                        EXPECT_NE(testsupport::TopLevel(r.arguments)[1], "$") << what;
                    }
                    if (r.type == relationship) {
                        for (const std::string& end : testsupport::TopLevel(r.arguments)) {
                            EXPECT_NE(end, "()") << what << ": " << r.text;
                        }
                    }
                }
                if (expected) {
                    EXPECT_EQ(Count(text, "=" + relationship + "("), expected(text, copies, what)) << what;
                }
            };
        };
        // Once with keep, whichever copy leaves W2 out, and with new once
        // for each copy that keeps W1: what W1's resource is given by a
        // left-out wall's reference.
        const Expected onceACopy = [](const std::string& text, size_t copies, const std::string&) {
            return copies == 1 ? size_t{1} : Count(text, ",'W1',");
        };
        // W1's resource related by `relationship` to what the left-out
        // wall's association gives (`data`), in the later schemas.
        auto describedByTheLeftOutWall = [=](const char* what, const char* data, const char* relationship) {
            return KeptUseCase{what,
                               later,
                               [=](const std::string& schema) {
                                   return withHistories(schema, resourcesOfTheWalls + data);
                               },
                               {},
                               keptWalls,
                               wholeResourceRelationships(relationship, onceACopy),
                               {},
                               nullptr,
                               {},
                               {},
                               w2OutOfOneCopy};
        };
        // A relationship that makes a wall's resource a whole of others is
        // written with that wall, once for each copy of it written: what the
        // whole is made of, whoever else is left out.
        auto withItsWall = [](const char* wall) -> Expected {
            const std::string name = std::string(",'") + wall + "',";
            return [name](const std::string& text, size_t, const std::string&) { return Count(text, name); };
        };
        // With W2, whichever copy writes it: W2's property's dependency, also
        // where each copy leaves out one of the two walls, W2 of the first
        // and W1 of the second (selected): answered keep, the second copy's
        // comes back on the first copy's W1; answered new, the two copies'
        // walls are other objects, and each copy's own choice takes it.
        const Expected withW2 = [](const std::string& text, size_t, const std::string& what) {
            const bool eachLeavesOutOne = what.find("--select 2:14") != std::string::npos;
            return eachLeavesOutOne && what.find(", new") != std::string::npos ? 0 : Count(text, ",'W2',");
        };
        return std::vector<KeptUseCase>{
            // A wall the first copy's user left out, the only one drawn,
            // that the second copy supplies: its representation is drawn in
            // the first copy's context, which holds the same, and the
            // second copy's is not written, or the first copy's would be
            // left with no representation (which IFC2X_FINAL forbids) and
            // the second's be listed by no project.
            {"a wall drawn in the project's context, left out of the first copy",
             {"IFC2X_FINAL", "IFC2X3", "IFC4"},
             [=](const std::string&) { return drawnWalls("#5", false); },
             {},
             {"13", "15"},
             drawnInTheProjectsContext,
             {},
             nullptr,
             {},
             {},
             w2OutOfTheFirstCopy},
            // So is its sub-context, which the first copy writes for W1.
            {"a wall drawn in a sub-context W1 is drawn in too, left out of the first copy",
             {"IFC2X3", "IFC4"},
             [=](const std::string&) {
                 return drawnWalls("#21", true) +
                        "#21=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Axis','Model',*,*,*,*,#5,$,.GRAPH_VIEW.,$);\n";
             },
             {},
             {"13", "15"},
             drawnInTheProjectsContext,
             {},
             nullptr,
             {},
             {},
             w2OutOfTheFirstCopy},
            // A placement nothing lists, placed in W2's by the context's
            // world coordinate system, which no other placement uses: W2
            // drawn in the second copy's context, which is the first's, the
            // placement keeps that axis, or it would be written without the
            // axis its schema requires.
            {"an unlisted placement by the world coordinate system of a context joined with the first copy's",
             {"IFC2X3", "IFC4"},
             [=](const std::string&) {
                 return Rewritten(drawnWalls("#5", true), {{"#7=IFCLOCALPLACEMENT($,#4);", "#7=IFCLOCALPLACEMENT($,#24);"},
                                                           {"#12=IFCLOCALPLACEMENT(#7,#4);", "#12=IFCLOCALPLACEMENT(#7,#24);"}}) +
                        "#24=IFCAXIS2PLACEMENT3D(#3,$,$);\n#25=IFCLOCALPLACEMENT(#12,#4);\n";
             },
             {},
             {"13", "15"},
             [=](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 drawnInTheProjectsContext(text, copies, schema, what);
                 for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                     if (r.type == "IFCLOCALPLACEMENT") {
                         EXPECT_NE(testsupport::TopLevel(r.arguments)[1], "$") << what << ": " << r.text;
                     }
             },
             {},
             nullptr,
             {},
             {},
             w2OutOfTheFirstCopy},
            // Copies placed on the map alike are drawn in one context, with
            // one georeference; a copy georeferenced elsewhere, or not at
            // all beside one that is, keeps its own context, so that each
            // model stays at its place and no context is georeferenced twice.
            georeferencedCopies("copies georeferenced alike", "3458715.92", "3458715.92"),
            georeferencedCopies("a copy georeferenced 1 km further east", "3458715.92", "3459715.92"),
            georeferencedCopies("a copy not georeferenced beside one that is", "3458715.92", ""),
            georeferencedCopies("a georeferenced copy beside one that is not", "", "3458715.92"),
            placedOnOneMap("a later copy's annotation context on the same map, W1 drawn in it", later,
                           [=](const std::string&) { return onTheMap; },
                           [=](std::string data) {
                               return anotherW1(w1AxisInTheSecondContext(data, "Curve3D',(#18)")) +
                                      "#42=IFCGEOMETRICREPRESENTATIONCONTEXT('Ann','Annotation',3,1.E-05,#4,$);\n" +
                                      secondContextOnTheMap;
                           }),
            placedOnOneMap("a later copy's plan context on the same map, W1 drawn in it", later,
                           [=](const std::string&) { return onTheMap; },
                           [=](std::string data) {
                               return anotherW1(w1AxisInTheSecondContext(data, "Curve2D',(#48)")) +
                                      planContext("1.E-05") + secondContextOnTheMap;
                           }),
            placedOnOneMap("copies on the map in a model and a plan context, the later plan of another precision",
                           later,
                           [=](const std::string&) {
                               return w1AxisInTheSecondContext(onTheMap, "Curve2D',(#48)") + planContext("1.E-05") +
                                      secondContextOnTheMap;
                           },
                           [=](std::string data) { return anotherW1(Rewritten(data, {{"'Plan',2,1.E-05", "'Plan',2,1.E-04"}})); }),
            placedOnOneMap("a version adding a plan context placed on the map by its own rigid operation, W2 drawn in it",
                           {"IFC4X3_ADD2"},
                           [=](const std::string&) { return onTheMap; },
                           [=](std::string data) {
                               return Rewritten(data, {{"(#5),#2);", "(#5,#42),#2);"},
                                                       {"#20=IFCSHAPEREPRESENTATION(#5,'Axis','Curve2D',(#18));",
                                                        "#20=IFCSHAPEREPRESENTATION(#42,'Axis','Curve2D',(#48));"}}) +
                                      planContext("1.E-05") +
                                      "#44=IFCRIGIDOPERATION(#42,#40,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(0.),0.);\n";
                           }),
            // A copy whose project lists a second context alike in every
            // attribute, with copies of the four sub-contexts drawn in
            // nowhere: W2, which only it supplies, is drawn in written
            // sub-contexts of the project's context, the first copy's where
            // it writes them, else the second copy's own.
            {"a copy listing a second context alike, its sub-contexts drawn in nowhere",
             {"IFC4", "IFC4X3_ADD2"},
             [=](const std::string&) { return fourViews; },
             {},
             {"13", "15"},
             drawnInWrittenContexts,
             {},
             [=](std::string data) {
                 return Rewritten(data, {{"(#5),#2);", "(#5,#35),#2);"}}) +
                        "#35=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
                        "#36=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('FootPrint','Model',*,*,*,*,#35,$,.PLAN_VIEW.,$);\n"
                        "#37=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#35,$,.MODEL_VIEW.,$);\n"
                        "#38=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Axis','Model',*,*,*,*,#35,$,.GRAPH_VIEW.,$);\n"
                        "#39=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('CoG','Model',*,*,*,*,#35,$,.MODEL_VIEW.,$);\n";
             },
             {},
             {},
             w2OutOfTheFirstCopy},
            // One property depending on another: W1's on W2's, each in its
            // wall's own set. Left out, W2 takes its property, and the
            // dependency, which needs it, goes with it.
            {"a kept wall's property depending on a left-out wall's",
             later,
             [](const std::string&) {
                 return std::string(kIfc4Storey) + "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                        "#13=IFCWALL('0W1',$,'W1',$,$,#12,$,$,$);\n#14=IFCWALL('0W2',$,'W2',$,$,#12,$,$,$);\n"
                        "#15=IFCWALL('0W3',$,'W3',$,$,#12,$,$,$);\n"
                        "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14,#15),#10);\n"
                        "#139=IFCPROPERTYSINGLEVALUE('pW1',$,IFCLABEL('a'),$);\n"
                        "#140=IFCPROPERTYSET('0PsetW1',$,'PsetW1',$,(#139));\n"
                        "#141=IFCRELDEFINESBYPROPERTIES('0DefinesPsetW1',$,$,$,(#13),#140);\n"
                        "#142=IFCPROPERTYSINGLEVALUE('pW2',$,IFCLABEL('b'),$);\n"
                        "#143=IFCPROPERTYSET('0PsetW2',$,'PsetW2',$,(#142));\n"
                        "#144=IFCRELDEFINESBYPROPERTIES('0DefinesPsetW2',$,$,$,(#14),#143);\n"
                        "#149=IFCPROPERTYDEPENDENCYRELATIONSHIP('depW1onW2',$,#142,#139,$);\n";
             },
             {},
             {"13", "15"},
             [](const std::string& text, size_t, const std::string&, const std::string& what) {
                 const size_t w2s = Count(text, ",'W2',");
                 EXPECT_EQ(Count(text, "('pW2',"), w2s) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYDEPENDENCYRELATIONSHIP("), w2s) << what;
                 EXPECT_EQ(Count(text, "('pW1',"), Count(text, ",'W1',")) << what;
             }},
            {"a second owner history",
             all,
             [=](const std::string& schema) {
                 return withHistory(schema, walls + sharedHistory + (schema == "IFC2X3" ? "" : historiesOfIfc4), true);
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCWALL("), 2 * copies) << what;
                 // The kept walls of the later schemas have none; every other
                 // instance that had one keeps it.
                 for (const char* type :
                      {"IFCWALL", "IFCRELCONTAINEDINSPATIALSTRUCTURE", "IFCRELAGGREGATES", "IFCPROPERTYSET",
                       "IFCRELDEFINESBYPROPERTIES", "IFCWALLTYPE", "IFCRELDEFINESBYTYPE"}) {
                     const std::vector<std::string> statements = StatementsOf(text, type);
                     EXPECT_FALSE(statements.empty()) << what << ": " << type;
                     for (const std::string& statement : statements) {
                         const std::string history = Fields(statement)[1];
                         if (history == "$") {
                             EXPECT_TRUE(schema != "IFC2X3" &&
                                         (std::string(type) == "IFCWALL" || std::string(type) == "IFCRELAGGREGATES"))
                                 << what << ": " << statement;
                         } else {
                             EXPECT_EQ(StatementOf(text, history).rfind("IFCOWNERHISTORY(", 0), 0u)
                                 << what << ": " << statement;
                         }
                     }
                 }
             }},
            {"an owner history nothing names, whose user a lone actor is",
             later,
             [=](const std::string& schema) {
                 return wallsIn(schema) + "#96=IFCOWNERHISTORY(#93,#94,$,.ADDED.,$,$,$,2);\n"
                                          "#97=IFCACTOR('0Actor',$,'Lone',$,$,#93);\n";
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 // The actor stays with its user, and every owner history
                 // written is one something written names, whichever copy
                 // leaves something out, or none.
                 EXPECT_EQ(Count(text, "=IFCACTOR("), copies) << what;
                 static const std::regex history("\n(#[0-9]+)=IFCOWNERHISTORY\\(");
                 for (std::sregex_iterator at(text.begin(), text.end(), history), end; at != end; ++at)
                     EXPECT_TRUE(std::regex_search(text, std::regex((*at)[1].str() + "[,)]")))
                         << what << ": " << (*at)[1].str() << " is named by nothing written";
             },
             {},
             nullptr,
             {},
             {},
             {{"--mode", "visible"}, {"--mode", "visible", "--hide", "2:14"}, {"--mode", "active", "--deactivate", "2:14"}}},
            // An alignment nesting a horizontal layout and a cant, each of
            // whose segments is drawn by a curve segment; the alignment's
            // axis is the composite curve of the horizontal segments, and a
            // segmented reference curve of the cant's segments along it
            // stands alone. The alignment left out of the first copy is
            // written from the second: every curve keeps its segments, and
            // every segment written stays in a curve.
            {"an alignment's curves of segments, the alignment left out of the first copy",
             {"IFC4X3_ADD2"},
             alignmentCurves,
             {},
             {"13", "15", "200"},
             checkCurvesOfSegments,
             {},
             nullptr,
             {},
             {},
             {{"--mode", "visible", "--hide", "1:IfcAlignment"}, {"--mode", "active", "--deactivate", "1:IfcAlignment"}}},
            // The same alignment whose axis is the segmented reference
            // curve, left out of the first copy or of both: its segments
            // stay, each drawn by a curve segment, which keeps a curve that
            // lists it though the curve drew only the alignment.
            {"an alignment whose axis is its segmented curve, left out of one copy or both",
             {"IFC4X3_ADD2"},
             [=](const std::string& schema) {
                 return Rewritten(alignmentCurves(schema), {{"'Curve2D',(#226)", "'Curve3D',(#250)"}});
             },
             {},
             {"13", "15", "200"},
             checkCurvesOfSegments,
             {},
             nullptr,
             {},
             {},
             {{"--mode", "visible", "--hide", "1:IfcAlignment"},
              {"--mode", "visible", "--hide", "1:IfcAlignment", "--hide", "2:IfcAlignment"},
              {"--mode", "active", "--deactivate", "1:IfcAlignment", "--deactivate", "2:IfcAlignment"}}},
            // The same alignment, one of its segments left out of the first
            // copy only: the second copy's segment is drawn by the curve
            // segment the first copy's curves list, and the second copy's
            // curves, which nothing written names, are not written for it.
            {"an alignment segment left out of the first copy",
             {"IFC4X3_ADD2"},
             alignmentCurves,
             {},
             {"13", "15", "200"},
             [=](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 checkCurvesOfSegments(text, copies, schema, what);
                 EXPECT_EQ(Count(text, "=IFCCURVESEGMENT("), 2 * copies) << what;
                 EXPECT_EQ(Count(text, "=IFCCOMPOSITECURVE("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCSEGMENTEDREFERENCECURVE("), copies) << what;
                 // Each segment once, the left-out one from the second copy.
                 if (copies == 1) {
                     EXPECT_EQ(Count(text, "=IFCALIGNMENTSEGMENT("), 2u) << what;
                 }
             },
             {},
             nullptr,
             {},
             {},
             {{"--mode", "visible", "--hide", "1:207"},
              {"--mode", "visible", "--hide", "1:213"},
              {"--mode", "active", "--deactivate", "1:207", "--deactivate", "1:213"}}},
            // A kept wall given one layer of the set only the left-out
            // wall is given: the layer stays in its set, which every schema
            // asks of it, and the set goes only with the layer.
            {"a kept wall's layer of the left-out wall's layer set",
             all,
             [=](const std::string& schema) {
                 return wallsIn(schema) + "#300=IFCMATERIAL('Brick',$,$);\n" +
                        (schema == "IFC2X3" ? "#301=IFCMATERIALLAYER(#300,100.,$);\n"
                                              "#302=IFCMATERIALLAYERSET((#301),'Wall set');\n"
                                            : "#301=IFCMATERIALLAYER(#300,100.,$,'Outer',$,$,$);\n"
                                              "#302=IFCMATERIALLAYERSET((#301),'Wall set',$);\n") +
                        "#303=IFCRELASSOCIATESMATERIAL('0LayerSetOfW2',$,$,$,(#14),#302);\n"
                        "#304=IFCRELASSOCIATESMATERIAL('0LayerOfW1',$,$,$,(#13),#301);\n";
             },
             {},
             {"13", "15"},
             [](const std::string& text, size_t, const std::string&, const std::string& what) {
                 const size_t layers = LayersEachInOneSet(text, what);
                 EXPECT_GT(layers, 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCMATERIALLAYERSET("), layers) << what;
             },
             {},
             nullptr,
             {},
             {},
             // W1 left out of the first copy only: the second copy's W1 is
             // given the layer of the first copy's set, and the second
             // copy's set, which only its replaced W2 was given, goes.
             {{"--mode", "visible", "--hide", "1:13"}}},
            {"a quantity and a cost value of a left-out cost item",
             later,
             [=](const std::string& schema) {
                 return wallsIn(schema) +
                        "#30=IFCQUANTITYLENGTH('Length',$,$,5000.,$);\n"
                        "#31=IFCELEMENTQUANTITY('0Qto',$,'Qto_WallBaseQuantities',$,$,(#30));\n"
                        "#32=IFCRELDEFINESBYPROPERTIES('0DefinesQto',$,$,$,(#13),#31);\n"
                        "#33=IFCCOSTVALUE('Rate',$,IFCMONETARYMEASURE(12.5),$,$,$,$,$,$,$);\n"
                        "#34=IFCCOSTITEM('0CostLeft',$,'Left cost',$,$,$,$,(#33),(#30));\n"
                        "#35=IFCRELASSIGNSTOCONTROL('0CostOfW2',$,$,$,(#14),$,#34);\n"
                        "#36=IFCCOSTITEM('0CostKept',$,'Kept cost',$,$,$,$,(#33),$);\n"
                        "#37=IFCRELASSIGNSTOCONTROL('0CostOfW1',$,$,$,(#13),$,#36);\n"
                        "#38=IFCCOSTSCHEDULE('0Costs',$,'Costs',$,$,$,$,$,$,$);\n"
                        "#39=IFCRELNESTS('0CostItems',$,$,$,#38,(#34,#36));\n";
             },
             {"34"},
             {"13", "15", "36"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'Left cost'"), 0u) << what;
                 const std::vector<std::string> quantities = StatementsOf(text, "IFCELEMENTQUANTITY");
                 EXPECT_EQ(quantities.size(), copies) << what;
                 for (const std::string& set : quantities)
                     EXPECT_EQ(StatementOf(text, Named(Fields(set)[5])).rfind("IFCQUANTITYLENGTH(", 0), 0u)
                         << what << ": " << set;
                 const std::vector<std::string> kept = StatementsOf(text, "IFCCOSTITEM");
                 EXPECT_EQ(kept.size(), copies) << what;
                 for (const std::string& item : kept) EXPECT_NE(Fields(item)[7], "$") << what << ": " << item;
             }},
            {"a creator of a left-out schedule who is a kept actor",
             all,
             [=](const std::string& schema) {
                 const std::string schedule =
                     schema == "IFC2X3"
                         ? "#44=IFCCALENDARDATE(1,1,2026);\n"
                           "#41=IFCWORKSCHEDULE('0Schedule',$,'Schedule',$,$,'WS',#44,(#40),$,$,$,#44,$,$,$);\n"
                         : "#41=IFCWORKSCHEDULE('0Schedule',$,'Schedule',$,$,$,'2026-01-01T00:00:00',(#40),$,$,$,"
                           "'2026-01-01T00:00:00',$,$);\n";
                 const std::string plan = schema == "IFC2X3"
                                              ? "#46=IFCWORKPLAN('0Plan',$,'Plan',$,$,'WP',#44,$,$,$,$,#44,$,$,$);\n"
                                              : "#46=IFCWORKPLAN('0Plan',$,'Plan',$,$,$,'2026-01-01T00:00:00',$,$,$,$,"
                                                "'2026-01-01T00:00:00',$,$);\n";
                 return wallsIn(schema) +
                        "#40=IFCPERSON($,'Creator',$,$,$,$,$,$);\n" + schedule +
                        "#42=IFCRELASSIGNSTOCONTROL('0ScheduleOfW2',$,$,$,(#14),$,#41);\n"
                        "#43=IFCACTOR('0Actor',$,'Actor',$,$,#40);\n"
                        "#45=IFCRELASSIGNSTOACTOR('0ActorOfW1',$,$,$,(#13),$,#43,$);\n" +
                        plan + "#47=IFCRELAGGREGATES('0PlanSchedules',$,$,$,#46,(#41));\n";
             },
             {"41"},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCWORKSCHEDULE("), 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSIGNSTOACTOR("), copies) << what;
                 const std::vector<std::string> actors = StatementsOf(text, "IFCACTOR");
                 EXPECT_EQ(actors.size(), copies) << what;
                 for (const std::string& actor : actors) {
                     EXPECT_EQ(StatementOf(text, Named(Fields(actor)[5])).rfind("IFCPERSON($,'Creator'", 0), 0u)
                         << what << ": " << actor;
                 }
             }},
            {"an address of a left-out building that a kept organisation lists",
             all,
             [=](const std::string& schema) {
                 std::string data = wallsIn(schema) +
                                    "#50=IFCPOSTALADDRESS($,$,$,$,('Main Street 1'),$,'Town',$,$,'Country');\n"
                                    "#51=IFCORGANIZATION($,'Owner',$,$,(#50));\n#52=IFCPERSON($,'User',$,$,$,$,$,$);\n"
                                    "#53=IFCPERSONANDORGANIZATION(#52,#51,$);\n#54=IFCAPPLICATION(#51,'1','A','A');\n"
                                    "#55=IFCOWNERHISTORY(#53,#54,$,.ADDED.,$,$,$,0);\n"
                                    "#56=IFCBUILDING('0SecondBuilding',$,'B2',$,$,#7,$,$,.ELEMENT.,$,$,#50);\n"
                                    "#57=IFCRELAGGREGATES('0ProjectSecond',$,$,$,#6,(#56));\n";
                 // Only an unlisted instance, the containment, names the owner.
                 data.replace(data.find("'0Contents',#95"), 15, "'0Contents',#55");
                 return data;
             },
             {"56"},
             keptWalls,
             [](const std::string& text, size_t, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'B2'"), 0u) << what;
                 EXPECT_GE(Count(text, "=IFCORGANIZATION($,'Owner'"), 1u) << what;
                 for (const std::string& owner : StatementsOf(text, "IFCORGANIZATION"))
                     if (owner.find("'Owner'") != std::string::npos) {
                         EXPECT_EQ(StatementOf(text, Named(Fields(owner)[4])).rfind("IFCPOSTALADDRESS(", 0), 0u)
                             << what << ": " << owner;
                     }
             }},
            {"a placement of a left-out wall that an unlisted wall shares",
             all,
             [=](const std::string& schema) {
                 std::string data = wallsIn(schema) +
                                    "#60=IFCCARTESIANPOINT((100.,0.,0.));\n#61=IFCAXIS2PLACEMENT3D(#60,$,$);\n"
                                    "#62=IFCLOCALPLACEMENT(#7,#61);\n#63=IFCWALL('0W4',$,'W4',$,$,#62,$,$,$);\n"
                                    "#64=IFCRELREFERENCEDINSPATIALSTRUCTURE('0Referenced',$,$,$,(#63),#10);\n";
                 data.replace(data.find("'W2',$,$,#12"), 12, "'W2',$,$,#62");
                 return data;
             },
             {},
             keptWalls,  // the host does not list W4
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 ASSERT_EQ(Count(text, "'W4'"), copies) << what;
                 for (const std::string& wall : StatementsOf(text, "IFCWALL"))
                     if (wall.find("'W4'") != std::string::npos) {
                         EXPECT_EQ(StatementOf(text, Fields(wall)[5]).rfind("IFCLOCALPLACEMENT(", 0), 0u)
                             << what << ": " << wall;
                     }
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((100.,0.,0.))"), copies > 1 ? 2u : 1u) << what;
             }},
            {"a parent and a corresponding boundary of left-out instances",
             later,
             [=](const std::string& schema) {
                 std::string data =
                     wallsIn(schema) +
                     "#70=IFCSPACE('0S1',$,'S1',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                     "#71=IFCSPACE('0S2',$,'S2',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                     "#72=IFCRELAGGREGATES('0StoreySpaces',$,$,$,#10,(#70,#71));\n"
                     "#73=IFCCOVERING('0Ceiling',$,'C',$,$,#12,$,$,.CEILING.);\n"
                     "#75=IFCRELSPACEBOUNDARY1STLEVEL('0B1',$,'B1',$,#70,#13,$,.PHYSICAL.,.INTERNAL.,$);\n"
                     "#76=IFCRELSPACEBOUNDARY1STLEVEL('0B2',$,'B2',$,#70,#73,$,.PHYSICAL.,.INTERNAL.,#75);\n"
                     "#77=IFCRELSPACEBOUNDARY2NDLEVEL('0B3',$,'B3',$,#70,#15,$,.PHYSICAL.,.INTERNAL.,$,#78);\n"
                     "#78=IFCRELSPACEBOUNDARY2NDLEVEL('0B4',$,'B4',$,#71,#15,$,.PHYSICAL.,.INTERNAL.,$,#77);\n";
                 data.replace(data.find("(#13,#14,#15),#10"), 17, "(#13,#14,#15,#73),#10");
                 return data;
             },
             {"71", "73"},
             {"13", "15", "70"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'B1'"), copies) << what;
                 EXPECT_EQ(Count(text, "'B2'") + Count(text, "'B4'"), 0u) << what;
                 const std::vector<std::string> second = StatementsOf(text, "IFCRELSPACEBOUNDARY2NDLEVEL");
                 EXPECT_EQ(second.size(), copies) << what;
                 for (const std::string& boundary : second)
                     EXPECT_EQ(Fields(boundary)[10], "$)") << what << ": " << boundary;
             }},
            {"a boundary to a left-out wall and to a left-out door",
             all,
             [=](const std::string& schema) {
                 // Each boundary with a connection geometry of its own, told
                 // apart by its point; the earlier schema's boundary names its
                 // element optionally, the later ones' as required.
                 auto geometry = [](int n) {
                     const std::string at = std::to_string(120 + 4 * n), point = std::to_string(n) + ".";
                     return "#" + at + "=IFCCARTESIANPOINT((" + point + "," + point + "," + point + "));\n#" +
                            std::to_string(121 + 4 * n) + "=IFCAXIS2PLACEMENT3D(#" + at + ",$,$);\n#" +
                            std::to_string(122 + 4 * n) + "=IFCPLANE(#" + std::to_string(121 + 4 * n) + ");\n#" +
                            std::to_string(123 + 4 * n) + "=IFCCONNECTIONSURFACEGEOMETRY(#" +
                            std::to_string(122 + 4 * n) + ",$);\n";
                 };
                 std::string data =
                     wallsIn(schema) +
                     "#70=IFCSPACE('0S1',$,'S1',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                     "#72=IFCRELAGGREGATES('0StoreySpaces',$,$,$,#10,(#70));\n" +
                     (schema == "IFC2X3" ? "#73=IFCDOOR('0Door',$,'D',$,$,#12,$,$,$,$);\n"
                                         : "#73=IFCDOOR('0Door',$,'D',$,$,#12,$,$,$,$,$,$,$);\n") +
                     geometry(1) + geometry(2) + geometry(3) +
                     "#75=IFCRELSPACEBOUNDARY('0B1',$,'B1',$,#70,#14,#127,.PHYSICAL.,.INTERNAL.);\n"
                     "#76=IFCRELSPACEBOUNDARY('0B2',$,'B2',$,#70,#73,#131,.PHYSICAL.,.INTERNAL.);\n"
                     "#77=IFCRELSPACEBOUNDARY('0B3',$,'B3',$,#70,#13,#135,.PHYSICAL.,.INTERNAL.);\n";
                 data.replace(data.find("(#13,#14,#15),#10"), 17, "(#13,#14,#15,#73),#10");
                 return data;
             },
             {"73"},
             {"13", "15", "70"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'B1'") + Count(text, "'B2'"), 0u) << what;
                 EXPECT_EQ(Count(text, "'B3'"), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCCONNECTIONSURFACEGEOMETRY("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCPLANE("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((1.,1.,1.))") + Count(text, "=IFCCARTESIANPOINT((2.,2.,2.))"),
                           0u)
                     << what;
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((3.,3.,3.))"), copies > 1 ? 2u : 1u) << what;
                 for (const std::string& boundary : StatementsOf(text, "IFCRELSPACEBOUNDARY")) {
                     EXPECT_EQ(StatementOf(text, Fields(boundary)[5]).rfind("IFCWALL(", 0), 0u) << what << ": " << boundary;
                     EXPECT_EQ(StatementOf(text, Fields(boundary)[6]).rfind("IFCCONNECTIONSURFACEGEOMETRY(", 0), 0u)
                         << what << ": " << boundary;
                 }
             }},
            {"a property set of a left-out wall that a template and associations name",
             later,
             [=](const std::string& schema) {
                 return wallsIn(schema) +
                        "#80=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('F90'),$);\n"
                        "#81=IFCPROPERTYSET('0PsetLeft',$,'Pset_Left',$,(#80));\n"
                        "#82=IFCRELDEFINESBYPROPERTIES('0DefinesLeft',$,$,$,(#14),#81);\n"
                        "#83=IFCSIMPLEPROPERTYTEMPLATE('0RatingTemplate',$,'FireRating',$,.P_SINGLEVALUE.,'IfcLabel',$,"
                        "$,$,$,$,$);\n"
                        "#84=IFCPROPERTYSETTEMPLATE('0SetTemplate',$,'Pset_Left',$,.PSET_OCCURRENCEDRIVEN.,$,(#83));\n"
                        "#85=IFCRELDEFINESBYTEMPLATE('0ByTemplate',$,$,$,(#81),#84);\n"
                        "#86=IFCCLASSIFICATIONREFERENCE($,'X1',$,$,$,$);\n"
                        "#87=IFCRELASSOCIATESCLASSIFICATION('0Classified',$,$,$,(#81,#13),#86);\n"
                        "#88=IFCDOCUMENTREFERENCE($,'D1',$,$,$);\n"
                        "#89=IFCRELASSOCIATESDOCUMENT('0Documented',$,$,$,(#81),#88);\n";
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), 0u) << what;
                 EXPECT_EQ(Count(text, "'FireRating',$,IFCLABEL"), 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELDEFINESBYTEMPLATE("), 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESDOCUMENT("), 0u) << what;
                 // The classification is reduced to the kept wall.
                 const std::vector<std::string> classified = StatementsOf(text, "IFCRELASSOCIATESCLASSIFICATION");
                 EXPECT_EQ(classified.size(), copies) << what;
                 for (const std::string& c : classified)
                     EXPECT_EQ(StatementOf(text, Named(Fields(c)[4])).rfind("IFCWALL(", 0), 0u) << what << ": " << c;
             }},
            {"property sets given inline, of kept walls and of a left-out one",
             later,
             [=](const std::string& schema) { return wallsIn(schema) + inlineSets; },
             {},
             keptWalls,
             [=](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 checkInlineSets(text, copies, 2 * copies, what);
                 EXPECT_EQ(Count(text, "'Pset_Left'") + Count(text, "'Gone'"), 0u) << what;
                 // Reduced to the kept walls.
                 for (const std::string& relationship : StatementsOf(text, "IFCRELDEFINESBYPROPERTIES")) {
                     const std::vector<std::string> fields = Fields(relationship);
                     ASSERT_GT(fields.size(), 6u) << what << ": " << relationship;
                     EXPECT_NE(StatementOf(text, Named(fields[4])).find("'W1'"), std::string::npos) << what;
                     EXPECT_NE(StatementOf(text, Named(fields[5])).find("'W3'"), std::string::npos) << what;
                     EXPECT_EQ(fields[6].rfind("IFCPROPERTYSETDEFINITIONSET(", 0), 0u) << what << ": " << relationship;
                 }
             }},
            {"property sets given inline, of walls left out of the first file only",
             later,
             [=](const std::string& schema) { return wallsIn(schema) + inlineSets; },
             {"13"},
             {"15"},
             [=](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 // Answered keep, the second file gives W1, W2 and the set of
                 // W2; given new GlobalIds, the first file's W3 keeps its sets.
                 checkInlineSets(text, copies == 1 ? 2 : 3, copies == 1 ? 3 : 5, what);
                 EXPECT_EQ(Count(text, "'Pset_Left'"), 1u) << what;
             },
             {"13", "14", "15"}},
            {"the walls' sets given apart by the first file and inline together by the second",
             later,
             [=](const std::string& schema) { return wallsIn(schema) + setsApart; },
             {},
             keptWalls,
             checkSetsOnce(2),
             {},
             [=](std::string data) { return Rewritten(std::move(data), apartToInline); }},
            {"the walls' sets given inline together by the first file and apart by the second",
             later,
             [=](const std::string& schema) { return wallsIn(schema) + setsInline; },
             {},
             keptWalls,
             checkSetsOnce(1),
             {},
             [=](std::string data) {
                 return Rewritten(std::move(data), {{"IFCPROPERTYSETDEFINITIONSET((#81,#83)));", "#81);\n"
                                                     "#88=IFCRELDEFINESBYPROPERTIES('0DefinesKeptToo',$,$,$,"
                                                     "(#13,#14,#15),#83);"}});
             }},
            {"a type of a left-out wall, and one a library declares",
             all,
             [=](const std::string& schema) { return typesOfALeftOutWall(schema, true); },
             {},
             keptWalls,
             checkTypesOfALeftOutWall},
            // A library no declaration of the project names, neither it nor
            // its type naming an owner history: the type stays with it.
            {"a type of a left-out wall that a library the project does not declare declares",
             later,
             [=](const std::string& schema) { return typesOfALeftOutWall(schema, false); },
             {},
             keptWalls,
             checkTypesOfALeftOutWall},
            // Nor where no instance names an owner history.
            {"a type of a left-out wall that a library the project does not declare declares, in a model naming no "
             "owner history",
             later,
             [=](const std::string& schema) {
                 return Rewritten(typesOfALeftOutWall(schema, false, false), {{",#95,", ",$,"}});
             },
             {},
             keptWalls,
             checkTypesOfALeftOutWall},
            // W2 left out of the first copy only: the later copy writes it
            // in its own relationship; a third copy adds nothing.
            {"one set given by two relationships, W2 left out of the first copy",
             later,
             oneSetByTwoRelationships,
             {},
             keptWalls,
             checkOneSetByTwoRelationships,
             {"13", "14", "15"}},
            {"one set given by two relationships in three copies, W2 left out of the first",
             later,
             oneSetByTwoRelationships,
             {},
             {},
             checkOneSetByTwoRelationships,
             {},
             nullptr,
             {},
             {{}}},
            // Left out of the first file only, answered keep, each is written
            // once, as the second file holds it: the wholes with their body
            // and property set, each boundary naming its element and parent.
            {"a space and an assembly of kept elements, left out of the first file only",
             all,
             [=](const std::string& schema) { return wholes(schema, true); },
             {"70", "80"},
             {"13", "15", "75", "84"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 // The first file writes them as wholes without their body.
                 EXPECT_EQ(Count(text, "=IFCSPACE("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCELEMENTASSEMBLY("), copies) << what;
                 EXPECT_EQ(NamingA(text, "IFCSPACE", 6, "IFCPRODUCTDEFINITIONSHAPE"), 1u) << what;
                 EXPECT_EQ(NamingA(text, "IFCELEMENTASSEMBLY", 6, "IFCPRODUCTDEFINITIONSHAPE"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((70.,0.,0.))"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((80.,0.,0.))"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCRELDEFINESBYPROPERTIES("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCRELAGGREGATES("), 4 * copies) << what;
                 EXPECT_EQ(Count(text, "=IFCRELCONTAINEDINSPATIALSTRUCTURE("), 2 * copies) << what;
                 EXPECT_EQ(Count(text, "=IFCBUILDINGELEMENTPROXY("), 2 * copies) << what;
                 // The space's set as the second file holds it, whose values
                 // differ: the first file's copy was left out.
                 EXPECT_EQ(Count(text, "IFCLABEL('A2')"), 1u) << what;
                 EXPECT_EQ(Count(text, "IFCLABEL('A1')"), copies - 1) << what;
             },
             {"13", "14", "15", "70", "75", "80", "84"},
             [](std::string data) { return Rewritten(std::move(data), {{"IFCLABEL('A1')", "IFCLABEL('A2')"}}); }},
            {"an inner boundary whose parent goes with a wall left out of the first file only",
             later,
             [=](const std::string& schema) { return innerBoundary(schema, "#14"); },
             {},
             {"13", "15", "70"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'B1'"), 1u) << what;
                 EXPECT_EQ(Count(text, "'B2'"), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((72.,0.,0.))"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((74.,0.,0.))"), copies) << what;
                 // The first file's copy, given a new GlobalId, lost its parent.
                 EXPECT_EQ(NamingA(text, "IFCRELSPACEBOUNDARY1STLEVEL", 9, "IFCRELSPACEBOUNDARY1STLEVEL"), 1u) << what;
             },
             {"13", "14", "15", "70"}},
            {"boundaries of a wall and a door left out of the first file only",
             all,
             [=](const std::string& schema) {
                 std::string data =
                     wallsIn(schema) +
                     (schema == "IFC2X3" ? "#74=IFCDOOR('0D1',$,'D1',$,$,#12,$,$,$,$);\n"
                                         : "#74=IFCDOOR('0D1',$,'D1',$,$,#12,$,$,$,$,$,$,$);\n") +
                     "#70=IFCSPACE('0S1',$,'S1',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                     "#71=IFCRELAGGREGATES('0StoreySpaces',$,$,$,#10,(#70));\n"
                     "#72=IFCCARTESIANPOINT((72.,0.,0.));\n#73=IFCCONNECTIONPOINTGEOMETRY(#72,$);\n"
                     "#75=IFCCARTESIANPOINT((75.,0.,0.));\n#76=IFCCONNECTIONPOINTGEOMETRY(#75,$);\n"
                     "#77=IFCRELSPACEBOUNDARY('0BWall',$,'BW',$,#70,#14,#73,.PHYSICAL.,.INTERNAL.);\n"
                     "#78=IFCRELSPACEBOUNDARY('0BDoor',$,'BD',$,#70,#74,#76,.PHYSICAL.,.INTERNAL.);\n";
                 data.replace(data.find("(#13,#14,#15),#10"), 17, "(#13,#14,#15,#74),#10");
                 return data;
             },
             {"74"},
             {"13", "15", "70"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 // Given new GlobalIds, the first file's boundaries go with
                 // their elements, or (in the earlier schema) are written
                 // without them.
                 EXPECT_EQ(NamingA(text, "IFCRELSPACEBOUNDARY", 5, "IFCWALL"), 1u) << what;
                 EXPECT_EQ(NamingA(text, "IFCRELSPACEBOUNDARY", 5, "IFCDOOR"), 1u) << what;
                 if (copies == 1) {
                     EXPECT_EQ(Count(text, "=IFCRELSPACEBOUNDARY("), 2u) << what;
                     EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((72.,0.,0.))"), 1u) << what;
                     EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((75.,0.,0.))"), 1u) << what;
                 }
                 EXPECT_EQ(Count(text, "=IFCDOOR("), 1u) << what;
             },
             {"13", "14", "15", "70", "74"}},
            // A re-export: the sets and the relationships that give them
            // carry other GlobalIds, and the second file gives W1 a set the
            // first lacks. Kept, each wall has its sets once, one of a name.
            {"property and quantity sets of a re-export under other GlobalIds",
             all,
             [=](const std::string& schema) {
                 return withHistory(schema, walls + sharedHistory + (schema == "IFC2X3" ? "" : historiesOfIfc4)) +
                        "#30=IFCQUANTITYLENGTH('Length',$,$,5000." + (schema == "IFC2X3" ? ");\n" : ",$);\n") +
                        "#31=IFCELEMENTQUANTITY('0Qto',$,'Qto_WallBaseQuantities',$,$,(#30));\n"
                        "#32=IFCRELDEFINESBYPROPERTIES('0DefinesQto',$,$,$,(#13,#15),#31);\n";
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'Pset_WallCommon'"), copies) << what;
                 EXPECT_EQ(Count(text, "'Qto_WallBaseQuantities'"), copies) << what;
                 EXPECT_EQ(Count(text, "'Pset_Extra'"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSINGLEVALUE('Reference'"), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCQUANTITYLENGTH("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCRELDEFINESBYPROPERTIES("), 2 * copies + 1) << what;
             },
             {},
             [](std::string data) {
                 return Rewritten(std::move(data), {{"'0Pset'", "'0PsetAgain'"},
                                                    {"'0DefinesPset'", "'0DefinesPsetAgain'"},
                                                    {"'0Qto'", "'0QtoAgain'"},
                                                    {"'0DefinesQto'", "'0DefinesQtoAgain'"}}) +
                        "#40=IFCPROPERTYSINGLEVALUE('Extra',$,IFCLABEL('E'),$);\n"
                        "#41=IFCPROPERTYSET('0PsetExtra',$,'Pset_Extra',$,(#40));\n"
                        "#42=IFCRELDEFINESBYPROPERTIES('0DefinesExtra',$,$,$,(#13),#41);\n";
             }},
            // A later version classifies W1 and W3 under another GlobalId with
            // a reference that holds what the first version's does: a copy of
            // the first version's association, which takes W3, so that each
            // wall is classified once, by the first version's association.
            {"a classification both versions give",
             all,
             [=](const std::string& schema) {
                 return wallsIn(schema) +
                        "#50=IFCCLASSIFICATIONREFERENCE($,'21.22','Walls',$" + (schema == "IFC2X3" ? ");\n" : ",$,$);\n") +
                        "#51=IFCRELASSOCIATESCLASSIFICATION('0Classified',$,$,$,(#13),#50);\n";
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 ExpectEachWallClassifiedOnce(text, what);
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCLASSIFICATION("), copies) << what;
             },
             {},
             [](std::string data) {
                 return Rewritten(std::move(data), {{"'0Classified',$,$,$,(#13)", "'0ClassifiedAgain',$,$,$,(#13,#15)"}});
             }},
            // A later version classifies and documents W1 once as the first
            // does (under other GlobalIds) and once with references of its
            // own: W1 keeps each reference once, the later ones too.
            {"classifications and documents of a shared wall, equal and other",
             all,
             [=](const std::string& schema) {
                 const std::string more = schema == "IFC2X3" ? "" : ",$,$";
                 return wallsIn(schema) +
                        "#50=IFCCLASSIFICATIONREFERENCE($,'21.22','Walls',$" + more + ");\n" +
                        "#51=IFCRELASSOCIATESCLASSIFICATION('0Classified',$,$,$,(#13),#50);\n" +
                        "#52=IFCDOCUMENTREFERENCE($,'D1',$" + more + ");\n" +
                        "#53=IFCRELASSOCIATESDOCUMENT('0Documented',$,$,$,(#13),#52);\n";
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCLASSIFICATION("), copies + 1) << what;
                 EXPECT_EQ(Count(text, "'21.22'"), copies) << what;
                 EXPECT_EQ(Count(text, "'21.23'"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESDOCUMENT("), copies + 1) << what;
                 EXPECT_EQ(Count(text, "'D1'"), copies) << what;
                 EXPECT_EQ(Count(text, "'D2'"), 1u) << what;
             },
             {},
             [](std::string data) {
                 // The other references are the first file's, with another code.
                 auto statement = [&](const std::string& number) {
                     const size_t from = data.find(number + "=");
                     return data.substr(from, data.find('\n', from) + 1 - from);
                 };
                 const std::string others = Rewritten(statement("#50") + statement("#52"),
                                                      {{"#50=", "#54="}, {"'21.22'", "'21.23'"},
                                                       {"#52=", "#56="}, {"'D1'", "'D2'"}});
                 return Rewritten(std::move(data), {{"'0Classified'", "'0ClassifiedAgain'"},
                                                    {"'0Documented'", "'0DocumentedAgain'"}}) +
                        others +
                        "#55=IFCRELASSOCIATESCLASSIFICATION('0ClassifiedOther',$,$,$,(#13),#54);\n"
                        "#57=IFCRELASSOCIATESDOCUMENT('0DocumentedOther',$,$,$,(#13),#56);\n";
             }},
            // A re-export gives the type's own set another GlobalId: the
            // type is written as the first file holds it, with its set, and
            // the re-export's set, which only its copy of the type named, not.
            {"the own property set of a type a re-export holds under another GlobalId",
             all,
             typeWithASet,
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCWALLTYPE("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSINGLEVALUE('IsExternal'"), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCRELDEFINESBYTYPE("), copies) << what;
                 for (const std::string& type : StatementsOf(text, "IFCWALLTYPE"))
                     EXPECT_EQ(StatementOf(text, Named(Fields(type)[5])).rfind("IFCPROPERTYSET(", 0), 0u)
                         << what << ": " << type;
             },
             {},
             [](std::string data) {
                 return Rewritten(std::move(data), {{"'0TypePset'", "'0TypePsetAgain'"}, {"'0Typing'", "'0TypingAgain'"}});
             }},
            // A later version gives the type a set of a new name: kept, the
            // type written, the first file's, holds it besides its own.
            {"a set of a new name a later version gives a shared type",
             all,
             typeWithASet,
             {},
             keptWalls,
             [=](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCWALLTYPE("), copies) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET('0TypePsetExtra"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSINGLEVALUE('Span'"), 1u) << what;
                 std::multiset<std::string> expected = {"'Pset_TypeExtra'"};
                 for (size_t copy = 0; copy < copies; ++copy) expected.insert("'Pset_Type'");
                 EXPECT_EQ(typeSetNames(text), expected) << what;
             },
             {},
             withAnotherTypeSet},
            // The later version types only the left-out wall: its copy of the
            // type is left out, and its set of a new name goes with it.
            {"a set of a new name on a type a later version leaves out",
             all,
             typeWithASet,
             {},
             keptWalls,
             [=](const std::string& text, size_t, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCWALLTYPE("), 1u) << what;
                 EXPECT_EQ(Count(text, "'Pset_TypeExtra'"), 0u) << what;
                 EXPECT_EQ(Count(text, "'Span'"), 0u) << what;
                 EXPECT_EQ(typeSetNames(text), std::multiset<std::string>{"'Pset_Type'"}) << what;
             },
             {},
             [=](std::string data) {
                 return withAnotherTypeSet(Rewritten(std::move(data), {{"(#13,#15),#100", "(#14),#100"}}));
             }},
            // The walls of one file and the space of the other, or the doors
            // and windows of one file and the walls of the other: answered
            // keep, each relationship whose ends either file keeps is
            // written once, with its connection geometry.
            {"boundaries to walls left out of the first file of a space left out of the second",
             all, spaceBoundaries, {"13", "15"}, {"70"}, boundariesOfWrittenEnds(3), {"13", "14", "15"}, nullptr, {"70"}},
            {"boundaries to walls left out of the second file of a space left out of the first",
             all, spaceBoundaries, {"70"}, {"13", "15"}, boundariesOfWrittenEnds(2), {"70"}, nullptr, {"13", "14", "15"}},
            // Answered keep, each of two spaces that the first file holds
            // under one GlobalId and leaves out is written once, whole, as
            // the second file holds it, and its boundaries name it.
            {"boundaries to walls left out of the second file of two spaces of one GlobalId left out of the first",
             all, twoSpacesOfOneGlobalId, {"70", "75"}, {"13", "15"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 const std::vector<std::string> spaces = StatementsOf(text, "IFCSPACE");
                 EXPECT_EQ(spaces.size(), 2u) << what;
                 std::set<std::string> globalIds, names;
                 for (const std::string& space : spaces) {
                     const std::vector<std::string> fields = Fields(space);
                     globalIds.insert(fields[0]);
                     names.insert(fields[2]);
                     EXPECT_EQ(StatementOf(text, fields[5]).rfind("IFCLOCALPLACEMENT(", 0), 0u) << what << ": " << space;
                 }
                 EXPECT_EQ(globalIds.size(), spaces.size()) << what;
                 EXPECT_EQ(names, (std::set<std::string>{"'S1'", "'S2'"})) << what;
                 // W1's and W3's of each space; W2 is left out of both files.
                 const std::vector<std::string> boundaries = StatementsOf(text, "IFCRELSPACEBOUNDARY");
                 EXPECT_EQ(boundaries.size(), copies == 1 ? 4u : 0u) << what;
                 for (const std::string& boundary : boundaries) {
                     const std::vector<std::string> fields = Fields(boundary);
                     const std::string space = StatementOf(text, fields[4]);
                     EXPECT_NE(space.find(fields[2][1] == 'B' ? "'S1'" : "'S2'"), std::string::npos)
                         << what << ": " << boundary;
                     EXPECT_NE(StatementOf(text, fields[5]).find("'W" + std::to_string(std::stoi(fields[2].substr(2)) - 12) + "'"),
                               std::string::npos)
                         << what << ": " << boundary;
                 }
             },
             {"70", "75"}, nullptr, {"13", "14", "15"}},
            {"fills of a door and a window left out of the second file in walls left out of the first",
             all, fills, {"13", "15"}, {"82", "86"}, fillsOfWrittenEnds, {"13", "14", "15"}, nullptr, {"82", "86"}},
            {"fills of a door and a window left out of the first file in walls left out of the second",
             all, fills, {"82", "86"}, {"13", "15"}, fillsOfWrittenEnds, {"82", "86"}, nullptr, {"13", "14", "15"}},
            // A later version's boundaries, under GlobalIds of their own, of
            // the same space and walls with other geometry say what the
            // first file's say: written once, as the first file gives them.
            {"boundaries of a later version under other GlobalIds and with other geometry",
             all,
             spaceBoundaries,
             {},
             {"70", "13", "15"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCRELSPACEBOUNDARY("), 2 * copies) << what;
                 EXPECT_EQ(Count(text, "=IFCCONNECTIONPOINTGEOMETRY("), 2 * copies) << what;
                 if (copies == 1) {
                     EXPECT_EQ(Count(text, ".5,0.,0.)"), 0u) << what;
                 }
             },
             {},
             [](std::string data) {
                 for (const char* wall : {"13", "14", "15"})
                     data = Rewritten(std::move(data), {{std::string("'0B") + wall + "'", std::string("'0B") + wall + "v2'"},
                                                        {std::string("((") + wall + ".,0.,0.))",
                                                         std::string("((") + wall + ".5,0.,0.))"}});
                 return data;
             }},
            // Left out of a model and of its re-export, kept by the model
            // again: the walls' openings void them, the door and window fill
            // these, the walls are contained and typed once each, under the
            // model's GlobalIds, none of the re-export's.
            {"walls left out of a model and its re-export, kept by the model again",
             all, furnished, {"13", "15"}, {},
             [=](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 if (copies > 1) return;
                 EXPECT_EQ(Count(text, "=IFCWALL("), 3u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELVOIDSELEMENT("), 2u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELFILLSELEMENT("), 2u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELCONTAINEDINSPATIALSTRUCTURE("), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELDEFINESBYTYPE("), 1u) << what;
                 ExpectGlobalIdsOf(FixtureIn(schema, furnished(schema)), text, what);
             },
             {}, reexport, {"13", "14", "15"}, {{}}},
            // Left out of the first file, kept by its re-export and by the
            // model again: each wall has its set, material and classification
            // once, as the re-export, the first to keep it, gives them.
            {"walls left out of the first file, kept by its re-export and the model again",
             all, furnished, {"13", "15"}, {},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 ExpectEachWallClassifiedOnce(text, what);
                 if (copies > 1) return;
                 for (const char* given : {"IFCPROPERTYSET('0PsetAgain", "IFCRELDEFINESBYPROPERTIES('0DefinesPsetAgain",
                                           "IFCRELASSOCIATESMATERIAL('0MaterialAgain",
                                           "IFCRELASSOCIATESCLASSIFICATION('0ClassifiedAgain"})
                     EXPECT_EQ(Count(text, given), 1u) << what << ": " << given;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESMATERIAL("), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCLASSIFICATION("), 1u) << what;
             },
             {}, reexport, {}, {{}}},
            // A later version gives W1, W3, the space and its proxy a
            // revision set, the space's area another value and the assembly,
            // which has no body of its own, another name. Its user hid the
            // walls, the first file's the space and the assembly: the walls
            // are the first file's, without the revision; the space and the
            // assembly are written as the later version holds them, the
            // space's sets only its own, under their GlobalIds.
            {"wholes a later version supplies and walls its user hid",
             all,
             [=](const std::string& schema) { return wholes(schema, false); },
             {"70", "80"},
             {"13", "15", "75", "84"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 if (copies > 1) return;
                 // (The walls have no set of the first file's.)
                 for (const std::string type : {"IFCWALL", "IFCSPACE"})
                     for (size_t at = text.find("=" + type + "("); at != std::string::npos;
                          at = text.find("=" + type + "(", at + 1)) {
                         const size_t line = text.rfind('\n', at) + 1;
                         EXPECT_EQ(Naming(text, "IFCRELDEFINESBYPROPERTIES", text.substr(line, at - line)),
                                   type == "IFCWALL" ? 0u : 2u)
                             << what << ": " << text.substr(line, 40);
                     }
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET('0Revision"), 1u) << what;
                 EXPECT_EQ(Count(text, "'Pset_Revision'"), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET('0SpacePset"), 1u) << what;
                 EXPECT_EQ(Count(text, "IFCLABEL('A2')"), 1u) << what;
                 EXPECT_EQ(Count(text, "IFCLABEL('A1')"), 0u) << what;
                 EXPECT_EQ(NamingA(text, "IFCSPACE", 6, "IFCPRODUCTDEFINITIONSHAPE"), 1u) << what;
                 const std::vector<std::string> assemblies = StatementsOf(text, "IFCELEMENTASSEMBLY");
                 ASSERT_EQ(assemblies.size(), 1u) << what;
                 EXPECT_EQ(Fields(assemblies[0])[2], "'A2'") << what;
                 EXPECT_EQ(Count(text, "=IFCWALL("), 2u) << what;
             },
             {"70", "75", "80", "84"},
             [](std::string data) {
                 return Rewritten(std::move(data), {{"IFCLABEL('A1')", "IFCLABEL('A2')"},
                                                    {"IFCELEMENTASSEMBLY('0Assembly',$,'A',",
                                                     "IFCELEMENTASSEMBLY('0Assembly',$,'A2',"}}) +
                        "#40=IFCPROPERTYSINGLEVALUE('Revision',$,IFCLABEL('2'),$);\n"
                        "#41=IFCPROPERTYSET('0Revision',$,'Pset_Revision',$,(#40));\n"
                        "#42=IFCRELDEFINESBYPROPERTIES('0Revised',$,$,$,(#13,#15,#70,#75),#41);\n";
             },
             {"13", "14", "15"}},
            // A re-export gives the boundaries other GlobalIds: each is
            // written once, the inner one naming its parent.
            {"an inner boundary and its parent of a re-export",
             later, [=](const std::string& schema) { return innerBoundary(schema, "#13"); }, {}, {"13", "15", "70"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCRELSPACEBOUNDARY1STLEVEL("), 2 * copies) << what;
                 EXPECT_EQ(NamingA(text, "IFCRELSPACEBOUNDARY1STLEVEL", 9, "IFCRELSPACEBOUNDARY1STLEVEL"), copies)
                     << what;
                 if (copies == 1) {
                     EXPECT_EQ(Count(text, "Again"), 0u) << what;
                 }
             },
             {}, reexport},
            // A re-export, then the model twice, the second file leaving W1
            // and W3 out, the third W1: each of the walls' relationships is
            // written once, under the re-export's GlobalId, never a new one.
            {"relationships whose ends the later two of three files leave out in part",
             all, [=](const std::string& schema) { return reexport(furnished(schema)); }, {}, {},
             [=](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 if (copies > 1) return;
                 for (const char* type : {"IFCRELCONTAINEDINSPATIALSTRUCTURE", "IFCRELDEFINESBYTYPE",
                                          "IFCRELDEFINESBYPROPERTIES", "IFCRELASSOCIATESMATERIAL",
                                          "IFCRELASSOCIATESCLASSIFICATION", "IFCRELVOIDSELEMENT", "IFCRELFILLSELEMENT"})
                     EXPECT_EQ(Count(text, std::string("=") + type + "("),
                               std::string(type).ends_with("SELEMENT") ? 2u : 1u)  // two openings
                         << what << ": " << type;
                 ExpectGlobalIdsOf(FixtureIn(schema, reexport(furnished(schema))), text, what);
             },
             {}, fromReexport, {"13", "15"}, {{fromReexport, {"13"}}}},
            // A re-export, then the model three times, the second file
            // leaving one cost item out, the third another: the schedule
            // nests the three once, under the re-export's GlobalId.
            {"a nesting whose members the later files leave out in part",
             later,
             [=](const std::string& schema) {
                 return reexport(wallsIn(schema) +
                                 "#33=IFCCOSTITEM('0Cost1',$,'C1',$,$,$,$,$,$);\n"
                                 "#34=IFCCOSTITEM('0Cost2',$,'C2',$,$,$,$,$,$);\n"
                                 "#35=IFCCOSTITEM('0Cost3',$,'C3',$,$,$,$,$,$);\n"
                                 "#38=IFCCOSTSCHEDULE('0Costs',$,'Costs',$,$,$,$,$,$,$);\n"
                                 "#39=IFCRELNESTS('0CostItems',$,$,$,#38,(#33,#34,#35));\n");
             },
             {}, {},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 if (copies > 1) return;
                 const std::vector<std::string> nests = StatementsOf(text, "IFCRELNESTS");
                 ASSERT_EQ(nests.size(), 1u) << what;
                 EXPECT_EQ(Fields(nests[0]).size(), 8u) << what << ": " << nests[0];
                 EXPECT_EQ(Fields(nests[0])[0], "'0CostItemsAgain0000000'") << what;
             },
             {}, fromReexport, {"33"}, {{fromReexport, {"34"}}, {fromReexport}}},
            // The model three times, the first file leaving out W1, W3 and
            // the cost items, the second W1 and two items: the later files'
            // relationships hold more members under the GlobalIds the second
            // wrote, and each is written once, under its input's GlobalId,
            // holding every member once.
            {"relationships whose members the first keeping file leaves out in part",
             later,
             [=](const std::string& schema) { return furnished(schema) + costsNested; },
             {"13", "15", "33", "34", "35"}, {},
             [=](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 if (copies > 1) return;
                 // Each with its members' first field and their count; five
                 // fields besides.
                 const std::tuple<const char*, size_t, size_t> relationships[] = {
                     {"IFCRELASSOCIATESMATERIAL", 4, 2}, {"IFCRELASSOCIATESCLASSIFICATION", 4, 2},
                     {"IFCRELNESTS", 5, 3}};
                 for (const auto& [type, first, members] : relationships) {
                     const std::vector<std::string> statements = StatementsOf(text, type);
                     ASSERT_EQ(statements.size(), 1u) << what << ": " << type;
                     const std::vector<std::string> fields = Fields(statements[0]);
                     ASSERT_EQ(fields.size(), 5 + members) << what << ": " << statements[0];
                     const std::set<std::string> named(fields.begin() + first, fields.begin() + first + members);
                     EXPECT_EQ(named.size(), members) << what << ": " << statements[0];
                 }
                 ExpectGlobalIdsOf(FixtureIn(schema, furnished(schema) + costsNested), text, what);
             },
             {}, nullptr, {"13", "33", "34"}, {{}}},
            // A re-export whose relationships leave W1 out (it came later),
            // then the model, whose containment, typing, material and
            // classification hold W1 too: copies of the re-export's under
            // other GlobalIds, which take W1, so that each is written once,
            // under the re-export's GlobalId, holding both walls.
            {"relationships of a re-export without a wall, which the model relates too",
             all,
             [=](const std::string& schema) {
                 return Rewritten(reexport(furnished(schema)), {{"(#13,#14,#15),#10", "(#14,#15),#10"},
                                                                {"(#13,#15),#2", "(#15),#2"}});
             },
             {}, {"13", "15"},
             [=](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 if (copies > 1) return;
                 for (const char* type : {"IFCRELCONTAINEDINSPATIALSTRUCTURE", "IFCRELDEFINESBYTYPE",
                                          "IFCRELASSOCIATESMATERIAL", "IFCRELASSOCIATESCLASSIFICATION"}) {
                     const std::vector<std::string> statements = StatementsOf(text, type);
                     ASSERT_EQ(statements.size(), 1u) << what << ": " << type;
                     EXPECT_NE(Fields(statements[0])[0].find("Again"), std::string::npos) << what << ": " << statements[0];
                     for (const char* wall : {"'0W10000000000000000000'", "'0W30000000000000000000'"}) {
                         bool names = false;
                         for (const std::string& field : Fields(statements[0]))
                             names = names || StatementOf(text, Named(field)).find(wall) != std::string::npos;
                         EXPECT_TRUE(names) << what << ": " << statements[0] << " does not name " << wall;
                     }
                 }
             },
             {},
             [=](std::string data) {
                 return fromReexport(Rewritten(std::move(data), {{"(#14,#15),#10", "(#13,#14,#15),#10"},
                                                                 {"(#15),#2", "(#13,#15),#2"}}));
             }},
            // The model leaving out W2, its re-export, which groups the walls
            // under another GlobalId, W3, and the model again: each wall is
            // grouped once.
            {"a group assignment of a re-export that groups fewer walls",
             all,
             [=](const std::string& schema) {
                 return wallsIn(schema) + "#60=IFCGROUP('0Group',$,'G',$,$);\n"
                                          "#61=IFCRELASSIGNSTOGROUP('0Grouped',$,$,$,(#13,#14,#15),$,#60);\n";
             },
             {}, {},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 if (copies > 1) return;
                 for (size_t at = text.find("=IFCWALL("); at != std::string::npos;
                      at = text.find("=IFCWALL(", at + 1)) {
                     const size_t line = text.rfind('\n', at) + 1;
                     EXPECT_EQ(Naming(text, "IFCRELASSIGNSTOGROUP", text.substr(line, at - line)), 1u)
                         << what << ": " << text.substr(line, 40);
                 }
             },
             {}, reexport, {"15"}, {{}}},
            // A re-export, then the model twice, the middle one leaving the
            // door out: no GlobalId twice, and in the earlier schema every
            // relationship written keeps its owner history.
            {"a door the middle of three files leaves out, the first a re-export",
             all, [=](const std::string& schema) { return reexport(furnished(schema)); }, {}, {},
             [](const std::string& text, size_t, const std::string& schema, const std::string& what) {
                 ExpectEachOwned(text, schema, what);
             },
             {}, fromReexport, {"IfcDoor"}, {{fromReexport}}},
            // Relationships among resources: a placement no object lists
            // keeps the axis it shares with the left-out wall's placement; a
            // relationship between a kept resource and a left-out wall's is
            // written whole, naming what is written; a kept resource keeps
            // what a left-out wall's reference, objective or approval says of
            // it; a later copy's relationship names the written copies of its
            // ends, and says once what the first copy says.
            {"a placement no object lists sharing its axis with the left-out wall's",
             all,
             [=](const std::string& schema) {
                 return withHistories(schema, Rewritten(walls, {{"'W2',$,$,#12,", "'W2',$,$,#42,"}}) +
                                                  "#40=IFCLOCALPLACEMENT(#12,#41);\n#41=IFCAXIS2PLACEMENT3D(#43,$,$);\n"
                                                  "#42=IFCLOCALPLACEMENT(#12,#41);\n#43=IFCCARTESIANPOINT((1.,0.,0.));\n");
             },
             {}, keptWalls, wholeResourceRelationships("IFCLOCALPLACEMENT", nullptr), {}, nullptr, {}, {}, w2OutOfOneCopy},
            {"W3's material made of the left-out wall's", later,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls + "#149=IFCMATERIALRELATIONSHIP('M0 of M2',$,#20,(#25),$);\n");
             },
             {}, keptWalls, wholeResourceRelationships("IFCMATERIALRELATIONSHIP", withItsWall("W3")), {}, nullptr, {}, {}, w2OutOfOneCopy},
            {"the left-out wall's material made of W1's", later,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls + "#149=IFCMATERIALRELATIONSHIP('M2 of M1',$,#25,(#21),$);\n");
             },
             {}, keptWalls, wholeResourceRelationships("IFCMATERIALRELATIONSHIP", withItsWall("W2")), {}, nullptr, {}, {}, w2OutOfOneCopy},
            // A8 approves W1's property too: written for that, it is no
            // reason to write the left-out wall's approval it is a part of.
            {"the left-out wall's approval made of W1's and of one approving W1's property", later,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls +
                                                  "#160=IFCAPPROVAL($,'A1',$,$,$,$,$,$,$);\n"
                                                  "#161=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#160);\n"
                                                  "#162=IFCAPPROVAL($,'A2',$,$,$,$,$,$,$);\n"
                                                  "#163=IFCRELASSOCIATESAPPROVAL('0ApprW2',$,$,$,(#14),#162);\n"
                                                  "#164=IFCAPPROVAL($,'A8',$,$,$,$,$,$,$);\n"
                                                  "#165=IFCAPPROVALRELATIONSHIP('A2 of A1 and A8',$,#162,(#160,#164));\n"
                                                  "#166=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#139),#164);\n");
             },
             {}, keptWalls, wholeResourceRelationships("IFCAPPROVALRELATIONSHIP", withItsWall("W2")), {}, nullptr,
             {}, {}, w2OutOfOneCopy},
            // The reference classifies W1 too: written for W1, it keeps no
            // material that only the left-out wall's is made of.
            {"a material only the left-out wall's is made of, classified by W1's reference", later,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls +
                                                  "#150=IFCMATERIAL('Brick',$,$);\n"
                                                  "#151=IFCMATERIALRELATIONSHIP('M2 of Brick',$,#25,(#150),$);\n" +
                                                  referenceC1 + c1Classifies("W1", "#13") + classifiedByC1("#154", "#150"));
             },
             {}, keptWalls, wholeResourceRelationships("IFCMATERIALCLASSIFICATIONRELATIONSHIP", withItsWall("W2")), {}, nullptr,
             {}, {}, w2OutOfOneCopy},
            // The same of the left-out wall's own material, given directly
            // and through a layer; and of a layer's material whose
            // reference, the left-out wall's too, classifies W1's material,
            // so that it comes to be written while the pass decides.
            {"the left-out wall's material classified by W1's reference", later,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls + referenceC1 + c1Classifies("W1", "#13") +
                                                  classifiedByC1("#154", "#25"));
             },
             {}, keptWalls, wholeResourceRelationships("IFCMATERIALCLASSIFICATIONRELATIONSHIP", withItsWall("W2")), {}, nullptr,
             {}, {}, w2OutOfOneCopy},
            {"the left-out wall's layer's material classified by W1's reference", later,
             [=](const std::string& schema) {
                 return withHistories(schema, studLayerOfW2 + referenceC1 + c1Classifies("W1", "#13") +
                                                  classifiedByC1("#154", "#21"));
             },
             {}, keptWalls, wholeResourceRelationships("IFCMATERIALCLASSIFICATIONRELATIONSHIP", withItsWall("W2")), {}, nullptr,
             {}, {}, w2OutOfOneCopy},
            {"the left-out wall's layer's material classified as W1's material is", later,
             [=](const std::string& schema) {
                 return withHistories(schema, studLayerOfW2 + referenceC1 + c1Classifies("W2", "#14") +
                                                  classifiedByC1("#154", "#21") + classifiedByC1("#155", "#20"));
             },
             {}, keptWalls,
             wholeResourceRelationships("IFCMATERIALCLASSIFICATIONRELATIONSHIP",
                                        [](const std::string& text, size_t, const std::string&) {
                                            return Count(text, ",'W2',") + Count(text, ",'W1',");
                                        }),
             {}, nullptr, {}, {}, w2OutOfOneCopy},
            {"W3's document with the left-out wall's as its child", all,
             [=](const std::string& schema) { return withHistories(schema, resourcesOfTheWalls + documents(schema)); },
             {}, keptWalls, wholeResourceRelationships("IFCDOCUMENTINFORMATIONRELATIONSHIP", withItsWall("W3")), {}, nullptr, {}, {},
             w2OutOfOneCopy},
            {"W3's approval with the left-out wall's related", later,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls +
                                                  "#40=IFCAPPROVAL('A0','Design',$,$,$,$,$,$,$);\n"
                                                  "#41=IFCAPPROVAL('A2','Detail',$,$,$,$,$,$,$);\n"
                                                  "#43=IFCRELASSOCIATESAPPROVAL('0ApprW3',$,$,$,(#15),#40);\n"
                                                  "#44=IFCRELASSOCIATESAPPROVAL('0ApprW2',$,$,$,(#14),#41);\n"
                                                  "#149=IFCAPPROVALRELATIONSHIP($,$,#40,(#41));\n");
             },
             {}, keptWalls, wholeResourceRelationships("IFCAPPROVALRELATIONSHIP", withItsWall("W3")), {}, nullptr, {}, {},
             w2OutOfOneCopy},
            {"W1's property depending on the left-out wall's", all,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls + dependency(schema, "#142", "#139"));
             },
             {}, keptWalls, wholeResourceRelationships("IFCPROPERTYDEPENDENCYRELATIONSHIP", withW2), {}, nullptr, {}, {},
             w2OutOfOneCopy},
            {"the left-out wall's property depending on W1's", all,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls + dependency(schema, "#139", "#142"));
             },
             {}, keptWalls, wholeResourceRelationships("IFCPROPERTYDEPENDENCYRELATIONSHIP", withW2), {}, nullptr, {}, {},
             w2OutOfOneCopy},
            {"W1's material classified by the left-out wall's reference", all,
             [=](const std::string& schema) {
                 return withHistories(schema, resourcesOfTheWalls + classifiedMaterial(schema));
             },
             {}, keptWalls,
             [=](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 wholeResourceRelationships(schema == "IFC2X3" ? "IFCMATERIALCLASSIFICATIONRELATIONSHIP"
                                                               : "IFCEXTERNALREFERENCERELATIONSHIP",
                                            onceACopy)(text, copies, schema, what);
             },
             {}, nullptr, {}, {}, w2OutOfOneCopy},
            describedByTheLeftOutWall("W1's material constrained by the left-out wall's objective",
                                      "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                                      "#61=IFCRELASSOCIATESCONSTRAINT('0ConstrW2',$,$,$,(#14),$,#60);\n"
                                      "#149=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#21));\n",
                                      "IFCRESOURCECONSTRAINTRELATIONSHIP"),
            describedByTheLeftOutWall("W1's property referenced by the left-out wall's document",
                                      "#70=IFCDOCUMENTREFERENCE('x.pdf','R1',$,$,$);\n"
                                      "#71=IFCRELASSOCIATESDOCUMENT('0DocRefW2',$,$,$,(#14),#70);\n"
                                      "#149=IFCEXTERNALREFERENCERELATIONSHIP('pdoc',$,#70,(#139));\n",
                                      "IFCEXTERNALREFERENCERELATIONSHIP"),
            describedByTheLeftOutWall("W1's property approved by the left-out wall's approval",
                                      "#80=IFCAPPROVAL('A9','Check',$,$,$,$,$,$,$);\n"
                                      "#81=IFCRELASSOCIATESAPPROVAL('0ApprW2',$,$,$,(#14),#80);\n"
                                      "#149=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#139),#80);\n",
                                      "IFCRESOURCEAPPROVALRELATIONSHIP"),
            {"a version classifying W1's material", all,
             [=](const std::string& schema) { return withHistories(schema, resourcesOfTheWalls); },
             {}, keptWalls,
             [=](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 // Only the version classifies it: written once, for one
                 // copy, but where the version's user leaves W1 out.
                 wholeResourceRelationships(
                     schema == "IFC2X3" ? "IFCMATERIALCLASSIFICATIONRELATIONSHIP" : "IFCEXTERNALREFERENCERELATIONSHIP",
                     [](const std::string&, size_t, const std::string& what) {
                         return what.find("--select 2:14") != std::string::npos ? size_t{0} : size_t{1};
                     })(text, copies, schema, what);
             },
             {},
             [=](std::string data) {
                 const bool earlier = data.find("#94=IFCAPPLICATION") == std::string::npos;
                 return data + Rewritten(classifiedMaterial(earlier ? "IFC2X3" : "IFC4"), {{"(#14),#50", "(#13),#50"}});
             },
             {}, {}, w2OutOfOneCopy},
            {"a re-export adding a dependency of W1's property on W2's", all,
             [=](const std::string& schema) { return withHistories(schema, resourcesOfTheWalls); },
             {}, keptWalls, wholeResourceRelationships("IFCPROPERTYDEPENDENCYRELATIONSHIP", nullptr), {},
             [=](std::string data) {
                 const bool earlier = data.find("#94=IFCAPPLICATION") == std::string::npos;
                 return setsReexported(data) + dependency(earlier ? "IFC2X3" : "IFC4", "#142", "#139");
             },
             {}, {}, w2OutOfOneCopy},
        };
    }();
    return cases;
}

// In each schema before IFC4, which names a layer from a property (the
// oldest has no association of a layer): W1's property names the outer
// layer of W2's set. W2 left out of both copies, the layer stays in its set,
// which brings the other layer too; W1 left out of the first copy only, the
// second copy's W1 names the first copy's layer, and the second copy's set,
// which only its replaced W2 was given, is not written for it.
TEST_F(CliTest, AKeptLayerIsWrittenInItsSetInEachEarlierSchema) {
    const std::string data =
        std::string(kIfc4Storey) +
        "#13=IFCWALL('0W1',$,'W1',$,$,#7,$,$,$);\n#14=IFCWALL('0W2',$,'W2',$,$,#7,$,$,$);\n"
        "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14),#10);\n"
        "#300=IFCMATERIAL('Brick',$,$);\n#301=IFCMATERIALLAYER(#300,100.,$);\n#305=IFCMATERIALLAYER(#300,50.,$);\n"
        "#302=IFCMATERIALLAYERSET((#301,#305),'Wall set');\n"
        "#306=IFCMATERIALLAYERSETUSAGE(#302,.AXIS2.,.POSITIVE.,0.);\n"
        "#303=IFCRELASSOCIATESMATERIAL('0LayerSetOfW2',$,$,$,(#14),#306);\n"
        "#307=IFCPROPERTYREFERENCEVALUE('Outer layer',$,$,#301);\n"
        "#308=IFCPROPERTYSET('0LayerPset',$,'Pset_Layer',$,(#307));\n"
        "#304=IFCRELDEFINESBYPROPERTIES('0LayerOfW1',$,$,$,(#13),#308);\n";
    for (const std::string schema : {"IFC2X_FINAL", "IFC2X2_PLATFORM", "IFC2X2_FINAL", "IFC2X3"}) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.c_str()).c_str())) continue;
        // The fixture in the earlier form, named as the schema.
        std::string file = FixtureIn("IFC2X3", data);
        file.replace(file.find("'IFC2X3'"), 8, "'" + schema + "'");
        const fs::path model = dir / "model.ifc", copy = dir / "model_copy.ifc";
        std::ofstream(model, std::ios::binary) << file;
        std::ofstream(copy, std::ios::binary) << file;
        for (const std::vector<std::string>& form : {std::vector<std::string>{"--hide", "14"},
                                                     std::vector<std::string>{"--hide", "1:13"}}) {
            const std::string what = schema + ", " + form[1];
            const std::string text = MergedValidly(form, true, model, copy, what);
            if (text.empty()) continue;
            EXPECT_EQ(LayersEachInOneSet(text, what), 2u) << what;
            EXPECT_EQ(Count(text, "=IFCMATERIALLAYERSET("), 1u) << what;
            EXPECT_EQ(Count(text, "=IFCPROPERTYREFERENCEVALUE("), 1u) << what;
        }
    }
}

class KeptUseMerge : public CliTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(KeptUseMerge, WhatAKeptInstanceUsesStaysWithIt) {
    const KeptUseCase& c = KeptUseCases()[GetParam()];
    for (const std::string& schema : c.schemas) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.c_str()).c_str())) continue;
        std::vector<fs::path> files = {dir / "model.ifc", dir / "model_copy.ifc"};
        std::ofstream(files[0], std::ios::binary) << FixtureIn(schema, c.data(schema));
        std::ofstream(files[1], std::ios::binary)
            << FixtureIn(schema, c.second ? c.second(c.data(schema)) : c.data(schema));
        for (const KeptUseCase::LaterFile& later : c.later) {
            files.push_back(dir / ("model_copy" + std::to_string(files.size()) + ".ifc"));
            std::ofstream(files.back(), std::ios::binary)
                << FixtureIn(schema, later.data ? later.data(c.data(schema)) : c.data(schema));
        }
        const std::string in = c.selectedInSecond.empty() && c.later.empty() ? "" : "1:";
        std::vector<std::string> hidden = {"--mode", "visible", "--hide", in + "14"},
                                 inactive = {"--mode", "active", "--deactivate", in + "14"},
                                 selected = {"--mode", "selected"};
        for (size_t k = 1; k < files.size(); ++k)
            for (const std::string& left : k == 1 ? c.leftInSecond : c.later[k - 2].left) {
                const std::string which = std::to_string(k + 1) + ":" + left;
                hidden.insert(hidden.end(), {"--hide", which});
                inactive.insert(inactive.end(), {"--deactivate", which});
            }
        for (const std::string& left : c.left) {
            hidden.insert(hidden.end(), {"--hide", in + left});
            inactive.insert(inactive.end(), {"--deactivate", in + left});
        }
        for (const std::string& kept : c.selected) selected.insert(selected.end(), {"--select", in + kept});
        for (const std::string& kept : c.selectedInSecond) selected.insert(selected.end(), {"--select", "2:" + kept});
        std::vector<std::vector<std::string>> modes = {hidden, inactive};
        if (c.later.empty()) modes.push_back(selected);
        modes.insert(modes.end(), c.moreForms.begin(), c.moreForms.end());
        for (const auto& mode : modes)
            for (const bool keep : {true, false}) {
                std::string what = std::string(c.what) + ", " + schema + ",";
                for (size_t k = 1; k < mode.size(); ++k) what += " " + mode[k];
                what += keep ? ", keep" : ", new";
                const std::string text = MergedValidly(mode, keep, files, what);
                if (!text.empty()) c.check(text, keep ? 1 : files.size(), schema, what);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptUseMerge, ::testing::Range<size_t>(0, KeptUseCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return CaseName(KeptUseCases()[info.param].what); });

// A model merged with itself says what it says, once: its relationships
// among resources and what they relate are written as the first copy
// writes them, whether nothing is left out, an unrelated wall (W3) is left
// out of one copy, or three copies come. Each row relates resources of
// walls W1 and W2 as exporters write them: relationships alike in content
// on alike resources of each wall, a chain sharing ends, two classes on one
// end, a relationship of two walls' approvals, one of two alike layers
// classified, a material cycle.
TEST_F(CliTest, RelationshipsAmongResourcesOfAModelWithItselfAreWrittenOnce) {
    const std::string walls = ThreeWallsInTheStorey();
    // A set of properties a, b of a wall, from #N on.
    auto set = [](int n, const char* wall, const char* id) {
        const std::string a = "#" + std::to_string(n), b = "#" + std::to_string(n + 1);
        return a + "=IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$);\n" + b +
               "=IFCPROPERTYSINGLEVALUE('b',$,IFCLABEL('y'),$);\n#" + std::to_string(n + 2) + "=IFCPROPERTYSET('0Pset" +
               id + "',$,'PS',$,(" + a + "," + b + "));\n#" + std::to_string(n + 3) + "=IFCRELDEFINESBYPROPERTIES('0Def" +
               id + "',$,$,$,(" + wall + "),#" + std::to_string(n + 2) + ");\n";
    };
    struct Row {
        const char* what;
        std::string data;
        // Classes whose records the merged file holds as often as the model.
        std::vector<std::string> counted;
        // The later copies hold the records in reversed order, so that they
        // are met in another order than the first copy's.
        bool laterReversed = false;
    };
    const std::vector<std::string> ends = {"IFCPROPERTYSINGLEVALUE", "IFCMATERIAL", "IFCAPPROVAL", "IFCOBJECTIVE",
                                           "IFCCLASSIFICATIONREFERENCE", "IFCMATERIALLAYER"};
    const std::vector<Row> rows = {
        {"alike dependencies of each wall's alike properties",
         set(100, "#13", "W1") + set(110, "#14", "W2") + "#104=IFCPROPERTYDEPENDENCYRELATIONSHIP('dep',$,#100,#101,$);\n"
                                                         "#114=IFCPROPERTYDEPENDENCYRELATIONSHIP('dep',$,#110,#111,$);\n",
         {"IFCPROPERTYDEPENDENCYRELATIONSHIP"}},
        {"alike constraints of each wall's alike properties",
         set(100, "#13", "W1") + set(110, "#14", "W2") +
             "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
             "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#100));\n"
             "#62=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
             "#63=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#62,(#110));\n",
         {"IFCRESOURCECONSTRAINTRELATIONSHIP"}},
        {"a chain of dependencies sharing an end",
         set(100, "#13", "W1") + "#104=IFCPROPERTYSINGLEVALUE('c',$,IFCLABEL('z'),$);\n"
                                 "#105=IFCPROPERTYSET('0PsetW1c',$,'PC',$,(#104));\n"
                                 "#106=IFCRELDEFINESBYPROPERTIES('0DefW1c',$,$,$,(#13),#105);\n"
                                 "#107=IFCPROPERTYDEPENDENCYRELATIONSHIP('d1',$,#100,#101,$);\n"
                                 "#108=IFCPROPERTYDEPENDENCYRELATIONSHIP('d2',$,#101,#104,$);\n",
         {"IFCPROPERTYDEPENDENCYRELATIONSHIP"}},
        {"a dependency and a constraint of one property",
         set(100, "#13", "W1") + "#104=IFCPROPERTYDEPENDENCYRELATIONSHIP('d1',$,#100,#101,$);\n"
                                 "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                                 "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#101));\n",
         {"IFCPROPERTYDEPENDENCYRELATIONSHIP", "IFCRESOURCECONSTRAINTRELATIONSHIP"}},
        {"a relationship of two walls' approvals",
         "#40=IFCAPPROVAL('A1','Design',$,$,$,$,$,$,$);\n#41=IFCAPPROVAL('A2','Detail',$,$,$,$,$,$,$);\n"
         "#43=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#40);\n"
         "#44=IFCRELASSOCIATESAPPROVAL('0ApprW2',$,$,$,(#14),#41);\n"
         "#45=IFCAPPROVALRELATIONSHIP($,$,#40,(#41));\n",
         {"IFCAPPROVALRELATIONSHIP"}},
        {"one of two alike layers classified",
         "#20=IFCMATERIAL('Gypsum',$,$);\n#21=IFCMATERIAL('Stud',$,$);\n"
         "#22=IFCMATERIALLAYER(#20,12.5,$,$,$,$,$);\n#23=IFCMATERIALLAYER(#21,100.,$,$,$,$,$);\n"
         "#24=IFCMATERIALLAYER(#20,12.5,$,$,$,$,$);\n#25=IFCMATERIALLAYERSET((#22,#23,#24),'Partition',$);\n"
         "#26=IFCMATERIALLAYERSETUSAGE(#25,.AXIS2.,.POSITIVE.,0.,$);\n"
         "#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#26);\n"
         "#30=IFCCLASSIFICATIONREFERENCE($,'outer',$,$,$,$);\n"
         "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#24));\n",
         {"IFCEXTERNALREFERENCERELATIONSHIP"}},
        {"an approval of W1's property and W2's material",
         set(100, "#13", "W1") + "#25=IFCMATERIAL('M2',$,$);\n"
                                 "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n"
                                 "#80=IFCAPPROVAL('A9','Check',$,$,$,$,$,$,$);\n"
                                 "#81=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#100,#25),#80);\n",
         {"IFCRESOURCEAPPROVALRELATIONSHIP"}},
        {"two exchange rates of the currencies of a wall's properties",
         "#70=IFCMONETARYUNIT('EUR');\n#71=IFCMONETARYUNIT('USD');\n"
         "#100=IFCPROPERTYSINGLEVALUE('price',$,IFCMONETARYMEASURE(10.),#70);\n"
         "#101=IFCPROPERTYSINGLEVALUE('cost',$,IFCMONETARYMEASURE(12.),#71);\n"
         "#102=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#100,#101));\n"
         "#103=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#102);\n"
         "#72=IFCCURRENCYRELATIONSHIP('rate',$,#70,#71,1.1,$,$);\n"
         "#73=IFCCURRENCYRELATIONSHIP('later rate',$,#70,#71,1.2,$,$);\n",
         {"IFCCURRENCYRELATIONSHIP", "IFCMONETARYUNIT"}},
        {"two walls' materials each made of the other",
         "#21=IFCMATERIAL('M1',$,$);\n#25=IFCMATERIAL('M2',$,$);\n"
         "#23=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#21);\n"
         "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n"
         "#27=IFCMATERIALRELATIONSHIP('M1 of M2',$,#21,(#25),$);\n"
         "#28=IFCMATERIALRELATIONSHIP('M2 of M1',$,#25,(#21),$);\n",
         {"IFCMATERIALRELATIONSHIP"}},
        // The model says twice that W1's material is of class c1: by the
        // reference W1 is classified by, and by an alike one that another
        // reference classifies. Each copy's alike reference stands for its
        // own in the first copy, whichever the later copy states first.
        {"a material classified by two alike references, one of them classified",
         "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
         "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#31=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n"
         "#32=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#30),#20);\n"
         "#33=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#34=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#33),#20);\n"
         "#35=IFCCLASSIFICATIONREFERENCE($,'c0',$,$,$,$);\n#36=IFCEXTERNALREFERENCERELATIONSHIP('of c1',$,#35,(#33));\n",
         {"IFCMATERIALCLASSIFICATIONRELATIONSHIP", "IFCEXTERNALREFERENCERELATIONSHIP"},
         true},
    };
    const std::vector<std::vector<std::string>> forms = {
        {}, {"--hide", "1:15"}, {"--hide", "2:15"}, {"--mode", "active", "--deactivate", "1:15"}};
    for (const std::string schema : {"IFC4", "IFC4X3_ADD2"}) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.c_str()).c_str())) continue;
        for (const Row& row : rows) {
            std::vector<fs::path> files;
            const std::string alone = FixtureIn(schema, walls + row.data);
            for (int k = 0; k < 3; ++k) {
                files.push_back(dir / ("copy" + std::to_string(k) + ".ifc"));
                std::ofstream(files.back(), std::ios::binary)
                    << (k > 0 && row.laterReversed ? testsupport::RecordsReversed(alone) : alone);
            }
            for (size_t copies : {2, 3})
                for (const auto& form : forms) {
                    if (copies == 3 && !form.empty()) continue;
                    std::string what = std::string(row.what) + ", " + schema + ", " + std::to_string(copies) + " copies";
                    for (const std::string& arg : form) what += " " + arg;
                    const std::string text = MergedValidly(
                        form, true, std::vector<fs::path>(files.begin(), files.begin() + copies), what);
                    if (text.empty()) continue;
                    std::vector<std::string> counted = row.counted;
                    counted.insert(counted.end(), ends.begin(), ends.end());
                    for (const std::string& type : counted)
                        EXPECT_EQ(Count(text, "=" + type + "("), Count(alone, "=" + type + "(")) << what << ": " << type;
                }
        }
    }
}

// Whatever else is left out, a relationship among resources whose ends a
// kept object's data uses is written with it, once: a kept approval's actor
// and role, a kept cost value's component, a kept constraint's
// classification and approval; and a later file's relationship on a
// written resource is written on the written copy of its end, however deep
// (a layer in its turn, a layer's material, a property of a re-export's set
// of the same name). Each row: the first file, the second, and the records
// the merged file holds of each class named, in every form.
TEST_F(CliTest, RelationshipsAmongResourcesOfKeptDataAreWrittenWithIt) {
    const std::string walls = ThreeWallsInTheStorey();
    const std::string properties =
        "#100=IFCPROPERTYSINGLEVALUE('p0',$,IFCLABEL('x'),$);\n#101=IFCPROPERTYSINGLEVALUE('p1',$,IFCLABEL('y'),$);\n"
        "#102=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#100,#101));\n"
        "#103=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#102);\n";
    const std::string layers =
        "#20=IFCMATERIAL('Gypsum',$,$);\n#21=IFCMATERIAL('Stud',$,$);\n"
        "#22=IFCMATERIALLAYER(#20,12.5,$,$,$,$,$);\n#23=IFCMATERIALLAYER(#21,100.,$,$,$,$,$);\n"
        "#24=IFCMATERIALLAYER(#20,12.5,$,$,$,$,$);\n#25=IFCMATERIALLAYERSET((#22,#23,#24),'Partition',$);\n"
        "#26=IFCMATERIALLAYERSETUSAGE(#25,.AXIS2.,.POSITIVE.,0.,$);\n"
        "#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#26);\n";
    const std::string classifiedAs = "#30=IFCCLASSIFICATIONREFERENCE($,'outer',$,$,$,$);\n";
    const std::string sharedMaterial =
        "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
        "#22=IFCMATERIALLAYER(#20,12.5,$,$,$,$,$);\n#25=IFCMATERIALLAYERSET((#22),'Board',$);\n"
        "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n";
    const std::string materialClassified = "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20));\n";
    const std::string approvals =
        "#41=IFCAPPROVAL($,'A1',$,$,$,$,$,$,$);\n#42=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#41);\n"
        "#45=IFCAPPROVAL($,'A3',$,$,$,$,$,$,$);\n#48=IFCRELASSOCIATESAPPROVAL('0ApprW3',$,$,$,(#13),#45);\n";
    const std::string approvalOfW2 =
        "#43=IFCAPPROVAL($,'A2',$,$,$,$,$,$,$);\n#44=IFCRELASSOCIATESAPPROVAL('0ApprW2',$,$,$,(#13),#43);\n"
        "#46=IFCAPPROVALRELATIONSHIP('first',$,#41,(#43));\n";
    auto document = [](int n, const char* name) {
        return "#" + std::to_string(n) + "=IFCDOCUMENTINFORMATION('" + name + "','Doc',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n";
    };
    const std::string documents = document(32, "D1") + document(33, "D2") + document(34, "D3") +
                                  "#36=IFCRELASSOCIATESDOCUMENT('0DocW1',$,$,$,(#13),#32);\n"
                                  "#37=IFCRELASSOCIATESDOCUMENT('0DocW1b',$,$,$,(#13),#33);\n"
                                  "#38=IFCDOCUMENTINFORMATIONRELATIONSHIP(#33,(#32,#34),'Appendix');\n";
    const std::string currencies =
        "#70=IFCMONETARYUNIT('EUR');\n#71=IFCMONETARYUNIT('USD');\n"
        "#100=IFCPROPERTYSINGLEVALUE('price',$,IFCMONETARYMEASURE(10.),#70);\n"
        "#101=IFCPROPERTYSINGLEVALUE('cost',$,IFCMONETARYMEASURE(12.),#71);\n"
        "#102=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#100,#101));\n"
        "#103=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#102);\n";
    const std::string propertyOfW2 = "#110=IFCPROPERTYSINGLEVALUE('q0',$,IFCLABEL('z'),$);\n"
                                     "#111=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#110));\n"
                                     "#112=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#111);\n";
    const std::string currencies2x3 =
        "#70=IFCMONETARYUNIT(.EUR.);\n#71=IFCMONETARYUNIT(.USD.);\n"
        "#100=IFCPROPERTYSINGLEVALUE('price',$,IFCMONETARYMEASURE(10.),#70);\n"
        "#101=IFCPROPERTYSINGLEVALUE('cost',$,IFCMONETARYMEASURE(12.),#71);\n"
        "#102=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#100,#101));\n"
        "#103=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#102);\n";
    struct Row {
        const char* what;
        const char* schema;
        std::string first, second;
        std::vector<std::pair<std::string, size_t>> counts;
        // A record the merged file holds word for word, where given (from
        // its '=' on: one the second file alone holds is numbered anew).
        std::string record;
        // Forms of this row besides the table's.
        std::vector<std::vector<std::string>> moreForms = {};
    };
    // W1 and W2 of one material, the IFC2X3 facet a version's notation
    // would hold; the shared material with a classification reference of
    // W1's (#53); two IFC2X3 approvals of W1 (#41, #43).
    const std::string gypsumOfW1AndW2 = "#20=IFCMATERIAL('Gypsum');\n"
                                        "#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13,#14),#20);\n"
                                        "#50=IFCCLASSIFICATIONNOTATIONFACET('22');\n";
    const std::string sharedMaterialAndW1sClass = sharedMaterial +
                                                  "#50=IFCCLASSIFICATION($,$,$,'Uniclass',$,$,$);\n"
                                                  "#53=IFCCLASSIFICATIONREFERENCE($,'c1',$,#50,$,$);\n"
                                                  "#54=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#53);\n";
    const std::string twoApprovalsOfW1 =
        "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
        "#42=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#41);\n#43=IFCAPPROVAL($,#40,$,$,$,'A2','2');\n"
        "#44=IFCRELASSOCIATESAPPROVAL('0ApprW1b',$,$,$,(#13),#43);\n";
    // Every wall of the second file that a material names left out.
    const std::vector<std::vector<std::string>> secondLeftOut = {
        {"--hide", "2:13", "--hide", "2:14", "--hide", "2:15"},
        {"--mode", "active", "--deactivate", "2:13", "--deactivate", "2:14", "--deactivate", "2:15"},
        {"--mode", "selected", "--select", "1:13", "--select", "1:14", "--select", "2:15"}};
    const std::vector<Row> rows = {
        {"a kept approval's actor and role", "IFC2X3",
         "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
         "#42=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#41);\n#43=IFCPERSON($,'Smith',$,$,$,$,$,$);\n"
         "#44=IFCACTORROLE(.ARCHITECT.,$,$);\n#45=IFCAPPROVALACTORRELATIONSHIP(#43,#41,#44);\n",
         "",
         {{"IFCAPPROVALACTORRELATIONSHIP", 1}, {"IFCACTORROLE", 1}},
         ""},
        {"a kept cost value's component", "IFC2X3",
         "#50=IFCCOSTVALUE('total',$,$,$,$,$,'T',$);\n#51=IFCCOSTVALUE('part',$,$,$,$,$,'P',$);\n"
         "#52=IFCAPPLIEDVALUERELATIONSHIP(#50,(#51),.ADD.,$,$);\n"
         "#53=IFCRELASSOCIATESAPPLIEDVALUE('0CostW1',$,$,$,(#13),#50);\n",
         "",
         {{"IFCAPPLIEDVALUERELATIONSHIP", 1}, {"IFCCOSTVALUE", 2}},
         ""},
        // A total is the sum of all its components, whoever else's one is.
        {"a kept cost value's component that W3's cost value is", "IFC2X3",
         "#50=IFCCOSTVALUE('total',$,$,$,$,$,'T',$);\n#51=IFCCOSTVALUE('part',$,$,$,$,$,'P',$);\n"
         "#52=IFCAPPLIEDVALUERELATIONSHIP(#50,(#51),.ADD.,$,$);\n"
         "#53=IFCRELASSOCIATESAPPLIEDVALUE('0CostW1',$,$,$,(#13),#50);\n"
         "#54=IFCRELASSOCIATESAPPLIEDVALUE('0CostW3',$,$,$,(#15),#51);\n",
         "",
         {{"IFCAPPLIEDVALUERELATIONSHIP", 1}, {"IFCCOSTVALUE", 2}},
         "#52=IFCAPPLIEDVALUERELATIONSHIP(#50,(#51),.ADD.,$,$);"},
        {"a kept constraint's classification", "IFC2X3",
         "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
         "#61=IFCRELASSOCIATESCONSTRAINT('0ConW1',$,$,$,(#13),'i',#60);\n"
         "#62=IFCCLASSIFICATIONREFERENCE($,'c1',$,$);\n#63=IFCCONSTRAINTCLASSIFICATIONRELATIONSHIP(#60,(#62));\n",
         "",
         {{"IFCCONSTRAINTCLASSIFICATIONRELATIONSHIP", 1}, {"IFCCLASSIFICATIONREFERENCE", 1}},
         ""},
        // The reference says something of each of them: of W1's approval
        // whether W3 is left out or not.
        {"a reference of W1's approval and W3's property", "IFC4",
         "#41=IFCAPPROVAL($,'A1',$,$,$,$,$,$,$);\n#42=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#41);\n"
         "#100=IFCPROPERTYSINGLEVALUE('p0',$,IFCLABEL('x'),$);\n#102=IFCPROPERTYSET('0PsetW3',$,'PS',$,(#100));\n"
         "#103=IFCRELDEFINESBYPROPERTIES('0DefW3',$,$,$,(#15),#102);\n" +
             classifiedAs + "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#41,#100));\n",
         "",
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCCLASSIFICATIONREFERENCE", 1}, {"IFCAPPROVAL", 1}},
         ""},
        {"a version constraining one of the two references the model's constraint does", "IFC4",
         "#30=IFCCLASSIFICATIONREFERENCE($,'r1',$,$,$,$);\n#31=IFCRELASSOCIATESCLASSIFICATION('0ClsA',$,$,$,(#13),#30);\n"
         "#32=IFCCLASSIFICATIONREFERENCE($,'r2',$,$,$,$);\n#33=IFCRELASSOCIATESCLASSIFICATION('0ClsB',$,$,$,(#13),#32);\n"
         "#34=IFCOBJECTIVE('C',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
         "#35=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#34,(#30,#32));\n",
         "#30=IFCCLASSIFICATIONREFERENCE($,'r1',$,$,$,$);\n#31=IFCRELASSOCIATESCLASSIFICATION('0ClsA',$,$,$,(#13),#30);\n"
         "#32=IFCCLASSIFICATIONREFERENCE($,'r2',$,$,$,$);\n#33=IFCRELASSOCIATESCLASSIFICATION('0ClsB',$,$,$,(#13),#32);\n"
         "#34=IFCOBJECTIVE('C',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
         "#35=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#34,(#30));\n",
         {{"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}, {"IFCOBJECTIVE", 1}, {"IFCCLASSIFICATIONREFERENCE", 2}},
         "#35=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#34,(#30,#32));"},
        // The model says twice what the version, merged first, says once.
        {"a version classifying W1's material once that the model classifies by two alike references", "IFC4",
         "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
         "#53=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#54=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n",
         "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
         "#53=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#54=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n"
         "#55=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#56=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#55),#20);\n",
         {{"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 2}, {"IFCCLASSIFICATIONREFERENCE", 2}},
         ""},
        // The model says it twice word for word: so does the merged file.
        {"a version classifying W1's material once that the model classifies twice by one reference", "IFC4",
         "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
         "#53=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#54=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n",
         "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
         "#53=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#54=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n"
         "#56=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n",
         {{"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 2}, {"IFCCLASSIFICATIONREFERENCE", 1}},
         ""},
        // Each rate names a date of its own, alike in content.
        {"a version stating a kept property's exchange rate once that the model states twice", "IFC2X3",
         currencies2x3 + "#74=IFCCALENDARDATE(1,1,2026);\n#75=IFCLOCALTIME(12,$,$,$,$);\n#76=IFCDATEANDTIME(#74,#75);\n"
                         "#72=IFCCURRENCYRELATIONSHIP(#70,#71,1.1,#76,$);\n",
         currencies2x3 + "#74=IFCCALENDARDATE(1,1,2026);\n#75=IFCLOCALTIME(12,$,$,$,$);\n#76=IFCDATEANDTIME(#74,#75);\n"
                         "#72=IFCCURRENCYRELATIONSHIP(#70,#71,1.1,#76,$);\n"
                         "#77=IFCCALENDARDATE(1,1,2026);\n#78=IFCLOCALTIME(12,$,$,$,$);\n#79=IFCDATEANDTIME(#77,#78);\n"
                         "#73=IFCCURRENCYRELATIONSHIP(#70,#71,1.1,#79,$);\n",
         {{"IFCCURRENCYRELATIONSHIP", 2}, {"IFCMONETARYUNIT", 2}},
         ""},
        // The first copy writes the constraint of the reference alone where
        // W2 is left out of it, the version of W2's property alone: one
        // constraint of both.
        {"a version taking W1's reference out of a constraint of it and W2's property", "IFC4",
         classifiedAs + "#33=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n" + propertyOfW2 +
             "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
             "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#30,#110));\n",
         classifiedAs + "#33=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n" + propertyOfW2 +
             "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
             "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#110));\n",
         {{"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}, {"IFCOBJECTIVE", 1}},
         ""},
        {"a version adding an approval of its own to the list of an approval of W1's property", "IFC4",
         properties + "#41=IFCAPPROVAL($,'A6',$,$,$,$,$,$,$);\n#42=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#100),#41);\n",
         properties + "#41=IFCAPPROVAL($,'A6',$,$,$,$,$,$,$);\n#43=IFCAPPROVAL($,'A4',$,$,$,$,$,$,$);\n"
                      "#42=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#100,#43),#41);\n"
                      "#44=IFCAPPROVALRELATIONSHIP('ar',$,#41,(#43));\n",
         {{"IFCRESOURCEAPPROVALRELATIONSHIP", 1}, {"IFCAPPROVAL", 2}, {"IFCAPPROVALRELATIONSHIP", 1}},
         ""},
        // The version says a second time what the model says of W1's
        // property with W2's.
        {"a version approving W1's property once more by the approval of it and W2's", "IFC2X3",
         properties + propertyOfW2 + "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A5','5');\n"
                                     "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n",
         properties + propertyOfW2 + "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A5','5');\n"
                                     "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n"
                                     "#43=IFCAPPROVALPROPERTYRELATIONSHIP((#100),#41);\n",
         {{"IFCAPPROVALPROPERTYRELATIONSHIP", 2}, {"IFCAPPROVAL", 1}},
         ""},
        {"a kept property's constraint classified and approved", "IFC4",
         properties + "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#100));\n"
                      "#62=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n"
                      "#63=IFCEXTERNALREFERENCERELATIONSHIP('cc',$,#62,(#60));\n"
                      "#80=IFCAPPROVAL('A9','Check',$,$,$,$,$,$,$);\n"
                      "#81=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#60),#80);\n",
         "",
         {{"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}, {"IFCEXTERNALREFERENCERELATIONSHIP", 1},
          {"IFCRESOURCEAPPROVALRELATIONSHIP", 1}, {"IFCOBJECTIVE", 1}},
         ""},
        {"a re-export, then the model adding a dependency", "IFC4",
         Rewritten(properties, {{"'0PsetW1'", "'0PsetW1x'"}, {"'0DefW1'", "'0DefW1x'"}}),
         properties + "#104=IFCPROPERTYDEPENDENCYRELATIONSHIP('d1',$,#100,#101,$);\n",
         {{"IFCPROPERTYDEPENDENCYRELATIONSHIP", 1}, {"IFCPROPERTYSINGLEVALUE", 2}, {"IFCPROPERTYSET", 1}},
         ""},
        {"a constraint of W1's property and of W2's material, which W3's is made of", "IFC4",
         properties + "#21=IFCMATERIAL('Concrete',$,$);\n#22=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#21);\n"
                      "#25=IFCMATERIAL('Brick',$,$);\n#26=IFCRELASSOCIATESMATERIAL('0MatW3',$,$,$,(#15),#25);\n"
                      "#27=IFCMATERIALRELATIONSHIP('Brick of Concrete',$,#25,(#21),$);\n"
                      "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#21,#100));\n",
         "",
         {{"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}, {"IFCOBJECTIVE", 1}},
         ""},
        {"a later model's second exchange rate of a kept property's currencies", "IFC4",
         currencies + "#72=IFCCURRENCYRELATIONSHIP('rate',$,#70,#71,1.1,$,$);\n",
         currencies + "#72=IFCCURRENCYRELATIONSHIP('rate',$,#70,#71,1.1,$,$);\n"
                      "#73=IFCCURRENCYRELATIONSHIP('later rate',$,#70,#71,1.2,$,$);\n",
         {{"IFCCURRENCYRELATIONSHIP", 2}, {"IFCMONETARYUNIT", 2}},
         ""},
        {"a version classifying the last of two alike layers", "IFC4", layers,
         layers + classifiedAs + "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#24));\n",
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCMATERIALLAYER", 3}},
         "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#24));"},
        // The version's reference is alike to the one W1's classification
        // names: the classification is written as that one, with nothing of
        // the version's own left for nobody.
        {"a version classifying W1's material, its walls all left out", "IFC4", sharedMaterialAndW1sClass,
         sharedMaterialAndW1sClass + "#55=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n",
         {{"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 1}, {"IFCCLASSIFICATIONREFERENCE", 1}, {"IFCCLASSIFICATION", 1}},
         "",
         secondLeftOut},
        {"a version classifying W1's material by a reference of its own, its walls all left out", "IFC2X3",
         gypsumOfW1AndW2,
         gypsumOfW1AndW2 + "#53=IFCCLASSIFICATIONNOTATION((#50));\n"
                          "#55=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n",
         {{"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 1}, {"IFCCLASSIFICATIONNOTATION", 1},
          {"IFCCLASSIFICATIONNOTATIONFACET", 1}},
         "",
         secondLeftOut},
        // A3 is the version's own: the whole of W1's A1, which the first
        // file writes, and a part of A2.
        {"a version's approval made of one of W1's and part of another", "IFC2X3", twoApprovalsOfW1,
         twoApprovalsOfW1 + "#45=IFCAPPROVAL($,#40,$,$,$,'A3','3');\n"
         "#46=IFCAPPROVALRELATIONSHIP(#41,#45,$,'A1 of A3');\n#47=IFCAPPROVALRELATIONSHIP(#45,#43,$,'A3 of A2');\n",
         {{"IFCAPPROVALRELATIONSHIP", 2}, {"IFCAPPROVAL", 3}},
         "=IFCAPPROVALRELATIONSHIP(#41,#"},
        {"a version classifying a layer's material", "IFC4", layers,
         layers + classifiedAs + "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20));\n",
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCMATERIAL", 2}},
         "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20));"},
        // W2's copy shares the material the first copy writes for W1.
        {"a classified material W1 and W2 share", "IFC4", sharedMaterial + classifiedAs + materialClassified,
         "",
         {{"IFCMATERIAL", 1}, {"IFCEXTERNALREFERENCERELATIONSHIP", 1}},
         "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20));"},
        {"a version's composition of a material W1 and W2 share", "IFC4", sharedMaterial + "#21=IFCMATERIAL('Steel',$,$);\n",
         sharedMaterial + "#21=IFCMATERIAL('Steel',$,$);\n#28=IFCMATERIALRELATIONSHIP('mix',$,#20,(#21),$);\n",
         {{"IFCMATERIAL", 2}, {"IFCMATERIALRELATIONSHIP", 1}},
         "=IFCMATERIALRELATIONSHIP('mix',$,#20,(#"},
        // An approval relates to any number of others, whatever the first
        // copy relates it to.
        {"a later model's second relationship of W1's approval", "IFC4", approvals + approvalOfW2,
         approvals + approvalOfW2 + "#47=IFCAPPROVALRELATIONSHIP('second',$,#41,(#45));\n",
         {{"IFCAPPROVALRELATIONSHIP", 2}, {"IFCAPPROVAL", 3}},
         "=IFCAPPROVALRELATIONSHIP('second',$,#41,(#45));"},
        // D3 only relationships name, the part of one and the whole of the
        // other, which the version does not hold.
        {"a later model's document made a whole of those it is a part of", "IFC2X3", documents,
         documents + "#35=IFCDOCUMENTINFORMATIONRELATIONSHIP(#34,(#32,#33),'Appendix');\n",
         {{"IFCDOCUMENTINFORMATIONRELATIONSHIP", 2}, {"IFCDOCUMENTINFORMATION", 3}},
         "=IFCDOCUMENTINFORMATIONRELATIONSHIP(#34,(#32,#33),'Appendix');"},
    };
    const std::vector<std::vector<std::string>> forms = {{},
                                                         {"--hide", "15"},
                                                         {"--hide", "1:14"},
                                                         {"--hide", "2:14"},
                                                         {"--mode", "active", "--deactivate", "15"},
                                                         {"--mode", "selected", "--select", "13"}};
    for (const Row& row : rows) {
        if (!StepParser::FindSchema(Utf8ToWide(row.schema).c_str())) continue;
        const fs::path first = dir / "first.ifc", second = dir / "second.ifc";
        std::ofstream(first, std::ios::binary) << FixtureIn(row.schema, walls + row.first);
        std::ofstream(second, std::ios::binary)
            << FixtureIn(row.schema, walls + (row.second.empty() ? row.first : row.second));
        std::vector<std::vector<std::string>> rowForms = forms;
        rowForms.insert(rowForms.end(), row.moreForms.begin(), row.moreForms.end());
        for (const auto& form : rowForms) {
            std::string what = std::string(row.what) + ", " + row.schema;
            for (const std::string& arg : form) what += " " + arg;
            const std::string text = MergedValidly(form, true, first, second, what);
            if (text.empty()) continue;
            for (const auto& [type, count] : row.counts)
                EXPECT_EQ(Count(text, "=" + type + "("), count) << what << ": " << type;
            if (!row.record.empty()) {
                EXPECT_NE(text.find(row.record), std::string::npos) << what << ": " << text;
            }
        }
    }
}

// A relationship among resources of the first file that went with a wall
// its user left out comes back where the second file writes what it
// relates: the first file's own, each end written as the second file's
// copy, nothing of the first file's copy written for nobody. A second
// file's relationship whose copy keeps none of its ends comes back on the
// first file's ends the same way, whichever of the first file's walls
// holds them.
TEST_F(CliTest, RelationshipsAmongResourcesComeBackWhereAnotherFileWritesTheirEnds) {
    const std::string walls = ThreeWallsInTheStorey();
    // Brick is W2's alone; Gypsum W1's.
    const std::string materials = "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
                                  "#25=IFCMATERIAL('Brick',$,$);\n#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n";
    const std::string materials2x3 = "#20=IFCMATERIAL('Gypsum');\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
                                     "#25=IFCMATERIAL('Brick');\n#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n";
    // Gypsum is W1's directly and W2's through a layer.
    const std::string gypsumDirectAndLayered = "#20=IFCMATERIAL('Gypsum');\n"
                                               "#26=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
                                               "#22=IFCMATERIALLAYER(#20,12.5,$);\n#23=IFCMATERIALLAYERSET((#22),'Board');\n"
                                               "#24=IFCMATERIALLAYERSETUSAGE(#23,.AXIS2.,.POSITIVE.,0.);\n"
                                               "#27=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#24);\n"
                                               "#50=IFCCLASSIFICATIONNOTATIONFACET('22');\n";
    const std::vector<std::vector<std::string>> w2OutOfTheFirst = {
        {"--hide", "1:14"},
        {"--mode", "active", "--deactivate", "1:14"},
        {"--mode", "selected", "--select", "1:13", "--select", "2:13", "--select", "2:14"}};
    const std::vector<std::vector<std::string>> w2OutOfTheFirstAndAllOfTheSecond = {
        {"--hide", "1:14", "--hide", "2:13", "--hide", "2:14"},
        {"--mode", "active", "--deactivate", "1:14", "--deactivate", "2:13", "--deactivate", "2:14"},
        {"--mode", "selected", "--select", "1:13", "--select", "2:15"}};
    struct Row {
        const char* what;
        const char* schema;
        std::string first, second;
        std::vector<std::vector<std::string>> forms;
        std::vector<std::pair<std::string, size_t>> counts;
        // A record the merged file holds, from its '=' on.
        std::string record;
        // The first file again, its records reversed, merged third, where
        // set.
        bool firstAgain = false;
    };
    // The material W1 and W2 share, W2's through a layer; W1's approval.
    const std::string gypsumOfW1AndW2sLayer =
        "#21=IFCMATERIAL('Gypsum',$,$);\n#22=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#21);\n"
        "#23=IFCMATERIALLAYER(#21,50.,$,$,$,$,$);\n#24=IFCMATERIALLAYERSET((#23),'Board',$);\n"
        "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#24);\n"
        "#41=IFCAPPROVAL($,'A1',$,$,$,$,$,$,$);\n#42=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#41);\n";
    // W1's reference, and an objective of W2's property.
    const std::string objectiveOfW2 =
        "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
        "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#33=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n"
        "#110=IFCPROPERTYSINGLEVALUE('q0',$,IFCLABEL('z'),$);\n#111=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#110));\n"
        "#112=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#111);\n"
        "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
        "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#110));\n";
    const std::vector<std::vector<std::string>> w2OutOfTheSecond = {
        {"--hide", "2:14"}, {"--mode", "active", "--deactivate", "2:14"}};
    // W1's Stud and W2's Gypsum, each made of a steel of its own; one
    // reference classifies both steels.
    const std::string twoAlikeSteels =
        "#20=IFCMATERIAL('Stud',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
        "#25=IFCMATERIAL('Gypsum',$,$);\n#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n"
        "#21=IFCMATERIAL('Steel',$,$);\n#22=IFCMATERIAL('Steel',$,$);\n"
        "#23=IFCMATERIALRELATIONSHIP('s1',$,#20,(#21),$);\n#24=IFCMATERIALRELATIONSHIP('s2',$,#25,(#22),$);\n"
        "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#21,#22));\n";
    const std::vector<std::vector<std::string>> w1OutOfTheFirst = {
        {"--hide", "1:13"}, {"--mode", "active", "--deactivate", "1:13"}};
    const std::vector<std::vector<std::string>> w1OutOfTheSecond = {
        {"--hide", "2:13"}, {"--mode", "active", "--deactivate", "2:13"}};
    const std::string constraintOfW1AndW2 = "#60=IFCOBJECTIVE('C1',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                                            "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#20,#25));\n";
    // An approval of W1's property, and one of W1's and W2's.
    const std::string approvalsOfPAndOfPQ =
        "#100=IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$);\n#101=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#100));\n"
        "#102=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#101);\n"
        "#110=IFCPROPERTYSINGLEVALUE('b',$,IFCLABEL('y'),$);\n#111=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#110));\n"
        "#112=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#111);\n"
        "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
        "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100),#41);\n#43=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n";
    // A reference classifying W1's reference and the reference of W2's
    // material (`w1s` and `w2s` their codes).
    auto referenceOfReferences = [](const char* w1s, const char* w2s) {
        return std::string("#30=IFCCLASSIFICATIONREFERENCE($,'") + w1s + "',$,$,$,$);\n"
               "#33=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n"
               "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#20);\n"
               "#31=IFCCLASSIFICATIONREFERENCE($,'" + w2s + "',$,$,$,$);\n"
               "#32=IFCEXTERNALREFERENCERELATIONSHIP('r2',$,#31,(#20));\n"
               "#34=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n"
               "#35=IFCEXTERNALREFERENCERELATIONSHIP('r1',$,#34,(#30,#31));\n";
    };
    // W1's Concrete made of a Gypsum; W2's property.
    const std::string concreteOfGypsum =
        "#20=IFCMATERIAL('Concrete',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
        "#21=IFCMATERIAL('Gypsum',$,$);\n#23=IFCMATERIALRELATIONSHIP('rel5',$,#20,(#21),$);\n"
        "#110=IFCPROPERTYSINGLEVALUE('q0',$,IFCLABEL('z'),$);\n#111=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#110));\n"
        "#112=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#111);\n";
    const std::vector<std::vector<std::string>> bothOutOfTheFirst = {
        {"--hide", "1:13", "--hide", "1:14"}, {"--mode", "active", "--deactivate", "1:13", "--deactivate", "1:14"}};
    // W1's Gypsum, of a constituent; W2's Brick made of it.
    const std::string brickOfW1sGypsum =
        "#20=IFCMATERIAL('Gypsum',$,$);\n#21=IFCMATERIALCONSTITUENT('Frame',$,#20,0.5,$);\n"
        "#22=IFCMATERIALCONSTITUENTSET('CS',$,(#21));\n#23=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#22);\n"
        "#25=IFCMATERIAL('Brick',$,$);\n#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n"
        "#28=IFCMATERIALRELATIONSHIP('mix',$,#25,(#20),$);\n";
    const std::vector<std::vector<std::string>> w2OutOfTheFirstW1OutOfTheSecond = {
        {"--hide", "1:14", "--hide", "2:13"}, {"--mode", "active", "--deactivate", "1:14", "--deactivate", "2:13"}};
    // `member` (record #n) in a set of its own (#n + 1) that `wall` is given
    // (#n + 2).
    auto inASetOf = [](int n, const std::string& member, const char* wall, const char* id) {
        const std::string m = "#" + std::to_string(n), set = "#" + std::to_string(n + 1);
        return m + "=" + member + ";\n" + set + "=IFCPROPERTYSET('0Pset" + id + "',$,'PS',$,(" + m + "));\n#" +
               std::to_string(n + 2) + "=IFCRELDEFINESBYPROPERTIES('0Def" + id + "',$,$,$,(" + wall + ")," + set +
               ");\n";
    };
    // W1's and W2's costs, each its set's.
    const std::string costsOfW1AndW2 =
        "#100=IFCCOSTVALUE('V1',$,IFCMONETARYMEASURE(300.),$,$,$,'Unit',$);\n" +
        inASetOf(101, "IFCPROPERTYREFERENCEVALUE('Cost',$,$,#100)", "#13", "W1") +
        "#110=IFCCOSTVALUE('V2',$,IFCMONETARYMEASURE(100.),$,$,$,'Unit',$);\n" +
        inASetOf(111, "IFCPROPERTYREFERENCEVALUE('Cost',$,$,#110)", "#14", "W2");
    // W1's approval, related to the approval of W2's and W3's properties.
    const std::string approvalOfW1RelatedToW2s =
        inASetOf(100, "IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$)", "#14", "W2") +
        inASetOf(105, "IFCPROPERTYSINGLEVALUE('b',$,IFCLABEL('y'),$)", "#15", "W3") +
        "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
        "#42=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#41);\n"
        "#43=IFCCALENDARDATE(1,1,2026);\n#44=IFCAPPROVAL($,#43,$,$,$,'A2','2');\n"
        "#45=IFCAPPROVALPROPERTYRELATIONSHIP((#105,#100),#44);\n#46=IFCAPPROVALRELATIONSHIP(#41,#44,$,'ar');\n";
    const std::string doc = "=IFCDOCUMENTINFORMATION('D";
    const std::string docRest = "','Doc',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n";
    // W1's document the whole of W2's.
    const std::string documentOfW1sDocument = "#50" + doc + "2" + docRest +
                                              "#51=IFCRELASSOCIATESDOCUMENT('0DocW2',$,$,$,(#14),#50);\n#52" + doc +
                                              "4" + docRest +
                                              "#53=IFCRELASSOCIATESDOCUMENT('0DocW1',$,$,$,(#13),#52);\n"
                                              "#54=IFCDOCUMENTINFORMATIONRELATIONSHIP('rel8',$,#52,(#50),'Appendix');\n";
    // W1's document the whole of one only relationships name; W2's time
    // series references W1's document.
    const std::string documentOfADocument =
        "#50" + doc + "2" + docRest + "#51=IFCRELASSOCIATESDOCUMENT('0DocW1',$,$,$,(#13),#50);\n#52" + doc + "5" +
        docRest + "#54=IFCDOCUMENTINFORMATIONRELATIONSHIP(#50,(#52),'Appendix');\n"
        "#60=IFCCALENDARDATE(1,1,2026);\n#61=IFCTIMESERIESVALUE((IFCREAL(1.)));\n"
        "#62=IFCREGULARTIMESERIES('TS',$,#60,#60,.CONTINUOUS.,.MEASURED.,$,$,3600.,(#61));\n" +
        inASetOf(63, "IFCPROPERTYREFERENCEVALUE('Series',$,$,#62)", "#14", "W2") +
        "#66=IFCTIMESERIESREFERENCERELATIONSHIP(#62,(#50));\n";
    const std::vector<std::vector<std::string>> w1OutOfTheFirstAndAllOfTheSecond = {
        {"--hide", "1:13", "--hide", "2:13", "--hide", "2:14", "--hide", "2:15"},
        {"--mode", "active", "--deactivate", "1:13", "--deactivate", "2:13", "--deactivate", "2:14", "--deactivate",
         "2:15"}};
    // W1's and W2's properties alike in content, approved together.
    const std::string approvalOfAlikeProperties =
        inASetOf(100, "IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$)", "#13", "W1") +
        inASetOf(110, "IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$)", "#14", "W2") +
        "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
        "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n#43=IFCAPPROVALPROPERTYRELATIONSHIP((#110,#100),#41);\n";
    // The same in another order, in which the second copy's W2 property
    // is asked before its set.
    const std::string approvalOfAlikePropertiesReordered =
        "#40=IFCCALENDARDATE(1,1,2026);\n"
        "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n#43=IFCAPPROVALPROPERTYRELATIONSHIP((#110,#100),#41);\n"
        "#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n#112=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#111);\n"
        "#110=IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$);\n#100=IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$);\n"
        "#111=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#110));\n#101=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#100));\n"
        "#102=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#101);\n";
    // Properties P, Q, R of W1, W2, W3, and an approval of P and Q.
    const std::string approvalOfPAndQ =
        inASetOf(100, "IFCPROPERTYSINGLEVALUE('p',$,IFCLABEL('x'),$)", "#13", "W1") +
        inASetOf(110, "IFCPROPERTYSINGLEVALUE('q',$,IFCLABEL('y'),$)", "#14", "W2") +
        inASetOf(120, "IFCPROPERTYSINGLEVALUE('r',$,IFCLABEL('z'),$)", "#15", "W3") +
        "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n";
    const std::vector<Row> rows = {
        // The model's approval of R and Q, asked first, is no part of the
        // version's approval of P and Q, which the model says too.
        {"a version approving P and Q, then the model approving R and Q too, nothing left out", "IFC2X3",
         approvalOfPAndQ + "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n",
         "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#120,#110),#41);\n" + approvalOfPAndQ +
             "#43=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n",
         {{}, {"--hide", "1:15"}}, {{"IFCAPPROVALPROPERTYRELATIONSHIP", 2}, {"IFCAPPROVAL", 1}},
         "=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);"},
        // The second copy's W2 holds its own property, not W1's alike one
        // that the approvals name beside it.
        {"a model with itself approving W1's and W2's properties alike in content twice, W2 out of the first", "IFC2X3",
         approvalOfAlikeProperties, approvalOfAlikePropertiesReordered, w2OutOfTheFirst,
         {{"IFCPROPERTYSINGLEVALUE", 2}, {"IFCAPPROVALPROPERTYRELATIONSHIP", 2}, {"IFCAPPROVAL", 1}},
         "=IFCAPPROVALPROPERTYRELATIONSHIP((#"},
        // The version's relationship makes W2's document, which the first
        // file writes, the whole of W1's, which it keeps then, and the
        // model's relationship of the two with it.
        {"a version closing a cycle of W1's and W2's documents, W1 out of every file and the version's walls all out",
         "IFC4", documentOfW1sDocument,
         documentOfW1sDocument + "#55=IFCDOCUMENTINFORMATIONRELATIONSHIP('rel12',$,#50,(#52),'Appendix');\n",
         w1OutOfTheFirstAndAllOfTheSecond, {{"IFCDOCUMENTINFORMATIONRELATIONSHIP", 2}, {"IFCDOCUMENTINFORMATION", 2}},
         "=IFCDOCUMENTINFORMATIONRELATIONSHIP('rel12',$,#50,(#"},
        // The first file writes W1's document for W2's time series, and
        // what it is the whole of; the version's relationship names them
        // as the first file's.
        {"a version closing a cycle of W1's document and another, W1 out of every file", "IFC2X3", documentOfADocument,
         documentOfADocument + "#55=IFCDOCUMENTINFORMATIONRELATIONSHIP(#52,(#50),'Appendix');\n",
         w1OutOfTheFirstAndAllOfTheSecond, {{"IFCDOCUMENTINFORMATIONRELATIONSHIP", 2}, {"IFCDOCUMENTINFORMATION", 2}},
         "=IFCDOCUMENTINFORMATIONRELATIONSHIP(#52,(#50),'Appendix');"},
        // The first file keeps W1's cost for W2's, whose total it is; the
        // re-export writes it with W1's set, and the model again names it.
        {"a cost of W2's the total of W1's, W1 out of the first file, a re-export without it, then the model",
         "IFC2X3", costsOfW1AndW2 + "#120=IFCAPPLIEDVALUERELATIONSHIP(#110,(#100),.ADD.,'av',$);\n",
         Rewritten(costsOfW1AndW2, {{"'0Pset", "'1Pset"}, {"'0Def", "'1Def"}}), w1OutOfTheFirst,
         {{"IFCAPPLIEDVALUERELATIONSHIP", 1}, {"IFCCOSTVALUE", 2}}, "=IFCAPPLIEDVALUERELATIONSHIP(#110,(#", true},
        // The first copy keeps W2's cost and W2's document for what says of
        // the cost; the second writes them with W2.
        {"a model with itself: W2's document of W2's cost, W1's the total of it, W2 out of the first, W1 of the second",
         "IFC2X3",
         costsOfW1AndW2 + "#50=IFCDOCUMENTINFORMATION('D1','Doc',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                          "#51=IFCRELASSOCIATESDOCUMENT('0DocW2',$,$,$,(#14),#50);\n"
                          "#120=IFCAPPLIEDVALUERELATIONSHIP(#100,(#110),.ADD.,'av',$);\n"
                          "#121=IFCREFERENCESVALUEDOCUMENT(#50,(#110),'rv',$);\n",
         "", w2OutOfTheFirstW1OutOfTheSecond,
         {{"IFCREFERENCESVALUEDOCUMENT", 1}, {"IFCDOCUMENTINFORMATION", 1}, {"IFCAPPLIEDVALUERELATIONSHIP", 1},
          {"IFCCOSTVALUE", 2}},
         "=IFCREFERENCESVALUEDOCUMENT(#"},
        // The first file keeps W1's approval for the relationship; the
        // version writes it with W1, and the first file's goes with its
        // date.
        {"W1's approval related to that of W2's and W3's properties, W1 out of the first, a version without it",
         "IFC2X3", approvalOfW1RelatedToW2s,
         Rewritten(approvalOfW1RelatedToW2s, {{"#46=IFCAPPROVALRELATIONSHIP(#41,#44,$,'ar');\n", ""}}),
         w1OutOfTheFirst,
         {{"IFCAPPROVALRELATIONSHIP", 1}, {"IFCAPPROVAL", 2}, {"IFCCALENDARDATE", 2}}, "=IFCAPPROVALRELATIONSHIP(#"},
        // The first file writes the constraint with Gypsum alone; the
        // version, which does not constrain, writes W2's Brick.
        {"the first file's constraint of W1's and W2's materials, after which a version without it keeps W2", "IFC4",
         materials + constraintOfW1AndW2, materials, w2OutOfTheFirst,
         {{"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}, {"IFCOBJECTIVE", 1}, {"IFCMATERIAL", 2}},
         "=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#20,#"},
        // The first file, a version without it, writes W1's Gypsum; the
        // model's reference names it and W2's Brick.
        {"a later model's reference of W1's and W2's materials, W1 left out of it", "IFC4", materials,
         materials + "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n"
                     "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20,#25));\n",
         w1OutOfTheSecond, {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCMATERIAL", 2}}, ",(#20,#25));"},
        // The first file's Gypsum made of another comes back with W1's
        // Concrete, which the version writes; so does the constraint of
        // the other.
        {"the first file's constraint of what a material of W1's material is made of, a version without both", "IFC4",
         concreteOfGypsum + "#22=IFCMATERIAL('Gypsum',$,$);\n#24=IFCMATERIALRELATIONSHIP('rel11',$,#21,(#22),$);\n"
                            "#60=IFCOBJECTIVE('C12',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                            "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rel13',$,#60,(#22));\n",
         concreteOfGypsum, {{"--hide", "1:13"}, {"--mode", "active", "--deactivate", "1:13"}},
         {{"IFCMATERIALRELATIONSHIP", 2}, {"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}, {"IFCMATERIAL", 3}},
         "=IFCRESOURCECONSTRAINTRELATIONSHIP('rel13',$,#60,(#22));"},
        // Only the version's compositions name its Steel, of which it makes
        // W2's Brick.
        {"a version's Steel made of W1's and W2's materials, and W2's of it, its walls left out", "IFC4",
         materials + "#40=IFCMATERIAL('Steel',$,$);\n#41=IFCMATERIALRELATIONSHIP('mix',$,#40,(#20,#25),$);\n"
                     "#42=IFCMATERIALRELATIONSHIP('in',$,#25,(#40),$);\n",
         materials, bothOutOfTheFirst, {{"IFCMATERIALRELATIONSHIP", 2}, {"IFCMATERIAL", 3}},
         "=IFCMATERIALRELATIONSHIP('mix',$,#40,(#"},
        // The reference comes back with the Brick the composition brings
        // back, without W2's property, which every file leaves out.
        {"the first file's reference of a part of W1's material and of W2's property, W2 out of every file", "IFC4",
         concreteOfGypsum + "#65=IFCMATERIAL('Brick',$,$);\n#66=IFCMATERIALRELATIONSHIP('rel13',$,#21,(#65),$);\n"
                            "#69=IFCCLASSIFICATIONREFERENCE($,'c2',$,$,$,$);\n"
                            "#70=IFCEXTERNALREFERENCERELATIONSHIP('rel16',$,#69,(#65,#110));\n",
         concreteOfGypsum + "#69=IFCCLASSIFICATIONREFERENCE($,'c2',$,$,$,$);\n"
                            "#70=IFCEXTERNALREFERENCERELATIONSHIP('rel16',$,#69,(#110));\n",
         {{"--hide", "1:13", "--hide", "1:14", "--hide", "2:14"},
          {"--mode", "active", "--deactivate", "1:13", "--deactivate", "1:14", "--deactivate", "2:14"}},
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCMATERIALRELATIONSHIP", 2}, {"IFCMATERIAL", 3},
          {"IFCPROPERTYSINGLEVALUE", 0}},
         "=IFCEXTERNALREFERENCERELATIONSHIP('rel16',$,#69,(#65));"},
        // A4 approves W1's reference, which the first file writes; only
        // relationships name it.
        {"a version's approval relationship of the approval of W1's reference, W1 left out of it", "IFC4",
         "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#33=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n"
         "#41=IFCAPPROVAL($,'A4',$,$,$,$,$,$,$);\n#42=IFCRESOURCEAPPROVALRELATIONSHIP('rel5',$,(#30),#41);\n",
         "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n#33=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n"
         "#41=IFCAPPROVAL($,'A4',$,$,$,$,$,$,$);\n#42=IFCRESOURCEAPPROVALRELATIONSHIP('rel5',$,(#30),#41);\n"
         "#44=IFCAPPROVAL($,'A7',$,$,$,$,$,$,$);\n#45=IFCAPPROVALRELATIONSHIP('rel8',$,#41,(#44));\n",
         w1OutOfTheSecond,
         {{"IFCAPPROVALRELATIONSHIP", 1}, {"IFCAPPROVAL", 2}, {"IFCRESOURCEAPPROVALRELATIONSHIP", 1}},
         "=IFCAPPROVALRELATIONSHIP('rel8',$,#41,(#"},
        // The first file writes Gypsum as what W2's Brick is made of; the
        // model's W1, which holds it too, is left out of every file.
        {"a later model's classification of what W2's material is made of, W1 out of every file", "IFC4",
         brickOfW1sGypsum,
         brickOfW1sGypsum + "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n"
                            "#31=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#30),#20);\n",
         {{"--hide", "1:13", "--hide", "2:13", "--hide", "2:14"},
          {"--mode", "active", "--deactivate", "1:13", "--deactivate", "2:13", "--deactivate", "2:14"}},
         {{"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 1}, {"IFCMATERIAL", 2}}, ",#20);"},
        // The model's approval of P is the version's; its approval of P
        // and Q, which the version took away, stays its own.
        {"a version without the approval of P and Q, after which the model approves P and P with Q", "IFC2X3",
         approvalsOfPAndOfPQ.substr(0, approvalsOfPAndOfPQ.find("#43=")), approvalsOfPAndOfPQ,
         {{}, {"--hide", "1:15"}},
         {{"IFCAPPROVALPROPERTYRELATIONSHIP", 2}, {"IFCAPPROVAL", 1}, {"IFCPROPERTYSINGLEVALUE", 2}},
         "=IFCAPPROVALPROPERTYRELATIONSHIP((#100),#41);"},
        // The first copy writes both approvals of W1's property alone; the
        // second's approval of W2's joins the one that names it.
        {"a model with itself approving P and P with Q, each copy leaving out another wall", "IFC2X3",
         approvalsOfPAndOfPQ, approvalsOfPAndOfPQ, w2OutOfTheFirstW1OutOfTheSecond,
         {{"IFCAPPROVALPROPERTYRELATIONSHIP", 2}, {"IFCAPPROVAL", 1}, {"IFCPROPERTYSINGLEVALUE", 2}},
         "=IFCAPPROVALPROPERTYRELATIONSHIP((#100),#41);"},
        // Both members are named by what they hold; whichever comes first,
        // the second copy's W2 reference joins the written one.
        {"a model with itself classifying W1's reference and W2's material's, each copy leaving out another wall",
         "IFC4", referenceOfReferences("c3", "c2"), referenceOfReferences("c3", "c2"), w2OutOfTheFirstW1OutOfTheSecond,
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 2}, {"IFCCLASSIFICATIONREFERENCE", 3}},
         "=IFCEXTERNALREFERENCERELATIONSHIP('r1',$,#34,(#30,#"},
        {"a model with itself classifying W1's reference and W2's material's, each copy leaving out another wall",
         "IFC4X3_ADD2", referenceOfReferences("c2", "c3"), referenceOfReferences("c2", "c3"),
         w2OutOfTheFirstW1OutOfTheSecond, {{"IFCEXTERNALREFERENCERELATIONSHIP", 2}, {"IFCCLASSIFICATIONREFERENCE", 3}},
         "=IFCEXTERNALREFERENCERELATIONSHIP('r1',$,#34,(#30,#"},
        // The first copy writes the reference of W2's steel alone; the
        // second's steel of W1's Stud joins it, not as the written steel.
        {"a model with itself classifying two alike steels, W1's made of one left out of the first", "IFC4",
         twoAlikeSteels, twoAlikeSteels, w1OutOfTheFirst,
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCMATERIALRELATIONSHIP", 2}, {"IFCMATERIAL", 4}},
         "=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#22,#"},
        // The second file's reference names the objective the first file
        // writes for W2's property, which the second file leaves out.
        {"a later model's reference of W1's material and of the objective of W2's property, W2 left out of it",
         "IFC4", objectiveOfW2, objectiveOfW2 + "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20,#60));\n",
         w2OutOfTheSecond,
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCOBJECTIVE", 1}, {"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}},
         "=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20,#60));"},
        // The version writes W2's layer's material apart from the first
        // file's W1's; the model again, in another order, names the one
        // they share.
        {"a constraint of W1's approval and of the material W1 and W2 share, after a version without it", "IFC4",
         gypsumOfW1AndW2sLayer + "#60=IFCOBJECTIVE('C8',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                                 "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rel9',$,#60,(#41,#21));\n",
         gypsumOfW1AndW2sLayer, {{"--hide", "1:14"}, {"--mode", "active", "--deactivate", "1:14"}},
         {{"IFCRESOURCECONSTRAINTRELATIONSHIP", 1}, {"IFCOBJECTIVE", 1}},
         "=IFCRESOURCECONSTRAINTRELATIONSHIP('rel9',$,#60,(#41,#21));", true},
        {"the first file's classification of W2's material, the version's W2 kept", "IFC4",
         materials + "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n"
                     "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#25));\n",
         materials, w2OutOfTheFirst,
         {{"IFCEXTERNALREFERENCERELATIONSHIP", 1}, {"IFCCLASSIFICATIONREFERENCE", 1}, {"IFCMATERIAL", 2}},
         "=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#"},
        {"the first file's classification of W2's material, the version's W2 kept", "IFC2X3",
         materials2x3 + "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$);\n"
                        "#31=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#30),#25);\n",
         materials2x3, w2OutOfTheFirst,
         {{"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 1}, {"IFCCLASSIFICATIONREFERENCE", 1}, {"IFCMATERIAL", 2}},
         "=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#30),#"},
        // Stud only the composition names; the version composes Brick of
        // nothing.
        {"the first file's composition of W2's material, which the version takes away", "IFC4",
         materials + "#21=IFCMATERIAL('Stud',$,$);\n#28=IFCMATERIALRELATIONSHIP('mix',$,#25,(#20,#21),$);\n",
         materials, w2OutOfTheFirst,
         {{"IFCMATERIALRELATIONSHIP", 1}, {"IFCMATERIAL", 3}},
         "=IFCMATERIALRELATIONSHIP('mix',$,#"},
        // The first file keeps Gypsum for W1 alone; the version's walls are
        // all left out.
        {"a version classifying the material W1 names directly and W2 through a layer", "IFC2X3",
         gypsumDirectAndLayered,
         gypsumDirectAndLayered + "#53=IFCCLASSIFICATIONNOTATION((#50));\n"
                                  "#55=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#53),#20);\n",
         w2OutOfTheFirstAndAllOfTheSecond,
         {{"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 1}, {"IFCCLASSIFICATIONNOTATION", 1}, {"IFCMATERIAL", 1}},
         "=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#"},
    };
    for (const Row& row : rows) {
        if (!StepParser::FindSchema(Utf8ToWide(row.schema).c_str())) continue;
        const fs::path first = dir / "first.ifc", second = dir / "second.ifc";
        std::ofstream(first, std::ios::binary) << FixtureIn(row.schema, walls + row.first);
        // No second text: the model with itself, its records reversed.
        std::ofstream(second, std::ios::binary)
            << (row.second.empty() ? testsupport::RecordsReversed(FixtureIn(row.schema, walls + row.first))
                                   : FixtureIn(row.schema, walls + row.second));
        std::vector<fs::path> files = {first, second};
        if (row.firstAgain) {
            files.push_back(dir / "third.ifc");
            std::ofstream(files.back(), std::ios::binary)
                << testsupport::RecordsReversed(FixtureIn(row.schema, walls + row.first));
        }
        for (const auto& form : row.forms) {
            std::string what = std::string(row.what) + ", " + row.schema;
            for (const std::string& arg : form) what += " " + arg;
            const std::string text = MergedValidly(form, true, files, what);
            if (text.empty()) continue;
            for (const auto& [type, count] : row.counts)
                EXPECT_EQ(Count(text, "=" + type + "("), count) << what << ": " << type << "\n" << text;
            EXPECT_NE(text.find(row.record), std::string::npos) << what << ": " << text;
        }
    }
}

// Copies that each keep some of the walls one relationship among resources
// relates write that relationship once, naming what each kept: W1 from the
// first copy, W2 from the second, and, with a third copy that keeps both,
// still one. Relationships alike in content of each wall's own resources
// stay one for each wall.
TEST_F(CliTest, ARelationshipWhoseListTheCopiesKeepInPartIsWrittenWhole) {
    const std::string walls = ThreeWallsInTheStorey();
    auto set = [](int n, const char* wall, const char* id) {
        const std::string p = "#" + std::to_string(n);
        return p + "=IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$);\n#" + std::to_string(n + 1) + "=IFCPROPERTYSET('0Pset" +
               id + "',$,'PS',$,(" + p + "));\n#" + std::to_string(n + 2) + "=IFCRELDEFINESBYPROPERTIES('0Def" + id +
               "',$,$,$,(" + wall + "),#" + std::to_string(n + 1) + ");\n";
    };
    const std::string properties = set(100, "#13", "W1") + set(110, "#14", "W2");
    struct Row {
        const char* what;
        const char* schema;
        std::string data;
        const char* relationship;
        // How many of them the merged file holds, and how many members each
        // (0: it lists none).
        size_t count;
        size_t members;
        // The later copies are re-exports: their sets under GlobalIds of
        // their own.
        bool reExported = false;
        // Other records the merged file holds so many of.
        std::vector<std::pair<std::string, size_t>> counts = {};
        // The later copies hold the records in reversed order.
        bool laterReversed = false;
    };
    const std::vector<Row> rows = {
        {"a constraint of W1's and W2's properties", "IFC4",
         properties + "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#100,#110));\n",
         "IFCRESOURCECONSTRAINTRELATIONSHIP", 1, 2},
        {"a reference of W1's property and W2's material", "IFC4X3_ADD2",
         set(100, "#13", "W1") + "#25=IFCMATERIAL('M2',$,$);\n"
                                 "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n"
                                 "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n"
                                 "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#100,#25));\n",
         "IFCEXTERNALREFERENCERELATIONSHIP", 1, 2},
        {"an approval of W1's and W2's alike properties", "IFC2X3",
         properties + "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
                      "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n",
         "IFCAPPROVALPROPERTYRELATIONSHIP", 1, 2},
        // The model says it twice: each copy's statement joins one of the
        // first copy's two.
        {"an approval of W1's and W2's alike properties, said twice", "IFC2X3",
         properties + "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
                      "#42=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n"
                      "#43=IFCAPPROVALPROPERTYRELATIONSHIP((#100,#110),#41);\n",
         "IFCAPPROVALPROPERTYRELATIONSHIP", 2, 2},
        {"alike constraints, each of one wall's property", "IFC4",
         properties + "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#100));\n"
                      "#62=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#63=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#62,(#110));\n",
         "IFCRESOURCECONSTRAINTRELATIONSHIP", 2, 1},
        // W1's material is W2's layer's: each copy keeps one of the walls.
        {"a reference of the material W1 and W2 share", "IFC4",
         "#20=IFCMATERIAL('Gypsum',$,$);\n#27=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
         "#22=IFCMATERIALLAYER(#20,12.5,$,$,$,$,$);\n#25=IFCMATERIALLAYERSET((#22),'Board',$);\n"
         "#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n"
         "#30=IFCCLASSIFICATIONREFERENCE($,'c1',$,$,$,$);\n"
         "#31=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#30,(#20));\n",
         "IFCEXTERNALREFERENCERELATIONSHIP", 1, 1},
        {"a dependency of W2's property on W1's, the later copies re-exports", "IFC4",
         properties + "#60=IFCPROPERTYDEPENDENCYRELATIONSHIP('d1',$,#100,#110,$);\n",
         "IFCPROPERTYDEPENDENCYRELATIONSHIP", 1, 0, true},
        // Only relationships name the objective of W1's property: the first
        // copy writes it, the second writes W2's objective it is a part of.
        {"W2's objective made of the one W1's property is constrained by", "IFC2X3",
         properties + "#60=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#61=IFCRELASSOCIATESCONSTRAINT('0ConW2',$,$,$,(#14),'i',#60);\n"
                      "#62=IFCOBJECTIVE('Loose',$,.SOFT.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#63=IFCPROPERTYCONSTRAINTRELATIONSHIP(#62,(#100),$,$);\n"
                      "#64=IFCCONSTRAINTRELATIONSHIP('made of',$,#60,(#62));\n",
         "IFCCONSTRAINTRELATIONSHIP", 1, 1, false, {{"IFCOBJECTIVE", 2}, {"IFCPROPERTYCONSTRAINTRELATIONSHIP", 1}}},
        // The first copy writes W2's material as a part of W1's; the second
        // writes it as W2's: one material, referenced once with W2's
        // property.
        {"a reference of W2's material and property, W1's material made of W2's", "IFC4",
         set(110, "#14", "W2") + "#21=IFCMATERIAL('Stud',$,$);\n#22=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#21);\n"
                                 "#25=IFCMATERIAL('Brick',$,$);\n#26=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#25);\n"
                                 "#27=IFCMATERIALRELATIONSHIP('Stud of Brick',$,#21,(#25),$);\n"
                                 "#30=IFCDOCUMENTREFERENCE('x.pdf','R8',$,$,$);\n"
                                 "#31=IFCEXTERNALREFERENCERELATIONSHIP('doc',$,#30,(#25,#110));\n",
         "IFCEXTERNALREFERENCERELATIONSHIP", 1, 2, false, {{"IFCMATERIAL", 2}, {"IFCMATERIALRELATIONSHIP", 1}}},
        // C8 constrains W2's property too: the second copy writes it for
        // that, after the relationship that names it with W1's material.
        {"a constraint of W1's material and of the objective W2's property is constrained by", "IFC4",
         set(110, "#14", "W2") + "#21=IFCMATERIAL('Stud',$,$);\n#22=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#21);\n"
                                 "#60=IFCOBJECTIVE('C16',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                                 "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rel17',$,#60,(#62,#21));\n"
                                 "#62=IFCOBJECTIVE('C8',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                                 "#63=IFCRESOURCECONSTRAINTRELATIONSHIP('rel9',$,#62,(#110));\n",
         "IFCRESOURCECONSTRAINTRELATIONSHIP", 2, 0, false, {{"IFCOBJECTIVE", 2}}, true},
    };
    for (const Row& row : rows) {
        if (!StepParser::FindSchema(Utf8ToWide(row.schema).c_str())) continue;
        std::vector<fs::path> files;
        for (int k = 0; k < 3; ++k) {
            files.push_back(dir / ("copy" + std::to_string(k) + ".ifc"));
            const std::string data =
                k > 0 && row.reExported ? Rewritten(row.data, {{"'0Pset", "'1Pset"}, {"'0Def", "'1Def"}}) : row.data;
            const std::string text = FixtureIn(row.schema, walls + data);
            std::ofstream(files.back(), std::ios::binary)
                << (k > 0 && row.laterReversed ? testsupport::RecordsReversed(text) : text);
        }
        for (size_t copies : {2, 3}) {
            const std::string what = std::string(row.what) + ", " + row.schema + ", " + std::to_string(copies) + " copies";
            const std::string text = MergedValidly({"--hide", "1:14", "--hide", "2:13"}, true,
                                                   std::vector<fs::path>(files.begin(), files.begin() + copies), what);
            if (text.empty()) continue;
            EXPECT_EQ(Count(text, "=" + std::string(row.relationship) + "("), row.count) << what << "\n" << text;
            for (const auto& [type, count] : row.counts) EXPECT_EQ(Count(text, "=" + type + "("), count) << what << ": " << type;
            if (row.members == 0) continue;
            for (size_t at = text.find(std::string("=") + row.relationship + "("); at != std::string::npos;
                 at = text.find(std::string("=") + row.relationship + "(", at + 1)) {
                const std::string record = text.substr(at, text.find('\n', at) - at);
                const std::string list = record.substr(record.find("(#"), record.find(')', record.find("(#")) - record.find("(#"));
                EXPECT_EQ(static_cast<size_t>(std::count(list.begin(), list.end(), '#')), row.members) << what << ": " << record;
            }
        }
    }
}

// A merge that cannot join the projects (a model without one, or one whose
// project no merged object hangs under) ends with the error, which names
// the model and its project, and exit status 1, and writes no merged file.
TEST_F(CliTest, AMergeWithoutAProjectToJoinWritesNothing) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string model = std::string(kIfc4Storey) + "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                              "#13=IFCWALL('0Wall0000000000000001',$,'W1',$,$,#12,$,$,$);\n"
                              "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',$,$,$,(#13),#10);\n";
    const fs::path first = dir / "model.ifc", second = dir / "unrooted.ifc", output = dir / "merged.ifc";
    std::ofstream(first, std::ios::binary) << StepFile("IFC4", model);
    const std::string aggregation = "#9=IFCRELAGGREGATES('0ProjectBuilding00001',$,$,$,#6,(#8));\n";
    const struct {
        const char* what;
        std::string aggregation;  // what the project's aggregation becomes; empty: the project goes with it
        std::string told;
    } cases[] = {
        {"no project", "", "the file holds none."},
        {"a project whose aggregation relates nothing", "#9=IFCRELAGGREGATES('0ProjectBuilding00001',$,$,$,#6,());\n",
         "its IfcProject #6 is left out, as no object merged from the file hangs under it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string unrooted = model;
        if (c.aggregation.empty()) {
            for (const char* gone : {"#6=", "#9="}) {
                const size_t at = unrooted.find(gone);
                unrooted.erase(at, unrooted.find('\n', at) + 1 - at);
            }
        } else {
            unrooted.replace(unrooted.find(aggregation), aggregation.size(), c.aggregation);
        }
        std::ofstream(second, std::ios::binary) << StepFile("IFC4", unrooted);
        const RunResult r = Run({"--guid", "new", "--output", output.string(), first.string(), second.string()});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("couldn't find IfcProject entity in \"" + second.string() + "\": " + c.told),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(CliTest, TwoVersionsOfOneModelMergeWithWhatEachAdds) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The first version: the example site with its walls typed by a wall
    // type. The second version: the west wall is gone, the north wall
    // renamed, and an inner wall with an opening added, which joins the
    // storey, the walls' shared property set, type and material.
    std::string base = ReadAll(Example("site.ifc"));
    const size_t end = base.find("ENDSEC;\nEND-ISO");
    ASSERT_NE(end, std::string::npos);
    base.insert(end,
                "#130=IFCWALLTYPE('0BrickWallType00000000',#5,'Brick wall',$,$,$,$,$,$,.STANDARD.);\n"
                "#131=IFCRELDEFINESBYTYPE('0BrickWallTyping000000',#5,$,$,(#46,#56,#66,#76),#130);\n");
    std::string second = base;
    auto replace = [&second](const std::string& what, const std::string& with) {
        const size_t at = second.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        second.replace(at, what.size(), with);
    };
    for (const char* gone : {"#60=", "#61=", "#62=", "#63=", "#64=", "#65=", "#66="}) {
        const size_t at = second.find(std::string("\n") + gone) + 1;
        ASSERT_NE(at, 0u) << gone;
        second.erase(at, second.find('\n', at) + 1 - at);
    }
    replace("(#46,#56,#66,#76,#89,#102)", "(#46,#56,#76,#89,#102,#120)");
    replace("(#46,#56,#66,#76),#107", "(#46,#56,#76,#120),#107");
    replace("(#46,#56,#66,#76),#109", "(#46,#56,#76,#120),#109");
    replace("(#46,#56,#66,#76),#130", "(#46,#56,#76,#120),#130");
    replace("'Wall north'", "'Wall north, second version'");
    replace("ENDSEC;\nEND-ISO",
            "#111=IFCCARTESIANPOINT((4900.,200.,0.));\n"
            "#112=IFCAXIS2PLACEMENT3D(#111,$,$);\n"
            "#113=IFCLOCALPLACEMENT(#24,#112);\n"
            "#114=IFCEXTRUDEDAREASOLID(#35,#15,#13,3000.);\n"
            "#115=IFCSHAPEREPRESENTATION(#18,'Body','SweptSolid',(#114));\n"
            "#116=IFCPRODUCTDEFINITIONSHAPE($,$,(#115));\n"
            "#120=IFCWALL('0InnerWall0000000000AB',#5,'Wall inner',$,$,#113,#116,$,.STANDARD.);\n"
            "#121=IFCOPENINGELEMENT('0InnerOpening000000000',#5,'Inner opening',$,$,#122,$,$,.OPENING.);\n"
            "#122=IFCLOCALPLACEMENT(#113,#15);\n"
            "#123=IFCRELVOIDSELEMENT('0InnerVoids00000000000',#5,$,$,#120,#121);\n"
            "ENDSEC;\nEND-ISO");
    const fs::path first = dir / "site.ifc", later = dir / "site_v2.ifc";
    // Also with the shared property set and a second one given inline, the
    // second version's relationship under another GlobalId, as a re-export
    // gives it.
    auto inlineSet = [](std::string text, const std::string& globalId) {
        const size_t at = text.find("'1Bf4Lx9Qm2Vn7Kz3Wr6Tc8'");
        text.replace(at, 24, globalId);
        const size_t set = text.find(",#107);", at);
        text.replace(set, 7, ",IFCPROPERTYSETDEFINITIONSET((#107,#1070)));");
        text.insert(text.rfind("ENDSEC;"),
                    "#1070=IFCPROPERTYSET('0SecondSet000000000AB',#5,'Pset_Second',$,(#105));\n");
        return text;
    };

    const std::vector<std::vector<std::string>> modes = {
        {"--mode", "active"},
        {"--mode", "visible"},
        {"--mode", "selected", "--select", "1:IfcWall", "--select", "2:IfcWall"},
    };
    for (const bool inlined : {false, true}) {
        for (const auto& mode : modes) {
            std::ofstream(first, std::ios::binary) << (inlined ? inlineSet(base, "'1Bf4Lx9Qm2Vn7Kz3Wr6Tc8'") : base);
            std::ofstream(later, std::ios::binary)
                << (inlined ? inlineSet(second, "'1Bf4Lx9Qm2Vn7Kz3Wr6Tc9'") : second);
            for (const bool keep : {true, false}) {
                const std::string what = mode[1] + (keep ? " keep" : " new") + (inlined ? ", set given inline" : "");
                const std::string text = MergedValidly(mode, keep, first, later, what);
                ASSERT_FALSE(text.empty()) << what;

                // The added wall, once, with its geometry, its storey, the
                // shared property set, one type, one material and its opening.
                ASSERT_EQ(Count(text, "'Wall inner'"), 1u) << what;
                const size_t at = text.rfind('\n', text.find("'Wall inner'")) + 1;
                const std::string wall = text.substr(at, text.find('=', at) - at);
                const std::vector<std::string> fields = Fields(StatementOf(text, wall));
                ASSERT_GT(fields.size(), 6u) << what;
                EXPECT_EQ(StatementOf(text, fields[6]).rfind("IFCPRODUCTDEFINITIONSHAPE(", 0), 0u) << what;
                EXPECT_EQ(Naming(text, "IFCRELCONTAINEDINSPATIALSTRUCTURE", wall), 1u) << what;
                EXPECT_EQ(Naming(text, "IFCRELDEFINESBYPROPERTIES", wall), 1u) << what;
                EXPECT_EQ(Naming(text, "IFCRELDEFINESBYTYPE", wall), 1u) << what;
                EXPECT_EQ(Naming(text, "IFCRELASSOCIATESMATERIAL", wall), 1u) << what;
                // A selected wall keeps its openings.
                const size_t openings = 1u;
                EXPECT_EQ(Naming(text, "IFCRELVOIDSELEMENT", wall), openings) << what;
                EXPECT_EQ(Count(text, "'Inner opening'"), openings) << what;

                // The shared walls once when kept, as the first version says;
                // given new GlobalIds, each version's.
                EXPECT_EQ(Count(text, "'Wall south'"), keep ? 1u : 2u) << what;
                EXPECT_EQ(Count(text, "'Wall north'"), 1u) << what;
                EXPECT_EQ(Count(text, "'Wall north, second version'"), keep ? 0u : 1u) << what;
                EXPECT_EQ(Count(text, "'Wall west'"), 1u) << what;
                const size_t sets = inlined ? 2u : 1u;
                EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), keep ? sets : 2 * sets) << what;
                // Each wall has the sets through one relationship.
                for (size_t at = text.find("=IFCWALL("); at != std::string::npos; at = text.find("=IFCWALL(", at + 1)) {
                    const size_t line = text.rfind('\n', at) + 1;
                    EXPECT_EQ(Naming(text, "IFCRELDEFINESBYPROPERTIES", text.substr(line, at - line)), 1u)
                        << what << ": " << text.substr(line, text.find(";\n", at) - line);
                }
                // Kept, the shared type is the type of one relationship, and
                // the material association, of the first version's GlobalId,
                // one relationship, which the new wall joins.
                EXPECT_EQ(Count(text, "=IFCWALLTYPE("), keep ? 1u : 2u) << what;
                EXPECT_EQ(Count(text, "=IFCRELDEFINESBYTYPE("), keep ? 1u : 2u) << what;
                EXPECT_EQ(Count(text, "=IFCRELASSOCIATESMATERIAL("), keep ? 1u : 2u) << what;
                EXPECT_EQ(Count(text, "=IFCRELVOIDSELEMENT("), openings * (keep ? 2u : 3u)) << what;
            }
        }
    }
}

// Two versions of the example site, or the site with itself, whose shared
// GlobalIds stand for what they should not: an opening in one and a window
// in the other, a later layer and styled item of a replaced wall's body, a
// classification both hold with other walls, a document association of the
// project, a GlobalId held twice in one file. Merged in every mode with
// either answer, the file is valid (nothing only a layer or styled item
// keeps among it) and says each thing once.
TEST_F(CliTest, SharedGlobalIdsOfTwoVersionsMergeIntoOneValidModel) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string site = ReadAll(Example("site.ifc"));
    auto edited = [&site](std::vector<std::pair<std::string, std::string>> edits) {
        std::string text = site;
        for (const auto& [what, with] : edits) {
            const size_t at = text.find(what);
            EXPECT_NE(at, std::string::npos) << what;
            if (at != std::string::npos) text.replace(at, what.size(), with);
        }
        return text;
    };
    const std::string end = "ENDSEC;\nEND-ISO";
    const std::string innerWall =
        "#111=IFCCARTESIANPOINT((4900.,200.,0.));\n#112=IFCAXIS2PLACEMENT3D(#111,$,$);\n"
        "#113=IFCLOCALPLACEMENT(#24,#112);\n#114=IFCEXTRUDEDAREASOLID(#35,#15,#13,3000.);\n"
        "#115=IFCSHAPEREPRESENTATION(#18,'Body','SweptSolid',(#114));\n#116=IFCPRODUCTDEFINITIONSHAPE($,$,(#115));\n"
        "#120=IFCWALL('0InnerWall0000000000AB',#5,'Wall inner',$,$,#113,#116,$,.STANDARD.);\n"
        "#117=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InnerContained0000000',#5,$,$,(#120),#25);\n";
    const std::string reference = "#150=IFCCLASSIFICATIONREFERENCE($,'21.22','Walls',$,$,$);\n";
    // The door opening's GlobalId on a window that fills another opening.
    const std::string window = edited(
        {{"IFCOPENINGELEMENT('2Rb6Yp1Kx4Nc9Wm3Qz7Tf0'", "IFCOPENINGELEMENT('0OtherOpening00000000a'"},
         {"IFCDOOR('1Wn3Kc7Xp9Fz2Rt5Lq8Vb6',#5,'Front door',$,$,#101,$,$,2100.,1000.,.DOOR.,.SINGLE_SWING_LEFT.,$)",
          "IFCWINDOW('2Rb6Yp1Kx4Nc9Wm3Qz7Tf0',#5,'Front window',$,$,#101,$,$,2100.,1000.,.WINDOW.,.SINGLE_PANEL.,$)"}});
    const std::string layered = edited(
        {{end, innerWall + "#140=IFCPRESENTATIONLAYERASSIGNMENT('Walls',$,(#54,#115),$);\n"
                           "#141=IFCSTYLEDITEM(#53,(#142),$);\n#142=IFCSURFACESTYLE('Red',.BOTH.,(#143));\n"
                           "#143=IFCSURFACESTYLESHADING(#144,$);\n#144=IFCCOLOURRGB($,1.,0.,0.);\n"
                           "#145=IFCPRESENTATIONLAYERASSIGNMENT('Old walls',$,(#64,#74),$);\n" + end}});
    const std::string classified = edited(
        {{end, reference + "#151=IFCRELASSOCIATESCLASSIFICATION('0WallClassification000',#5,$,$,(#46,#56),#150);\n" +
                   end}});
    const std::string reclassified = edited(
        {{end, innerWall + reference +
                   "#151=IFCRELASSOCIATESCLASSIFICATION('0WallClassification000',#5,$,$,(#46,#66,#120),#150);\n" +
                   end}});
    const std::string documented = edited(
        {{end, "#160=IFCDOCUMENTREFERENCE('plans.pdf','A-101','Plans',$,$);\n"
               "#161=IFCRELASSOCIATESDOCUMENT('0ProjectDocuments00000',#5,$,$,(#19),#160);\n" + end}});
    const std::string repeated = edited({{"IFCWALL('1Zm4Fv8Qj2Bx6Ws9Kd3Ht0'", "IFCWALL('2Xy0Wq8nM3vB7cLk1PzR5d'"}});

    // The statements of a class that name, in the field at `field`, an
    // instance of class `named`.
    auto naming = [](const std::string& text, const std::string& type, size_t field, const std::string& named) {
        size_t count = 0;
        for (size_t at = text.find("=" + type + "("); at != std::string::npos;
             at = text.find("=" + type + "(", at + 1)) {
            const size_t line = text.rfind('\n', at) + 1;
            const std::vector<std::string> fields = Fields(StatementOf(text, text.substr(line, at - line)));
            if (field < fields.size() && StatementOf(text, fields[field]).rfind(named + "(", 0) == 0) ++count;
        }
        return count;
    };
    struct Case {
        const char* what;
        const std::string& first;
        const std::string& second;
        // Checks of the merged file, in active mode (nothing left out).
        std::function<void(const std::string& text, bool keep)> check;
    } cases[] = {
        {"opening, then window", site, window,
         [&](const std::string& text, bool) {
             EXPECT_EQ(Count(text, "=IFCWINDOW("), 1u);
             EXPECT_EQ(Count(text, "=IFCOPENINGELEMENT("), 2u);
         }},
        {"window, then opening", window, site,
         [&](const std::string& text, bool) {
             EXPECT_EQ(Count(text, "=IFCWINDOW("), 1u);
             EXPECT_EQ(Count(text, "=IFCDOOR("), 1u);
         }},
        {"layer and style of a replaced body", site, layered,
         [&](const std::string& text, bool keep) {
             EXPECT_EQ(Count(text, "=IFCSTYLEDITEM("), keep ? 0u : 1u);
             EXPECT_EQ(Count(text, "'Old walls'"), keep ? 0u : 1u);
             // Six solids of each version's site, and the inner wall's.
             EXPECT_EQ(Count(text, "=IFCEXTRUDEDAREASOLID("), keep ? 7u : 13u);
         }},
        {"classification with other walls", classified, reclassified,
         [&](const std::string& text, bool keep) {
             // The east wall is classified by neither version.
             for (size_t at = text.find("=IFCWALL("); at != std::string::npos; at = text.find("=IFCWALL(", at + 1)) {
                 const size_t line = text.rfind('\n', at) + 1;
                 const bool east = text.find("'Wall east'", at) < text.find('\n', at);
                 // Given new GlobalIds, the first version's west wall is not
                 // classified, the later one's is.
                 const size_t classifications =
                     Naming(text, "IFCRELASSOCIATESCLASSIFICATION", text.substr(line, at - line));
                 EXPECT_LE(classifications, 1u) << text.substr(line, 40);
                 if (keep) {
                     EXPECT_EQ(classifications, east ? 0u : 1u) << text.substr(line, 40);
                 }
             }
             EXPECT_EQ(Count(text, "'Wall east'"), keep ? 1u : 2u);
             // Kept, the association of one GlobalId is one, which takes the
             // walls the later version adds to it.
             EXPECT_EQ(Count(text, "=IFCCLASSIFICATIONREFERENCE("), keep ? 1u : 2u);
             EXPECT_EQ(Count(text, "=IFCWALL("), keep ? 5u : 9u);
         }},
        {"document of the project", documented, documented,
         [&](const std::string& text, bool) {
             EXPECT_EQ(Count(text, "=IFCRELASSOCIATESDOCUMENT("), 1u);
             EXPECT_EQ(Count(text, "=IFCDOCUMENTREFERENCE("), 1u);
         }},
        {"one GlobalId twice", repeated, repeated,
         [&](const std::string& text, bool keep) { EXPECT_EQ(Count(text, "=IFCWALL("), keep ? 4u : 8u); }},
    };
    const std::vector<std::vector<std::string>> modes = {
        {"--mode", "active"},
        {"--mode", "visible", "--hide", "2:IfcSlab", "--hide", "1:IfcDoor"},
        {"--mode", "selected", "--select", "1:IfcWall", "--select", "2:IfcWall", "--select", "2:IfcWindow"},
    };
    for (const Case& c : cases) {
        const fs::path first = dir / "first.ifc", second = dir / "second.ifc";
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        for (const auto& given : modes) {
            // A selector must name something: those a case's files lack are left out.
            std::vector<std::string> mode(given.begin(), given.begin() + 2);
            for (size_t i = 2; i + 1 < given.size(); i += 2) {
                const std::string& selector = given[i + 1];
                const std::string& text = selector[0] == '1' ? c.first : c.second;
                std::string type = "=" + selector.substr(2) + "(";
                for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (text.find(type) != std::string::npos) mode.insert(mode.end(), {given[i], selector});
            }
            for (const bool keep : {true, false}) {
                const std::string what = std::string(c.what) + ", " + mode[1] + (keep ? " keep" : " new");
                fs::remove(dir / "first_IFC_LOG.txt");
                const std::string text = MergedValidly(mode, keep, first, second, what);
                ASSERT_FALSE(text.empty()) << what;
                // An opening voids, an element fills: whatever shares a GlobalId.
                EXPECT_EQ(naming(text, "IFCRELVOIDSELEMENT", 5, "IFCWINDOW"), 0u) << what;
                EXPECT_EQ(naming(text, "IFCRELFILLSELEMENT", 5, "IFCOPENINGELEMENT"), 0u) << what;
                EXPECT_EQ(naming(text, "IFCRELFILLSELEMENT", 4, "IFCWINDOW"), 0u) << what;
                if (mode[1] == "active") {
                    SCOPED_TRACE(what);
                    c.check(text, keep);
                }
                // Kept, a GlobalId of two classes is told in the log.
                const bool toldInLog = ReadAll(dir / "first_IFC_LOG.txt").find("Objects of different classes") !=
                                       std::string::npos;
                const bool twoClasses = &c.second == &window || &c.first == &window;
                if (mode[1] == "active") {
                    EXPECT_EQ(toldInLog, keep && twoClasses) << what;
                }
            }
        }
    }
}

// What only objects a merge leaves out use is not written, whatever names
// it: a shape aspect of a hidden or unselected wall with its own
// representation, a styled item of its body with its style assignment, and
// the later project's units where the first project's stand for them.
TEST_F(CliTest, WhatOnlyLeftOutObjectsUseIsNotWritten) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    std::string aspect = ReadAll(Example("site.ifc"));
    const std::string end = "ENDSEC;\nEND-ISO";
    // The north wall (#56) has a core aspect of its shape (#55) and a
    // coloured body (#53).
    aspect.replace(aspect.find(end), 0,
                   "#170=IFCSHAPEREPRESENTATION(#18,'Body','SweptSolid',(#171));\n"
                   "#171=IFCEXTRUDEDAREASOLID(#32,#15,#13,1000.);\n#172=IFCSHAPEASPECT((#170),'Core',$,.T.,#55);\n"
                   "#173=IFCSTYLEDITEM(#53,(#174),$);\n#174=IFCPRESENTATIONSTYLEASSIGNMENT((#175));\n"
                   "#175=IFCSURFACESTYLE('Red',.BOTH.,(#176));\n#176=IFCSURFACESTYLESHADING(#177,$);\n"
                   "#177=IFCCOLOURRGB($,1.,0.,0.);\n");
    // The site in feet, and a copy of it under other GlobalIds.
    std::string feet = ReadAll(Example("site.ifc"));
    const size_t units = feet.find("#6=IFCSIUNIT");
    feet.replace(units, feet.find("#11=") - units,
                 "#6=IFCCONVERSIONBASEDUNIT(#180,.LENGTHUNIT.,'foot',#181);\n"
                 "#7=IFCCONVERSIONBASEDUNIT(#182,.AREAUNIT.,'square foot',#183);\n"
                 "#8=IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.);\n"
                 "#9=IFCCONVERSIONBASEDUNIT(#184,.PLANEANGLEUNIT.,'degree',#185);\n"
                 "#10=IFCSIUNIT(*,.MASSUNIT.,.KILO.,.GRAM.);\n"
                 "#180=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
                 "#181=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#186);\n"
                 "#182=IFCDIMENSIONALEXPONENTS(2,0,0,0,0,0,0);\n"
                 "#183=IFCMEASUREWITHUNIT(IFCAREAMEASURE(0.09290304),#187);\n"
                 "#184=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
                 "#185=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#188);\n"
                 "#186=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#187=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
                 "#188=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n");
    std::string feetCopy = feet;
    for (size_t at = feetCopy.find("('"); at != std::string::npos; at = feetCopy.find("('", at + 2))
        if (feetCopy.find("'", at + 2) == at + 24) feetCopy[at + 2] = feetCopy[at + 2] == 'Z' ? 'Y' : 'Z';

    struct Case {
        const char* what;
        const std::string& first;
        const std::string& second;
        std::vector<std::string> mode;
        // Per copy of the model written (one kept, two new).
        size_t aspects, styleAssignments, conversionUnits;
    } cases[] = {
        {"a hidden wall", aspect, aspect, {"--mode", "visible", "--hide", "1:56", "--hide", "2:56"}, 0, 0, 0},
        {"a wall not selected", aspect, aspect,
         {"--mode", "selected", "--select", "1:IfcSlab", "--select", "2:IfcSlab"}, 0, 0, 0},
        {"a selected wall", aspect, aspect, {"--mode", "selected", "--select", "1:56", "--select", "2:56"}, 1, 1, 0},
        {"the later project's units", feet, feetCopy, {"--mode", "active"}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        const fs::path first = dir / "first.ifc", second = dir / "second.ifc";
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        for (const bool keep : {true, false}) {
            const std::string what = std::string(c.what) + (keep ? ", keep" : ", new");
            const std::string text = MergedValidly(c.mode, keep, first, second, what);
            ASSERT_FALSE(text.empty()) << what;
            // Both copies are written under new GlobalIds, the units once:
            // the first project's stand for the later one's.
            const size_t copies = keep ? 1 : 2;
            EXPECT_EQ(Count(text, "=IFCSHAPEASPECT("), c.aspects * copies) << what;
            EXPECT_EQ(Count(text, ",1000.);"), c.aspects * copies) << what;
            EXPECT_EQ(Count(text, "=IFCPRESENTATIONSTYLEASSIGNMENT("), c.styleAssignments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCSTYLEDITEM("), c.styleAssignments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCCONVERSIONBASEDUNIT("), c.conversionUnits) << what;
            EXPECT_EQ(Count(text, "=IFCUNITASSIGNMENT("), 1u) << what;
        }
    }
}

// A distribution element of the earlier schema keeps its ports, which it
// connects one relationship each, as a later schema's element keeps the
// ports it nests.
TEST_F(CliTest, ADistributionElementKeepsItsPorts) {
    if (!StepParser::FindSchema(L"IFC2X3")) GTEST_SKIP() << "the toolkit has no IFC2X3 classes";
    const std::string model =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
        "FILE_NAME('p.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
        "#1=IFCPERSON($,'P',$,$,$,$,$,$);\n#2=IFCORGANIZATION($,'O',$,$,$);\n"
        "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n#4=IFCAPPLICATION(#2,'1','A','A');\n"
        "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,0);\n#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
        "#7=IFCUNITASSIGNMENT((#6));\n#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
        "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#9,$);\n"
        "#11=IFCPROJECT('0Project00000000000001',#5,'P',$,$,$,$,(#10),#7);\n#12=IFCLOCALPLACEMENT($,#9);\n"
        "#13=IFCBUILDING('0Building0000000000001',#5,'B',$,$,#12,$,$,.ELEMENT.,$,$,$);\n"
        "#14=IFCRELAGGREGATES('0ProjectBuilding00001',#5,$,$,#11,(#13));\n"
        "#15=IFCFLOWSEGMENT('0Duct00000000000000001',#5,'Duct',$,$,#12,$,$);\n"
        "#16=IFCFLOWSEGMENT('0Pipe00000000000000001',#5,'Pipe',$,$,#12,$,$);\n"
        "#17=IFCRELCONTAINEDINSPATIALSTRUCTURE('0BuildingContents0001',#5,$,$,(#15,#16,#18,#19,#22),#13);\n"
        "#18=IFCDISTRIBUTIONPORT('0DuctPortIn0000000001',#5,'Duct in',$,$,#12,$,.SINK.);\n"
        "#19=IFCDISTRIBUTIONPORT('0DuctPortOut000000001',#5,'Duct out',$,$,#12,$,.SOURCE.);\n"
        "#20=IFCRELCONNECTSPORTTOELEMENT('0DuctPortInRel0000001',#5,$,$,#18,#15);\n"
        "#21=IFCRELCONNECTSPORTTOELEMENT('0DuctPortOutRel000001',#5,$,$,#19,#15);\n"
        "#22=IFCDISTRIBUTIONPORT('0PipePortIn0000000001',#5,'Pipe in',$,$,#12,$,.SINK.);\n"
        "#23=IFCRELCONNECTSPORTTOELEMENT('0PipePortInRel0000001',#5,$,$,#22,#16);\n"
        "ENDSEC;\nEND-ISO-10303-21;\n";
    const fs::path first = dir / "ports.ifc", second = dir / "ports_copy.ifc";
    std::ofstream(first, std::ios::binary) << model;
    std::ofstream(second, std::ios::binary) << model;
    struct Case {
        std::vector<std::string> mode;
        size_t ports;  // per copy of the model, and as many connections
    } cases[] = {
        {{"--mode", "selected", "--select", "1:15", "--select", "2:15"}, 2},
        {{"--mode", "selected", "--select", "1:IfcFlowSegment", "--select", "2:IfcFlowSegment"}, 3},
        {{"--mode", "selected", "--select", "1:13", "--select", "2:13"}, 0},
        // A port hidden on its own stays out.
        {{"--mode", "selected", "--select", "1:15", "--select", "2:15", "--hide", "1:19", "--hide", "2:19"}, 1},
        {{"--mode", "active"}, 3},
    };
    for (const Case& c : cases) {
        for (const bool keep : {true, false}) {
            const std::string what = c.mode[c.mode.size() - 1] + " " + c.mode[1] + (keep ? ", keep" : ", new");
            const std::string text = MergedValidly(c.mode, keep, first, second, what);
            ASSERT_FALSE(text.empty()) << what;
            const size_t copies = keep ? 1 : 2;
            EXPECT_EQ(Count(text, "=IFCDISTRIBUTIONPORT("), c.ports * copies) << what;
            EXPECT_EQ(Count(text, "=IFCRELCONNECTSPORTTOELEMENT("), c.ports * copies) << what;
        }
    }
}

}  // namespace
