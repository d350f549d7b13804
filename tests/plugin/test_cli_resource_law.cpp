// The law of copies, on keep's relationships among resources: a model
// merged under keep with copies of itself, objects left out of some copies,
// says what the model alone says with just the objects every copy leaves
// out left out: each relationship among resources as often, of ends of the
// same content. A table row for each form of the faults keep's rewrite of
// those relationships mends, and for the versions beside them, whose merged
// file is judged by what it holds and by the schema's rules.
//
// BREVANT_RESOURCE_LAW_TARNWICK=PROGRAM merges with another build's host (a
// path, or a name PATH finds), to compare builds;
// BREVANT_RESOURCE_LAW_TELL=1 says of each form whether the merge got it
// right.
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

#include "ifc/core/io/StepParser.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/AnotherBuild.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/ResourceStatements.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ValidityCheck.h"

using namespace plugintest;
namespace resources = testsupport::resources;

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::string SchemaOf(const std::string& text) {
    const size_t at = text.find("FILE_SCHEMA(('");
    return at == std::string::npos ? "" : text.substr(at + 14, text.find('\'', at + 14) - at - 14);
}

// One way of merging a row's files.
struct Form {
    std::string what;
    std::vector<std::string> args;
    size_t copies = 2;
    // The reference's arguments, where some object is left out of every
    // copy: the model merged beside its anchor with those left out. Where
    // every object is kept by some copy, the model's own statements are the
    // reference.
    std::optional<std::vector<std::string>> reference = std::nullopt;
    // With new GlobalIds each copy's objects are its own, and each copy says
    // what the model says.
    bool newIds = false;
    // Texts the merged file holds so many times in this form, beside the
    // row's.
    std::vector<std::pair<std::string, size_t>> holds = {};
    // Whether no relationship may name an end twice (by content, with others
    // of its statement) where no input does: with new GlobalIds each copy's
    // statement may name what the copies share as its model does.
    bool endsNamedOnce = true;
    // Each pattern (a regular expression, matched against each record) and
    // how many records match it.
    std::vector<std::pair<std::string, size_t>> matching = {};
};

// The form, the merged file holding `holds` too.
Form Holding(Form form, std::vector<std::pair<std::string, size_t>> holds) {
    form.holds.insert(form.holds.end(), holds.begin(), holds.end());
    return form;
}

// The reference of a form that leaves `numbers` out of every copy.
std::vector<std::string> Hiding(const std::vector<std::string>& numbers) {
    std::vector<std::string> args;
    for (const std::string& n : numbers) args.insert(args.end(), {"--hide", "1:" + n});
    return args;
}

struct Row {
    std::string what;
    std::string model;
    // A version merged with the model (after it; before it where
    // `versionFirst`): no law of copies says what the two say, and the
    // merged file is judged by `holds` and the schema's rules alone.
    std::string version;
    bool versionFirst = false;
    // The forms it is merged in; `leaving`, those in which the faults it
    // shows were seen.
    std::vector<Form> forms, leaving;
    // Texts the merged file holds so many times in each form (so many per
    // copy with new GlobalIds).
    std::vector<std::pair<std::string, size_t>> holds = {};
    // Whether no relationship may name an end twice (by content, with others
    // of its statement) where no input does: with new GlobalIds each copy's
    // statement may name what the copies share as its model does.
    bool endsNamedOnce = true;
    // Each pattern (a regular expression, matched against each record) and
    // how many records match it.
    std::vector<std::pair<std::string, size_t>> matching = {};
};

std::string Walls(const std::string& schema, const std::string& data) {
    return FixtureIn(schema, ThreeWallsInTheStorey() + data);
}

// Forms of W2 (#14), which the row's relationships do not touch.
const Form kNothingOut{"nothing out", {}};
const Form kW2OutOfCopy1{"W2 out of copy 1", {"--hide", "1:14"}};
const Form kW2OutOfCopy2{"W2 out of copy 2", {"--hide", "2:14"}};
const Form kW2OutOfBoth{"W2 out of both copies", {"--hide", "14"}, 2, Hiding({"14"})};
const Form kW2DeactivatedInCopy1{"W2 deactivated in copy 1", {"--mode", "active", "--deactivate", "1:14"}};
const Form kW2DeactivatedInBoth{"W2 deactivated in both copies", {"--mode", "active", "--deactivate", "14"}, 2,
                                Hiding({"14"})};
const Form kW2NotSelected{"W1 and W3 selected", {"--mode", "selected", "--select", "13", "--select", "15"}, 2,
                          Hiding({"14"})};
const Form kThreeCopiesW2OutOfCopy1{"three copies, W2 out of copy 1", {"--hide", "1:14"}, 3};
const Form kThreeCopiesW2OutOfCopy2{"three copies, W2 out of copy 2", {"--hide", "2:14"}, 3};
const Form kThreeCopiesW2OutOfAll{"three copies, W2 out of all", {"--hide", "14"}, 3, Hiding({"14"})};
const Form kOffsetW2OutOfCopy1{"W2 out of copy 1, copy 2 offset", {"--hide", "1:14", "--offset", "2:1000,0,0"}};
const Form kNewIds{"new GlobalIds", {}, 2, std::nullopt, true};
const Form kNewIdsW2OutOfCopy1{"new GlobalIds, W2 out of copy 1", {"--hide", "1:14"}, 2, std::nullopt, true};
const Form kNewIdsW2OutOfBoth{"new GlobalIds, W2 out of both copies", {"--hide", "14"}, 2, Hiding({"14"}), true};

class ResourceLawTest : public CliTest {
protected:
    void CheckRows(const std::vector<Row>& rows) {
        const bool tell = Set("BREVANT_RESOURCE_LAW_TELL");
        for (const Row& row : rows) {
            if (!StepParser::FindSchema(Utf8ToWide(SchemaOf(row.model).c_str()).c_str())) continue;
            for (const std::vector<Form>* forms : {&row.forms, &row.leaving})
                for (const Form& form : *forms) Check(row, form, tell);
        }
    }

    // Judges one form; with `tell`, says whether the merge got it right.
    void Check(const Row& row, const Form& form, bool tell) {
        const std::string what = row.what + ": " + form.what;
        const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result.total_part_count();
        Judge(row, form, what);
        if (tell) std::cout << (result.total_part_count() > before ? "[  WRONG   ] " : "[  RIGHT   ] ") << what << "\n";
    }

    void Judge(const Row& row, const Form& form, const std::string& what) {
        std::vector<fs::path> files;
        auto add = [&](const std::string& text) {
            files.push_back(dir / ("file" + std::to_string(files.size()) + ".ifc"));
            std::ofstream(files.back(), std::ios::binary) << text;
        };
        if (row.version.empty()) {
            for (size_t k = 0; k < form.copies; ++k) add(row.model);
        } else {
            add(row.versionFirst ? row.version : row.model);
            add(row.versionFirst ? row.model : row.version);
        }
        std::vector<std::string> args = form.args;
        args.insert(args.end(), {"--guid", form.newIds ? "new" : "keep"});
        const std::string text = Merged(args, files, what);
        if (text.empty()) return;
        const size_t each = form.newIds ? form.copies : 1;
        std::vector<std::pair<std::string, size_t>> holds = row.holds;
        holds.insert(holds.end(), form.holds.begin(), form.holds.end());
        for (const auto& [held, count] : holds) EXPECT_EQ(Count(text, held), count * each) << what << ": " << held;
        if (!row.version.empty()) return;
        std::map<std::string, int> expected =
            resources::Statements(form.reference ? Reference(row.model, *form.reference, what) : row.model);
        for (auto& [statement, count] : expected) count *= static_cast<int>(each);
        EXPECT_EQ(resources::StatementDifference(expected, resources::Statements(text), false), "") << what;
    }

    // What the merge of `files` writes, once the run succeeded and the
    // file broke no rule of the schema more often than the files merged
    // (empty where the run failed).
    std::string Merged(std::vector<std::string> args, const std::vector<fs::path>& files, const std::string& what) {
        const fs::path output = dir / "merged.ifc";
        fs::remove(output);
        args.insert(args.end(), {"--output", output.string()});
        for (const fs::path& file : files) args.push_back(file.string());
        const RunResult r = Host(args);
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        if (r.status != 0 || !fs::exists(output)) return "";
        const std::string text = ReadAll(output);
        EXPECT_EQ(RulesBrokenMoreOften(output, text, files), "") << what;
        return text;
    }

    // The model merged beside a small model of its own, so that nothing is
    // paired with a copy: what the model alone says, as its own deletion
    // leaves it.
    std::string Reference(const std::string& model, std::vector<std::string> args, const std::string& what) {
        const fs::path alone = dir / "alone.ifc", anchor = dir / "anchor.ifc", output = dir / "reference.ifc";
        std::ofstream(alone, std::ios::binary) << model;
        std::ofstream(anchor, std::ios::binary) << AnchorOf(model);
        fs::remove(output);
        args.insert(args.end(), {"--guid", "keep", "--output", output.string(), alone.string(), anchor.string()});
        const RunResult r = Host(args);
        EXPECT_EQ(r.status, 0) << what << ", the reference\n" << r.err;
        return ReadAll(output);
    }

    void SetUp() override {
        CliTest::SetUp();
        // Said once, not as every form's run that could not start.
        if (const testsupport::AnotherBuild other("BREVANT_RESOURCE_LAW_TARNWICK"); !other.Problem().empty())
            GTEST_FAIL() << other.Problem();
    }

    // The build's own tarnwick, or another build's where the setting names one.
    RunResult Host(const std::vector<std::string>& args) {
        const testsupport::AnotherBuild other("BREVANT_RESOURCE_LAW_TARNWICK");
        if (!other.Named()) return Run(args);
        const fs::path out = Beside("stdout.txt"), err = Beside("stderr.txt");
        RunResult r;
        r.status = other.Run(args, out.string(), err.string());
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }

private:
    // Each rule the merged file breaks more often than the files merged
    // together, a line each.
    static std::string RulesBrokenMoreOften(const fs::path& output, const std::string& text,
                                            const std::vector<fs::path>& files) {
        std::map<std::string, size_t> allowed, broken;
        auto count = [](std::map<std::string, size_t>& into, const fs::path& file, const std::string& content) {
            for (const validity::Breach& breach : validity::CheckFile(file).breaches) into[breach.rule] += breach.count;
            into["a bound of a relationship among resources"] += resources::BoundsBroken(content).size();
            into["a required attribute written unset"] += resources::RequiredUnset(content).size();
        };
        for (const fs::path& file : files) count(allowed, file, ReadAll(file));
        count(broken, output, text);
        std::string more;
        for (const auto& [rule, times] : broken)
            if (times > allowed[rule]) more += rule + ": " + std::to_string(times) + " against " +
                                               std::to_string(allowed[rule]) + "\n";
        if (more.empty()) return more;
        more += validity::CheckFile(output).Describe() + "\n";
        for (const std::string& line : resources::BoundsBroken(text)) more += line + "\n";
        for (const std::string& line : resources::RequiredUnset(text)) more += line + "\n";
        return more;
    }

