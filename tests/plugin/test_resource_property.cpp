// Relationships among resources under --guid keep, over the three schemas
// a row each: a generator of small models whose walls' properties,
// materials (one material, layer sets under usages, lists, constituent and
// profile sets), approvals, objectives, documents and classifications
// relationships among resources of every class of the schema relate
// (tests/support/ResourceModels.h), each merged with copies of itself (two
// or three files; in another record order, renumbered, its sets re-exported
// under GlobalIds of their own), now and then with a version adding one
// relationship that says what the model does not say of its ends, or taking
// one away, walls left out of random copies (hidden,
// inactive, or the others selected). The judge reads each relationship
// among resources as a statement, its class, its own values and its ends by
// their content two steps deep (tests/support/ResourceStatements.h):
//   (a) nothing left out: the merged file says what the model says, each
//       statement as often;
//   (b) no end named more often than its schema allows, and, every wall
//       left out of one copy at most, no relationship says one thing twice
//       of one written end, where the model does not;
//   (c) whatever is left out: each statement of what the kept walls use is
//       written (as often, where the files are copies), none that only
//       left-out walls' data makes, and no resource that only they use;
//   (d) the merged file breaks no rule of the validity check more often
//       than the model, writes no required attribute unset, and every
//       reference resolves;
//   (law) the files copies of the model (no version, no re-export): the
//       merged file says what the model alone says with the walls every
//       file leaves out left out, each statement as often, the model alone
//       being the model merged by the same program beside an anchor of its
//       own with those walls hidden (tests/support/CopyLaw.h); where those
//       agree, its ends alike in content to another instance also named by
//       their place, the paths from the model's objects.
//
// Each case comes from a seed (std::mt19937) and the row's schema. By hand:
//   BREVANT_PROPERTY_SEEDS=N      run N seeds a schema (default kDefaultSeeds)
//   BREVANT_PROPERTY_FIRST_SEED=F the N seeds from F on, so that a long run
//                                 can be split among processes
//   BREVANT_PROPERTY_SEED=S       run seed S alone
//   BREVANT_PROPERTY_TARNWICK=P   merge with program P (another build's
//                                 tarnwick: a path, or a name PATH finds)
//                                 instead of in this process, the model
//                                 alone of the law too
//   BREVANT_PROPERTY_STRICT=1     fail on the known-failing cases too
//   BREVANT_PROPERTY_RECORD=FILE  add each wrong case to FILE in the form
//                                 of the list of known-failing cases
//   BREVANT_PROPERTY_VERBOSE=1    print every case and what is wrong with it
//   BREVANT_PROPERTY_KEEP=DIR     keep each case's inputs, merged file,
//                                 reference and kept models, the model
//                                 alone's merge with its inputs (alone*.ifc)
//                                 and what is wrong in DIR/SCHEMA_seedS
//
// The cases the merge still gets wrong are listed, by schema and seed
// ("IFC4 17"), in tests/data/resource_property/known_failing.txt (its form
// in tests/support/KnownFailing.h): a listed case passes where it shows
// just the whole difference it was listed with. To list anew over the
// seeds the list covers (0 to 99,999), from the worktree's top, once the
// merge has changed, the list replaced only by a run that went to its end:
//   grep '^#' tests/data/resource_property/known_failing.txt >/tmp/resource_failing.txt
//   BREVANT_PROPERTY_SEEDS=100000 BREVANT_PROPERTY_RECORD=/tmp/resource_failing.txt build/tests/plugin/plugin_tests --gtest_filter='Schemas/ResourcePropertyTest.*'
//   [ $? -le 1 ] && mv /tmp/resource_failing.txt tests/data/resource_property/known_failing.txt
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "ifc/core/io/StepParser.h"
#include "tests/plugin/PropertyMergeTest.h"
#include "tests/support/CopyLaw.h"
#include "tests/support/KnownFailing.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/ResourceModels.h"
#include "tests/support/ResourceStatements.h"
#include "tests/support/ValidityCheck.h"

