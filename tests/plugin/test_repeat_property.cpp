// Holders of a GlobalId that an exporter repeated, over the whole family:
// a generator of small models that repeat GlobalIds on holders of every
// class that relates or is related (walls, doors, spaces, flow segments,
// storeys, groups, zones, systems, tasks, types, sets, materials, the
// relationships themselves), each merged under --guid keep with copies of
// it written otherwise (another record order, renumbered, re-exported,
// numbered by an exporter), with a version adding, moving or giving one
// thing, 2 to 4 files, objects hidden or deactivated in some copies. A
// judge names every object by what it is and reads the merged file's facts:
// they must be the model's, whichever copy writes each object.
//
// Each case comes from a seed (std::mt19937), its family from the seed
// too, so that every family gets its share of the seeds. By hand:
//   BREVANT_PROPERTY_SEEDS=N      run N seeds (default kDefaultSeeds)
//   BREVANT_PROPERTY_SEED=S       run seed S alone (its family by S)
//   BREVANT_PROPERTY_FAMILY=TEXT  only the families whose name holds TEXT
//   BREVANT_PROPERTY_TARNWICK=P   merge with program P (another build's
//                                 tarnwick) instead of in this process
//   BREVANT_PROPERTY_STRICT=1     fail on the known-failing families too
//   BREVANT_PROPERTY_VERBOSE=1    print every case, its outcome and its
//                                 whole difference
//   BREVANT_PROPERTY_KEEP=DIR     keep each case's inputs, merged file and
//                                 reference model in DIR/caseSEED
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "ifc/core/io/StepParser.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/RepeatModels.h"
#include "tests/support/ValidityCheck.h"

using namespace plugintest;
using namespace testsupport::repeats;

namespace testsupport::repeats {
void PrintTo(Hub hub, std::ostream* out) { *out << HubName(hub); }
}  // namespace testsupport::repeats

