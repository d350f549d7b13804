// The same command lines run inside this program over fixture files, the
// plugin loaded as by tarnwick.
#include <algorithm>

#include "host/CommandLine.h"
#include "platform/SystemResources.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/FileSizeLimit.h"

using namespace plugintest;

namespace {

// Files may grow to this size while the limit stands: the log and the
// inputs' copies fit, the merged file of the fixture's files does not.
constexpr rlim_t kSmallFileLimit = 2048;

// The same command line run inside this program, over fixture files.
class CliInProcessTest : public HostedPluginTest {
protected:
    int Run(std::vector<std::string> args) {
        tarnwick::Options options;
        std::string error;
        EXPECT_TRUE(tarnwick::ParseCommandLine(args, options, error)) << error;
        options.pluginPath = std::string(BREVANT_BIN_DIR) + "/plugins/brevant.so";
        options.systemBoxes = boxes;
        const platform::StopRequestMark before;
        const int status = tarnwick::RunTarnwick(options);
        EndByAStopCaughtSince(before);
        return status;
    }
    std::vector<std::string> Files() {
        return {Write("a.ifc", Building('A')).string(), Write("a2.ifc", Building('A')).string()};
    }
};

TEST_F(CliInProcessTest, GuidAnswerAndOutputFromTheCommandLine) {
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--guid", "new", "--remember"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 0);
    const std::string text = ReadAll(dir / "m.ifc");
    EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u);
    EXPECT_EQ(Count(text, "=IFCWALL("), 6u);
    // The remembered answer went to config.txt with the run.
    EXPECT_EQ(ReadAll(userFolder / "config.txt").substr(0, 12), "true\r\ntrue\r\n");
}

// --remember sets the GlobalId answer and its remembering, nothing else:
// the other lines are read as the user wrote them, whatever their ends,
// and a damaged one stays as it stands on any line (5 and 6 take where the
// options window opened, unless damaged).
TEST_F(CliInProcessTest, RememberingChangesOnlyTheGlobalIdAnswer) {
    const std::string sevenNotes = "n1\nn2\nn3\nn4\nn5\nn6\nn7\n";
    const std::string answerNotes = "n1\ntrue\nn3\nfalse\n17\n23\ntrue\n";  // old answers kept as notes
    struct Case {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"CR line ends, a LF after the last", "false\rfalse\r\rtrue\r1\r2\rtrue\r\n",
         "true\r\ntrue\r\n\r\ntrue\r\n100\r\n100\r\ntrue\r\n"},
        {"CR line ends, a note added with LF", "false\rfalse\rnote3\rtrue\r1\r2\rtrue\rmy note\n",
         "true\r\ntrue\r\nnote3\r\ntrue\r\n100\r\n100\r\ntrue\r\nmy note\n"},
        {"four CR line ends, then LF ones", "false\rfalse\r\rtrue\r1\n2\ntrue\n",
         "true\r\ntrue\r\n\r\ntrue\r\n100\r\n100\r\ntrue\r\n"},
        {"LF line ends, a CR inside the note on line 3", "false\nfalse\nmy\rnote\nfalse\n17\n23\ntrue\n",
         "true\r\ntrue\r\nmy\rnote\r\nfalse\r\n100\r\n100\r\ntrue\r\n"},
        {"CRLF line ends, a CR inside line 4", "false\r\nfalse\r\n\r\nfa\rlse\r\n1\r\n2\r\ntrue\r\n",
         "true\r\ntrue\r\n\r\nfa\rlse\r\n100\r\n100\r\ntrue\r\n"},
        {"LF line ends, a CR before every line", "\rfalse\n\rfalse\n\r\n\rfalse\n\r0\n\r0\n\rtrue\n",
         "true\r\ntrue\r\n\r\nfalse\r\n100\r\n100\r\ntrue\r\n"},
        {"CR line ends, seven notes appended with LF", "false\rfalse\rnote3\rfalse\r17\r23\rtrue\r" + sevenNotes,
         "true\r\ntrue\r\nnote3\r\nfalse\r\n100\r\n100\r\ntrue\r\n" + sevenNotes},
        {"CR and LF ends by turns, four notes", "false\rtrue\nnote3\rtrue\n17\r23\ntrue\rn1\nn2\nn3\nn4\n",
         "true\r\ntrue\r\nnote3\r\ntrue\r\n100\r\n100\r\ntrue\r\nn1\nn2\nn3\nn4\n"},
        {"four LF lines, a CR inside the note", "false\nfalse\nmy\rnote\ntrue\n",
         "true\r\ntrue\r\nmy\rnote\r\ntrue\r\n100\r\n100\r\nfalse\r\n"},
        {"four LF lines, a CR before every line", "\rfalse\n\rfalse\n\rnote3\n\rtrue\n",
         "true\r\ntrue\r\n\rnote3\r\ntrue\r\n100\r\n100\r\nfalse\r\n"},
        {"CRLF lines 1 to 4, CR lines after", "false\r\nfalse\r\nnote3\r\nfalse\r\n17\r23\rtrue\r",
         "true\r\ntrue\r\nnote3\r\nfalse\r\n100\r\n100\r\ntrue\r\n"},
        {"CR line ends, a damaged line, seven notes that are answers",
         "false\rfalse\rnote3\rmaybe\r17\r23\rtrue\r" + answerNotes,
         "true\r\ntrue\r\nnote3\r\nmaybe\r\n100\r\n100\r\ntrue\r\n" + answerNotes},
        {"damaged lines 4 and 6", "false\r\ntrue\r\nnote3\r\nmaybe\r\n17\r\nabc\r\nfalse\r\n",
         "true\r\ntrue\r\nnote3\r\nmaybe\r\n100\r\nabc\r\nfalse\r\n"},
        {"damaged lines 2, 4 and 7", "false\r\nyes\r\n\r\nmaybe \r\n1\r\n2\r\nlse\r\n",
         "true\r\ntrue\r\n\r\nmaybe \r\n100\r\n100\r\nlse\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(userFolder);
        std::ofstream(userFolder / "config.txt", std::ios::binary | std::ios::trunc) << c.before;
        std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--guid", "new", "--remember"};
        for (const std::string& file : Files()) args.push_back(file);
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(ReadAll(userFolder / "config.txt"), c.after);
    }
}

