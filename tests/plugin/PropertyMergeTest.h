// What the property tests share: many merges of generated models in one
// process (or with another build's tarnwick), written in a folder in memory.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "host/CommandLine.h"
#include "ifc/core/io/StepParser.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AnotherBuild.h"

namespace plugintest {

// An environment setting, null where unset or empty.
inline const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The seeds a property test runs: BREVANT_PROPERTY_SEED alone, else
// BREVANT_PROPERTY_SEEDS of them (defaultCount where unset) from
// BREVANT_PROPERTY_FIRST_SEED on (0 where unset).
inline std::vector<uint32_t> SeedsToRun(uint32_t defaultCount) {
    auto number = [](const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); };
    if (const char* one = Setting("BREVANT_PROPERTY_SEED")) return {number(one)};
    const char* count = Setting("BREVANT_PROPERTY_SEEDS");
    const char* first = Setting("BREVANT_PROPERTY_FIRST_SEED");
    const uint32_t n = count ? number(count) : defaultCount, from = first ? number(first) : 0;
    std::vector<uint32_t> seeds;
    for (uint32_t seed = from; seed < from + n; ++seed) seeds.push_back(seed);
    return seeds;
}

inline bool HaveSchema(const std::string& name) {
    return StepParser::FindSchema(std::wstring(name.begin(), name.end()).c_str()) != nullptr;
}

// The merged files are the test's to read and remove: none is committed
// to the disk.
struct UncommittedFiles : platform::ScriptedSystemResources {
    int SyncToDisk(int) override {
        if (const int signal = signalAtCommit.exchange(0)) std::raise(signal);
        return 0;
    }
    // A signal sent as the merge first commits a file (0: none).
    std::atomic<int> signalAtCommit{0};
};

class PropertyMergeTest : public HostedPluginTest {
protected:
    // The name of the test's folder in memory.
    virtual const char* FolderName() const = 0;

    // The merge's exit status, what it printed in lastOutput.
    int Merge(const std::vector<std::string>& args) {
        if (const testsupport::AnotherBuild other("BREVANT_PROPERTY_TARNWICK"); other.Named()) {
            EXPECT_EQ(other.Problem(), "");
            const std::string output = (work / "out.txt").string();
            const int status = other.Run(args, output, output);
            lastOutput = ReadAll(work / "out.txt");
            return status;
        }
        tarnwick::Options options;
        std::string error;
        EXPECT_TRUE(tarnwick::ParseCommandLine(args, options, error)) << error;
        options.pluginPath = std::string(BREVANT_BIN_DIR) + "/plugins/brevant.so";
        options.systemBoxes = boxes;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        platform::ScopedInstall uncommitted(&resources), counted(&guids);
        const platform::StopRequestMark before;
        const int status = tarnwick::RunTarnwick(options);
        lastOutput = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EndByAStopCaughtSince(before);
        ResetViewer();
        ResetCore();
        return status;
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
            work = memory / (std::string(FolderName()) + "_" + std::to_string(::getpid()));
            fs::remove_all(work, error);
            testsupport::RemoveWhenTheProgramEnds(work);
            if (!fs::create_directories(work, error)) work = dir;
        }
        // Said once, not as every seed's run that could not start.
        if (const testsupport::AnotherBuild other("BREVANT_PROPERTY_TARNWICK"); !other.Problem().empty())
            GTEST_FAIL() << other.Problem();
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

}  // namespace plugintest