    // The model's header, what its project names (with all that names in
    // turn), and a project, a site and a proxy under GlobalIds of their own.
    static std::string AnchorOf(const std::string& model) {
        const std::vector<testsupport::StepRecord> records = testsupport::DataRecords(model);
        std::map<std::string, const testsupport::StepRecord*> byNumber;
        const testsupport::StepRecord* project = nullptr;
        long top = 0;
        for (const testsupport::StepRecord& r : records) {
            byNumber[r.number] = &r;
            if (r.type == "IFCPROJECT" && !project) project = &r;
            top = std::max(top, std::stol(r.number.substr(1)));
        }
        if (!project) return "";
        const std::vector<std::string> fields = testsupport::TopLevel(project->arguments);
        static const std::regex reference("#[0-9]+");
        std::set<std::string> kept;
        std::vector<std::string> todo;
        auto named = [&](const std::string& text) {
            for (std::sregex_iterator at(text.begin(), text.end(), reference), end; at != end; ++at)
                todo.push_back(at->str());
        };
        for (size_t k = 1; k < fields.size(); ++k) named(fields[k]);
        while (!todo.empty()) {
            const std::string n = todo.back();
            todo.pop_back();
            const auto found = byNumber.find(n);
            if (found == byNumber.end() || !kept.insert(n).second) continue;
            named(found->second->arguments);
        }
        std::string data;
        for (const testsupport::StepRecord& r : records)
            if (kept.count(r.number)) data += r.text + "\n";
        auto id = [](const std::string& name) {
            const std::string stem = "3Anchor" + name;
            return "'" + stem + std::string(22 - stem.size(), '0') + "'";
        };
        auto at = [&](int k) { return "#" + std::to_string(top + k); };
        std::string rest;
        for (size_t k = 1; k < fields.size(); ++k) rest += "," + fields[k];
        const std::string& history = fields.size() > 1 ? fields[1] : "$";
        data += at(1) + "=IFCPROJECT(" + id("Project") + rest + ");\n" + at(2) + "=IFCSITE(" + id("Site") + "," +
                history + ",'Anchor site',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);\n" + at(3) + "=IFCRELAGGREGATES(" +
                id("Aggregates") + "," + history + ",$,$," + at(1) + ",(" + at(2) + "));\n" + at(4) +
                "=IFCBUILDINGELEMENTPROXY(" + id("Proxy") + "," + history + ",'Anchor',$,$,$,$,$,$);\n" + at(5) +
                "=IFCRELCONTAINEDINSPATIALSTRUCTURE(" + id("Contents") + "," + history + ",$,$,(" + at(4) + ")," +
                at(2) + ");\n";
        return model.substr(0, model.find("DATA;")) + "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
    }
};

const std::string kDocument = "','Doc',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n";

// A whole that only its relationship names, of a part a kept wall's
// resource is (W1's). W2, which nothing of it touches, left out of some
// copies, the whole and its relationship are written once; with new
// GlobalIds once for each copy.
TEST_F(ResourceLawTest, AWholeOnlyItsRelationshipNamesIsWrittenWithItsPart) {
    const std::vector<Form> right = {kNothingOut, kW2OutOfCopy2, kNewIds};
    const std::vector<Form> leaving = {kW2OutOfCopy1,         kW2OutOfBoth,          kW2DeactivatedInCopy1,
                                       kW2DeactivatedInBoth,  kW2NotSelected,        kThreeCopiesW2OutOfCopy1,
                                       kOffsetW2OutOfCopy1,   kNewIdsW2OutOfCopy1,   kNewIdsW2OutOfBoth};
    auto row = [&](const std::string& what, const std::string& schema, const std::string& data,
                   const std::string& relationship) {
        return Row{what + ", " + schema, Walls(schema, data), "", false, right, leaving,
                   {{"=" + relationship + "(", 1}}};
    };
    std::vector<Row> rows = {
        row("a material W1's is a part of", "IFC4",
            "#150=IFCMATERIAL('M1',$,$);\n#151=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#150);\n"
            "#160=IFCMATERIAL('F1',$,$);\n#161=IFCMATERIALRELATIONSHIP('mrel',$,#160,(#150),$);\n",
            "IFCMATERIALRELATIONSHIP"),
        row("the parent document of W1's", "IFC4",
            "#150=IFCDOCUMENTINFORMATION('D1" + kDocument +
                "#151=IFCRELASSOCIATESDOCUMENT('0DocW1',$,$,$,(#13),#150);\n"
                "#160=IFCDOCUMENTINFORMATION('D0" + kDocument +
                "#161=IFCDOCUMENTINFORMATIONRELATIONSHIP('drel',$,#160,(#150),'Appendix');\n",
            "IFCDOCUMENTINFORMATIONRELATIONSHIP"),
        row("an approval of W1's approval", "IFC4",
            "#150=IFCAPPROVAL('A1','Design',$,$,$,$,$,$,$);\n"
            "#151=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#150);\n"
            "#160=IFCAPPROVAL('A0','Board',$,$,$,$,$,$,$);\n#161=IFCAPPROVALRELATIONSHIP('arel',$,#160,(#150));\n",
            "IFCAPPROVALRELATIONSHIP"),
        row("an approval of W1's approval", "IFC2X3",
            "#149=IFCCALENDARDATE(1,1,2026);\n#150=IFCAPPROVAL($,#149,$,$,$,'A1','1');\n"
            "#151=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#150);\n"
            "#160=IFCAPPROVAL($,#149,$,$,$,'A0','0');\n#161=IFCAPPROVALRELATIONSHIP(#150,#160,$,'arel');\n",
            "IFCAPPROVALRELATIONSHIP"),
        row("a cost total of W1's cost", "IFC2X3",
            "#150=IFCCOSTVALUE('V1',$,IFCMONETARYMEASURE(300.),$,$,$,'Unit',$);\n"
            "#152=IFCPROPERTYREFERENCEVALUE('Cost',$,$,#150);\n#153=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#152));\n"
            "#154=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#153);\n"
            "#160=IFCCOSTVALUE('Total',$,IFCMONETARYMEASURE(900.),$,$,$,'Sum',$);\n"
            "#161=IFCAPPLIEDVALUERELATIONSHIP(#160,(#150),.ADD.,'av',$);\n",
            "IFCAPPLIEDVALUERELATIONSHIP"),
        row("a constraint aggregating W1's", "IFC2X3",
            "#150=IFCOBJECTIVE('C1',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
            "#151=IFCRELASSOCIATESCONSTRAINT('0ConW1',$,$,$,(#13),'i',#150);\n"
            "#160=IFCOBJECTIVE('C0',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
            "#161=IFCCONSTRAINTAGGREGATIONRELATIONSHIP('agg',$,#160,(#150),.LOGICALAND.);\n",
            "IFCCONSTRAINTAGGREGATIONRELATIONSHIP"),
        // Every object names the owner history, and through it the owner's
        // organization (#92).
        row("the parent organization of the owner's", "IFC2X3",
            "#160=IFCORGANIZATION($,'Parent',$,$,$);\n#161=IFCORGANIZATIONRELATIONSHIP('orel',$,#160,(#92));\n",
            "IFCORGANIZATIONRELATIONSHIP"),
    };
    // With new GlobalIds each copy's owner history is its own, and its
    // organization's parent too: the merge gets that form wrong here.
    rows.back().forms.pop_back();
    rows.back().leaving.push_back(kNewIds);
    CheckRows(rows);
}

// A relationship among resources whose list names W1's approval and
// a document reference of W1's document that only the relationship names:
// written once, the reference in its list.
TEST_F(ResourceLawTest, AListWithAReferenceOnlyItsRelationshipNamesIsWrittenWhole) {
    const std::string ofW1 = "#40=IFCAPPROVAL('A1','Design',$,$,$,$,$,$,$);\n"
                             "#41=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#40);\n"
                             "#50=IFCDOCUMENTINFORMATION('D1" + kDocument +
                             "#51=IFCRELASSOCIATESDOCUMENT('0DocW1',$,$,$,(#13),#50);\n"
                             "#52=IFCDOCUMENTREFERENCE('d1.pdf','DR1',$,$,#50);\n";
    const std::vector<Form> right = {kNothingOut, kW2OutOfCopy2, kThreeCopiesW2OutOfCopy2};
    const std::vector<Form> leaving = {kW2OutOfCopy1, kW2OutOfBoth, kW2DeactivatedInCopy1, kThreeCopiesW2OutOfCopy1};
    auto row = [&](const std::string& what, const std::string& data, const std::string& relationship) {
        return Row{what, Walls("IFC4", ofW1 + data), "", false, right, leaving,
                   {{"=" + relationship + "(", 1}, {"=IFCDOCUMENTREFERENCE(", 1}}};
    };
    CheckRows({
        row("an objective constraining them",
            "#60=IFCOBJECTIVE('C2',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
            "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('con',$,#60,(#40,#52));\n",
            "IFCRESOURCECONSTRAINTRELATIONSHIP"),
        row("a classification reference of them",
            "#60=IFCCLASSIFICATIONREFERENCE($,'c2',$,$,$,$);\n"
            "#61=IFCEXTERNALREFERENCERELATIONSHIP('ext',$,#60,(#40,#52));\n",
            "IFCEXTERNALREFERENCERELATIONSHIP"),
        row("an approval of them",
            "#60=IFCAPPROVAL('A2','Check',$,$,$,$,$,$,$);\n#61=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#40,#52),#60);\n",
            "IFCRESOURCEAPPROVALRELATIONSHIP"),
    });
}

// W1's material and W2's are both Steel (W1's a layer of its set,
// beside Concrete), each classified by reference R through a relationship
// of its own, and W2's related to something by one relationship more. W2
// left out of both copies, that relationship goes with W2's Steel: it is
// never written of W1's Steel, which the model never says it of.
TEST_F(ResourceLawTest, ALeftOutWallsMaterialsRelationshipIsNotMovedOntoAKeptOneAlikeInContent) {
    const std::string steels =
        "#20=IFCMATERIAL('Concrete',$,$);\n#21=IFCMATERIAL('Steel',$,$);\n"
        "#22=IFCMATERIALLAYER(#20,200.,$,$,$,$,$);\n#23=IFCMATERIALLAYER(#21,10.,$,$,$,$,$);\n"
        "#24=IFCMATERIALLAYERSET((#22,#23),'Wall',$);\n#25=IFCMATERIALLAYERSETUSAGE(#24,.AXIS2.,.POSITIVE.,0.,$);\n"
        "#26=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#25);\n"
        "#30=IFCMATERIAL('Steel',$,$);\n#31=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#30);\n"
        "#40=IFCCLASSIFICATIONREFERENCE($,'R',$,$,$,$);\n"
        "#41=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#40,(#21));\n"
        "#42=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#40,(#30));\n";
    // The same, each Steel classified by a material classification.
    const std::string classifiedSteels =
        std::regex_replace(steels, std::regex("IFCEXTERNALREFERENCERELATIONSHIP\\('cls',\\$,#40,\\((#[0-9]+)\\)\\)"),
                           "IFCMATERIALCLASSIFICATIONRELATIONSHIP((#40),$1)");
    const std::vector<std::pair<std::string, std::string>> relationships = {
        {"a classification reference of its own",
         "#50=IFCCLASSIFICATIONREFERENCE($,'R2',$,$,$,$);\n#51=IFCEXTERNALREFERENCERELATIONSHIP('own',$,#50,(#30));\n"},
        {"a document reference",
         "#50=IFCDOCUMENTREFERENCE('s.pdf','DR',$,$,$);\n#51=IFCEXTERNALREFERENCERELATIONSHIP('own',$,#50,(#30));\n"},
        {"an approval",
         "#50=IFCAPPROVAL('A','Check',$,$,$,$,$,$,$);\n#51=IFCRESOURCEAPPROVALRELATIONSHIP('own',$,(#30),#50);\n"},
        {"an objective",
         "#50=IFCOBJECTIVE('C',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
         "#51=IFCRESOURCECONSTRAINTRELATIONSHIP('own',$,#50,(#30));\n"},
        {"W1's Concrete, which it is made of", "#51=IFCMATERIALRELATIONSHIP('own',$,#30,(#20),$);\n"},
    };
    const std::vector<Form> right = {Holding(kNothingOut, {{"('own'", 1}}), Holding(kW2OutOfCopy1, {{"('own'", 1}})};
    const std::vector<Form> leaving = {
        Holding(kW2OutOfBoth, {{"('own'", 0}}), Holding(kW2DeactivatedInBoth, {{"('own'", 0}}),
        {"W1 alone selected", {"--mode", "selected", "--select", "13"}, 2, Hiding({"14", "15"}), false,
         {{"('own'", 0}}}};
    std::vector<Row> rows;
    for (const std::string schema : {"IFC4", "IFC4X3_ADD2"})
        for (const auto& [what, relationship] : relationships)
            rows.push_back({"W2's Steel related to " + what + ", " + schema, Walls(schema, steels + relationship), "",
                            false, right, leaving});
    rows.push_back({"W2's Steel related to an objective, the Steels classified as materials, IFC4",
                    Walls("IFC4", classifiedSteels + relationships[3].second), "", false, right, leaving});
    CheckRows(rows);
}