using namespace plugintest;
using namespace testsupport::resmodels;
namespace statements = testsupport::resources;
namespace copylaw = testsupport::copylaw;
using testsupport::knownfailing::KnownFailing;
using testsupport::knownfailing::Outcome;

namespace {

constexpr int kDefaultSeeds = 150;  // a schema

const char* const kKnownFailingFile = BREVANT_TEST_DATA_DIR "/resource_property/known_failing.txt";

// What is wrong with one case: its forms (each judgement it fails with
// each class it is wrong about, "(a) more IFCMATERIALRELATIONSHIP"), each
// with its first line, then the whole detail.
struct Wrong {
    std::map<std::string, std::string> forms;
    std::string detail;
    bool Empty() const { return forms.empty(); }
    void Add(const std::string& form, const std::string& line) { forms.emplace(form, line); }
};

// What is wrong with a case with the merged file's record numbers ("said 2
// times of #1861 ...", a breach's example) as "#N": they depend on what the
// process merged before, so that a seed run alone or after other seeds
// would show another difference and miss its line in the list.
std::string WithoutNumbers(const std::string& detail) {
    std::string out;
    for (size_t k = 0; k < detail.size(); ++k) {
        out += detail[k];
        if (detail[k] != '#' || k + 1 == detail.size() || !std::isdigit(static_cast<unsigned char>(detail[k + 1])))
            continue;
        out += 'N';
        while (k + 1 < detail.size() && std::isdigit(static_cast<unsigned char>(detail[k + 1]))) ++k;
    }
    return out;
}

std::string ClassOf(const std::string& statement) { return statement.substr(0, statement.find('(')); }

// The difference's lines ("more 1: IFCMATERIALRELATIONSHIP(...)") as forms
// of `judgement`.
void AddDifference(Wrong& wrong, const std::string& judgement, const std::string& lines) {
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        wrong.Add(judgement + " " + line.substr(0, line.find(' ')) + " " + ClassOf(line.substr(colon + 2)), line);
    }
}

void AddLines(Wrong& wrong, const std::string& judgement, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) wrong.Add(judgement + " " + ClassOf(line.substr(0, line.find(' '))), line);
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "  " + line + "\n";
    return out;
}

// A line of BoundsBroken or EndsNamedTwice with its end by content alone:
// which number a file gives it is no fact of the model.
std::string ByContent(const std::string& line) {
    for (const char* before : {" times of #", ": #"}) {
        const size_t of = line.rfind(before);
        if (of == std::string::npos) continue;
        const size_t number = of + std::string(before).size() - 1;
        return line.substr(0, number) + line.substr(line.find(' ', number));
    }
    return line;
}

// The lines of `found` in `merged` that the model, whole or as the kept
// walls use it, has not: what the model itself says twice of one end (one
// reference classifying two alike materials of two walls), or the bounds
// it breaks, are no merge's doing.
std::vector<std::string> NotTheModels(const std::function<std::vector<std::string>(const std::string&)>& found,
                                      const std::string& merged, const std::string& reference,
                                      const std::string& kept) {
    std::set<std::string> models;
    for (const std::string* text : {&reference, &kept})
        for (const std::string& line : found(*text)) models.insert(ByContent(line));
    std::vector<std::string> lines;
    for (const std::string& line : found(merged))
        if (!models.count(ByContent(line))) lines.push_back(line);
    return lines;
}

