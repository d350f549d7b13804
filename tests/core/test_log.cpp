#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestDoubles.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "[DD-MM-YYYY    hh:mm:ss]" and CR LF at the start of text.
// The first line of a log an earlier run wrote: by it a log is told from a
// file of the user's.
const std::string kEarlierLogStart = "[01-02-2026    03:04:05]\r\n";

bool StartsWithDateLine(const std::string& text) {
    const std::string pattern = "[99-99-9999    99:99:99]\r\n";
    if (text.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("brevant_log_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ResetLog();
    }
    void TearDown() override {
        ResetLog();
        fs::remove_all(folder);
    }
    static void ResetLog() {
        Log* log = Log::Instance();
        log->CloseStream();
        log->path.clear();
        log->indent.clear();
        log->scratch.clear();
        log->muted = false;
        log->flushAlways = false;
        log->entityCounter = 0;
    }
    std::wstring Project(const std::string& name) const { return (folder / name).wstring(); }
    // The file's content after the header line.
    std::string Body(const fs::path& file) const {
        const std::string all = ReadAll(file);
        const size_t end = all.find("\r\n");
        return end == std::string::npos ? std::string() : all.substr(end + 2);
    }

    fs::path folder;
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install{&boxes};
    Log& log = *Log::Instance();
};

}  // namespace