// W1's set and W2's share the property Offset and hold each a
// Level property of their own, alike in content, each set's Offset the
// depending property of its Level; W2's Level is related by one
// relationship more, whose other end only that relationship names. W2
// left out of every copy, that relationship goes with W2's Level: it is
// never written of W1's.
TEST_F(ResourceLawTest, ALeftOutSetsPropertysRelationshipIsNotMovedOntoAKeptOneAlikeInContent) {
    const std::string levels =
        "#100=IFCPROPERTYSINGLEVALUE('Offset',$,IFCLENGTHMEASURE(0.),$);\n"
        "#101=IFCPROPERTYSINGLEVALUE('Level',$,IFCLABEL('Ground Floor'),$);\n"
        "#102=IFCPROPERTYSET('0PsetW1',$,'PS',$,(#100,#101));\n"
        "#103=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#102);\n"
        "#111=IFCPROPERTYSINGLEVALUE('Level',$,IFCLABEL('Ground Floor'),$);\n"
        "#112=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#100,#111));\n"
        "#113=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#112);\n"
        "#104=IFCPROPERTYDEPENDENCYRELATIONSHIP('dep',$,#100,#101,$);\n"
        "#114=IFCPROPERTYDEPENDENCYRELATIONSHIP('dep',$,#100,#111,$);\n";
    const std::vector<std::pair<std::string, std::string>> relationships = {
        {"a dependency on a property no set holds",
         "#120=IFCPROPERTYSINGLEVALUE('Host',$,IFCLABEL('Floor'),$);\n"
         "#121=IFCPROPERTYDEPENDENCYRELATIONSHIP('own',$,#120,#111,$);\n"},
        {"an objective",
         "#60=IFCOBJECTIVE('C',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
         "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('own',$,#60,(#111));\n"},
    };
    const std::vector<Form> right = {Holding(kNothingOut, {{"('own'", 1}})};
    // The first copy's Offset stands for the second's, which W2's set
    // holds with W1's.
    const std::vector<Form> leaving = {
        Holding(kW2NotSelected, {{"('own'", 0}}),
        {"W1 selected in each copy", {"--mode", "selected", "--select", "1:13", "--select", "2:13"}, 2,
         Hiding({"14", "15"}), false, {{"('own'", 0}}},
        Holding(kW2OutOfBoth, {{"('own'", 0}}),
        Holding(kW2DeactivatedInBoth, {{"('own'", 0}}),
        Holding(kW2OutOfCopy1, {{"('own'", 1}})};
    std::vector<Row> rows;
    for (const std::string schema : {"IFC4", "IFC4X3_ADD2"})
        for (const auto& [what, relationship] : relationships)
            rows.push_back({"W2's Level related to " + what + ", " + schema, Walls(schema, levels + relationship), "",
                            false, right, leaving});
    CheckRows(rows);
}

// A real house model (from the sample models, where present) given a
// dependency between each property set's first two single values, merged
// with itself, its members alone selected: each dependency of what the
// members keep is written once, and no other.
TEST_F(ResourceLawTest, AHouseModelsDependenciesOfItsMembersPropertiesAreWrittenOnce) {
    const fs::path house = fs::path(BREVANT_CORPUS_DIR) / "duplex.ifc";
    if (!fs::exists(house)) GTEST_SKIP() << "no sample model at " << house;
    std::string model = ReadAll(house);
    std::map<std::string, std::string> typeOf;
    long top = 0;
    const std::vector<testsupport::StepRecord> records = testsupport::DataRecords(model);
    for (const testsupport::StepRecord& r : records) {
        typeOf[r.number] = r.type;
        top = std::max(top, std::stol(r.number.substr(1)));
    }
    std::string dependencies;
    for (const testsupport::StepRecord& r : records) {
        if (r.type != "IFCPROPERTYSET") continue;
        const std::vector<std::string> fields = testsupport::TopLevel(r.arguments);
        std::vector<std::string> singles;
        static const std::regex member("#[0-9]+");
        for (std::sregex_iterator at(fields[4].begin(), fields[4].end(), member), end; at != end && singles.size() < 2;
             ++at)
            if (typeOf[at->str()] == "IFCPROPERTYSINGLEVALUE") singles.push_back(at->str());
        if (singles.size() == 2)
            dependencies += "#" + std::to_string(++top) + "=IFCPROPERTYDEPENDENCYRELATIONSHIP(" + singles[0] + "," +
                            singles[1] + ",'dep',$,$);\n";
    }
    model.insert(model.rfind("ENDSEC;"), dependencies);
    const Form members{"members selected",
                       {"--mode", "selected", "--select", "1:IfcMember", "--select", "2:IfcMember"},
                       2,
                       std::vector<std::string>{"--mode", "selected", "--select", "1:IfcMember", "--select",
                                                "2:IfcBuildingElementProxy"}};
    CheckRows({{"a house model with a dependency in each set", model, "", false, {members}, {}}});
}

// Objective C5 constrains W2's property and itself (rel6). A
// version adding a constraint of W1's reference and material by C5
// (rel10), merged first with W2 and W3 left out of it, then the model:
// each relationship once.
TEST_F(ResourceLawTest, AnObjectiveAmongWhatItConstrainsIsWrittenOnceBesideAVersion) {
    const std::string model = "#110=IFCPROPERTYSINGLEVALUE('P4',$,IFCLABEL('x'),$);\n"
                              "#111=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#110));\n"
                              "#112=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#111);\n"
                              "#30=IFCCLASSIFICATIONREFERENCE($,'R1',$,$,$,$);\n"
                              "#31=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n"
                              "#20=IFCMATERIAL('M',$,$);\n#21=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
                              "#60=IFCOBJECTIVE('C5',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                              "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rel6',$,#60,(#110,#60));\n";
    const std::string rel10 = "#62=IFCRESOURCECONSTRAINTRELATIONSHIP('rel10',$,#60,(#30,#20));\n";
    CheckRows({{"C5 of W2's property and of itself, a version of it of W1's reference and material too",
                Walls("IFC4", model),
                Walls("IFC4", model + rel10),
                true,
                {kNothingOut, {"W3 out of the version", {"--hide", "1:15"}}},
                {{"W2 and W3 out of the version", {"--hide", "1:14", "--hide", "1:15"}}},
                {{"('rel6'", 1}, {"('rel10'", 1}}}});
}

// In IFC2X3 a time series is documented, and a material classified, by one
// relationship at most. A model and a version that changes only the
// description of the document, or the name of the reference, such a
// relationship names: whatever is left out, the merged file keeps the bound
// (the rules' judge of every merge here).
TEST_F(ResourceLawTest, AVersionBreaksNoBoundOfARelationshipAmongResources) {
    auto series = [](const char* description) {
        return std::string("#50=IFCDOCUMENTINFORMATION('D1','Doc',") + description +
               ",$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n#51=IFCRELASSOCIATESDOCUMENT('0DocW1',$,$,$,(#13),#50);\n"
               "#60=IFCCALENDARDATE(1,1,2026);\n#61=IFCTIMESERIESVALUE((IFCREAL(1.)));\n"
               "#62=IFCREGULARTIMESERIES('TS',$,#60,#60,.CONTINUOUS.,.MEASURED.,$,$,3600.,(#61));\n"
               "#63=IFCPROPERTYREFERENCEVALUE('Series',$,$,#62);\n#64=IFCPROPERTYSET('0PsetW2',$,'PS',$,(#63));\n"
               "#65=IFCRELDEFINESBYPROPERTIES('0DefW2',$,$,$,(#14),#64);\n"
               "#66=IFCTIMESERIESREFERENCERELATIONSHIP(#62,(#50));\n";
    };
    auto classified = [](const char* name) {
        return std::string("#30=IFCCLASSIFICATIONREFERENCE($,'c1',") + name +
               ",$);\n#31=IFCRELASSOCIATESCLASSIFICATION('0ClsW1',$,$,$,(#13),#30);\n"
               "#20=IFCMATERIAL('M',$,$);\n#21=IFCRELASSOCIATESMATERIAL('0MatW2',$,$,$,(#14),#20);\n"
               "#22=IFCMATERIALCLASSIFICATIONRELATIONSHIP((#30),#20);\n";
    };
    auto madeOf = [](const char* part) {
        return std::string("#20=IFCMATERIAL('M1',$,$);\n#21=IFCRELASSOCIATESMATERIAL('0MatW1',$,$,$,(#13),#20);\n"
                           "#22=IFCMATERIAL('") + part + "',$,$);\n#23=IFCMATERIALRELATIONSHIP('comp',$,#20,(#22),$);\n";
    };
    const std::vector<Form> forms = {
        kNothingOut,
        {"W3 out of both", {"--hide", "15"}},
        {"W1 out of the model", {"--hide", "1:13"}},
        {"W1 out of the version", {"--hide", "2:13"}},
        {"W2 out of the model", {"--hide", "1:14"}},
        {"W2 out of the version", {"--hide", "2:14"}},
        {"W1 out of both", {"--hide", "13"}},
        {"W1 deactivated in the model", {"--mode", "active", "--deactivate", "1:13"}},
        {"W2 deactivated in the version", {"--mode", "active", "--deactivate", "2:14"}},
        {"W3 deactivated in both", {"--mode", "active", "--deactivate", "15"}},
        {"W1 and W2 selected", {"--mode", "selected", "--select", "13", "--select", "14"}},
        {"W2 selected in the model, W1 in the version", {"--mode", "selected", "--select", "1:14", "--select", "2:13"}},
    };
    // One composition of W1's material, none where W1 is out of both.
    std::vector<Form> compositions;
    for (const Form& form : forms)
        compositions.push_back(Holding(form, {{"=IFCMATERIALRELATIONSHIP(", form.what == "W1 out of both" ? 0 : 1}}));
    CheckRows({
        {"W2's time series documented by W1's document, a version of its description",
         Walls("IFC2X3", series("$")), Walls("IFC2X3", series("'changed'")), false, {}, forms},
        {"W2's material classified by W1's reference, a version of its name", Walls("IFC2X3", classified("$")),
         Walls("IFC2X3", classified("'changed'")), false, {}, forms},
        // A material is the whole of one composition: the version's of
        // other parts is the first file's, whoever keeps W1.
        {"W1's material made of Steel, a version making it of Brick", Walls("IFC4", madeOf("Steel")),
         Walls("IFC4", madeOf("Brick")), false, {}, compositions},
    });
}

// What a kept resource names stays with it where a left-out
// object's data names it too: the project's exchange rate dated as W2's
// approval, its source W2's library; W1's approval given by the person who
// owns W2.
TEST_F(ResourceLawTest, WhatAKeptResourceNamesStaysWhereALeftOutObjectsDataNamesItToo) {
    const std::string currencies = std::regex_replace(
        ThreeWallsInTheStorey(), std::regex("#2=IFCUNITASSIGNMENT\\(\\(#1\\)\\)"), "#2=IFCUNITASSIGNMENT((#1,#70,#71))");
    const std::string ownedW2 = std::regex_replace(ThreeWallsInTheStorey(), std::regex("'0W2',\\$,"), "'0W2',#95,");
    const std::vector<Form> right = {kNothingOut};
    const std::vector<Form> leaving = {kW2OutOfBoth, kW2DeactivatedInBoth, kW2NotSelected, kThreeCopiesW2OutOfAll};
    CheckRows({
        {"an exchange rate dated as W2's approval, IFC2X3",
         FixtureIn("IFC2X3", currencies +
                                 "#70=IFCMONETARYUNIT(.EUR.);\n#71=IFCMONETARYUNIT(.USD.);\n"
                                 "#74=IFCCALENDARDATE(1,1,2026);\n#75=IFCLOCALTIME(12,$,$,$,$);\n"
                                 "#76=IFCDATEANDTIME(#74,#75);\n#72=IFCCURRENCYRELATIONSHIP(#70,#71,1.1,#76,$);\n"
                                 "#40=IFCAPPROVAL($,#76,$,$,$,'A2','2');\n"
                                 "#41=IFCRELASSOCIATESAPPROVAL('0ApprW2',$,$,$,(#14),#40);\n"),
         "", false, {kNothingOut, kW2OutOfCopy1}, leaving, {{"=IFCCURRENCYRELATIONSHIP(", 1}}},
        {"an exchange rate from W2's library, IFC4",
         FixtureIn("IFC4", currencies +
                               "#70=IFCMONETARYUNIT('EUR');\n#71=IFCMONETARYUNIT('USD');\n"
                               "#80=IFCLIBRARYINFORMATION('Rates','1',$,$,$,$);\n"
                               "#81=IFCRELASSOCIATESLIBRARY('0LibW2',$,$,$,(#14),#80);\n"
                               "#72=IFCCURRENCYRELATIONSHIP('rate',$,#70,#71,1.1,$,#80);\n"),
         "", false, {kNothingOut, kW2OutOfCopy1}, leaving, {{"=IFCCURRENCYRELATIONSHIP(", 1}}},
        {"W1's approval given by W2's owner, IFC2X3",
         FixtureIn("IFC2X3", ownedW2 +
                                 "#95=IFCOWNERHISTORY(#96,#94,$,.ADDED.,$,$,$,0);\n"
                                 "#97=IFCPERSON($,'Owner',$,$,$,$,$,$);\n#96=IFCPERSONANDORGANIZATION(#97,#92,$);\n"
                                 "#40=IFCCALENDARDATE(1,1,2026);\n#41=IFCAPPROVAL($,#40,$,$,$,'A1','1');\n"
                                 "#42=IFCRELASSOCIATESAPPROVAL('0ApprW1',$,$,$,(#13),#41);\n"
                                 "#43=IFCACTORROLE(.ENGINEER.,$,$);\n#44=IFCAPPROVALACTORRELATIONSHIP(#97,#41,#43);\n"),
         "", false, {kNothingOut, kW2OutOfCopy1}, leaving,
         {{"=IFCAPPROVALACTORRELATIONSHIP(", 1}, {"=IFCPERSON($,'Owner'", 1}}},
    });
}