namespace {

// The families the current pairing still merges wrong in some of a long
// run's cases, reported with their failing seeds but not failed on. Empty
// this set as the pairing is mended; a family that fails and is not listed
// fails the test.
const std::set<std::string> kKnownFailing = {
    "group / alike",
    "material / alike",
    "material / members' place",
    "reference / alike",
    "reference / member count",
    "reference / members' shape",
    "set / alike",
    "set / hub's name",
    "set / member count",
    "system / members' place",
    "system / members' shape",
    "task / alike",
    "task / members' sets",
    "type / alike",
    "zone / alike",
    "zone / members' sets",
    "zone / members' shape",
};

constexpr int kDefaultSeeds = 207;  // three cases of each family

bool HaveSchema(const std::string& name) {
    return StepParser::FindSchema(std::wstring(name.begin(), name.end()).c_str()) != nullptr;
}

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The merged files are the test's to read and remove: none is committed
// to the disk.
struct UncommittedFiles : platform::ScriptedSystemResources {
    int SyncToDisk(int) override { return 0; }
};

struct Tally;

class RepeatPropertyTest : public HostedPluginTest {
protected:
    void Check(const Case& c, Tally& tally);
    // The merge's exit status; the merged file at `output`.
    int Merge(const std::vector<std::string>& args) {
        if (const char* program = Setting("BREVANT_PROPERTY_TARNWICK")) {
            std::string command = "'" + std::string(program) + "'";
            for (const std::string& arg : args) command += " '" + arg + "'";
            command += " </dev/null >'" + (work / "out.txt").string() + "' 2>&1";
            const int status = std::system(command.c_str());
            lastOutput = ReadAll(work / "out.txt");
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        tarnwick::Options options;
        std::string error;
        EXPECT_TRUE(tarnwick::ParseCommandLine(args, options, error)) << error;
        options.pluginPath = std::string(BREVANT_BIN_DIR) + "/plugins/brevant.so";
        options.systemBoxes = boxes;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        platform::ScopedInstall uncommitted(&resources), counted(&guids);
        const int status = tarnwick::RunTarnwick(options);
        lastOutput = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        ResetViewer();
        ResetCore();
        return status;
    }

    // Merges the case's files; what is wrong with the merged file, empty
    // when nothing is.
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
        for (size_t k = 0; k < c.files.size(); ++k) {
            const fs::path file = work / ("m" + std::to_string(k + 1) + ".ifc");
            std::ofstream(file, std::ios::binary) << FileText(c, k);
            args.push_back(file.string());
        }
        const int status = Merge(args);
        if (status != 0) return "exit status " + std::to_string(status) + "\n" + lastOutput;
        const std::string merged = ReadAll(work / "merged.ifc");
        std::string wrong;
        const validity::Report report = validity::CheckStepText(merged);
        if (!report.Valid()) wrong += "unsound: " + report.Describe() + "\n";
        const std::string model = ReferenceText(c);
        const std::string difference = testsupport::Difference(JudgedFacts(model), JudgedFacts(merged));
        wrong += Setting("BREVANT_PROPERTY_VERBOSE") ? difference : Shortened(difference);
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

    void SetUp() override {
        HostedPluginTest::SetUp();
        // The merge commits its files to the disk as it writes them (its
        // log, its copies, the merged file): in a folder in memory, where
        // the system has one, so many merges take no disk's time.
        work = dir;
        std::error_code error;
        const fs::path memory = "/dev/shm";
        if (fs::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0) {
            work = memory / ("brevant_repeats_" + std::to_string(::getpid()));
            fs::remove_all(work, error);
            if (!fs::create_directories(work, error)) work = dir;
        }
    }
    void TearDown() override {
        std::error_code ignored;
        if (work != dir) fs::remove_all(work, ignored);
        HostedPluginTest::TearDown();
    }

    fs::path work;
    std::string lastOutput;
    UncommittedFiles resources;
    // New GlobalIds counted out rather than drawn from the system's random
    // device, which the many holders given one anew would spend most of
    // the merge's time on.
    platform::ScriptedGuidSource guids;
};

// What a run of cases found, by family: how many were run, how many were
// wrong, and of those how many relate at most 8 members a hub.
struct Tally {
    std::map<std::string, int> runs, wrong, wrongWithFew;
    std::map<std::string, std::vector<std::string>> failed;
};

void Report(const Tally& tally) {
    std::string text = "repeat property: family: cases, wrong (of them with at most 8 members), the cases "
                       "(known-failing marked *)\n";
    for (const auto& [family, runs] : tally.runs) {
        const int wrong = tally.wrong.count(family) ? tally.wrong.at(family) : 0;
        const int few = tally.wrongWithFew.count(family) ? tally.wrongWithFew.at(family) : 0;
        text += "  " + std::string(kKnownFailing.count(family) ? "* " : "  ") + family + ": " + std::to_string(runs) +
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
// test unless its family is known to fail (and the run is not strict).
void RepeatPropertyTest::Check(const Case& c, Tally& tally) {
    const std::string family = c.family.Name();
    const std::string wrong = Judged(c);
    ++tally.runs[family];
    if (Setting("BREVANT_PROPERTY_VERBOSE"))
        std::printf("%s\n  %s\n%s", Describe(c).c_str(), wrong.empty() ? "right" : "WRONG", wrong.c_str());
    if (wrong.empty()) return;
    ++tally.wrong[family];
    if (c.unit.members <= 8) ++tally.wrongWithFew[family];
    tally.failed[family].push_back(c.name);
    if (Setting("BREVANT_PROPERTY_STRICT") || !kKnownFailing.count(family)) ADD_FAILURE() << Describe(c) << "\n" << wrong;
}

// The seeds' cases of one hub's families (a test each, so that they run
// side by side).
class RepeatPropertySeeds : public RepeatPropertyTest, public testing::WithParamInterface<Hub> {};

TEST_P(RepeatPropertySeeds, RelateAsTheirModelSays) {
    const std::vector<Family> families = Families();
    const char* only = Setting("BREVANT_PROPERTY_FAMILY");
    std::vector<uint32_t> seeds;
    if (const char* one = Setting("BREVANT_PROPERTY_SEED")) {
        seeds.push_back(static_cast<uint32_t>(std::strtoul(one, nullptr, 10)));
    } else {
        const char* count = Setting("BREVANT_PROPERTY_SEEDS");
        const uint32_t n = count ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : kDefaultSeeds;
        for (uint32_t seed = 0; seed < n; ++seed) seeds.push_back(seed);
    }
    Tally tally;
    for (const uint32_t seed : seeds) {
        const Family& family = families[seed % families.size()];
        if (family.hub != GetParam() || (only && family.Name().find(only) == std::string::npos)) continue;
        Check(SeedCase(seed, families, HaveSchema), tally);
    }
    if (!tally.runs.empty()) Report(tally);
}

// Cases the seeds found wrong, kept as rows, each named by what it shows.
struct Row {
    const char* name;
    Family family;
    int members;
    bool sharedMembers;
    Version version;
    std::vector<FileForm> files;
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

std::vector<Row> Rows() {
    const int firstOfCopy0 = MemberNumber(0, 0), firstOfCopy1 = MemberNumber(1, 0);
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
    };
}

TEST_F(RepeatPropertyTest, FailedSeedsKeptAsRows) {
    const char* only = Setting("BREVANT_PROPERTY_ROW");
    Tally tally;
    for (const Row& row : Rows()) {
        if (only && std::string(row.name).find(only) == std::string::npos) continue;
        Case c;
        c.name = row.name;
        c.family = row.family;
        c.schema = {"IFC4", false};
        c.unit = {row.family.hub, row.family.apart, Member::Wall, 2, row.members, row.sharedMembers};
        if (row.family.hub == Hub::Zone) c.unit.member = Member::Space;
        if (row.family.hub == Hub::System) c.unit.member = Member::Segment;
        c.version = row.version;
        c.files = row.files;
        Check(c, tally);
    }
    Report(tally);
}

INSTANTIATE_TEST_SUITE_P(Hubs, RepeatPropertySeeds,
                         testing::Values(Hub::None, Hub::Group, Hub::Zone, Hub::System, Hub::Task, Hub::Reference,
                                         Hub::Storey, Hub::Type, Hub::Set, Hub::Material),
                         [](const testing::TestParamInfo<Hub>& info) { return std::string(HubName(info.param)); });

}  // namespace