TEST_F(LogTest, OpenStartsANewFileWithTheDateLine) {
    const fs::path file = folder / "House_IFC_LOG.txt";
    { std::ofstream(file) << kEarlierLogStart << "an older log"; }

    log.Open(Project("House.ifc"));
    EXPECT_EQ(log.GetPath(), file.wstring());
    log.WriteLine(L"Merging", false);
    log.CloseStream();

    const std::string text = ReadAll(file);
    EXPECT_TRUE(StartsWithDateLine(text)) << text;
    EXPECT_EQ(text.find("an older log"), std::string::npos);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Only what was written follows the date line: no blanks of the buffer.
    EXPECT_EQ(Body(file), "Merging\r\n");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(LogTest, LogNameReplacesTheExtensionWhateverItsCase) {
    const struct {
        const char* project;
        const char* log;
    } cases[] = {
        {"model.old.ifc", "model.old_IFC_LOG.txt"},
        {"Model.IFCZIP", "Model_IFC_LOG.txt"},
        {"project.pkz", "project_IFC_LOG.txt"},
        {"noextension", "noextension_IFC_LOG.txt"},
    };
    for (const auto& c : cases) {
        ResetLog();
        log.Open(Project(c.project));
        EXPECT_EQ(log.GetPath(), (folder / c.log).wstring());
        EXPECT_TRUE(fs::exists(folder / c.log));
    }
}

TEST_F(LogTest, SecondOpenKeepsTheFile) {
    log.Open(Project("a.ifc"));
    log.WriteLine(L"one", false);
    log.Open(Project("b.ifc"));
    log.WriteLine(L"two", false);
    log.CloseStream();
    EXPECT_EQ(log.GetPath(), (folder / "a_IFC_LOG.txt").wstring());
    EXPECT_FALSE(fs::exists(folder / "b_IFC_LOG.txt"));
    EXPECT_EQ(Body(folder / "a_IFC_LOG.txt"), "one\r\ntwo\r\n");
}

TEST_F(LogTest, IndentationAndUtf8Text) {
    log.Open(Project("a.ifc"));
    log.WriteLine(L"A", true);
    log.WriteLine(L"B", false);
    log.Write(L"w\u00F3d\n");
    log.Unindent();
    log.WriteLine(L"C", false);
    log.Unindent();  // without a tab the indent just stays empty
    log.WriteLine(L"D", false);
    log.CloseStream();
    EXPECT_EQ(Body(folder / "a_IFC_LOG.txt"), "A\r\n\tB\r\n\tw\xC3\xB3" "d\nC\r\nD\r\n");
}

TEST_F(LogTest, MutedLogWritesNothingAndCreatesNothing) {
    log.muted = true;
    log.Open(Project("a.ifc"));
    EXPECT_FALSE(fs::exists(folder / "a_IFC_LOG.txt"));
    EXPECT_EQ(log.stream, nullptr);

    log.muted = false;
    log.Open(Project("a.ifc"));
    log.muted = true;
    log.WriteLine(L"hidden", false);
    log.Write(L"hidden");
    for (int i = 0; i < 300; ++i) log.ReportEntity(i);
    EXPECT_EQ(log.entityCounter, 0);
    log.muted = false;
    log.CloseStream();
    EXPECT_EQ(Body(folder / "a_IFC_LOG.txt"), "");
}

// The first reading pass mutes its progress lines; a message the user is
// shown meanwhile still reaches the log, and the log stays muted after it.
TEST_F(LogTest, MessagesReachAMutedLog) {
    log.Open(Project("a.ifc"));
    log.muted = true;
    log.WriteLine(L"hidden", false);
    reportMessage(std::string(), L"Error occurred. Wrong argument(3).\n", 2);
    // Messages that do not end their line still stand on lines of their own.
    reportMessage(std::string(), L"Unable to alloc enought memory.", 2);
    reportMessage(std::string(), L"Reading file failed.", 2);
    EXPECT_TRUE(log.muted);
    log.muted = false;
    log.CloseStream();
    messagesReported = false;
    EXPECT_EQ(Body(folder / "a_IFC_LOG.txt"),
              "Error occurred. Wrong argument(3).\nUnable to alloc enought memory.\r\nReading file failed.\r\n");
}

TEST_F(LogTest, EntityNotesComeEvery101Calls) {
    log.Open(Project("a.ifc"));
    for (int i = 1; i <= 250; ++i) log.ReportEntity(i * 10);
    log.CloseStream();
    EXPECT_EQ(Body(folder / "a_IFC_LOG.txt"), "Reading entity: #1010\r\nReading entity: #2020\r\n");
    EXPECT_EQ(log.scratch, L"2020");
}

TEST_F(LogTest, FlushAlwaysPutsEveryLineOnDisk) {
    log.Open(Project("a.ifc"));
    log.flushAlways = true;
    log.WriteLine(L"now", false);
    // Still open: the line must already be in the file.
    EXPECT_NE(ReadAll(folder / "a_IFC_LOG.txt").find("now\r\n"), std::string::npos);
    // Lines written together are each the line WriteLine writes, indented,
    // and all on disk when the call returns.
    log.indent = L"\t";
    log.WriteLines({L"one", L"two"});
    EXPECT_NE(ReadAll(folder / "a_IFC_LOG.txt").find("\tone\r\n\ttwo\r\n"), std::string::npos);
}

TEST_F(LogTest, ALogThatCannotBeCreatedNeverStopsTheCaller) {
    // No such folder and nowhere else to go: one warning, and the run keeps
    // no log and names none.
    EXPECT_NO_THROW(log.Open(Project("missing/a.ifc")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, L"Log file error");
    // The log's trouble is no error of the run it describes.
    EXPECT_EQ(boxes.shown[0].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(boxes.shown[0].text, L"Could not create log file: " + Project("missing/a_IFC_LOG.txt") +
                                       L" (No such file or directory); this merge keeps no log.");
    EXPECT_EQ(log.GetPath(), L"");
    EXPECT_NO_THROW(log.WriteLine(L"x", false));
    EXPECT_NO_THROW(log.WriteLine(L"y", false));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(LogTest, ALogGoesToTheFirstFolderThatCanTakeIt) {
    // Beside the project no file can be made (no folder, a read-only one);
    // the next folder that can take it gets it, silently.
    fs::create_directories(folder / "readonly");
    fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directories(folder / "fallback");
    const std::vector<std::wstring> fallbacks{(folder / "nowhere").wstring() + L"/",
                                              (folder / "fallback").wstring() + L"/"};
    for (const char* project : {"missing/a.ifc", "readonly/a.ifc"}) {
        if (std::string(project) == "readonly/a.ifc" && ::geteuid() == 0) continue;  // root writes it anyway
        ResetLog();
        boxes.shown.clear();
        log.Open(Project(project), fallbacks);
        EXPECT_EQ(log.GetPath(), (folder / "fallback" / "a_IFC_LOG.txt").wstring()) << project;
        log.WriteLine(L"here", false);
        log.CloseStream();
        EXPECT_EQ(Body(folder / "fallback" / "a_IFC_LOG.txt"), "here\r\n") << project;
        EXPECT_TRUE(boxes.shown.empty()) << project;
        EXPECT_TRUE(log.RemoveOwnFile());
        EXPECT_EQ(log.GetPath(), L"");  // a removed log is named no more
    }
}

TEST_F(LogTest, OnlyTheLogThisRunWroteIsRemoved) {
    const fs::path file = folder / "a_IFC_LOG.txt";
    log.Open(Project("a.ifc"));
    log.CloseStream();
    EXPECT_TRUE(log.RemoveOwnFile());
    EXPECT_FALSE(fs::exists(file));

    // Another run has made a log of the same name since, and named it to its
    // user: it is not this run's to remove.
    log.Open(Project("a.ifc"));
    log.CloseStream();
    std::ofstream(folder / "other.txt", std::ios::binary) << "the other run's log";
    fs::rename(folder / "other.txt", file);
    EXPECT_FALSE(log.RemoveOwnFile());
    EXPECT_EQ(ReadAll(file), "the other run's log");
}

TEST_F(LogTest, WhatStandsAtTheLogsNameIsLeftAloneForTheNextName) {
    // Only an older log of the user's own is replaced. A folder, a link (to a
    // file or to nothing), the user's own file that is no log or another
    // user's file keeps its place, and the log is a new file of the user's
    // alone under the next name.
    const fs::path standing = folder / "a_IFC_LOG.txt", victim = folder / "victim.txt";
    const passwd* nobody = ::getpwnam("nobody");
    int held = -1;  // the lock of a run still working with its log
    struct Case {
        const char* what;
        std::function<bool()> plant;
    } cases[] = {
        {"a folder", [&] { return fs::create_directories(standing / "inside"); }},
        {"a link to a file", [&] { fs::create_symlink(victim, standing); return true; }},
        {"a link to nothing", [&] { fs::create_symlink(folder / "created.txt", standing); return true; }},
        {"the user's own notes", [&] { return static_cast<bool>(std::ofstream(standing) << "notes\n"); }},
        // A log's shape, but no date or time a log is stamped with.
        {"the user's file in a log's shape",
         [&] { return static_cast<bool>(std::ofstream(standing) << "[99-99-9999    99:99:99]\r\nmine\n"); }},
        {"the user's file dated the 29th of February of a common year",
         [&] { return static_cast<bool>(std::ofstream(standing) << "[29-02-2026    10:00:00]\r\nmine\n"); }},
        {"another user's file",
         [&] {
             std::ofstream(standing) << kEarlierLogStart << "theirs";
             return ::geteuid() == 0 && nobody && ::chown(standing.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
         }},
        // The user's own log, which a running merge holds: not an old one.
        {"a log another run holds",
         [&] {
             std::ofstream(standing) << kEarlierLogStart << "a running merge's log";
             held = ::open(standing.c_str(), O_RDONLY | O_CLOEXEC);
             return held >= 0 && ::flock(held, LOCK_EX) == 0;
         }},
    };
    for (const Case& c : cases) {
        ResetLog();
        std::ofstream(victim) << "not the log";
        if (!c.plant()) {
            fs::remove_all(standing);
            continue;  // only root can give a file to another user
        }
        log.Open(Project("a.ifc"));
        EXPECT_EQ(log.GetPath(), (folder / "a_IFC_LOG_1.txt").wstring()) << c.what;
        log.WriteLine(L"here", false);
        log.CloseStream();
        EXPECT_EQ(Body(folder / "a_IFC_LOG_1.txt"), "here\r\n") << c.what;
        EXPECT_EQ(fs::status(folder / "a_IFC_LOG_1.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << c.what;
        EXPECT_EQ(ReadAll(victim), "not the log") << c.what;
        EXPECT_FALSE(fs::exists(folder / "created.txt")) << c.what;
        EXPECT_TRUE(fs::exists(fs::symlink_status(standing))) << c.what;
        EXPECT_TRUE(boxes.shown.empty()) << c.what;
        EXPECT_TRUE(log.RemoveOwnFile());
        if (held >= 0) {
            EXPECT_EQ(ReadAll(standing), kEarlierLogStart + "a running merge's log");
            ::close(held);
            held = -1;
            // Let go of (a run that ended, or crashed), it is an old log.
            log.Open(Project("a.ifc"));
            EXPECT_EQ(log.GetPath(), standing.wstring());
            log.CloseStream();
            EXPECT_TRUE(log.RemoveOwnFile());
        }
        fs::remove_all(standing);
    }
}

// A run that finds the first name held takes the first numbered log no run
// holds, an earlier run's under that name included, rather than a number of
// its own: numbered logs do not pile up, and one a running merge holds, at
// whatever name, is left to it.
TEST_F(LogTest, ANumberedLogNoRunHoldsIsReplaced) {
    auto name = [&](int number) {
        return folder / ("a_IFC_LOG" + (number == 0 ? std::string() : "_" + std::to_string(number)) + ".txt");
    };
    // The first name and _1 held by running merges, _2 and _3 left by runs
    // that ended.
    std::vector<int> held;
    for (int number = 0; number < 4; ++number) {
        std::ofstream(name(number), std::ios::binary) << kEarlierLogStart << "log " << number;
        if (number >= 2) continue;
        held.push_back(::open(name(number).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
    for (int run = 0; run < 3; ++run) {
        ResetLog();
        log.Open(Project("a.ifc"));
        EXPECT_EQ(log.GetPath(), name(2).wstring()) << run;
        log.WriteLine(L"run " + std::to_wstring(run), false);
        log.CloseStream();
        // Kept, as a run that reported something keeps it, and let go of
        // as the run ends.
        log.LetGo();
        EXPECT_EQ(Body(name(2)), "run " + std::to_string(run) + "\r\n");
    }
    EXPECT_EQ(ReadAll(name(0)), kEarlierLogStart + "log 0");
    EXPECT_EQ(ReadAll(name(1)), kEarlierLogStart + "log 1");
    EXPECT_EQ(ReadAll(name(3)), kEarlierLogStart + "log 3");
    EXPECT_FALSE(fs::exists(name(4)));
    EXPECT_TRUE(boxes.shown.empty());
    for (const int fd : held) ::close(fd);
}

TEST_F(LogTest, ALogNothingReachesIsRemovedAndNamedNoMore) {
    // A full disk from the start: the file is made, but not a byte of it
    // is written (EFBIG instead of a signal).
    {
        testsupport::FileSizeLimit none(0);
        ASSERT_TRUE(none.active);
        log.Open(Project("a.ifc"));
        log.WriteLine(L"a message", false);
    }

    EXPECT_FALSE(fs::exists(folder / "a_IFC_LOG.txt"));
    EXPECT_EQ(log.GetPath(), L"");
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text,
              L"LogFile is closed. Nothing could be written to it: it is removed, and this merge keeps no log.");
}

TEST_F(LogTest, AFailedWriteNeverStopsTheCaller) {
    log.Open(Project("a.ifc"));
    log.flushAlways = true;

    // Let the file system refuse to grow the file (EFBIG instead of a signal).
    {
        testsupport::FileSizeLimit small(512);
        ASSERT_TRUE(small.active);
        EXPECT_NO_THROW(log.WriteLine(std::wstring(4000, L'x'), false));
        EXPECT_NO_THROW(log.Write(L"more"));
        EXPECT_NO_THROW(log.ReportEntity(1));
    }

    // The failure is shown once, the next write drops the log, and later
    // writes are silent instead of failing again line after line.
    std::vector<std::wstring> shown;
    for (const auto& box : boxes.shown) shown.push_back(box.text);
    ASSERT_EQ(shown.size(), 2u);
    // The file and the system's reason are named.
    EXPECT_EQ(shown[0], L"Unable to write to file " + log.GetPath() + L" (File too large)");
    EXPECT_EQ(shown[1], L"LogFile is closed.");
    EXPECT_EQ(log.stream, nullptr);
}

TEST_F(LogTest, WithoutAStreamWritesAreIgnored) {
    EXPECT_NO_THROW(log.WriteLine(L"x", true));
    EXPECT_NO_THROW(log.Write(L"x"));
    EXPECT_NO_THROW(log.ReportEntity(1));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(log.indent, L"");
}

TEST(LogHelpers, TrimDotsAndCommas) {
    EXPECT_EQ(TrimDotsAndCommas(L".LENGTHUNIT.,"), L"LENGTHUNIT");
    EXPECT_EQ(TrimDotsAndCommas(L",.a.b,."), L"a.b");
    EXPECT_EQ(TrimDotsAndCommas(L".,.,"), L"");
    EXPECT_EQ(TrimDotsAndCommas(L""), L"");
    EXPECT_EQ(TrimDotsAndCommas(L"plain"), L"plain");
}

TEST(LogHelpers, ErrorBoxesAreCaptionedLogfileError) {
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install(&boxes);
    EXPECT_EQ(ShowErrorBox(L"text"), 1);  // OK
    ShowLogStreamError("could_not_open_file", L"File path: x", 0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].caption, L"Logfile error");
    EXPECT_EQ(boxes.shown[0].icon, platform::BoxIcon::Error);
    EXPECT_EQ(boxes.shown[0].buttons, platform::BoxButtons::Ok);
    EXPECT_EQ(boxes.shown[1].text, L"File path: x");
}