// Judges a merged file against its case (the judgements above); `alone` is
// the model alone's merge where the files are copies, null otherwise.
Wrong Judge(const Case& c, const std::string& file, const std::string* alone = nullptr) {
    Wrong wrong;
    const std::string reference = ReferenceText(c), kept = KeptText(c);
    // A version that describes a resource otherwise says of it what the
    // model says: which of the two descriptions is written is no fact the
    // statements judge. The rules are judged on the file as written.
    const std::string merged = AsTheModelDescribes(c, file);
    // (d)
    // The rules the model breaks, whole or without the left-out walls (what
    // only a relationship among resources names is no object's use to the
    // check), are no merge's doing.
    const validity::Report report = validity::CheckStepText(file), whole = validity::CheckStepText(reference),
                           without = validity::CheckStepText(kept);
    for (const validity::Breach& breach : report.breaches)
        if (breach.count > std::max(whole.Count(breach.rule), without.Count(breach.rule))) {
            const std::string line = breach.rule + ": " + std::to_string(breach.count) + ", e.g. " + breach.example;
            wrong.Add("(d) " + breach.rule, line);
            wrong.detail += "(d) " + line + "\n";
        }
    const std::vector<std::string> unset = statements::RequiredUnset(file);
    AddLines(wrong, "(d) required attribute unset:", unset);
    if (!unset.empty()) wrong.detail += "(d) required attributes unset:\n" + Lines(unset);
    // (a)
    const std::map<std::string, int> written = statements::Statements(merged);
    if (c.leaving == Leaving::Nothing) {
        const std::string difference = statements::StatementDifference(statements::Statements(reference), written, false);
        AddDifference(wrong, "(a)", difference);
        if (!difference.empty()) wrong.detail += "(a) against the model:\n" + difference;
    }
    // (b)
    if (c.leaving == Leaving::AtMostOneCopy) {
        const std::vector<std::string> twice = NotTheModels(statements::EndsNamedTwice, merged, reference, kept);
        AddLines(wrong, "(b) said twice of one end:", twice);
        if (!twice.empty()) wrong.detail += "(b) one thing said twice of an end:\n" + Lines(twice);
    }
    const std::vector<std::string> broken = NotTheModels(statements::BoundsBroken, file, reference, kept);
    AddLines(wrong, "(b) bound broken:", broken);
    if (!broken.empty()) wrong.detail += "(b) bounds broken:\n" + Lines(broken);
    // (c)
    if (c.leaving != Leaving::Nothing) {
        const std::string difference =
            statements::StatementDifference(statements::Statements(kept), written, /*asSets=*/!alone);
        AddDifference(wrong, "(c)", difference);
        if (!difference.empty()) wrong.detail += "(c) against what the kept walls use:\n" + difference;
    }
    // (law)
    if (alone) {
        const copylaw::Difference difference = copylaw::Judge(reference, *alone, merged);
        AddDifference(wrong, "(law)", difference.byContent);
        if (!difference.byContent.empty()) wrong.detail += "(law) against the model alone:\n" + difference.byContent;
        AddDifference(wrong, "(law by place)", difference.byPlace);
        if (!difference.byPlace.empty())
            wrong.detail += "(law) against the model alone, ends by place:\n" + difference.byPlace;
    }
    const std::map<std::string, int> resources = statements::ResourceContents(kept);
    std::vector<std::string> extra;
    for (const auto& [content, count] : statements::ResourceContents(merged))
        if (!resources.count(content)) extra.push_back(content);
    AddLines(wrong, "(c) a resource no kept wall uses:", extra);
    if (!extra.empty()) wrong.detail += "(c) resources no kept wall uses:\n" + Lines(extra);
    return wrong;
}

// The forms of a case, for the tally: its model's shape; a version or a
// re-export; of copies, what they leave out and how, two or three,
// renumbered, reordered.
std::vector<std::string> FormsOf(const Case& c) {
    std::vector<std::string> forms;
    if (!ShapeOf(c).empty()) forms.push_back("shape: " + ShapeOf(c));
    if (!FilesAreCopies(c)) {
        forms.push_back(c.change != Change::None ? "a version" : "sets re-exported");
        return forms;
    }
    const size_t first = forms.size();
    forms.push_back("copies");
    const bool anyOut = c.leaving != Leaving::Nothing;
    forms.push_back(!anyOut ? "nothing out" : LeftOutOfEveryFile(c).empty() ? "out of some copies" : "out of every copy");
    forms.push_back(c.files.size() == 2 ? "two files" : "three files");
    if (std::any_of(c.files.begin(), c.files.end(), [](const FileForm& f) { return f.renumbered; }))
        forms.push_back("renumbered");
    if (std::any_of(c.files.begin(), c.files.end(), [](const FileForm& f) { return f.shuffled; }))
        forms.push_back("reordered");
    if (anyOut) forms.push_back(c.mode == Mode::Visible ? "hidden" : c.mode == Mode::Active ? "deactivated" : "selected");
    for (size_t k = first + 1; k < forms.size(); ++k) forms[k] = "copies, " + forms[k];
    return forms;
}

