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

namespace {

// The families the current pairing still merges wrong, reported with their
// failing seeds but not failed on: failing until the pairing reads every
// member, and tells holders apart as far as they differ. Empty this set as
// the pairing is mended; a family that fails and is not listed fails the
// test.
const std::set<std::string> kKnownFailing = {
    "group / alike",
    "group / hub's name",
    "group / member count",
    "group / members' place",
    "group / members' sets",
    "group / members' shape",
    "material / alike",
    "material / member count",
    "material / members' place",
    "material / members' sets",
    "material / members' shape",
    "reference / alike",
    "reference / hub in one copy only",
    "reference / hub's name",
    "reference / member count",
    "reference / members' place",
    "reference / members' sets",
    "reference / members' shape",
    "set / alike",
    "set / hub in one copy only",
    "set / hub's name",
    "set / member count",
    "set / members' sets",
    "set / set's values",
    "storey / hub's name",
    "storey / member count",
    "storey / members' place",
    "storey / members' sets",
    "storey / members' shape",
    "system / alike",
    "system / hub's name",
    "system / member count",
    "system / members' place",
    "system / members' sets",
    "system / members' shape",
    "task / alike",
    "task / hub's name",
    "task / member count",
    "task / members' place",
    "task / members' sets",
    "task / members' shape",
    "type / alike",
    "type / hub's name",
    "type / member count",
    "type / members' place",
    "type / members' sets",
    "type / members' shape",
    "walls / members' sets",
    "zone / alike",
    "zone / hub in one copy only",
    "zone / hub's name",
    "zone / member count",
    "zone / members' place",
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

class RepeatPropertyTest : public HostedPluginTest {
protected:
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
        platform::ScopedInstall uncommitted(&resources);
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
        for (size_t k = 0; k < c.files.size(); ++k) {
            const fs::path file = work / ("m" + std::to_string(k + 1) + ".ifc");
            std::ofstream(file, std::ios::binary) << FileText(c, k);
            args.push_back(file.string());
        }
        fs::remove(work / "merged.ifc");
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
};

// What a run of cases found, by family.
struct Tally {
    std::map<std::string, int> runs, failures;
    std::map<std::string, std::vector<std::string>> failed;
};

void Report(const Tally& tally) {
    std::string text = "repeat property: family, cases, wrong (known-failing marked *)\n";
    for (const auto& [family, runs] : tally.runs) {
        const auto found = tally.failures.find(family);
        const int wrong = found == tally.failures.end() ? 0 : found->second;
        text += "  " + std::string(kKnownFailing.count(family) ? "* " : "  ") + family + ": " + std::to_string(runs) +
                ", " + std::to_string(wrong);
        if (wrong) {
            const auto& seeds = tally.failed.at(family);
            text += " (";
            for (size_t k = 0; k < seeds.size() && k < 8; ++k) text += (k ? ", " : "") + seeds[k];
            text += seeds.size() > 8 ? ", ...)" : ")";
        }
        text += "\n";
    }
    std::fputs(text.c_str(), stdout);
}

}  // namespace

TEST_F(RepeatPropertyTest, RepeatedHoldersRelateAsTheirModelSaysInEveryForm) {
    const std::vector<Family> families = Families();
    const char* only = Setting("BREVANT_PROPERTY_FAMILY");
    const bool strict = Setting("BREVANT_PROPERTY_STRICT") != nullptr,
               verbose = Setting("BREVANT_PROPERTY_VERBOSE") != nullptr;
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
        const Case c = SeedCase(seed, families, HaveSchema);
        const std::string family = c.family.Name();
        if (only && family.find(only) == std::string::npos) continue;
        const std::string wrong = Judged(c);
        ++tally.runs[family];
        if (verbose) std::printf("%s\n  %s\n%s", Describe(c).c_str(), wrong.empty() ? "right" : "WRONG", wrong.c_str());
        if (wrong.empty()) continue;
        ++tally.failures[family];
        tally.failed[family].push_back(std::to_string(seed));
        if (strict || !kKnownFailing.count(family)) ADD_FAILURE() << Describe(c) << "\n" << wrong;
    }
    Report(tally);
}