// Each run loads the plugin afresh, as a new process would, though the
// last one's window closed and left the library loaded: its options are
// kept where the environment names the data folder now.
TEST_F(CliInProcessTest, EachRunLoadsAFreshPlugin) {
    for (const char* folder : {"first", "second"}) {
        SCOPED_TRACE(folder);
        setenv("XDG_DATA_HOME", (dir / folder).c_str(), 1);
        std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--guid", "new", "--remember"};
        for (const std::string& file : Files()) args.push_back(file);
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(ReadAll(dir / folder / "Tarnwick" / "plugins" / "brevant" / "config.txt").substr(0, 12),
                  "true\r\ntrue\r\n");
    }
}

TEST_F(CliInProcessTest, DefaultOutputBesideTheFirstFile) {
    std::vector<std::string> args = {"--guid", "keep"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 0);
    EXPECT_TRUE(fs::exists(dir / "a_merged.ifc"));
}

TEST_F(CliInProcessTest, UnansweredQuestionFailsTheRun) {
    frontEnd->whenExhausted = ui::OptionsOutcome::Refused;
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string()};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 1);
    EXPECT_FALSE(fs::exists(dir / "m.ifc"));
}

TEST_F(CliInProcessTest, HiddenObjectsAndOffsets) {
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--hide", "1:13", "--hide", "2:IFCWALL",
                                     "--offset", "2:1000,0,-500", "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 0);
    const std::string text = ReadAll(dir / "m.ifc");
    EXPECT_EQ(Count(text, "=IFCWALL("), 2u);  // W2 and W3 of the first file
    EXPECT_EQ(Count(text, "IFCCARTESIANPOINT((1000.,0.,-500.))"), 1u);
}

TEST_F(CliInProcessTest, ALogThatCannotBeMadeLeavesTheStatusAlone) {
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    // Where the log would go stands a folder with something in it.
    fs::create_directories(dir / "a_IFC_LOG.txt" / "inside");
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(Count(ReadAll(dir / "m.ifc"), "=IFCWALL("), 6u);
}

