// Holders of a GlobalId that an exporter repeated, over the whole family:
// a generator of small models that repeat GlobalIds on holders of every
// class that relates or is related (walls, doors, spaces, flow segments,
// storeys, groups, zones, systems, tasks, types, sets, materials, the
// relationships themselves), each merged under --guid keep with copies of
// it written otherwise (another record order, renumbered, re-exported,
// numbered by an exporter), with a version adding, moving or giving one
// thing, 2 to 4 files, objects hidden or deactivated in some copies. A
// judge names every object by what it is (where it stands and which way it
// turns too) and reads the merged file's facts: they must be the model's,
// whichever copy writes each object, and what holds a GlobalId that is its
// holder's own in every input must hold it there too.
//
// Each case comes from a seed (std::mt19937), its family from the seed
// too, so that every family gets its share of the seeds. By hand:
//   BREVANT_PROPERTY_SEEDS=N      run N seeds (default kDefaultSeeds)
//   BREVANT_PROPERTY_FIRST_SEED=F the N seeds from F on, so that a long
//                                 run can be split among processes
//   BREVANT_PROPERTY_SEED=S       run seed S alone (its family by S)
//   BREVANT_PROPERTY_FAMILY=TEXT  only the families whose name holds TEXT
//   BREVANT_PROPERTY_TARNWICK=P   merge with program P (another build's
//                                 tarnwick: a path, or a name PATH finds)
//                                 instead of in this process
//   BREVANT_PROPERTY_STRICT=1     fail on the known-failing seeds too
//   BREVANT_PROPERTY_RECORD=FILE  add each wrong seed to FILE in the form
//                                 of the list of known-failing seeds
//   BREVANT_PROPERTY_VERBOSE=1    print every case, its outcome and its
//                                 whole difference
//   BREVANT_PROPERTY_KEEP=DIR     keep each case's inputs, merged file and
//                                 reference model in DIR/caseSEED
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "ifc/core/io/StepParser.h"
#include "tests/plugin/PropertyMergeTest.h"
#include "tests/support/KnownFailing.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/RepeatModels.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ValidityCheck.h"

using namespace plugintest;
using namespace testsupport::repeats;
using namespace testsupport::knownfailing;

namespace testsupport::repeats {
void PrintTo(Hub hub, std::ostream* out) { *out << HubName(hub); }
}  // namespace testsupport::repeats

namespace {

// The seeds and rows whose cases the current pairing still merges wrong,
// keyed by the seed's decimal digits or the row's name, in the form of
// tests/support/KnownFailing.h. Made from a run over seeds 0 to 59,999 and
// the rows with BREVANT_PROPERTY_RECORD, as the list's opening comment says.
const char* const kKnownFailingFile = BREVANT_TEST_DATA_DIR "/repeat_property/known_failing.txt";

constexpr int kDefaultSeeds = 207;  // three cases of each family

struct Tally;

class RepeatPropertyTest : public PropertyMergeTest {
protected:
    const char* FolderName() const override { return "brevant_repeats"; }
    // `key`: the case's seed or row name in the list of known failing ones.
    void Check(const Case& c, const std::string& key, const KnownFailing& list, Tally& tally);
    // Merges the case's files; what is wrong with the merged file (all of
    // it, not shortened), empty when nothing is.
    std::string Judged(const Case& c) {
        std::vector<std::string> args = {"--guid", "keep", "--output", (work / "merged.ifc").string()};
        const std::vector<std::string> selectors = Arguments(c);
        args.insert(args.end(), selectors.begin(), selectors.end());
        // The last case's files out, so that a kept case holds its own only.
        std::vector<fs::path> last;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(work, ignored))
            if (entry.path().extension() == ".ifc") last.push_back(entry.path());
        for (const fs::path& file : last) fs::remove(file, ignored);
        std::vector<std::string> inputs;
        for (size_t k = 0; k < c.files.size(); ++k) {
            const fs::path file = work / ("m" + std::to_string(k + 1) + ".ifc");
            inputs.push_back(FileText(c, k));
            std::ofstream(file, std::ios::binary) << inputs.back();
            args.push_back(file.string());
        }
        const int status = Merge(args);
        if (status != 0) {
            // Said without the folder the case ran in, which differs from run to run.
            std::string said = lastOutput;
            for (size_t at = said.find(work.string()); at != std::string::npos; at = said.find(work.string(), at))
                said.replace(at, work.string().size(), "WORK");
            return "exit status " + std::to_string(status) + "\n" + said;
        }
        const std::string merged = ReadAll(work / "merged.ifc");
        std::string wrong;
        const validity::Report report = validity::CheckStepText(merged);
        if (!report.Valid()) wrong += "unsound: " + report.Describe() + "\n";
        const std::string model = ReferenceText(c);
        const std::set<std::string> own = OwnGlobalIds(model, inputs);
        wrong += testsupport::Difference(JudgedFacts(model, own), JudgedFacts(merged, own));
        if (const char* keep = Setting("BREVANT_PROPERTY_KEEP")) {
            // The case's files, for a look by hand.
            const fs::path to = fs::path(keep) / ("case" + c.name.substr(c.name.rfind(' ') + 1));
            fs::create_directories(to);
            for (const auto& entry : fs::directory_iterator(work))
                if (entry.path().extension() == ".ifc")
                    fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
            std::ofstream(to / "reference.ifc", std::ios::binary) << model;
            std::ofstream(to / "command.txt") << Describe(c) << "\n";
        }
        return wrong;
    }
};