// What a run of one schema's seeds found: each form with its cases.
struct Tally {
    int runs = 0, wrong = 0, known = 0;
    struct Form {
        std::vector<uint32_t> seeds;
        std::string line;  // the first case's
    };
    std::map<std::string, Form> forms;
    // Each form of case (FormsOf): how many cases, how many wrong, and the
    // first wrong one.
    struct Cases {
        int runs = 0, wrong = 0;
        uint32_t first = 0;
    };
    std::map<std::string, Cases> byCase;
};

class ResourcePropertyTest : public PropertyMergeTest, public testing::WithParamInterface<std::string> {
protected:
    const char* FolderName() const override { return "brevant_resources"; }
    // Merges `files` (their names and texts) into `output` with the
    // selectors `selectors`: the exit status, what a failed merge said
    // with the folder's name as WORK.
    int MergeInto(const std::string& output, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::vector<std::string>& selectors, std::string& said) {
        std::vector<std::string> args = {"--guid", "keep", "--output", (work / output).string()};
        args.insert(args.end(), selectors.begin(), selectors.end());
        for (const auto& [name, text] : files) {
            std::ofstream(work / name, std::ios::binary) << text;
            args.push_back((work / name).string());
        }
        const int status = Merge(args);
        said = lastOutput;
        for (size_t at = said.find(work.string()); at != std::string::npos; at = said.find(work.string(), at))
            said.replace(at, work.string().size(), "WORK");
        return status;
    }

    // Merges the case's files and judges the merged file: where they are
    // copies, against the model alone's merge by the same program, the
    // walls every file leaves out hidden in it.
    Wrong Run(const Case& c) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(work))
            if (entry.path().extension() == ".ifc") fs::remove(entry.path(), ignored);
        std::vector<std::pair<std::string, std::string>> files;
        for (size_t k = 0; k < c.files.size(); ++k) files.push_back({"m" + std::to_string(k + 1) + ".ifc", FileText(c, k)});
        std::string said;
        const int status = MergeInto("merged.ifc", files, Arguments(c), said);
        Wrong wrong;
        if (status != 0) {
            wrong.Add("exit status " + std::to_string(status), said.substr(0, said.find('\n')));
            wrong.detail = "exit status " + std::to_string(status) + "\n" + said;
        } else if (!FilesAreCopies(c)) {
            wrong = Judge(c, ReadAll(work / "merged.ifc"));
        } else {
            const std::string model = ReferenceText(c);
            std::vector<std::string> hidden = {"--mode", "visible"};
            for (const int w : LeftOutOfEveryFile(c)) hidden.insert(hidden.end(), {"--hide", "1:#" + std::to_string(w)});
            const int aloneStatus =
                MergeInto("alone.ifc", {{"alone_model.ifc", model}, {"alone_anchor.ifc", copylaw::AnchorOf(model)}},
                          hidden, said);
            if (aloneStatus != 0) {
                wrong.Add("(law) the model alone: exit status " + std::to_string(aloneStatus),
                          said.substr(0, said.find('\n')));
                wrong.detail = "(law) the model alone: exit status " + std::to_string(aloneStatus) + "\n" + said;
            } else {
                const std::string alone = ReadAll(work / "alone.ifc");
                wrong = Judge(c, ReadAll(work / "merged.ifc"), &alone);
            }
        }
        if (const char* keep = Setting("BREVANT_PROPERTY_KEEP")) {
            const fs::path to = fs::path(keep) / (c.schema + "_seed" + c.name.substr(c.name.rfind(' ') + 1));
            fs::create_directories(to);
            for (const auto& entry : fs::directory_iterator(work))
                if (entry.path().extension() == ".ifc")
                    fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
            std::ofstream(to / "reference.ifc", std::ios::binary) << ReferenceText(c);
            std::ofstream(to / "kept.ifc", std::ios::binary) << KeptText(c);
            std::ofstream(to / "command.txt") << Describe(c) << "\n";
            std::ofstream(to / "wrong.txt") << wrong.detail;
        }
        return wrong;
    }
};