TEST_F(CliInProcessTest, TooLittleRoomWhereTheMergeWritesIsToldOnce) {
    // The free space of one folder is short; any other has plenty.
    // The free space of one folder is short, after some answers with room.
    struct RoomPerFolder : platform::ScriptedSystemResources {
        std::string shortFolder;
        size_t roomyAnswers = 0;
        bool FreeDiskBytes(const std::string& folder, uint64_t& bytes, std::error_code& error) override {
            ScriptedSystemResources::FreeDiskBytes(folder, bytes, error);
            if (folder == shortFolder && roomyAnswers-- == 0) {
                roomyAnswers = 0;
                bytes = uint64_t(4) << 30;
            }
            return true;
        }
    };
    // A record that names one read after it (as most exporters write): the
    // second pass of the reading has work to do. The long model reaches
    // record #500000, where the first pass checks the free space, and the
    // second pass reads a record past it.
    auto late = [](char tag, bool longModel) {
        const std::string relation = longModel ? "#500001" : "#25", wall = longModel ? "#500002" : "#26";
        return Building(tag) + (longModel ? "#500000=IFCCARTESIANPOINT((0.,0.,0.));\n" : "") + relation +
               "=IFCRELAGGREGATES(" + Gid("0RelLate", tag) + ",#1,$,$,#4,(" + wall + "));\n" + wall + "=IFCWALL(" +
               Gid("0Wall4", tag) + ",#1,'W4',$,#22,$);\n";
    };
    const std::string first = Write("a.ifc", late('A', false)).string(),
                      second = Write("b.ifc", late('B', false)).string();
    const std::string longFirst = Write("la.ifc", late('A', true)).string(),
                      longSecond = Write("lb.ifc", late('B', true)).string();
    fs::create_directories(dir / "out");
    const fs::path output = dir / "out" / "m.ifc";
    const std::string inputs = dir.string() + "/", outputs = (dir / "out").string() + "/";
    const struct {
        const char* what;
        bool longModels;
        std::string shortFolder;
        int status;
        size_t roomyAnswers = 0;
    } cases[] = {
        // A small merge fits whatever room is left; a full disk would be
        // met as the failed write it is. (The host keeps the models of
        // each run loaded: the small rows come first.)
        {"small models, the inputs' and the copies' folder is short", false, inputs, 0},
        {"small models, the output's folder is short", false, outputs, 0},
        {"room everywhere", true, "", 0},
        {"long models, the inputs' and the copies' folder is short", true, inputs, 1},
        {"long models, the output's folder is short", true, outputs, 1},
        // The first pass found room (its memory report and its check ask);
        // the second finds none.
        {"long models, the copies' folder is short when the second pass checks", true, inputs, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto resources = std::make_shared<RoomPerFolder>();
        resources->shortFolder = c.shortFolder;
        resources->roomyAnswers = c.roomyAnswers;
        platform::SetSystemResources(resources);
        boxes->shown.clear();
        ResetCore();
        EXPECT_EQ(Run({"--output", output.string(), "--guid", "new", c.longModels ? longFirst : first,
                       c.longModels ? longSecond : second}),
                  c.status);
        platform::SetSystemResources(static_cast<platform::SystemResources*>(nullptr));
        // Told once, naming the folder that is short and its room (4 GiB).
        size_t told = 0;
        for (const auto& box : boxes->shown) told += box.text.find(L"Out of disk space") != std::wstring::npos;
        EXPECT_EQ(told, c.status == 0 ? 0u : 1u);
        if (c.status != 0) {
            const std::string refusal = "Free less then 5 GB in " + c.shortFolder + " (4096 MB free).";
            size_t named = 0;
            for (const auto& box : boxes->shown) named += box.text.find(fs::path(refusal).wstring()) != std::wstring::npos;
            EXPECT_EQ(named, 1u);
            // The log, named after the first project the host holds.
            EXPECT_EQ(Count(ReadAll(dir / "a_IFC_LOG.txt"), refusal), 1u);
        }
        fs::remove(dir / "a_IFC_LOG.txt");
        EXPECT_EQ(fs::exists(output), c.status == 0);
        // The long models' folders were looked at, both of them; the small
        // ones' not at all.
        const auto& asked = resources->diskFolders;
        auto looked = [&](const std::string& folder) {
            return std::find(asked.begin(), asked.end(), folder) != asked.end();
        };
        EXPECT_EQ(looked(inputs), c.longModels);
        if (c.status == 0) {
            EXPECT_EQ(looked(outputs), c.longModels);
        }
        fs::remove(output);
    }
}

// A disk that fails to commit the merged file: the run fails with the
// system's reason, told once, and neither the temporary file nor its
// descriptor is left.
TEST_F(CliInProcessTest, AFailedCommitClosesTheTemporaryFile) {
    const fs::path output = dir / "out" / "m.ifc";
    fs::create_directories(output.parent_path());
    // The descriptors open to files of the output's folder, removed ones too.
    auto openThere = [&] {
        std::vector<std::string> targets;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code gone;
            const std::string target = fs::read_symlink(entry.path(), gone).string();
            if (target.rfind(output.parent_path().string() + "/", 0) == 0) targets.push_back(target);
        }
        return targets;
    };
    auto resources = std::make_shared<platform::ScriptedSystemResources>();
    resources->syncError = EIO;
    std::vector<std::string> args = {"--output", output.string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    platform::SetSystemResources(resources);
    const int status = Run(args);
    platform::SetSystemResources(static_cast<platform::SystemResources*>(nullptr));
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(resources->syncedDescriptors.empty());
    EXPECT_EQ(openThere(), std::vector<std::string>());
    EXPECT_TRUE(fs::is_empty(output.parent_path()));
    size_t told = 0;
    for (const auto& box : viewer().boxes)
        told += box.text.find(L"Unable to write to file: " + output.wstring() + L" (Input/output error)") !=
                std::wstring::npos;
    EXPECT_EQ(told, 1u);
}

// The output replaced by a folder while the merge runs: the merged file
// cannot take its place, and the host's last line says that no file was
// written, however new what stands at the path is.
TEST_F(CliInProcessTest, AnOutputThatBecameAFolderIsNotToldAsWritten) {
    const fs::path output = dir / "out" / "m.ifc";
    fs::create_directories(output.parent_path());
    // The folder is made as the merged file is committed, before it is put
    // in place.
    struct FolderAtTheOutput : platform::ScriptedSystemResources {
        fs::path output;
        int SyncToDisk(int descriptor) override {
            std::error_code ignored;
            fs::create_directory(output, ignored);
            return ScriptedSystemResources::SyncToDisk(descriptor);
        }
    };
    auto resources = std::make_shared<FolderAtTheOutput>();
    resources->output = output;
    std::vector<std::string> args = {"--output", output.string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    platform::SetSystemResources(resources);
    testing::internal::CaptureStderr();
    const int status = Run(args);
    const std::string err = testing::internal::GetCapturedStderr();
    platform::SetSystemResources(static_cast<platform::SystemResources*>(nullptr));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "tarnwick: no merged file was written to " + output.string() + " (see the error above)\n");
    size_t told = 0;
    for (const auto& box : viewer().boxes)
        told += box.text.find(L"Unable to write to file: " + output.wstring() + L" (Is a directory)") !=
                std::wstring::npos;
    EXPECT_EQ(told, 1u);
    // The folder alone: the temporary file is gone with the write.
    EXPECT_TRUE(fs::is_directory(output));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output.parent_path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"m.ifc"});
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
}