// What a run of cases found, by family: how many were run, how many were
// wrong, and of those how many relate at most 8 members a hub.
struct Tally {
    std::map<std::string, int> runs, wrong, wrongWithFew;
    std::map<std::string, std::vector<std::string>> failed;  // known-failing ones marked *
};

void Report(const Tally& tally) {
    std::string text = "repeat property: family: cases, wrong (of them with at most 8 members), the cases "
                       "(known-failing ones marked *)\n";
    for (const auto& [family, runs] : tally.runs) {
        const int wrong = tally.wrong.count(family) ? tally.wrong.at(family) : 0;
        const int few = tally.wrongWithFew.count(family) ? tally.wrongWithFew.at(family) : 0;
        text += "  " + family + ": " + std::to_string(runs) +
                ", " + std::to_string(wrong) + " (" + std::to_string(few) + ")";
        if (wrong) {
            const auto& names = tally.failed.at(family);
            text += ": ";
            for (size_t k = 0; k < names.size() && k < 8; ++k) text += (k ? ", " : "") + names[k];
            if (names.size() > 8) text += ", ...";
        }
        text += "\n";
    }
    std::fputs(text.c_str(), stdout);
}

// Runs a case and adds what it found to the tally; a wrong one fails the
// test unless the list says it shows just that whole difference (and the
// run is not strict); a listed one that merges right fails it too. With
// BREVANT_PROPERTY_RECORD each wrong case is added to that file in the
// list's form.
void RepeatPropertyTest::Check(const Case& c, const std::string& key, const KnownFailing& list, Tally& tally) {
    const std::string family = c.family.Name();
    const std::string whole = Judged(c);
    ++tally.runs[family];
    if (Setting("BREVANT_PROPERTY_VERBOSE"))
        std::printf("%s\n  %s\n%s", Describe(c).c_str(), whole.empty() ? "right" : "WRONG", whole.c_str());
    const Outcome outcome = list.Weigh(key, whole, Describe(c), Shortened(whole));
    if (!outcome.failure.empty()) ADD_FAILURE() << outcome.failure;
    if (whole.empty()) return;
    ++tally.wrong[family];
    if (c.unit.members <= 8) ++tally.wrongWithFew[family];
    tally.failed[family].push_back(c.name + (outcome.known ? "*" : ""));
}

// The seeds' cases of one hub's families (a test each, so that they run
// side by side).
class RepeatPropertySeeds : public RepeatPropertyTest, public testing::WithParamInterface<Hub> {};

TEST_P(RepeatPropertySeeds, RelateAsTheirModelSays) {
    const std::vector<Family> families = Families();
    const char* only = Setting("BREVANT_PROPERTY_FAMILY");
    const std::vector<uint32_t> seeds = SeedsToRun(kDefaultSeeds);
    const KnownFailing listed(kKnownFailingFile);
    ASSERT_TRUE(listed.Error().empty()) << listed.Error();
    Tally tally;
    for (const uint32_t seed : seeds) {
        const Family& family = families[seed % families.size()];
        if (family.hub != GetParam() || (only && family.Name().find(only) == std::string::npos)) continue;
        Check(SeedCase(seed, families, HaveSchema), std::to_string(seed), listed, tally);
    }
    if (!tally.runs.empty()) Report(tally);
}

