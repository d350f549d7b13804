// What a test program makes in TMPDIR goes with the program however it
// ends, whatever TMPDIR's name holds.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "tests/plugin/CliTest.h"

using namespace plugintest;

namespace {

class RemovedAtTheEndTest : public CliTest {};

// A case stopped by a signal, its folder and the output files beside it
// made in a TMPDIR whose name holds a line end (or blanks, a backslash and
// quotes): once the program is gone, none of them stays.
TEST_F(RemovedAtTheEndTest, AProgramStoppedByASignalLeavesNothingInATmpdirOfAnyName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* kNote = "BREVANT_TEST_CHILD_PATHS";
    // The child runs the test again from its start, and keeps the parent's
    // note and TMPDIR: it makes its case's folder there as it sets up.
    setenv(kNote, (dir / "child_paths").c_str(), 0);
    const bool inTheParent = fs::path(std::getenv(kNote)) == dir / "child_paths";
    const char* before = std::getenv("TMPDIR");
    const std::string oldTemporary = before ? before : "";
    for (const char* name : {"tmp\nwith a line end", " tmp \\ 'quoted' \"name\" "}) {
        SCOPED_TRACE(name);
        const fs::path temporary = dir / name;
        if (inTheParent) {
            fs::create_directories(temporary);
            setenv("TMPDIR", temporary.c_str(), 1);
        }
        EXPECT_EXIT(
            {
                EXPECT_EQ(Run({"--help"}).status, 0);
                std::ofstream note(std::getenv(kNote), std::ios::binary | std::ios::trunc);
                for (const fs::path& made : {dir, Beside("stdout.txt"), Beside("stderr.txt")})
                    note << made.string() << '\0';
                note.close();
                std::raise(SIGTERM);
            },
            testing::KilledBySignal(SIGTERM), "");
        if (!inTheParent) continue;
        if (before) setenv("TMPDIR", oldTemporary.c_str(), 1);
        else unsetenv("TMPDIR");
        // They go with the program's end, not at once.
        const std::string paths = ReadAll(std::getenv(kNote));
        EXPECT_EQ(std::count(paths.begin(), paths.end(), '\0'), 3);
        for (size_t start = 0, end; (end = paths.find('\0', start)) != std::string::npos; start = end + 1) {
            const fs::path made = paths.substr(start, end - start);
            EXPECT_EQ(made.parent_path(), temporary);
            for (int tries = 0; tries < 100 && fs::exists(made); ++tries) usleep(50 * 1000);
            EXPECT_FALSE(fs::exists(made)) << made;
        }
    }
    if (inTheParent) unsetenv(kNote);
}

}  // namespace