// The merged file's write fails (the file too large for the disk) while
// another run of the same output puts its file at the path: that file is
// the other run's, and the host's last line says that this run wrote none.
TEST_F(CliInProcessTest, AnotherRunsFileIsNotToldAsWritten) {
    const fs::path output = dir / "out" / "m.ifc";
    fs::create_directories(output.parent_path());
    const std::string theirs = "ISO-10303-21;\n";
    // The other run's file comes while the inputs are read.
    struct AnotherRunWrites : platform::ScriptedSystemResources {
        fs::path output;
        std::string bytes;
        bool QueryMemory(platform::MemoryStatus& status) override {
            if (!fs::exists(output)) std::ofstream(output, std::ios::binary) << bytes;
            return ScriptedSystemResources::QueryMemory(status);
        }
    };
    auto resources = std::make_shared<AnotherRunWrites>();
    resources->output = output;
    resources->bytes = theirs;
    std::vector<std::string> args = {"--output", output.string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    platform::SetSystemResources(resources);
    testing::internal::CaptureStderr();
    int status = 0;
    bool limited = false;
    {
        testsupport::FileSizeLimit small(kSmallFileLimit);
        limited = small.active;
        status = Run(args);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    platform::SetSystemResources(static_cast<platform::SystemResources*>(nullptr));
    ASSERT_TRUE(limited);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.substr(err.rfind("tarnwick: ")),
              "tarnwick: no merged file was written to " + output.string() + " (see the error above)\n")
        << err;
    size_t told = 0;
    for (const auto& box : viewer().boxes)
        told += box.text.find(L"Could not write to file ") != std::wstring::npos &&
                box.text.find(L" (File too large)") != std::wstring::npos;
    EXPECT_EQ(told, 1u) << err;
    // The other run's file stands as it put it, alone.
    EXPECT_EQ(ReadAll(output), theirs);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output.parent_path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"m.ifc"});
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
}

TEST_F(CliInProcessTest, UnwritableOutputFailsTheRun) {
    std::vector<std::string> args = {"--output", (dir / "missing" / "m.ifc").string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 1);
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
}

}  // namespace