// Cases the seeds found wrong, kept as rows, each named by what it shows;
// one still merged wrong is listed by that name, as a seed is.
struct Row {
    const char* name;
    Family family;
    int members;
    bool sharedMembers;
    Version version;
    std::vector<FileForm> files;
    int copies = 2;
    Schema schema = {"IFC4", false};
};

// A copy of the model in another record order (its unit's copies trading
// their numbers), leaving out the given objects.
FileForm Traded(std::vector<int> hidden = {}) {
    FileForm form;
    form.traded = true;
    form.hidden = std::move(hidden);
    return form;
}
FileForm Plain(std::vector<int> hidden = {}) {
    FileForm form;
    form.hidden = std::move(hidden);
    return form;
}
FileForm Numbered() {
    FileForm form;
    form.numbered = 1;
    return form;
}
FileForm ReExported() {
    FileForm form;
    form.reExported = true;
    return form;
}
FileForm TheVersion(std::vector<int> hidden = {}) {
    FileForm form;
    form.version = true;
    form.hidden = std::move(hidden);
    return form;
}

// The same written with every number moved on, or with its unit's copies
// trading their numbers.
FileForm Renumbered(FileForm form) {
    form.renumbered = true;
    return form;
}
FileForm WithCopiesTraded(FileForm form) {
    form.traded = true;
    return form;
}
// A copy of the model without any object of the members' class.
FileForm WithoutMembers(const char* memberClass) {
    FileForm form;
    form.hiddenClass = memberClass;
    return form;
}

