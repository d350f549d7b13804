// Another build's tarnwick as the property tests and the law table name it:
// a path, or a name found on PATH as a shell finds it; what cannot be run
// is said once, naming the setting, never as a run's exit status.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AnotherBuild.h"
#include "tests/support/ScopedSetting.h"

using namespace plugintest;

namespace {

class AnotherBuildTest : public TempFolderTest {
protected:
    // A program in folder that says its arguments and exits 0, made
    // runnable or not.
    fs::path Program(const fs::path& folder, const std::string& name, bool runnable = true) {
        fs::create_directories(folder);
        const fs::path program = folder / name;
        std::ofstream(program) << "#!/bin/sh\necho \"$0 $*\"\n";
        fs::permissions(program, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return program;
    }
    static constexpr const char* kSetting = "BREVANT_TEST_OTHER_TARNWICK";
    // Given back as the user had them.
    testsupport::ScopedSetting searched{"PATH"}, setting{kSetting};
};

TEST_F(AnotherBuildTest, ANameIsFoundOnPathAndWhatCannotRunIsSaid) {
    const fs::path found = Program(dir / "second", "other-tarnwick");
    Program(dir / "first", "other-tarnwick", false);  // not runnable: passed over, as a shell does
    const fs::path notRunnable = Program(dir / "first", "plain-file", false);
    const std::string path = (dir / "empty").string() + ":" + (dir / "first").string() + ":" + found.parent_path().string();
    const struct {
        const char* what;
        std::string setting;
        std::string program;  // where it is found; empty: not
        std::string problem;  // what is said of it
    } cases[] = {
        {"a name on PATH", "other-tarnwick", found.string(), ""},
        {"a path", found.string(), found.string(), ""},
        {"a name on no folder of PATH", "no-such-tarnwick", "",
         std::string(kSetting) + "=no-such-tarnwick: no program of that name in PATH (" + path + ")"},
        {"a name PATH holds only as a file that is no program", "plain-file", "",
         std::string(kSetting) + "=plain-file: no program of that name in PATH (" + path + ")"},
        {"a path to nothing", (dir / "missing").string(), "",
         std::string(kSetting) + "=" + (dir / "missing").string() + ": cannot be run (No such file or directory)"},
        {"a path to a folder", dir.string(), "",
         std::string(kSetting) + "=" + dir.string() + ": cannot be run (no regular file)"},
        {"a path to a file it may not run", notRunnable.string(), "",
         std::string(kSetting) + "=" + notRunnable.string() + ": cannot be run (Permission denied)"},
    };
    searched.Set(path);
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setting.Set(c.setting);
        const testsupport::AnotherBuild other(kSetting);
        EXPECT_TRUE(other.Named());
        EXPECT_EQ(other.Path(), c.program);
        EXPECT_EQ(other.Problem(), c.problem);
        const int status = other.Run({"--guid", "keep"}, out, err);
        if (c.program.empty()) {
            // A run asked of all the same starts nothing and says why.
            EXPECT_EQ(status, 127);
            EXPECT_NE(ReadAll(err).find(c.problem), std::string::npos) << ReadAll(err);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(ReadAll(out), c.program + " --guid keep\n");
        }
    }
    setting.Set(std::nullopt);
    EXPECT_FALSE(testsupport::AnotherBuild(kSetting).Named());
}

}  // namespace

// A run ended by the test program's end (a stop signal while it waits)
// may still write in its case's folder on its way out, as tarnwick writes
// its options: the folder is removed only once the run has ended too, and
// nothing it wrote stays.
TEST_F(AnotherBuildTest, WhatARunWritesAfterTheProgramEndedGoesWithItsFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again from its start, with its own folder,
    // which it names in the parent's note.
    const char* kNote = "BREVANT_TEST_CHILD_FOLDER";
    const testsupport::ScopedSetting note(kNote, std::getenv(kNote) ? std::string(std::getenv(kNote))
                                                                     : (dir / "child_folder").string());
    const fs::path noteFile = std::getenv(kNote), written = noteFile.parent_path() / "written";
    const bool inTheParent = noteFile == dir / "child_folder";
    const fs::path program = dir / "late-tarnwick";
    std::ofstream(program) << "#!/bin/sh\n"
                              "trap 'sleep 0.3; mkdir -p \"$1/xdg\"; echo late > \"$1/xdg/config.txt\"; : > \"$2\"; "
                              "exit 143' TERM\n"
                              "kill -INT $PPID\n"
                              "while :; do sleep 0.05; done\n";
    fs::permissions(program, fs::perms::owner_all);
    setting.Set(program.string());
    EXPECT_EXIT(
        {
            std::ofstream(noteFile, std::ios::trunc) << dir.string();
            testsupport::AnotherBuild(kSetting).Run({dir.string(), written.string()}, (dir / "out.txt").string(),
                                                    (dir / "err.txt").string());
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
    if (!inTheParent) return;
    for (int tries = 0; tries < 200 && !fs::exists(written); ++tries) usleep(50 * 1000);
    ASSERT_TRUE(fs::exists(written)) << "the run wrote nothing on its way out";
    const fs::path childFolder = ReadAll(noteFile);
    ASSERT_FALSE(childFolder.empty());
    for (int tries = 0; tries < 100 && fs::exists(childFolder); ++tries) usleep(50 * 1000);
    EXPECT_FALSE(fs::exists(childFolder)) << childFolder;
}

// A setting a test changes (another build's tarnwick, the property tests'
// record) is the user's again once the test is done, whether the user had
// one or not, so that the tables after it in the same run use it.
TEST(ScopedSettingTest, GivesTheUsersSettingBack) {
    constexpr const char* kName = "BREVANT_TEST_SCOPED_SETTING";
    for (const std::optional<std::string>& users : {std::optional<std::string>("the user's"),
                                                    std::optional<std::string>()}) {
        SCOPED_TRACE(users.value_or("(unset)"));
        if (users) setenv(kName, users->c_str(), 1);
        else unsetenv(kName);
        {
            testsupport::ScopedSetting changed(kName, "the test's");
            EXPECT_STREQ(std::getenv(kName), "the test's");
            changed.Set(std::nullopt);
            EXPECT_EQ(std::getenv(kName), nullptr);
        }
        const char* after = std::getenv(kName);
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, users);
    }
    unsetenv(kName);
}
