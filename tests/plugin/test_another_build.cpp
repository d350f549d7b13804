// Another build's tarnwick as the property tests and the law table name it:
// a path, or a name found on PATH as a shell finds it; what cannot be run
// is said once, naming the setting, never as a run's exit status.
#include <cstdlib>

#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AnotherBuild.h"

using namespace plugintest;

namespace {

class AnotherBuildTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (const char* path = std::getenv("PATH")) oldPath = path;
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv(kSetting);
        TempFolderTest::TearDown();
    }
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
    std::string oldPath;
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
    setenv("PATH", path.c_str(), 1);
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv(kSetting, c.setting.c_str(), 1);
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
    unsetenv(kSetting);
    EXPECT_FALSE(testsupport::AnotherBuild(kSetting).Named());
}

}  // namespace