std::vector<Row> Rows() {
    const int firstOfCopy0 = MemberNumber(0, 0), firstOfCopy1 = MemberNumber(1, 0);
    auto member = [](int copy, int k) { return MemberNumber(copy, k); };
    return {
        // Two groups of 9 walls each (their own GlobalIds), apart by where
        // the walls stand, the copy in another record order.
        {"every member in both groups, past 8 members", {Hub::Group, Apart::MemberPlace}, 9, false, {}, {Plain(), Traded()}},
        {"8 members a group", {Hub::Group, Apart::MemberPlace}, 8, false, {}, {Plain(), Traded()}},
        {"every space in both zones, past 8 members", {Hub::Zone, Apart::MemberPlace}, 9, false, {}, {Plain(), Traded()}},
        {"every segment in both systems, past 8 members", {Hub::System, Apart::MemberPlace}, 9, false, {}, {Plain(), Traded()}},
        {"every wall in both tasks, past 8 members", {Hub::Task, Apart::MemberPlace}, 9, false, {}, {Plain(), Traded()}},
        {"every wall referenced in both storeys, past 8 members", {Hub::Reference, Apart::MemberPlace}, 9, false, {},
         {Plain(), Traded()}},
        // Two storeys at one height, 9 walls each; one wall out of the first copy.
        {"a wall in the other storey, past 8 members", {Hub::Storey, Apart::MemberPlace}, 9, false, {},
         {Plain({firstOfCopy0}), Traded()}},
        {"a wall typed by the other type, past 8 members", {Hub::Type, Apart::MemberPlace}, 9, false, {},
         {Plain({firstOfCopy0}), Traded()}},
        // A version giving the first storey a set, the first type a material.
        {"a version's set on the other storey, past 8 members", {Hub::Storey, Apart::MemberPlace}, 9, false,
         {Change::DecorateHub, 0}, {Plain(), TheVersion()}},
        {"a version's material on the other type, past 8 members", {Hub::Type, Apart::MemberPlace}, 9, false,
         {Change::DecorateHub, 0}, {Plain(), TheVersion()}},
        // Two walls alike at one place, the second with a set; the model
        // twice and in another order, the set-less wall out of the first
        // copy and the other out of the third.
        {"a wall given the other wall's set, among three files", {Hub::Set, Apart::HubPresence}, 1, true, {},
         {Plain({firstOfCopy0}), Plain(), Traded({firstOfCopy1})}},
        // Two walls alike at one place, each typed by a type of its own
        // (the types of one GlobalId, named apart), or given a set of its
        // own (one GlobalId, other values); one wall out of the first copy.
        {"told apart one step away, by a type's name", {Hub::Type, Apart::HubName}, 1, true, {},
         {Plain({firstOfCopy0}), Traded()}},
        {"told apart one step away, by a set's values", {Hub::Set, Apart::HubValues}, 1, true, {},
         {Plain({firstOfCopy0}), Traded()}},
        // Two storeys at one height, each containing a wall alike, the walls
        // told apart by their sets only.
        {"storeys told apart by their walls' sets", {Hub::Storey, Apart::MemberSets}, 1, true, {},
         {Plain({firstOfCopy0}), Traded()}},
        // Two walls alike at one place under one GlobalId, each with a set
        // of its own (one GlobalId, P = 0 and P = 1); the copy in another
        // record order with its sets' GlobalIds numbered in file order or
        // given anew, the first copy's P = 1 wall left out: the wall the copy
        // supplies keeps its P = 1.
        {"walls told apart by their sets' values, the copy's sets numbered", {Hub::None, Apart::MemberSets}, 8,
         true, {}, {Traded({firstOfCopy1}), Numbered()}},
        {"walls told apart by their sets' values, the copy's sets re-exported", {Hub::None, Apart::MemberSets}, 8,
         true, {}, {Traded({firstOfCopy1}), ReExported()}},
        // Two tasks assigning a wall each, the walls alike at one place but
        // for their sets' values, the copy's sets numbered.
        {"tasks told apart by their walls' sets, the copy's sets numbered", {Hub::Task, Apart::MemberSets}, 1, true,
         {}, {Traded({firstOfCopy1}), Numbered()}},
        // Two zones of one space each (their own GlobalIds, apart by the
        // spaces' shape); a version gives the first zone a set and leaves
        // its space out.
        {"a version's set on a zone whose space it leaves out", {Hub::Zone, Apart::MemberShape}, 1, false,
         {Change::DecorateHub, 0}, {Plain(), TheVersion({firstOfCopy0})}},
        // Zones told apart by their spaces' shape (tasks, groups, sets by
        // their walls'), three copies of each, the first file without any
        // space: what the later files write for each zone is read as the
        // zone's holder, by who it is, not by the GlobalId a step gave it.
        {"every space out of the first file, zones told apart by their spaces' shape", {Hub::Zone, Apart::MemberShape},
         2, true, {}, {WithoutMembers("IfcSpace"), Renumbered(Traded()), Traded()}, 3},
        {"every wall out of the first file, tasks told apart by their walls' shape", {Hub::Task, Apart::MemberShape}, 2,
         true, {}, {WithoutMembers("IfcWall"), Traded(), Renumbered(Traded())}, 3},
        {"every wall out of the first file, groups told apart by their walls' shape", {Hub::Group, Apart::MemberShape},
         4, true, {}, {WithoutMembers("IfcWall"), Traded(), Traded(), Renumbered(Traded())}, 3},
        {"every wall out of the first file, groups told apart by their own walls' sets, past 8 members",
         {Hub::Group, Apart::MemberSets}, 11, false, {},
         {WithoutMembers("IfcWall"), Renumbered(Traded()), Traded()}, 3},
        {"every wall out of the first file, a version's wall added to a task told apart by its walls' sets",
         {Hub::Task, Apart::MemberSets}, 11, false, {Change::AddMember, 1},
         {WithoutMembers("IfcWall"), WithCopiesTraded(TheVersion()), Traded()}, 3},
        {"every wall out of the first file, a version's wall added to a set told apart by its walls' shape",
         {Hub::Set, Apart::MemberShape}, 6, true, {Change::AddMember, 0},
         {WithoutMembers("IfcWall"), Traded(), TheVersion()}},
        // Storeys referencing walls told apart by their shape: a wall one
        // file left out is written as a later file's copy, and the storey
        // that references it is read as referencing that copy.
        {"a wall out of the first file, storeys referencing walls told apart by their shape, a version's set",
         {Hub::Reference, Apart::MemberShape}, 10, true, {Change::DecorateHub, 1},
         {Plain({member(0, 4)}), Plain(), Renumbered(WithoutMembers("IfcWall")),
          Renumbered(WithCopiesTraded(TheVersion()))},
         2, {"IFC2X3", true}},
        {"every wall out of the first file, a version's wall added to a storey referencing walls told apart by shape",
         {Hub::Reference, Apart::MemberShape}, 12, true, {Change::AddMember, 0},
         {WithoutMembers("IfcWall"), Renumbered(Traded()), WithCopiesTraded(TheVersion())}},
        {"the one wall out of two files, a version's set on a storey referencing it",
         {Hub::Reference, Apart::MemberShape}, 1, true, {Change::DecorateHub, 0},
         {Plain({firstOfCopy1, firstOfCopy0}), Renumbered(Plain({firstOfCopy0, firstOfCopy1})), Traded(),
          WithCopiesTraded(TheVersion())}},
        {"every wall out of the first file, storeys referencing walls told apart by their sets",
         {Hub::Reference, Apart::MemberSets}, 9, true, {},
         {Renumbered(WithCopiesTraded(WithoutMembers("IfcWall"))), Traded(),
          Plain({member(0, 4), member(1, 6), member(2, 2)})},
         3},
        // A version moves a copy's first wall to the next copy's hub and
        // leaves it out, merged before the model: three types named apart
        // typing 12 walls each, or two alike storeys containing 10. The
        // model's wall, typed or contained as before, pairs with the copy
        // the version left out, not with the written wall alike with it.
        {"a version's wall moved to the next type and left out, the model's after it", {Hub::Type, Apart::HubName},
         12, true, {Change::MoveMember, 1}, {TheVersion({member(1, 0)}), Plain({member(1, 1)})}, 3},
        {"a version's wall moved to the other of two alike storeys and left out, the model's after it",
         {Hub::Storey, Apart::Alike}, 10, true, {Change::MoveMember, 0},
         {TheVersion({member(0, 0), member(0, 3), member(0, 4), member(0, 6), member(1, 2), member(1, 3), member(1, 4),
                      member(1, 9)}),
          Renumbered(Traded()), Traded()}},
        // Two storeys alike referencing 10 walls each; a version adds a wall
        // to the first: the copies are alike in all else, so that the wall
        // only one side holds is all that tells them apart, rightly or not.
        {"a version's wall added to one of two alike storeys of 10 walls", {Hub::Reference, Apart::Alike}, 10, true,
         {Change::AddMember, 0}, {Plain({member(1, 1)}), TheVersion({member(0, 1)})}},
    };
}