// A property nested nine deep in complex properties, in W1's set. A
// version adding a constraint of it (and a dependency of it on its set's
// other property), merged after the model: written once each, on the
// property the set holds, with W1 left out of the version too.
TEST_F(ResourceLawTest, ARelationshipOfAPropertyNestedNineDeepIsWrittenOnItsWrittenCopy) {
    std::string nested = "#100=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('x'),$);\n"
                         "#101=IFCPROPERTYSINGLEVALUE('Q',$,IFCLABEL('y'),$);\n";
    std::string inner = "#100";
    for (int k = 0; k < 9; ++k) {
        const std::string n = "#" + std::to_string(110 + k);
        nested += n + "=IFCCOMPLEXPROPERTY('C" + std::to_string(k) + "',$,'u',(" + inner + "));\n";
        inner = n;
    }
    nested += "#102=IFCPROPERTYSET('0PsetW1',$,'PS',$,(" + inner + ",#101));\n"
              "#103=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#102);\n";
    const std::string constraint = "#60=IFCOBJECTIVE('C',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                                   "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#100));\n";
    const std::string dependency = "#104=IFCPROPERTYDEPENDENCYRELATIONSHIP('dep',$,#101,#100,$);\n";
    const std::vector<std::pair<std::string, size_t>> once = {{"=IFCPROPERTYSINGLEVALUE('P'", 1},
                                                              {"=IFCRESOURCECONSTRAINTRELATIONSHIP(", 1},
                                                              {"=IFCPROPERTYDEPENDENCYRELATIONSHIP(", 1}};
    CheckRows({
        {"the model's dependency, the version's constraint", Walls("IFC4", nested + dependency),
         Walls("IFC4", nested + dependency + constraint), false, {kNothingOut},
         {{"W1 out of the version", {"--hide", "2:13"}}}, once},
        {"the version's dependency and constraint", Walls("IFC4", nested),
         Walls("IFC4", nested + dependency + constraint), false, {}, {kNothingOut}, once},
    });
}

// Small models of forms merged wrong once, each merged in its form and
// judged: `Says`, what the first file says (a model with itself or its
// re-export, nothing left out); `Law`, what the first file alone says with
// `reference` left out of it (copies with objects left out of some);
// `Invents`, no statement said more often than any file says it (with
// `--guid new`, than the files together); and the texts `holds` counts. The
// files are in tests/data/resource_law.
struct FileForm {
    // Holds: judged only by what it holds, the schema's rules and no end
    // named twice (a copy's own statement shortened by what another says).
    // Whole: nothing left out, the merged file holds every instance of the
    // first file as often, each by its content (a material's properties, a
    // style written twice shows), and says what it says.
    enum class Judge { Says, Law, Invents, Holds, Whole };
    std::string what;
    std::vector<std::string> files;
    std::vector<std::string> args;
    Judge judge = Judge::Says;
    std::vector<std::string> reference = {};
    std::vector<std::pair<std::string, size_t>> holds = {};
    // Whether no relationship may name an end twice (by content, with others
    // of its statement) where no input does: with new GlobalIds each copy's
    // statement may name what the copies share as its model does.
    bool endsNamedOnce = true;
    // Each pattern (a regular expression, matched against each record) and
    // how many records match it.
    std::vector<std::pair<std::string, size_t>> matching = {};
};

class ResourceFormsTest : public ResourceLawTest {
protected:
    void CheckForms(const std::vector<FileForm>& forms) {
        for (const FileForm& form : forms) Judge(form);
    }
    // The fixture `name` written into the test's folder as `as`.
    fs::path Copied(const std::string& name, const std::string& as) {
        const fs::path path = dir / as;
        std::ofstream(path, std::ios::binary) << Data(name);
        return path;
    }

private:
    static std::string Data(const std::string& name) {
        return ReadAll(fs::path(BREVANT_TEST_DATA_DIR) / "resource_law" / name);
    }

    void Judge(const FileForm& form) {
        std::vector<fs::path> files;
        std::vector<std::string> texts;
        for (const std::string& name : form.files) {
            texts.push_back(Data(name));
            files.push_back(dir / ("file" + std::to_string(files.size()) + ".ifc"));
            std::ofstream(files.back(), std::ios::binary) << texts.back();
        }
        std::vector<std::string> args = form.args;
        if (std::find(args.begin(), args.end(), "--guid") == args.end()) args.insert(args.end(), {"--guid", "keep"});
        const std::string text = Merged(args, files, form.what);
        if (text.empty()) return;
        for (const auto& [held, count] : form.holds) EXPECT_EQ(Count(text, held), count) << form.what << ": " << held;
        for (const auto& [pattern, count] : form.matching) {
            const std::regex record(pattern);
            size_t matched = 0;
            for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                if (std::regex_search(r.text, record)) ++matched;
            EXPECT_EQ(matched, count) << form.what << ": " << pattern;
        }
        // No relationship names one end twice (by content, with others of
        // its statement) where no input does.
        if (form.endsNamedOnce && std::all_of(texts.begin(), texts.end(),
                        [](const std::string& t) { return resources::EndsNamedTwice(t).empty(); })) {
            EXPECT_EQ(resources::EndsNamedTwice(text), std::vector<std::string>()) << form.what;
        }
        const std::map<std::string, int> written = resources::Statements(text);
        switch (form.judge) {
            case FileForm::Judge::Says:
                EXPECT_EQ(resources::StatementDifference(resources::Statements(texts.front()), written, false), "")
                    << form.what;
                break;
            case FileForm::Judge::Law: {
                const std::string alone =
                    form.reference.empty() ? texts.front() : Reference(texts.front(), form.reference, form.what);
                EXPECT_EQ(resources::StatementDifference(resources::Statements(alone), written, false), "")
                    << form.what;
                break;
            }
            case FileForm::Judge::Holds:
                break;
            case FileForm::Judge::Whole: {
                EXPECT_EQ(resources::StatementDifference(resources::Statements(texts.front()), written, false), "")
                    << form.what;
                // Nothing more often than the model written alone (beside its
                // anchor, whose own instances the merged copies lack), and
                // nothing the model alone writes lost.
                const std::string alone = Reference(texts.front(), {}, form.what);
                const std::string differences = validity::CompareInstances(alone, text);
                EXPECT_EQ(differences.find("only in the actual"), std::string::npos) << form.what << ": " << differences;
                EXPECT_EQ(validity::LostInstances(texts.front(), alone, text), "") << form.what;
                break;
            }
            case FileForm::Judge::Invents: {
                const bool together = std::find(args.begin(), args.end(), "new") != args.end();
                std::map<std::string, int> allowed;
                for (const std::string& input : texts)
                    for (const auto& [statement, count] : resources::Statements(input))
                        allowed[statement] = together ? allowed[statement] + count : std::max(allowed[statement], count);
                for (const auto& [statement, count] : written)
                    EXPECT_LE(count, allowed[statement]) << form.what << ": said " << count << " times: " << statement;
                break;
            }
        }
    }
};

// One object's two resources alike in content, each given it by an
// association of its own, a relationship naming the second: each
// relationship stays on its own one, with the model merged with itself.
TEST_F(ResourceFormsTest, TwoAlikeResourcesOfOneObjectKeepEachItsOwnRelationship) {
    std::vector<FileForm> forms;
    for (const std::string name : {"alike-approval", "alike-reference", "alike-objective", "alike-approval-ifc2x3",
                                   "alike-ifc2x3-arel", "alike-ifc2x3-con", "alike-ifc4x3-apr", "alike-ifc4x3-arel",
                                   "alike-ifc4x3-ext"}) {
        const std::string file = name + std::string(".ifc");
        forms.push_back({file + " with itself", {file, file}, {}});
    }
    for (const std::string file : {"alike-ifc2x3-arel.ifc", "alike-ifc4x3-ext.ifc"})
        forms.push_back({file + " with itself, W1 out of copy 1", {file, file}, {"--hide", "1:22"}, FileForm::Judge::Law});
    CheckForms(forms);
}

// A re-export gives relationships and sets GlobalIds of their own, and a
// numbered copy numbers them in file order: either is a copy.
TEST_F(ResourceFormsTest, ReExportsAndNumberedCopiesAreCopies) {
    const std::string reference = "=IFCEXTERNALREFERENCERELATIONSHIP(";
    std::vector<FileForm> forms = {
        {"W2's association under another GlobalId, then the model, W2 out of copy 1",
         {"reexport-reference-one-gid.ifc", "reexport-reference.ifc"}, {"--hide", "1:24"}, FileForm::Judge::Invents,
         {}, {{reference, 1}}},
        {"the re-export, then the model, W2 out of copy 1", {"reexport-reference-R.ifc", "reexport-reference.ifc"},
         {"--hide", "1:24"}, FileForm::Judge::Invents, {}, {{reference, 1}}},
        {"two approvals related both ways, then the re-export, W1 out of copy 2",
         {"approval-cycle.ifc", "approval-cycle-R.ifc"}, {"--hide", "2:123"}, FileForm::Judge::Invents},
        {"two approvals related both ways, then the numbered copy, W1 out of copy 2",
         {"approval-cycle.ifc", "approval-cycle-numbered.ifc"}, {"--hide", "2:123"}, FileForm::Judge::Invents},
        {"one reference of two walls' materials, then the re-export, W0 out of copy 1",
         {"reference-of-two-materials.ifc", "reference-of-two-materials-R.ifc"}, {"--hide", "1:113"},
         FileForm::Judge::Invents, {}, {{reference, 1}}},
        // The re-export's type set goes with its type, written as the first
        // copy's: its approval is the first copy's, which the approval
        // relationship the re-export brings back names once.
        {"an approval relationship naming the approval of a type's set, then the re-export, the slab whose set "
         "its relating approval approves out of copy 1",
         {"approval-of-a-type-set.ifc", "approval-of-a-type-set-R.ifc"}, {"--hide", "1:24"}, FileForm::Judge::Law},
    };
    // A storey given two sets of one name, as an exporter writes them: no
    // relationship moves onto the property at the same place of the other.
    for (const std::string kind : {"approval", "con", "ref", "dep"}) {
        const std::string model = "two-sets-one-name-" + kind + ".ifc", again = "two-sets-one-name-" + kind + "-R.ifc";
        forms.push_back({model + " then its re-export", {model, again}, {}});
        forms.push_back({"the re-export of " + model + ", then the model", {again, model}, {}});
    }
    CheckForms(forms);
}