TEST_P(ResourcePropertyTest, SaysWhatItsModelSaysOnce) {
    const std::string schema = GetParam();
    if (!HaveSchema(schema)) GTEST_SKIP() << schema << " is not built";
    const std::vector<uint32_t> seeds = SeedsToRun(kDefaultSeeds);
    const KnownFailing list(kKnownFailingFile);
    ASSERT_TRUE(list.Error().empty()) << list.Error();
    Tally tally;
    for (const uint32_t seed : seeds) {
        const Case c = SeedCase(seed, schema);
        const Wrong wrong = Run(c);
        ++tally.runs;
        if (Setting("BREVANT_PROPERTY_VERBOSE"))
            std::printf("%s\n  %s\n%s", Describe(c).c_str(), wrong.Empty() ? "right" : "WRONG", wrong.detail.c_str());
        for (const std::string& form : FormsOf(c)) {
            Tally::Cases& cases = tally.byCase[form];
            ++cases.runs;
            if (!wrong.Empty() && cases.wrong++ == 0) cases.first = seed;
        }
        const std::string whole = wrong.Empty() ? "" : WithoutNumbers(wrong.detail);
        const Outcome outcome = list.Weigh(schema + " " + std::to_string(seed), whole, Describe(c), wrong.detail);
        if (!outcome.failure.empty()) ADD_FAILURE() << outcome.failure;
        if (wrong.Empty()) continue;
        ++tally.wrong;
        if (outcome.known) ++tally.known;
        for (const auto& [form, line] : wrong.forms) {
            Tally::Form& f = tally.forms[form];
            if (f.seeds.empty()) f.line = line;
            f.seeds.push_back(seed);
        }
    }
    // Each form of what was wrong, with how many cases show it and the first.
    std::string text = "resource property " + schema + ": " + std::to_string(tally.runs) + " cases, " +
                       std::to_string(tally.wrong) + " wrong (" + std::to_string(tally.known) + " known-failing)\n";
    for (const auto& [form, f] : tally.forms)
        text += "  " + form + ": " + std::to_string(f.seeds.size()) + ", first seed " + std::to_string(f.seeds.front()) +
                ": " + f.line.substr(0, 240) + "\n";
    text += "  by form of case:\n";
    for (const auto& [form, cases] : tally.byCase)
        text += "    " + form + ": " + std::to_string(cases.wrong) + " wrong of " + std::to_string(cases.runs) +
                (cases.wrong ? ", first seed " + std::to_string(cases.first) : "") + "\n";
    std::fputs(text.c_str(), stdout);
}