TEST_F(RepeatPropertyTest, FailedSeedsKeptAsRows) {
    const char* only = Setting("BREVANT_PROPERTY_ROW");
    const KnownFailing listed(kKnownFailingFile);
    ASSERT_TRUE(listed.Error().empty()) << listed.Error();
    Tally tally;
    for (const Row& row : Rows()) {
        if (only && std::string(row.name).find(only) == std::string::npos) continue;
        Case c;
        c.name = row.name;
        c.family = row.family;
        c.schema = HaveSchema(row.schema.name) ? row.schema : Schema{"IFC4", false};
        c.unit = {row.family.hub, row.family.apart, Member::Wall, row.copies, row.members, row.sharedMembers};
        if (row.family.hub == Hub::Zone) c.unit.member = Member::Space;
        if (row.family.hub == Hub::System) c.unit.member = Member::Segment;
        c.version = row.version;
        c.files = row.files;
        Check(c, row.name, listed, tally);
    }
    Report(tally);
}

// Stand-ins for a merge that loses what a user keeps, each the reference
// model written otherwise, which the judge must tell from it.

// The file as written but for its DATA records, which are `records`.
std::string WithRecords(const std::string& text, const std::string& records) {
    const size_t data = text.find("DATA;", text.find("ENDSEC;"));
    return text.substr(0, data) + "DATA;\n" + records + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Every object, relationship and set but the project, site and building
// under a GlobalId of its own.
std::string WithFreshGlobalIds(const std::string& text) {
    static const std::set<std::string> kept = {"IFCPROJECT", "IFCSITE", "IFCBUILDING"};
    std::string records;
    int fresh = 0;
    for (const testsupport::StepRecord& r : testsupport::DataRecords(text)) {
        std::string statement = r.text;
        const std::vector<std::string> f = testsupport::TopLevel(r.arguments);
        if (!kept.count(r.type) && f.size() > 2 && f[0].size() == 24 && f[0][0] == '\'') {
            const std::string digits = std::to_string(++fresh);
            statement.replace(statement.find('\'') + 1, 22, "3Fresh" + std::string(16 - digits.size(), '0') + digits);
        }
        records += statement + "\n";
    }
    return records.empty() ? text : WithRecords(text, records);
}

// Each product's placement turned a quarter round about its z axis (the
// generator's placements keep the world's z): every one, or only those no
// other placement stands relative to, so that no product moves.
std::string QuarterTurned(const std::string& text, bool onlyWhereNothingStandsOnIt) {
    const std::vector<testsupport::StepRecord> records = testsupport::DataRecords(text);
    std::map<std::string, std::vector<std::string>> fields;
    std::map<std::string, std::string> types;
    int next = 0;
    for (const testsupport::StepRecord& r : records) {
        fields[r.number] = testsupport::TopLevel(r.arguments);
        types[r.number] = r.type;
        next = std::max(next, std::atoi(r.number.c_str() + 1) + 1);
    }
    std::set<std::string> turned, standOn;
    for (const auto& [number, f] : fields) {
        if (types[number] == "IFCLOCALPLACEMENT" && !f.empty()) standOn.insert(f[0]);
        if (f.size() > 5 && f[0].size() == 24 && types[f[5]] == "IFCLOCALPLACEMENT") turned.insert(f[5]);
    }
    std::string out;
    for (const testsupport::StepRecord& r : records) {
        const std::vector<std::string>& f = fields[r.number];
        if (!turned.count(r.number) || (onlyWhereNothingStandsOnIt && standOn.count(r.number)) || f.size() < 2 ||
            types[f[1]] != "IFCAXIS2PLACEMENT3D") {
            out += r.text + "\n";
            continue;
        }
        const std::vector<std::string>& axes = fields[f[1]];
        double x[3] = {1, 0, 0};
        if (axes.size() > 2 && types[axes[2]] == "IFCDIRECTION")
            std::sscanf(fields[axes[2]][0].c_str(), "(%lf,%lf,%lf)", &x[0], &x[1], &x[2]);
        const std::string direction = "#" + std::to_string(next++), placement = "#" + std::to_string(next++);
        out += direction + "=IFCDIRECTION((" + std::to_string(-x[1]) + "," + std::to_string(x[0]) + "," +
               std::to_string(x[2]) + "));\n";
        out += placement + "=IFCAXIS2PLACEMENT3D(" + axes[0] + "," + (axes.size() > 1 ? axes[1] : "$") + "," +
               direction + ");\n";
        out += r.number + "=IFCLOCALPLACEMENT(" + f[0] + "," + placement + ");\n";
    }
    return WithRecords(text, out);
}

// The judge sees what each stand-in loses, on every seed's model: a merge
// that kept nothing of the GlobalIds or turned every product cannot pass
// as one that relates as the model does.
TEST(RepeatJudgeTest, TellsAStandInThatLosesWhatAUserKeeps) {
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> standIn;
    } rows[] = {
        {"every object, relationship and set but the project, site and building under a fresh GlobalId",
         WithFreshGlobalIds},
        {"every product's placement turned a quarter round",
         [](const std::string& text) { return QuarterTurned(text, false); }},
        {"each product turned a quarter round where it stands",
         [](const std::string& text) { return QuarterTurned(text, true); }},
    };
    const std::vector<Family> families = Families();
    for (uint32_t seed = 0; seed < 120; ++seed) {
        const Case c = SeedCase(seed, families, HaveSchema);
        const std::string model = ReferenceText(c);
        std::vector<std::string> inputs;
        for (size_t k = 0; k < c.files.size(); ++k) inputs.push_back(FileText(c, k));
        const std::set<std::string> own = OwnGlobalIds(model, inputs);
        const std::vector<std::string> expected = JudgedFacts(model, own);
        for (const auto& row : rows)
            EXPECT_NE(testsupport::Difference(expected, JudgedFacts(row.standIn(model), own)), "")
                << row.name << ": " << Describe(c);
    }
}