// The law of copies on small models, W2 (#24, or the wall named) left out
// of copy 1: a whole only its relationship names, said twice alike; an
// approval relationship beside an organization relationship; a document
// chain whose middle document's holder is out.
TEST_F(ResourceFormsTest, TheLawHoldsOfWholesSaidTwiceAndOfChains) {
    const FileForm::Judge law = FileForm::Judge::Law;
    std::vector<FileForm> forms = {
        {"an approval relationship beside an organization relationship, W1 out of copy 1",
         {"approval-and-organization.ifc", "approval-and-organization.ifc"}, {"--hide", "1:123"}, law},
        {"the same in three copies, W1 out of copies 1 and 2",
         {"approval-and-organization.ifc", "approval-and-organization.ifc", "approval-and-organization.ifc"},
         {"--hide", "1:123", "--hide", "2:123"}, law},
        {"a document chain, the middle document's holder out of copy 1",
         {"law-document-chain.ifc", "law-document-chain.ifc"}, {"--hide", "1:29"}, law},
        {"one objective constraining two alike references, W1 out of copy 1, W3 out of both",
         {"objective-of-alike-references.ifc", "objective-of-alike-references.ifc"},
         {"--hide", "1:42", "--hide", "1:75", "--hide", "2:75"}, law, {"--hide", "75"}},
        {"an approval of a document reference only it names, W1 out of copy 1",
         {"law-reference-only-the-list-names.ifc", "law-reference-only-the-list-names.ifc"}, {"--hide", "1:22"}, law},
        {"the same, W1 deactivated in copy 1",
         {"law-reference-only-the-list-names.ifc", "law-reference-only-the-list-names.ifc"},
         {"--mode", "active", "--deactivate", "1:22"}, law},
        {"an IFC2X3 constraint classification of an objective no object names, W2 out of copy 1",
         {"law-x-ccr-free-w1.ifc", "law-x-ccr-free-w1.ifc"}, {"--hide", "1:24"}, law},
    };
    // A material no object uses made of W2's and approved by W1's
    // approval; an exchange rate whose date free approvals share, related
    // to each other; a chain of constraints from wall 0's material on.
    forms.push_back({"a material no object uses made of W2's, approved by W1's approval, W2 out of copy 1",
                     {"law-mrel-free-of-w2-apr.ifc", "law-mrel-free-of-w2-apr.ifc"}, {"--hide", "1:24"}, law});
    forms.push_back({"an exchange rate dated as two free approvals related to each other, W2 out of copy 1",
                     {"law-x-cur-nolib-free-arel.ifc", "law-x-cur-nolib-free-arel.ifc"}, {"--hide", "1:24"}, law});
    forms.push_back({"a chain of constraints from wall 0's material on, wall 0 out of copy 1",
                     {"law-constraint-chain.ifc", "law-constraint-chain.ifc"}, {"--hide", "1:30"}, law});
    for (const std::string name : {"law-arel-twice", "law-x-arel-twice", "law-orel-twice", "law-x-crel-twice",
                                   "law-x-avr-twice", "law-rcon-twice"}) {
        const std::string file = name + std::string(".ifc");
        forms.push_back({file + ", W2 out of copy 1", {file, file}, {"--hide", "1:24"}, law});
    }
    CheckForms(forms);
}

// Random models of another generator, in the forms they were merged wrong
// in: a left-out wall's document that a kept reference names too, written
// once however its wall's association is found (its GlobalId, a re-export's
// alike); a material list two walls share, each out of one copy; two
// documents each the other's parent, each wall out of one copy; a free
// approval's actor relationship whose organization the owner's names, and
// one whose role a left-out wall's approval's actor relationships share; a
// left-out wall's document approved and classified by a kept wall's; two
// exchange rates dated as a free approval, and one dated as a wall's time
// series and a free approval, beside a re-export: the approval once.
TEST_F(ResourceFormsTest, TheLawHoldsOfRandomModelsOfAnotherGenerator) {
    const FileForm::Judge law = FileForm::Judge::Law;
    const std::string document = "left-out-walls-document-a-reference-keeps.ifc",
                      documentR = "left-out-walls-document-a-reference-keeps-R.ifc",
                      list = "material-list-of-two-walls-ifc2x3.ifc", listR = "material-list-of-two-walls-ifc2x3-R.ifc",
                      parents = "documents-parents-of-each-other.ifc", actor = "free-approval-actor-ifc2x3.ifc",
                      role = "free-approval-actor-shared-role-ifc2x3.ifc",
                      approved = "left-out-walls-document-approved.ifc",
                      rates = "rates-dated-as-a-free-approval-ifc2x3.ifc",
                      series = "rate-dated-as-a-series-ifc2x3.ifc", seriesR = "rate-dated-as-a-series-ifc2x3-R.ifc";
    const std::vector<std::string> eachOutOfOne = {"--hide", "1:22", "--hide", "2:24"};
    CheckForms({
        {document + ", W2 out of copy 1", {document, document}, {"--hide", "1:24"}, law},
        {document + ", W2 out of copy 1, three copies", {document, document, document}, {"--hide", "1:24"}, law},
        {"its re-export then it, W2 out of copy 1", {documentR, document}, {"--hide", "1:24"}, law},
        {"it then its re-export, W2 out of copy 1", {document, documentR}, {"--hide", "1:24"}, law},
        {list + ", W1 out of copy 1, W2 out of copy 2", {list, list}, eachOutOfOne, law},
        {"its re-export then it, W2 out of copy 1", {listR, list}, {"--hide", "1:24"}, law},
        {parents + ", W1 out of copy 1, W2 out of copy 2", {parents, parents}, eachOutOfOne, law},
        {actor + ", W1 out of copy 1, W2 out of copy 2", {actor, actor}, eachOutOfOne, law},
        {role + ", W1 out of copy 1", {role, role}, {"--hide", "1:22"}, law, {}, {{"'F3','F3'", 1}}},
        {role + ", W1 out of copy 1, W2 out of copy 2", {role, role}, eachOutOfOne, law, {}, {{"'F3','F3'", 1}}},
        {approved + ", W2 out of both, W1 out of copy 1", {approved, approved},
         {"--hide", "24", "--hide", "1:22"}, law, {"--hide", "24"}},
        {rates + " with itself", {rates, rates}, {}, FileForm::Judge::Says, {}, {{"=IFCAPPROVAL(", 1}}},
        {"the re-export of " + series + " then it, W2 out of copy 1", {seriesR, series}, {"--hide", "1:24"}, law, {},
         {{"=IFCAPPROVAL(", 1}}},
        {series + " then its re-export, W2 out of copy 1", {series, seriesR}, {"--hide", "1:24"}, law, {},
         {{"=IFCAPPROVAL(", 1}}},
    });
}

// A model then its version: nothing said that neither file says. A
// version that reorders two alike properties (or layers' materials) and
// changes one keeps each relationship on its own end; one that renames a
// part of a composition no object uses adds no part beside the first
// file's; one that replaces a wall's Steel by a Concrete it classifies
// writes no classification of the Steel.
TEST_F(ResourceFormsTest, AVersionSaysNothingNeitherFileSays) {
    std::vector<FileForm> forms;
    for (const std::string name : {"version-alike-props", "version-alike-mats", "version-mrel-free-part"})
        forms.push_back({name + " then its version", {name + ".ifc", name + "-V.ifc"}, {}, FileForm::Judge::Invents});
    for (const std::string version : {"version-replaced-material-V.ifc", "version-replaced-material-V2.ifc"})
        forms.push_back({"version-replaced-material then " + version, {"version-replaced-material.ifc", version}, {},
                         FileForm::Judge::Invents});
    // A version renaming the project's document, its association written
    // beside the first file's: the document's owner, unchanged, is the
    // written one, and what is said of it is said once, either order.
    const std::string renamed = "version-renamed-document-owner-ifc2x3";
    forms.push_back({renamed + " then its version", {renamed + ".ifc", renamed + "-V.ifc"}, {},
                     FileForm::Judge::Invents, {}, {{"=IFCORGANIZATION($,'Cost Consultant'", 1}}});
    forms.push_back({"the version of " + renamed + ", then the model", {renamed + "-V.ifc", renamed + ".ifc"}, {},
                     FileForm::Judge::Invents, {}, {{"=IFCORGANIZATION($,'Cost Consultant'", 1}}});
    // A version renaming a free objective that a constraint relationship
    // and an aggregation relate, with another only they name: the version's
    // two stand beside the first file's, each naming the renamed one (and
    // its own other), either order.
    // A model and its version, merged in either order, judged so.
    auto inEitherOrder = [&forms](const std::string& name, const std::vector<std::pair<std::string, size_t>>& holds) {
        for (const bool versionFirst : {false, true}) {
            std::vector<std::string> files = {name + ".ifc", name + "-V.ifc"};
            if (versionFirst) std::swap(files[0], files[1]);
            forms.push_back({files[0] + " then " + files[1], files, {}, FileForm::Judge::Invents, {}, holds});
        }
    };
    inEitherOrder("version-renamed-free-objective-ifc2x3",
                  {{"=IFCCONSTRAINTRELATIONSHIP('r1'", 2}, {"=IFCCONSTRAINTAGGREGATIONRELATIONSHIP('r2'", 2}});
    // A version renaming a cost value summed with one a document's
    // reference names too: the sum is the first file's, which names the
    // referenced value once.
    const std::string cost = "version-renamed-cost-value-ifc2x3";
    forms.push_back({cost + " then its version", {cost + ".ifc", cost + "-V.ifc"}, {}, FileForm::Judge::Invents});
    forms.push_back({"the version of " + cost + ", then the model", {cost + "-V.ifc", cost + ".ifc"}, {},
                     FileForm::Judge::Invents});
    // A version approving a kept wall's material's property set itself: the
    // approval is of the written set, the material written once, either
    // order. Of two alike sets of it, one approved, the version's approved
    // and constrained (in either of its record orders): the approval stays
    // on the approved set and the constraint goes on the other.
    for (const std::string approved : {"version-approved-material-set", "version-approved-material-set-ifc4x3"})
        inEitherOrder(approved, {{"=IFCMATERIAL(", 1}, {"=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#16),#17);", 1}});
    const std::string sets = "version-said-material-sets";
    for (const std::string& version : {sets + "-V.ifc", sets + "-V-swapped.ifc"})
        forms.push_back({sets + " then " + version, {sets + ".ifc", version}, {}, FileForm::Judge::Invents, {},
                         {{"=IFCMATERIAL(", 1},
                          {"=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#16),#22);", 1},
                          {"=IFCRESOURCECONSTRAINTRELATIONSHIP($,$,#24,(#21));", 1}}});
    forms.push_back({sets + "-V-swapped then the model", {sets + "-V-swapped.ifc", sets + ".ifc"}, {},
                     FileForm::Judge::Invents, {},
                     {{"=IFCMATERIAL(", 1},
                      {"=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#21),#92);", 1},
                      {"=IFCRESOURCECONSTRAINTRELATIONSHIP($,$,#24,(#16));", 1}}});
    // With new GlobalIds each copy's statements are its own: an aggregation
    // of objectives no object uses and of a wall's is written for each.
    forms.push_back({"guid-new-aggregation with itself, new GlobalIds",
                     {"guid-new-aggregation.ifc", "guid-new-aggregation.ifc"}, {"--guid", "new"},
                     FileForm::Judge::Invents, {}, {{"=IFCCONSTRAINTAGGREGATIONRELATIONSHIP(", 2}}});
    CheckForms(forms);
}

// A listed steel made of the gypsum of two walls, W0's material and W2's
// constituent. The first copy keeps W2 and the composition, the version
// (without it) writes W0 with a gypsum of its own, and a third copy
// keeping W0 alone names that gypsum as the part: the steel stays the
// whole of one composition, the first copy's, as its schema bounds it.
TEST_F(ResourceFormsTest, AMaterialIsTheWholeOfOneCompositionWhereAVersionGaveItsPartAnotherCopy) {
    const std::string name = "composition-of-a-listed-material";
    CheckForms({{"the model, its version, the model, W0 and W1 out of the first, W1 and W2 out of the third",
                 {name + ".ifc", name + "-Vdel.ifc", name + ".ifc"},
                 {"--hide", "1:22", "--hide", "1:28", "--hide", "3:28", "--hide", "3:34"},
                 FileForm::Judge::Invents,
                 {},
                 {{"=IFCMATERIALRELATIONSHIP(", 1}}}});
}