INSTANTIATE_TEST_SUITE_P(Schemas, ResourcePropertyTest, testing::Values("IFC2X3", "IFC4", "IFC4X3_ADD2"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The judge tells a merged file that repeats a relationship, loses one or
// loses a member of one from the model itself, on every seed's model with
// a relationship among resources.
TEST(ResourceJudgeTest, TellsAStandInThatSaysAThingTwiceOrLosesOne) {
    for (const std::string schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"}) {
        for (uint32_t seed = 0; seed < 60; ++seed) {
            const Case c = SeedCase(seed, schema);
            const std::string model = ReferenceText(c);
            Case whole = c;
            whole.leaving = Leaving::Nothing;
            for (FileForm& form : whole.files) form.leftOut.clear();
            ASSERT_TRUE(Judge(whole, model).Empty()) << Describe(c) << "\n" << Judge(whole, model).detail;
            // The reading is the model's whatever the file's order, numbers
            // and spelling of reals: each file of the model (not the
            // version) says what the model says.
            const std::map<std::string, int> said = statements::Statements(model);
            for (size_t k = 0; k < c.files.size(); ++k) {
                const std::string file = FileText(c, k);
                if (!c.files[k].version || c.change == Change::None) {
                    std::string spelled = file;
                    for (const auto& [from, to] : {std::pair<std::string, std::string>{",1.1,", ",1.1E+00,"},
                                                   {",12.5,", ",1.25E+01,"}})
                        for (size_t at = spelled.find(from); at != std::string::npos; at = spelled.find(from, at))
                            spelled.replace(at, from.size(), to);
                    EXPECT_EQ(statements::StatementDifference(said, statements::Statements(spelled), false),
                              c.change == Change::Adds ? statements::StatementDifference(said, statements::Statements(file), false)
                                           : "")
                        << Describe(c) << ": file " << k + 1;
                }
                EXPECT_TRUE(statements::RequiredUnset(file).empty()) << Describe(c) << ": file " << k + 1;
                EXPECT_TRUE(validity::CheckStepText(file).Without(validity::kNoDeadDescriptions).Valid())
                    << Describe(c) << ": file " << k + 1 << "\n"
                    << validity::CheckStepText(file).Describe();
            }
            const std::vector<testsupport::StepRecord> records = testsupport::DataRecords(model);
            const testsupport::StepRecord* relationship = nullptr;
            for (const testsupport::StepRecord& r : records)
                if (r.type.find("RELATIONSHIP") != std::string::npos && r.type.rfind("IFCREL", 0) != 0) relationship = &r;
            if (!relationship) continue;
            const size_t end = model.rfind("ENDSEC;");
            const std::string repeated =
                model.substr(0, end) + "#999999=" + relationship->type + "(" + relationship->arguments + ");\n" +
                model.substr(end);
            EXPECT_FALSE(Judge(whole, repeated).Empty()) << Describe(c);
            std::string lost = model;
            lost.erase(lost.find(relationship->text), relationship->text.size());
            EXPECT_FALSE(Judge(whole, lost).Empty()) << Describe(c);
            // Said twice of one end: the same relationship under another
            // number, its walls out of one copy at most.
            Case once = whole;
            once.leaving = Leaving::AtMostOneCopy;
            if (relationship->arguments.find("(#") != std::string::npos) {
                EXPECT_FALSE(Judge(once, repeated).Empty()) << Describe(c);
            }
        }
    }
}

// The law's judge tells a relationship repeated, lost, or moved onto
// another wall's material alike in content, and reads a copy of the model
// under other numbers, in another order, as the model.
TEST(CopyLawJudgeTest, TellsARelationshipMovedOntoAnAlikeResource) {
    const std::string head = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('m.ifc','',(''),(''),'','','');\n"
                             "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
    const std::string tail = "ENDSEC;\nEND-ISO-10303-21;\n";
    const std::string walls =
        "#1=IFCWALL('0Wall00000000000000001',$,'W0',$,$,$,$,$,$);\n"
        "#2=IFCWALL('0Wall00000000000000002',$,'W1',$,$,$,$,$,$);\n"
        "#3=IFCMATERIAL('Steel',$,$);\n#4=IFCMATERIAL('Steel',$,$);\n"
        "#5=IFCRELASSOCIATESMATERIAL('0Mat000000000000000001',$,$,$,(#1),#3);\n"
        "#6=IFCRELASSOCIATESMATERIAL('0Mat000000000000000002',$,$,$,(#2),#4);\n"
        "#7=IFCAPPROVAL($,'A',$,$,$,$,$,$,$);\n";
    const std::string ofW1 = "#8=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#4),#7);\n";
    const std::string model = head + walls + ofW1 + tail;
    const std::string copy = head + "#28=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#14),#17);\n"
                             "#17=IFCAPPROVAL($,'A',$,$,$,$,$,$,$);\n"
                             "#16=IFCRELASSOCIATESMATERIAL('0Mat000000000000000002',$,$,$,(#12),#14);\n"
                             "#15=IFCRELASSOCIATESMATERIAL('0Mat000000000000000001',$,$,$,(#11),#13);\n"
                             "#14=IFCMATERIAL('Steel',$,$);\n#13=IFCMATERIAL('Steel',$,$);\n"
                             "#12=IFCWALL('0Wall00000000000000002',$,'W1',$,$,$,$,$,$);\n"
                             "#11=IFCWALL('0Wall00000000000000001',$,'W0',$,$,$,$,$,$);\n" + tail;
    EXPECT_TRUE(copylaw::Judge(model, model, copy).Empty()) << copylaw::Judge(model, model, copy).byPlace;
    const copylaw::Difference moved =
        copylaw::Judge(model, model, head + walls + "#8=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#3),#7);\n" + tail);
    EXPECT_EQ(moved.byContent, "");
    EXPECT_NE(moved.byPlace, "");
    EXPECT_NE(copylaw::Judge(model, model, head + walls + ofW1 + "#9=IFCRESOURCEAPPROVALRELATIONSHIP('ra',$,(#4),#7);\n" + tail).byContent, "");
    EXPECT_NE(copylaw::Judge(model, model, head + walls + tail).byContent, "");
    // So in a generated model: the relationship of the second wall's
    // 'Steel' alone moved onto the first's, in the layer set.
    uint32_t seed = 0;
    while (seed < 1000 && ShapeOf(SeedCase(seed, "IFC4")) != "walls with alike materials, one approved alone") ++seed;
    ASSERT_LT(seed, 1000u) << "no seed of two walls' alike materials";
    {
        const Case c = SeedCase(seed, "IFC4");
        const std::string generated = ReferenceText(c);
        const std::vector<testsupport::StepRecord> records = testsupport::DataRecords(generated);
        // The shape's last: the reference classifying both 'Steel's, an
        // approval, and the approval's relationship of the second's.
        const testsupport::StepRecord& both = records[records.size() - 3];
        const std::string& ofTheSecond = records.back().text;
        ASSERT_EQ(both.type, "IFCEXTERNALREFERENCERELATIONSHIP") << Describe(c);
        const std::string list = testsupport::TopLevel(both.arguments)[3];
        const std::vector<std::string> steels = testsupport::TopLevel(list.substr(1, list.size() - 2));
        const size_t at = ofTheSecond.find("(" + steels[1] + ")");
        ASSERT_NE(at, std::string::npos) << ofTheSecond;
        std::string onTheFirst = generated;
        onTheFirst.replace(onTheFirst.find(ofTheSecond), ofTheSecond.size(),
                           std::string(ofTheSecond).replace(at, steels[1].size() + 2, "(" + steels[0] + ")"));
        EXPECT_TRUE(copylaw::Judge(generated, generated, generated).Empty());
        EXPECT_EQ(copylaw::Judge(generated, generated, onTheFirst).byContent, "") << Describe(c);
        EXPECT_NE(copylaw::Judge(generated, generated, onTheFirst).byPlace, "") << Describe(c);
    }
    // The anchor says nothing of resources, and holds one project of its own.
    const std::string anchor = copylaw::AnchorOf(ReferenceText(SeedCase(0, "IFC4")));
    EXPECT_TRUE(statements::Statements(anchor).empty());
    EXPECT_TRUE(validity::CheckStepText(anchor).Without(validity::kNoDeadDescriptions).Valid())
        << validity::CheckStepText(anchor).Describe();
}

}  // namespace