// The folders a death test's child made for its case (its own, named by
// its process), which it writes in a file of the parent's folder: once the
// child is gone, none of them may stay.
class StoppedCaseFolders {
public:
    // The child runs the test again from its start, and keeps the parent's
    // file.
    explicit StoppedCaseFolders(const fs::path& note) : note(note) {
        setenv(kVariable, note.c_str(), 0);
        inTheParent = note.string() == std::getenv(kVariable);
    }
    ~StoppedCaseFolders() {
        if (inTheParent) unsetenv(kVariable);
    }
    // In the child.
    static void Name(const std::vector<fs::path>& folders) {
        std::ofstream list(std::getenv(kVariable), std::ios::trunc);
        for (const fs::path& folder : folders) list << folder.string() << '\n';
    }
    // In the parent: those still there a few seconds after the child ended
    // (they go with its end, not at once).
    std::vector<std::string> Left() const {
        std::vector<std::string> left;
        if (!inTheParent) return left;
        std::ifstream list(note);
        for (std::string folder; std::getline(list, folder);) {
            for (int tries = 0; tries < 100 && fs::exists(folder); ++tries) usleep(50 * 1000);
            if (fs::exists(folder)) left.push_back(folder);
        }
        fs::remove(note);
        return left;
    }

private:
    static constexpr const char* kVariable = "BREVANT_TEST_CASE_FOLDERS";
    fs::path note;
    bool inTheParent = false;
};