// A property nested tens of thousands deep in complex properties (or a
// quantity in complex quantities), its innermost value constrained by an
// objective, merged with itself: the constraint written once, with W1 left
// out of a copy or nothing left out, however deep the file nests them.
TEST_F(ResourceLawTest, ARelationshipOfAValueNestedTensOfThousandsDeepIsWrittenOnce) {
    auto nested = [](size_t depth, bool quantities) {
        std::string data = quantities ? "#100=IFCQUANTITYLENGTH('L',$,$,1.,$);\n"
                                      : "#100=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('x'),$);\n";
        std::string inner = "#100";
        for (size_t k = 0; k < depth; ++k) {
            const std::string n = "#" + std::to_string(1000 + k);
            data += n + (quantities ? "=IFCPHYSICALCOMPLEXQUANTITY('C',$,(" + inner + "),'u',$,$);\n"
                                    : "=IFCCOMPLEXPROPERTY('C',$,'u',(" + inner + "));\n");
            inner = n;
        }
        data += quantities ? "#101=IFCELEMENTQUANTITY('0QsetW1',$,'Q',$,$,(" + inner + "));\n"
                           : "#101=IFCPROPERTYSET('0PsetW1',$,'PS',$,(" + inner + "));\n";
        return data + "#102=IFCRELDEFINESBYPROPERTIES('0DefW1',$,$,$,(#13),#101);\n"
                      "#60=IFCOBJECTIVE('C',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                      "#61=IFCRESOURCECONSTRAINTRELATIONSHIP('rc',$,#60,(#100));\n";
    };
    const Form w1OutOfCopy1{"W1 out of copy 1", {"--hide", "1:13"}};
    const Form w1DeactivatedInCopy2{"W1 deactivated in copy 2", {"--mode", "active", "--deactivate", "2:13"}};
    const std::vector<std::pair<std::string, size_t>> once = {{"=IFCRESOURCECONSTRAINTRELATIONSHIP(", 1}};
    CheckRows({
        {"a property 20,000 deep", Walls("IFC4", nested(20000, false)), "", false, {w1OutOfCopy1, w1DeactivatedInCopy2},
         {}, once},
        {"a quantity 30,000 deep", Walls("IFC4", nested(30000, true)), "", false, {w1OutOfCopy1}, {}, once},
        {"a property 70,000 deep", Walls("IFC4", nested(70000, false)), "", false, {kNothingOut}, {},
         once},
    });
}

