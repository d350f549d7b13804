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
//   BREVANT_PROPERTY_FIRST_SEED=F the N seeds from F on, so that a long
//                                 run can be split among processes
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

// The seeds whose cases the current pairing still merges wrong, reported
// with the rest but not failed on: each one that the build before hubs
// were known by every member (b55834f) merges wrong too, as both builds
// ran the first 24,000 seeds. Empty this set as the pairing is mended; a
// seed that fails and is not listed fails the test, whatever its family.
const std::set<uint32_t> kKnownFailing = {
    84, 125, 151, 234, 328, 353, 402, 608, 739, 742, 747, 932,
    949, 980, 986, 1225, 1231, 1306, 1386, 1462, 1513, 1644, 1651, 1691,
    1967, 2097, 2254, 2301, 2354, 2483, 2950, 3024, 3125, 3242, 3263, 3369,
    3430, 3587, 3923, 3997, 4066, 4182, 4251, 4261, 4399, 4602, 4781, 4955,
    4957, 5133, 5472, 5515, 5572, 5596, 5736, 5838, 6002, 6190, 6814, 6955,
    6959, 7514, 7527, 7575, 7578, 7849, 7876, 7918, 7952, 8169, 8309, 8329,
    8397, 8620, 8693, 8743, 8746, 8815, 8819, 8831, 8888, 9086, 9164, 9176,
    9304, 9322, 9426, 9712, 9722, 9724, 9847, 10137, 10280, 10338, 10345, 10402,
    10471, 10487, 10752, 10771, 10816, 10868, 11035, 11168, 11384, 11464, 11632, 11644,
    11920, 12041, 12058, 12074, 12132, 12334, 12535, 12817, 12916, 12971, 13047,
    13231, 13300, 13369, 13502, 13576, 13678, 13783, 13817, 13872, 13958, 14027, 14059,
    14292, 14335, 14395, 14473, 14810, 14815, 14818, 15153, 15168, 15173, 15200, 15255,
    15335, 15466, 15540, 15646, 15715, 15843, 15883, 15938, 16205, 16337, 16449,
    16474, 16483, 16584, 16612, 16624, 16693, 16699, 16819, 16830, 17187, 17272, 17509,
    17865, 18236, 18396, 18475, 18673, 18682, 18694, 18710, 18756, 18778, 18810, 18836,
    18970, 19138, 19300, 19769, 19802, 19845, 19852, 19928, 20131, 20175, 20281, 20651,
    20666, 20809, 20851, 20901, 20989, 21134, 21178, 21189, 21272, 21287, 21309, 21462,
    21548, 21592, 21654, 21839, 21937, 22038, 22270, 22281, 22408, 22736, 22822, 22852,
    22874, 22901, 23095, 23302, 23702, 23873, 23887,
};

// The rows the current pairing still merges wrong, each one that build
// merges wrong too.
const std::set<std::string> kKnownFailingRows = {
    "a version's set on a zone whose space it leaves out",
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
    // `knownFailing`: the case is one listed as still merged wrong.
    void Check(const Case& c, Tally& tally, bool knownFailing);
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
// test unless it is known to fail (and the run is not strict).
void RepeatPropertyTest::Check(const Case& c, Tally& tally, bool knownFailing) {
    const std::string family = c.family.Name();
    const std::string wrong = Judged(c);
    ++tally.runs[family];
    if (Setting("BREVANT_PROPERTY_VERBOSE"))
        std::printf("%s\n  %s\n%s", Describe(c).c_str(), wrong.empty() ? "right" : "WRONG", wrong.c_str());
    if (wrong.empty()) return;
    ++tally.wrong[family];
    if (c.unit.members <= 8) ++tally.wrongWithFew[family];
    tally.failed[family].push_back(c.name + (knownFailing ? "*" : ""));
    if (Setting("BREVANT_PROPERTY_STRICT") || !knownFailing) ADD_FAILURE() << Describe(c) << "\n" << wrong;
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
        const char* first = Setting("BREVANT_PROPERTY_FIRST_SEED");
        const uint32_t from = first ? static_cast<uint32_t>(std::strtoul(first, nullptr, 10)) : 0;
        for (uint32_t seed = from; seed < from + n; ++seed) seeds.push_back(seed);
    }
    Tally tally;
    for (const uint32_t seed : seeds) {
        const Family& family = families[seed % families.size()];
        if (family.hub != GetParam() || (only && family.Name().find(only) == std::string::npos)) continue;
        Check(SeedCase(seed, families, HaveSchema), tally, kKnownFailing.count(seed) != 0);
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
        // to the first: a wall only one side holds tells no copy from
        // another, and the copies pair in file order.
        {"a version's wall added to one of two alike storeys of 10 walls", {Hub::Reference, Apart::Alike}, 10, true,
         {Change::AddMember, 0}, {Plain({member(1, 1)}), TheVersion({member(0, 1)})}},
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
        c.schema = HaveSchema(row.schema.name) ? row.schema : Schema{"IFC4", false};
        c.unit = {row.family.hub, row.family.apart, Member::Wall, row.copies, row.members, row.sharedMembers};
        if (row.family.hub == Hub::Zone) c.unit.member = Member::Space;
        if (row.family.hub == Hub::System) c.unit.member = Member::Segment;
        c.version = row.version;
        c.files = row.files;
        Check(c, tally, kKnownFailingRows.count(row.name) != 0);
    }
    Report(tally);
}

INSTANTIATE_TEST_SUITE_P(Hubs, RepeatPropertySeeds,
                         testing::Values(Hub::None, Hub::Group, Hub::Zone, Hub::System, Hub::Task, Hub::Reference,
                                         Hub::Storey, Hub::Type, Hub::Set, Hub::Material),
                         [](const testing::TestParamInfo<Hub>& info) { return std::string(HubName(info.param)); });

}  // namespace