// TERM or INT sent while a case's merge runs (caught by its watch, which
// stops that merge) ends the test program by that signal once the merge is
// over: no later case runs, each stopped at once by the same request, and
// the case's folders go with the program.
TEST_F(RepeatPropertyTest, AStopSignalDuringACaseEndsTheProgramByIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<Family> families = Families();
    for (const int signal : {SIGTERM, SIGINT}) {
        const StoppedCaseFolders folders(dir / "child_folders.txt");
        EXPECT_EXIT(
            {
                StoppedCaseFolders::Name({dir, work});
                resources.signalAtCommit = signal;
                Judged(SeedCase(0, families, HaveSchema));
                std::fprintf(stderr, "the next case would run\n");
                std::_Exit(0);
            },
            testing::KilledBySignal(signal), "")
            << strsignal(signal);
        EXPECT_EQ(folders.Left(), std::vector<std::string>()) << strsignal(signal);
    }
}

// Merged by another build's tarnwick, a stop signal ends the test program
// while it waits for the run as it does while a run inside it merges (INT
// and QUIT too, which a shell between would have it ignore), and so does a
// run the user's signal ended: that is no failure of its seed.
TEST_F(RepeatPropertyTest, AStopSignalWhileAnotherBuildMergesEndsTheProgramByIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        const char* run;  // the other build's tarnwick, as a shell script
        int signal;
    } cases[] = {
        {"INT to the test program", "kill -INT $PPID; exec sleep 10", SIGINT},
        {"QUIT to the test program", "kill -QUIT $PPID; exec sleep 10", SIGQUIT},
        {"TERM to the test program", "kill -TERM $PPID; exec sleep 10", SIGTERM},
        {"the run ended by INT", "kill -INT $$; exec sleep 10", SIGINT},
        {"the run stopped by TERM, with its status", "exit 143", SIGTERM},
    };
    const fs::path program = dir / "tarnwick";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(program, std::ios::trunc) << "#!/bin/sh\n" << c.run << "\n";
        fs::permissions(program, fs::perms::owner_all);
        const testsupport::ScopedSetting other("BREVANT_PROPERTY_TARNWICK", program.string());
        const StoppedCaseFolders folders(dir / "child_folders.txt");
        EXPECT_EXIT(
            {
                StoppedCaseFolders::Name({dir, work});
                Merge({"--guid", "keep", "--output", (work / "merged.ifc").string()});
                std::fprintf(stderr, "the seed would be judged\n");
                std::_Exit(0);
            },
            testing::KilledBySignal(c.signal), "");
        EXPECT_EQ(folders.Left(), std::vector<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(Hubs, RepeatPropertySeeds,
                         testing::Values(Hub::None, Hub::Group, Hub::Zone, Hub::System, Hub::Task, Hub::Reference,
                                         Hub::Storey, Hub::Type, Hub::Set, Hub::Material),
                         [](const testing::TestParamInfo<Hub>& info) { return std::string(HubName(info.param)); });

}  // namespace