// A public IFC4X3 model cut from a georeferencing sample (read beside the
// sample models, where present) writes beside its alignment a segmented
// reference curve that nothing refers to: with the alignment's segments
// hidden, the curve keeps every one of its segments, and no second chain
// of curves is written beside it.
TEST_F(ResourceLawTest, AnOrphanSegmentedCurveKeepsEverySegment) {
    const fs::path shared = fs::path(BREVANT_CORPUS_DIR) / ".." / "regressions" / "alignment-orphan-curve.ifc";
    if (!fs::exists(shared)) GTEST_SKIP() << "no model at " << shared;
    // Merged as a copy of the test's own: the log of a merge goes beside its
    // first file, and the shared folder is no test's to write in.
    const fs::path model = dir / shared.filename();
    fs::copy_file(shared, model);
    const auto sharedFolder = [&] {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(shared.parent_path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = sharedFolder();
    const std::string text = ReadAll(model);
    for (const std::vector<std::string>& hiding :
         std::vector<std::vector<std::string>>{{"--hide", "IfcAlignmentSegment"},
                                               {"--hide", "1:IfcAlignmentSegment"},
                                               {"--mode", "active", "--deactivate", "IfcAlignmentSegment"}}) {
        std::vector<std::string> args = hiding;
        args.insert(args.end(), {"--guid", "keep"});
        const std::string merged = Merged(args, {model, model}, hiding.back());
        EXPECT_EQ(Count(merged, "=IFCCURVESEGMENT("), Count(text, "=IFCCURVESEGMENT("))
            << hiding.back();
        EXPECT_EQ(Count(merged, "=IFCSEGMENTEDREFERENCECURVE("), 1u) << hiding.back();
    }
    EXPECT_EQ(sharedFolder(), before);
}

// The shapes exporters write, each found by what it is, what holds it and
// what the relationships among resources say of it, never by the order of
// the records: a material no object uses that only its styled
// representation, an unnamed layer set or its properties hold; an
// objective or approval of a wall's set beside its re-export, which gives
// the set and its relationships GlobalIds of their own; an exchange rate
// dated by an approval's date; a document chain and an approval pair with
// a re-export or numbered copy, walls out of both and of one; a set's
// alike members listed the other way round; a re-export listing a wall's
// two alike approvals' associations the other way round.
TEST_F(ResourceFormsTest, ExportersShapesAreMergedByContentInAnyRecordOrder) {
    const FileForm::Judge law = FileForm::Judge::Law, invents = FileForm::Judge::Invents;
    std::vector<FileForm> forms;
    for (const std::string name : {"styled-material-only", "styled-material-only-ifc2x3", "orphan-layer-set"}) {
        const std::string file = name + std::string(".ifc");
        forms.push_back({file + " with itself", {file, file}, {}, law, {}, {{"=IFCMATERIAL(", 1}}});
        forms.push_back({file + " in three copies", {file, file, file}, {}, law, {}, {{"=IFCMATERIAL(", 1}}});
    }
    for (const auto& [name, relationship] :
         std::vector<std::pair<std::string, std::string>>{{"reexport-set-objective", "=IFCRESOURCECONSTRAINTRELATIONSHIP("},
                                                          {"reexport-set-approval", "=IFCRESOURCEAPPROVALRELATIONSHIP("}}) {
        const std::string model = name + ".ifc", again = name + "-R.ifc";
        forms.push_back({model + " then its re-export, W2 out of copy 1", {model, again}, {"--hide", "1:30"}, invents,
                         {}, {{relationship, 1}}});
        forms.push_back({"the re-export of " + model + " then the model, W2 out of copy 2", {again, model},
                         {"--hide", "2:30"}, invents, {}, {{relationship, 1}}});
    }
    forms.push_back({"an exchange rate dated by an approval's date, then its re-export",
                     {"rate-date-approval-ifc2x3.ifc", "rate-date-approval-ifc2x3-R.ifc"}, {}});
    forms.push_back({"the re-export of an exchange rate dated by an approval's date, then the model",
                     {"rate-date-approval-ifc2x3-R.ifc", "rate-date-approval-ifc2x3.ifc"}, {}});
    // The rate's date is a wall type's set's approval's too, the approval
    // also of a kept wall's properties; copy 1 leaves out both walls of the
    // type, its re-export nothing: the approval is written as the
    // re-export's, and so is its date, on which the one rate is said once.
    forms.push_back({"an exchange rate dated by a left-out type's set's approval's date, then its re-export",
                     {"rate-date-type-set-approval-ifc2x3.ifc", "rate-date-type-set-approval-ifc2x3-R.ifc"},
                     {"--hide", "1:#36", "--hide", "1:#42"},
                     FileForm::Judge::Says,
                     {},
                     {{"=IFCCURRENCYRELATIONSHIP(", 1}, {"=IFCDATEANDTIME(", 1}, {"=IFCAPPROVAL(", 1}}});
    forms.push_back({"a material with properties in two types' layer sets, a type's walls out of copy 1",
                     {"two-types-material-properties.ifc", "two-types-material-properties.ifc"},
                     {"--hide", "1:30", "--hide", "1:53"}, law});
    forms.push_back({"two walls' usages of one type's layer set, its material with properties, W2 out of copy 1",
                     {"shared-layer-set-material-properties.ifc", "shared-layer-set-material-properties.ifc"},
                     {"--hide", "1:30"}, law});
    // A wall's two alike approvals, each by an association of its own, the
    // version's under other GlobalIds, approving one property each where the
    // first model approves one by the first: each of the version's stands
    // for the one what is said of it tells, then the other, in either of
    // its record orders, so the second approves the version's other one.
    for (const std::string version : {"approvals-said-apart-V.ifc", "approvals-said-apart-V-swapped.ifc"})
        forms.push_back({"two alike approvals said apart, then " + version, {"approvals-said-apart.ifc", version}, {},
                         invents, {}, {{"=IFCRESOURCEAPPROVALRELATIONSHIP('z',$,(#110),#152);", 1}}});
    forms.push_back({"a version relating a material with properties",
                     {"version-material-properties.ifc", "version-material-properties-V.ifc"}, {}, invents, {},
                     {{"=IFCEXTERNALREFERENCERELATIONSHIP('added'", 1}}});
    for (const std::string copy : {"R", "numbered"}) {
        forms.push_back({"a document chain, then its " + copy + " copy, W1 out of both and W2 of the second",
                         {"document-chain-three-walls.ifc", "document-chain-three-walls-" + copy + ".ifc"},
                         {"--hide", "1:30", "--hide", "2:40", "--hide", "2:30"}, law, {"--hide", "30"}});
        forms.push_back({"an approval pair, then its " + copy + " copy, W1 out of both and W0 of the first",
                         {"approval-pair.ifc", "approval-pair-" + copy + ".ifc"},
                         {"--hide", "1:20", "--hide", "1:30", "--hide", "2:30"}, law, {"--hide", "30"}});
    }
    // With new GlobalIds the project is still one object: what is said of
    // its own set and its document is said once, the document bound as the
    // relating one of one relationship.
    const std::vector<std::string> anew = {"--guid", "new"}, anewW1Out = {"--guid", "new", "--hide", "2:22"};
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::pair<std::string, size_t>>>>
        projects = {
            {"guid-new-project-set.ifc", anew,
             {{"=IFCRESOURCECONSTRAINTRELATIONSHIP(", 1}, {"=IFCPROPERTYDEPENDENCYRELATIONSHIP(", 1}}},
            {"guid-new-project-set-approval.ifc", anew,
             {{"=IFCRESOURCEAPPROVALRELATIONSHIP(", 1}, {"=IFCEXTERNALREFERENCERELATIONSHIP(", 1}}},
            {"guid-new-project-document.ifc", anew, {{"=IFCDOCUMENTINFORMATIONRELATIONSHIP(", 1}}},
            {"guid-new-project-document.ifc", anewW1Out, {{"=IFCDOCUMENTINFORMATIONRELATIONSHIP(", 1}}},
            {"guid-new-project-association.ifc", anewW1Out, {{"=IFCRESOURCEAPPROVALRELATIONSHIP(", 1}}},
        };
    for (const auto& [file, args, holds] : projects)
        forms.push_back({file + " with itself, " + args.back(), {file, file}, args, invents, {}, holds});
    // A copy's own statement that names what the copies share beside its
    // own ends (its own layer set and the owner's organization, which its
    // own owner history holds too) is its own, whole, as its model says it:
    // each copy's names the organization.
    forms.push_back({"an exporter's model with itself, new GlobalIds",
                     {"exporter-shared-member.ifc", "exporter-shared-member.ifc"}, anew, FileForm::Judge::Holds, {},
                     {{"=IFCEXTERNALREFERENCERELATIONSHIP('r9'", 2},
                      {"=IFCEXTERNALREFERENCERELATIONSHIP('r9',$,#120,(#126,#167))", 1}},
                     false});
    // The owner's organization is each copy's own, as its owner history is
    // (who changed its objects when): each copy classifies its own.
    forms.push_back({"an exporter's model classifying the owner's organization, with itself, new GlobalIds",
                     {"exporter-shared-member-whole.ifc", "exporter-shared-member-whole.ifc"}, anew,
                     FileForm::Judge::Holds, {}, {{"=IFCEXTERNALREFERENCERELATIONSHIP('r6'", 2}}});
    // A version renaming an organization that a relationship relates: the
    // renamed one is not added beside the old.
    forms.push_back({"an exporter's IFC2X3 model, then its version renaming an organization",
                     {"exporter-renamed-part-ifc2x3.ifc", "exporter-renamed-part-ifc2x3-V.ifc"}, {}, invents});
    forms.push_back({"the version renaming an organization, then the model",
                     {"exporter-renamed-part-ifc2x3-V.ifc", "exporter-renamed-part-ifc2x3.ifc"}, {}, invents});
    // A version changing a property's value, W1 out of it, then the model:
    // the model's reference only relationships name still joins the list
    // its changed property is no part of.
    forms.push_back({"a version changing a property's value, W1 out of it, then the model",
                     {"version-changed-value-V.ifc", "version-changed-value.ifc"}, {"--hide", "1:22"}, invents});
    // Three copies: W3's document, the parent of W2's, kept by the second
    // copy for that relationship and its reference's alone, is who the
    // third copy, which keeps W3, holds in its place: one parent relationship.
    forms.push_back({"a parent document in three copies, W2 and W3 out of the first, W3 of the second",
                     {"law-document-twice-three-copies.ifc", "law-document-twice-three-copies.ifc",
                      "law-document-twice-three-copies.ifc"},
                     {"--hide", "1:24", "--hide", "1:26", "--hide", "2:26"}, law});
    // Two references only relationships name, an approval of them and of
    // W2's document: copy 2, which keeps W2, writes them all, though copy 1
    // wrote none of them. Its approval, written as copy 1's, which its
    // wall's association repeating copy 1's holds, is no choice of its user.
    forms.push_back({"references only relationships name, approved with W2's document, W2 out of copy 1",
                     {"law-references-only-relationships-name.ifc", "law-references-only-relationships-name.ifc"},
                     {"--hide", "1:24"}, law});
    // The project is one object: a later model's exchange rate between
    // currencies its replaced project held is written, the currencies held
    // by the merged file's units where they hold none, and a copy's rate,
    // which says what the first says, is said once. A row per schema.
    const std::vector<std::pair<std::string, std::string>> rates = {
        {"law-x-crel-twice.ifc", "law-x-cur-nolib-free-arel.ifc"},
        {"alike-approval.ifc", "rate-of-currencies-ifc4.ifc"}};
    const std::vector<std::pair<std::string, size_t>> oneRate = {{"=IFCCURRENCYRELATIONSHIP(", 1},
                                                                 {"=IFCMONETARYUNIT(", 2}};
    for (const auto& [first, withRate] : rates) {
        for (const std::vector<std::string>& guid : {anew, std::vector<std::string>{"--guid", "keep"}})
            forms.push_back({first + ", then " + withRate + ", " + guid.back(), {first, withRate}, guid, invents, {},
                             oneRate});
        forms.push_back({withRate + " with itself, new", {withRate, withRate}, anew, invents, {}, oneRate});
    }
    forms.push_back({"a set's alike members in the other order", {"set-order.ifc", "set-order-reversed.ifc"}, {}});
    forms.push_back({"a wall's two alike approvals, then a re-export listing their associations the other way round",
                     {"alike-approval.ifc", "alike-approval-R-swapped.ifc"}, {}});
    CheckForms(forms);
}

// Three files, a version, the model and the version again, each with a
// wall out: nothing written names a record the merged file does not hold
// (the rules' judge of every merge here).
// What names a resource that a relationship among resources names too (a
// material's or a profile's properties, a material's styled representation
// and its style chain) describes the written copy of it once: the model
// merged with itself holds every instance once. Of alike free materials,
// each with its own alike style, the relationship stays on its own one.
TEST_F(ResourceFormsTest, WhatDescribesANamedResourceIsWrittenOnce) {
    const FileForm::Judge whole = FileForm::Judge::Whole;
    std::vector<FileForm> forms;
    for (const std::string name :
         {"material-properties-classified-ifc2x3", "material-properties-referenced", "material-properties-referenced-ifc4x3",
          "profile-properties-referenced", "profile-set-properties-referenced", "constituent-material-properties-constrained",
          "general-material-properties-classified-ifc2x3", "material-style-referenced", "material-style-classified-ifc2x3"}) {
        const std::string file = name + std::string(".ifc");
        forms.push_back({file + " with itself", {file, file}, {}, whole});
    }
    for (const std::string file : {"material-properties-classified-ifc2x3.ifc", "material-properties-referenced.ifc"})
        forms.push_back({file + " in three copies", {file, file, file}, {}, whole});
    forms.push_back({"material-properties-classified-ifc2x3.ifc then its re-export",
                     {"material-properties-classified-ifc2x3.ifc", "material-properties-classified-ifc2x3-R.ifc"}, {},
                     FileForm::Judge::Says, {}, {{"=IFCEXTENDEDMATERIALPROPERTIES(", 1}}});
    for (const std::string name : {"alike-styled-materials-reference", "alike-styled-materials-approval",
                                   "alike-styled-materials-three", "alike-styled-materials-ifc2x3"}) {
        const std::string file = name + std::string(".ifc");
        forms.push_back({file + " with itself", {file, file}, {}, whole});
    }
    // A relationship naming a value inside a complex property (two deep) of
    // a material's, a profile's or a constituent's properties; a library
    // information nothing names, its publisher related, its reference
    // associated: each written once.
    for (const std::string name :
         {"material-properties-complex-value-approved", "material-properties-complex-two-deep-constrained",
          "profile-properties-complex-value-referenced", "constituent-properties-complex-value-approved",
          "library-information-related-publisher-ifc2x3"}) {
        const std::string file = name + std::string(".ifc");
        forms.push_back({file + " with itself", {file, file}, {}, whole});
    }
    CheckForms(forms);
}

// Two alike free materials, each with its own alike style, the first file's
// classified C-21 and not at all, the later file's C-21 and C-99 in either
// record order: the later C-21 one is the written C-21 one and the C-99 one
// the plain one, whichever the later file lists first, so that no material
// is classified twice and each classification is said once.
TEST_F(ResourceFormsTest, AlikeFreeMaterialsAreToldApartByWhatIsSaidOfThemInAnyRecordOrder) {
    const fs::path first = Copied("free-styled-materials-one-classified.ifc", "first.ifc");
    for (const std::string later :
         {"free-styled-materials-two-classified.ifc", "free-styled-materials-two-classified-swapped.ifc"}) {
        const std::string text = Merged({"--guid", "keep"}, {first, Copied(later, "later.ifc")}, later);
        size_t materials = 0, relationships = 0;
        std::set<std::string> classified;
        for (const testsupport::StepRecord& r : testsupport::DataRecords(text)) {
            if (r.type == "IFCMATERIAL") ++materials;
            if (r.type != "IFCEXTERNALREFERENCERELATIONSHIP") continue;
            ++relationships;
            classified.insert(testsupport::TopLevel(r.arguments).back());
        }
        EXPECT_EQ(materials, 2u) << later;
        EXPECT_EQ(relationships, 2u) << later;
        EXPECT_EQ(classified.size(), 2u) << later << ": a material classified twice";
    }
}

// What a description nothing names holds (a library information's publisher,
// a document information's owner) is no one's data: a relationship naming it
// is said once, whichever copy leaves a wall out; a version that deletes a
// price list's reference of a cost value says no relationship of the list's
// owner twice.
TEST_F(ResourceFormsTest, WhatAFreeDescriptionHoldsIsNoOnesData) {
    std::vector<FileForm> forms;
    for (const std::string name : {"law-orel-library-publisher", "law-orel-document-owner"})
        forms.push_back({name + " with itself, W2 out of the second", {name + ".ifc", name + ".ifc"}, {"--hide", "2:25"},
                         FileForm::Judge::Law});
    for (const std::string name : {"version-price-list-organization", "version-price-list-organization-after",
                                   "version-price-list-approval-actor", "version-price-list-organization-approval-actor"}) {
        forms.push_back({name + " then its version", {name + ".ifc", name + "-Vdel.ifc"}, {}, FileForm::Judge::Invents});
        forms.push_back({"the version of " + name + " then the model", {name + "-Vdel.ifc", name + ".ifc"}, {},
                         FileForm::Judge::Invents});
    }
    CheckForms(forms);
}

// A type's or wall's library information that went with it out of one copy,
// its publisher kept for an organization relationship: the copy that writes
// its own library information names the publisher the merged file writes
// already, so the relationship is said once, whichever copies leave it out.
TEST_F(ResourceFormsTest, ALeftOutDescriptionsMemberIsTheOneAnotherCopyWrites) {
    const std::string file = "library-information-of-a-left-out-wall-ifc2x3.ifc";
    const std::vector<std::pair<std::string, size_t>> once = {{"'Library Publisher'", 1},
                                                              {"=IFCORGANIZATIONRELATIONSHIP(", 1}};
    std::vector<FileForm> forms;
    for (const auto& [what, args, copies, reference] :
         std::vector<std::tuple<std::string, std::vector<std::string>, size_t, std::vector<std::string>>>{
             {"W1 out of the first", {"--hide", "1:15"}, 2, {}},
             {"W1 out of the second", {"--hide", "2:15"}, 2, {}},
             {"W1 out of both", {"--hide", "15"}, 2, Hiding({"15"})},
             {"three copies, W1 out of the first two", {"--hide", "1:15", "--hide", "2:15"}, 3, {}},
             {"three copies, W1 out of all", {"--hide", "15"}, 3, Hiding({"15"})}})
        forms.push_back({file + ", " + what, std::vector<std::string>(copies, file), args, FileForm::Judge::Law,
                         reference, once});
    // No description is a left-out holder that lost its referrers with its
    // association (a left-out wall's material list): a later copy's alike
    // list is not paired with it, and the classification of its material,
    // which the first copy writes for a kept wall, is said once.
    const std::string lists = "left-out-material-lists-classified-material.ifc";
    forms.push_back({lists + " in three copies, walls out of each", {lists, lists, lists},
                     {"--mode", "visible", "--hide", "1:#24", "--hide", "1:#48", "--hide", "1:#74", "--hide", "2:#74",
                      "--hide", "3:#64"},
                     FileForm::Judge::Invents, {}, {{"=IFCMATERIALCLASSIFICATIONRELATIONSHIP(", 1}}});
    CheckForms(forms);
}

// The places in a list tell alike holders apart: one wall's two alike layer
// sets (material lists), a classification of the first layer's material of
// one and of the second's of the other, merged with the re-export that
// swaps the associations' records: each classification once, on its own.
TEST_F(ResourceFormsTest, PlacesInAListTellAlikeHoldersApart) {
    std::vector<FileForm> forms;
    for (const std::string name : {"two-alike-layer-sets-one-reference", "two-alike-layer-sets-reference-each",
                                   "two-alike-layer-sets-classified-ifc2x3", "two-alike-material-lists-classified-ifc2x3"})
        forms.push_back({name + " with its re-export", {name + ".ifc", name + "-R.ifc"}, {}});
    CheckForms(forms);
}

// Holders alike but in what is said of a member's member (one of two alike
// constituents' classified material, a constrained property inside one of
// two alike complex properties, one of two alike sets' constrained
// property) are told apart by it, whatever order a copy lists them in.
TEST_F(ResourceFormsTest, HoldersAlikeButInAMembersMemberAreToldApart) {
    std::vector<FileForm> forms;
    for (const std::string name : {"alike-constituents-nested-reference", "alike-complex-properties-nested-objective"})
        forms.push_back({name + " then the same model, its set's members in the other order",
                         {name + ".ifc", name + "-reversed.ifc"}, {}});
    forms.push_back({"alike-property-sets-objective then its re-export, the two sets swapped",
                     {"alike-property-sets-objective.ifc", "alike-property-sets-objective-R-swapped.ifc"}, {}});
    // The same, W1 out of the second file: its sets go with it, and what
    // its own objective says of the second set still tells it from the
    // first file's alike unconstrained one, in either order.
    for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{
             {"alike-property-sets-objective", "alike-property-sets-objective-R-swapped"},
             {"alike-property-sets-objective-R-swapped", "alike-property-sets-objective"}})
        forms.push_back({first + " then " + second + ", W1 out of the second", {first + ".ifc", second + ".ifc"},
                         {"--hide", "2:31"}, FileForm::Judge::Says, {}, {{"=IFCOBJECTIVE(", 1}}});
    // K walls' alike sets, each constrained, then a model giving the walls
    // one set, walls out of the first: the one constraint of the second.
    forms.push_back({"three walls' alike sets each constrained, then one set of all three, walls out of the first",
                     {"constraint-per-set-three-walls.ifc", "constraint-one-set-three-walls.ifc"}, {"--hide", "1:IfcWall"},
                     FileForm::Judge::Invents, {}, {{"=IFCRESOURCECONSTRAINTRELATIONSHIP(", 1}}});
    // An objective or approval of W2's set related to W1's material, W2 out
    // of the model and of its re-export: one relationship, either order.
    for (const auto& [name, relationship] :
         std::vector<std::pair<std::string, std::string>>{{"reexport-set-objective", "=IFCRESOURCECONSTRAINTRELATIONSHIP("},
                                                          {"reexport-set-approval", "=IFCRESOURCEAPPROVALRELATIONSHIP("}}) {
        const std::vector<std::string> bothOut = {"--hide", "1:30", "--hide", "2:30"};
        forms.push_back({name + " then its re-export, W2 out of both", {name + ".ifc", name + "-R.ifc"}, bothOut,
                         FileForm::Judge::Invents, {}, {{relationship, 1}}});
        forms.push_back({"the re-export of " + name + " then the model, W2 out of both", {name + "-R.ifc", name + ".ifc"},
                         bothOut, FileForm::Judge::Invents, {}, {{relationship, 1}}});
    }
    CheckForms(forms);
}

// A version's relationship naming a property of the written set that the
// first model's does not (it takes one away, or names another) joins the
// written one: one relationship naming all three, in either order.
TEST_F(ResourceFormsTest, AVersionsMemberOfTheWrittenSetJoinsTheWrittenRelationship) {
    std::vector<FileForm> forms;
    const std::string threeMembers =
        "=IFC(RESOURCEAPPROVAL|APPROVALPROPERTY|RESOURCECONSTRAINT|PROPERTYCONSTRAINT)RELATIONSHIP\\(.*\\(#[0-9]+,#[0-9]+,#[0-9]+\\)";
    for (const std::string kind : {"approval", "constraint"})
        for (const std::string schema : {"ifc2x3", "ifc4", "ifc4x3"}) {
            const std::string model = "version-" + kind + "-member-" + schema;
            for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{
                     {model, model + "-V1"}, {model, model + "-V3"}, {model + "-V3", model}})
                forms.push_back({first + " then " + second, {first + ".ifc", second + ".ifc"}, {},
                                 FileForm::Judge::Holds, {}, {}, true, {{threeMembers, 1}}});
        }
    CheckForms(forms);
}

// A version renaming one member of a cost total that a document references
// with the total and every member: no total summed twice from one member,
// in either order.
TEST_F(ResourceFormsTest, AVersionsRenamedCostValueSumsNoTotalTwice) {
    const std::string model = "version-cost-total-documented";
    CheckForms({{model + " then its version", {model + ".ifc", model + "-V.ifc"}, {}, FileForm::Judge::Holds},
                {"the version of " + model + " then the model", {model + "-V.ifc", model + ".ifc"}, {},
                 FileForm::Judge::Holds}});
}

// With new GlobalIds each copy's statements are its own: a reference of a
// material and of the owner's organization names each copy's own; a copy's
// approval of a project documented alike is written; no property stands in
// two complex properties; a later model's statement naming only the
// project's member, said by the first's alike one, is said once; a
// copy's constraint of the project's unit beside its own ends keeps it.
TEST_F(ResourceFormsTest, WithNewGlobalIdsEachCopysStatementsAreItsOwn) {
    const std::vector<std::string> anew = {"--guid", "new"};
    std::vector<FileForm> forms;
    forms.push_back({"a reference of a material and the owner's organization, with itself",
                     {"guid-new-reference-shared-organization.ifc", "guid-new-reference-shared-organization.ifc"}, anew,
                     FileForm::Judge::Holds, {}, {}, true,
                     {{"=IFCEXTERNALREFERENCERELATIONSHIP\\('r1',\\$,#[0-9]+,\\(#[0-9]+,#[0-9]+\\)\\)", 2}}});
    forms.push_back({"an approval beside a documented project, with itself, W1_0 inactive in the first",
                     {"guid-new-approval-project-document.ifc", "guid-new-approval-project-document.ifc"},
                     {"--guid", "new", "--mode", "active", "--deactivate", "1:190"}, FileForm::Judge::Invents, {},
                     {{"=IFCAPPROVAL('A0'", 2}, {"=IFCRESOURCEAPPROVALRELATIONSHIP(", 2}}});
    for (const std::string name : {"objective", "approval", "reference", "ifc2x3"}) {
        const std::string model = "guid-new-project-property-" + name + ".ifc";
        forms.push_back({model + " then its model naming the project's property alone",
                         {model, "guid-new-project-property-" + name + "-alone.ifc"}, anew, FileForm::Judge::Holds});
    }
    forms.push_back({"guid-new-project-property-objective.ifc twice, then the model naming the project's property alone",
                     {"guid-new-project-property-objective.ifc", "guid-new-project-property-objective.ifc",
                      "guid-new-project-property-objective-alone.ifc"},
                     anew, FileForm::Judge::Holds});
    forms.push_back({"a reference of the project's unit, then the model naming it alone",
                     {"guid-new-project-unit-reference.ifc", "guid-new-project-unit-reference-alone.ifc"}, anew,
                     FileForm::Judge::Holds});
    // A copy's objective of the project's unit, its own material and its
    // own reference (the project classified by the reference's source, or
    // not): each copy's constraint names the unit, which is every copy's.
    for (const std::string name :
         {"guid-new-constraint-project-unit", "guid-new-constraint-project-unit-classified-project"})
        forms.push_back({name + " with itself", {name + ".ifc", name + ".ifc"}, anew, FileForm::Judge::Holds, {}, {},
                         false,
                         {{"=IFCRESOURCECONSTRAINTRELATIONSHIP\\('r3',\\$,#[0-9]+,\\(#[0-9]+,#[0-9]+,#[0-9]+\\)\\)", 2}}});
    // An approval chain whose root approves the project's property, or
    // nothing: each copy's chain relates each pair once.
    for (const std::string name : {"guid-new-approval-chain-project-root", "guid-new-approval-chain-project-root-ifc4x3",
                                   "guid-new-approval-chain-root-approves-nothing"})
        forms.push_back({name + " with itself", {name + ".ifc", name + ".ifc"}, anew, FileForm::Judge::Holds});
    // A later copy that leaves an object out names its own kept resources,
    // none of the first copy's: a slab's constrained or approved property,
    // a space's document, a wall's set's objective.
    for (const std::string name : {"guid-new-left-out-slab-constraint", "guid-new-left-out-slab-approval-chain",
                                   "guid-new-left-out-slab-constraint-ifc2x3"})
        forms.push_back({name + " with itself, the slab out of the second", {name + ".ifc", name + ".ifc"},
                         {"--guid", "new", "--hide", "2:IfcSlab"}, FileForm::Judge::Holds});
    forms.push_back({"a space's approved document, the space out of the second",
                     {"guid-new-left-out-space-document-approved.ifc", "guid-new-left-out-space-document-approved.ifc"},
                     {"--guid", "new", "--hide", "2:333"}, FileForm::Judge::Holds});
    forms.push_back({"a wall's set's referenced objective, the wall out of the second",
                     {"guid-new-left-out-wall-set-objective-referenced.ifc",
                      "guid-new-left-out-wall-set-objective-referenced.ifc"},
                     {"--guid", "new", "--deactivate", "2:59"}, FileForm::Judge::Holds});
    CheckForms(forms);
    // A re-export, then the model twice, a slab out of the second: no
    // property in two complex properties.
    const std::vector<std::string> files = {"guid-new-nested-complex-ifc2x3-R.ifc", "guid-new-nested-complex-ifc2x3.ifc",
                                            "guid-new-nested-complex-ifc2x3.ifc"};
    std::vector<fs::path> paths;
    for (const std::string& name : files) paths.push_back(Copied(name, "nested" + std::to_string(paths.size()) + ".ifc"));
    const std::string text = Merged({"--guid", "new", "--deactivate", "2:143"}, paths, "nested complex properties");
    std::map<std::string, int> inComplex;
    for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
        if (r.type == "IFCCOMPLEXPROPERTY") {
            const std::vector<std::string> fields = testsupport::TopLevel(r.arguments);
            std::set<std::string> members;
            for (const std::string& m : testsupport::TopLevel(fields.back().substr(1, fields.back().size() - 2)))
                members.insert(m);
            for (const std::string& m : members) ++inComplex[m];
        }
    for (const auto& [property, count] : inComplex) EXPECT_EQ(count, 1) << property << " in complex properties";
}

// One approval relationship relating 26 approvals, each approving a
// property, the relating approval's property that of a member left out of
// the first copy, merged with itself: the law, each relationship decided
// once however many of its ends are written after it.
TEST_F(ResourceFormsTest, AnApprovalOfManyApprovalsIsDecidedOnce) {
    std::vector<FileForm> forms;
    for (const std::string name : {"approval-chain-first-record", "approval-chain-wall-last"})
        forms.push_back({name + " with itself, the member out of the first", {name + ".ifc", name + ".ifc"},
                         {"--hide", "1:IFCMEMBER"}, FileForm::Judge::Law});
    CheckForms(forms);
    // Within a bound the model's size sets: 1 GB of memory and 10 s of
    // processor time (deciding a relationship again for each of its ends
    // doubled the memory with each further approval).
    for (const std::string name : {"approval-chain-first-record", "approval-chain-wall-last"}) {
        const fs::path model = Copied(name + ".ifc", name + ".ifc"), output = dir / "bounded.ifc";
        const RunResult r = RunForked({"--guid", "keep", "--hide", "1:IFCMEMBER", "--output", output.string(),
                                       model.string(), model.string()},
                                      [] {
                                          const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30}, time{10, 10};
                                          return setrlimit(RLIMIT_AS, &memory) == 0 && setrlimit(RLIMIT_CPU, &time) == 0;
                                      });
        EXPECT_EQ(r.status, 0) << name << " within 1 GB and 10 s\n" << r.err;
    }
}

TEST_F(ResourceFormsTest, NoRelationshipNamesARecordNotWritten) {
    CheckForms({{"V X V", {"three-files-V.ifc", "three-files-X.ifc", "three-files-V.ifc"},
                 {"--deactivate", "1:24", "--hide", "2:24", "--hide", "3:22"}, FileForm::Judge::Invents}});
}

// Merged by another build's tarnwick, the law table runs it as the property
// tests do: found by its name on PATH, its status and both its streams
// read; a stop signal ends the test program while it waits for the run
// (INT and QUIT too, which a shell between would have it ignore), and so
// does a run the user's signal ended, no failure of the form.
TEST_F(ResourceLawTest, AnotherBuildRunsAsTheUserRunsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = dir / "bin", program = folder / "other-tarnwick";
    fs::create_directories(folder);
    auto write = [&](const std::string& run) {
        std::ofstream(program, std::ios::trunc) << "#!/bin/sh\n" << run << "\n";
        fs::permissions(program, fs::perms::owner_all);
    };
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const testsupport::ScopedSetting searched("PATH", folder.string() + ":" + path),
        other("BREVANT_RESOURCE_LAW_TARNWICK", "other-tarnwick");
    write("echo \"merged $*\"; echo told >&2; exit 3");
    const RunResult r = Host({"--guid", "keep", "a 'quoted' name.ifc"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "merged --guid keep a 'quoted' name.ifc\n");
    EXPECT_EQ(r.err, "told\n");
    const struct {
        const char* what;
        const char* run;
        int signal;
    } stops[] = {
        {"INT to the test program", "kill -INT $PPID; exec sleep 10", SIGINT},
        {"QUIT to the test program", "kill -QUIT $PPID; exec sleep 10", SIGQUIT},
        {"the run ended by INT", "kill -INT $$; exec sleep 10", SIGINT},
    };
    for (const auto& c : stops) {
        SCOPED_TRACE(c.what);
        write(c.run);
        EXPECT_EXIT(
            {
                Host({"--guid", "keep"});
                std::fprintf(stderr, "the form would be judged\n");
                std::_Exit(0);
            },
            testing::KilledBySignal(c.signal), "");
    }
}

}  // namespace
