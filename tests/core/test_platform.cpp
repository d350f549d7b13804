#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <tuple>

#include "tests/support/TestDoubles.h"

using namespace platform;

TEST(PlatformGuids, RandomSourceMakesVersion4Guids) {
    RandomGuidSource source;
    std::set<std::tuple<uint32_t, uint16_t, uint16_t, uint64_t>> seen;
    for (int i = 0; i < 500; ++i) {
        Guid g;
        ASSERT_TRUE(source.NewGuid(g));
        EXPECT_EQ(g.Data3 >> 12, 4);               // version 4: random
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);        // RFC 4122 variant
        uint64_t tail = 0;
        for (uint8_t b : g.Data4) tail = (tail << 8) | b;
        seen.insert({g.Data1, g.Data2, g.Data3, tail});
    }
    EXPECT_EQ(seen.size(), 500u);
}

// The source draws the system's random bytes a few thousand at a time: a
// child process must not hand out the ones its parent still holds.
TEST(PlatformGuids, AChildProcessMakesGuidsItsParentDoesNot) {
    RandomGuidSource source;
    Guid first;
    ASSERT_TRUE(source.NewGuid(first));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Guid made;
        const bool ok = source.NewGuid(made);
        const ssize_t written = ok ? write(pipeEnds[1], &made, sizeof made) : 0;
        _exit(written == static_cast<ssize_t>(sizeof made) ? 0 : 1);
    }
    close(pipeEnds[1]);
    Guid parents, childs;
    ASSERT_TRUE(source.NewGuid(parents));
    ASSERT_EQ(read(pipeEnds[0], &childs, sizeof childs), static_cast<ssize_t>(sizeof childs));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(std::memcmp(&parents, &childs, sizeof parents), 0);
}

namespace {

// Runs one Yes/No question of the terminal boxes with standard input taken
// from stdinFd; returns the answer, and what was printed in printed.
BoxAnswer AskOnTerminal(int stdinFd, std::string& printed) {
    const int savedIn = dup(STDIN_FILENO);
    dup2(stdinFd, STDIN_FILENO);
    TerminalMessageBoxes boxes;
    testing::internal::CaptureStderr();
    const BoxAnswer answer = boxes.Show(L"Cancel", L"Are you sure?", BoxIcon::Question, BoxButtons::YesNo);
    printed = testing::internal::GetCapturedStderr();
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    return answer;
}

}  // namespace

TEST(PlatformBoxes, TerminalQuestionsAreAskedOnlyWhenTurnedOnAndOnATerminal) {
    std::string printed;
    const int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);

    SetInteractiveQuestions(true);
    EXPECT_EQ(AskOnTerminal(devNull, printed), BoxAnswer::No);  // not a terminal
    EXPECT_NE(printed.find("Are you sure?"), std::string::npos);
    EXPECT_NE(printed.find("(answered No)"), std::string::npos);

    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct Case {
        std::string typed;
        BoxAnswer answer;
    } cases[] = {
        {"y\n", BoxAnswer::Yes},
        {"\n", BoxAnswer::Yes},  // the default button of a Yes/No box
        {"nope\nn\n", BoxAnswer::No},  // asked again until the answer is one
        {" No \n", BoxAnswer::No},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        EXPECT_EQ(AskOnTerminal(slave, printed), c.answer) << c.typed;
        EXPECT_NE(printed.find("[Y/n]"), std::string::npos);
    }

    // Off (the default): a terminal is never read, so nothing can hang.
    SetInteractiveQuestions(false);
    ASSERT_EQ(write(master, "y\n", 2), 2);
    EXPECT_EQ(AskOnTerminal(slave, printed), BoxAnswer::No);

    close(master);
    close(slave);
    close(devNull);
}

TEST(PlatformBoxes, TerminalBoxesPrintUtf8AndAnswerOk) {
    TerminalMessageBoxes boxes;
    testing::internal::CaptureStderr();
    const BoxAnswer answer = boxes.Show(L"Logfile error", L"Za\u017C\u00F3\u0142\u0107", BoxIcon::Error, BoxButtons::Ok);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, BoxAnswer::Ok);
    EXPECT_NE(printed.find("Logfile error: Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"), std::string::npos);
}

TEST(PlatformBoxes, ScriptedBoxesRecordAndAnswerInOrder) {
    ScriptedMessageBoxes boxes;
    boxes.answers = {BoxAnswer::Yes};
    ScopedInstall install(&boxes);
    EXPECT_EQ(&Boxes(), &boxes);
    EXPECT_EQ(Boxes().Show(L"c", L"q1", BoxIcon::Question, BoxButtons::YesNo), BoxAnswer::Yes);
    EXPECT_EQ(Boxes().Show(L"c", L"q2", BoxIcon::Question, BoxButtons::YesNo), BoxAnswer::No);
    EXPECT_EQ(Boxes().Show(L"c", L"e", BoxIcon::Error, BoxButtons::Ok), BoxAnswer::Ok);
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[1].text, L"q2");
}

TEST(PlatformServices, ScopedInstallRestoresThePreviousService) {
    MessageBoxes* standard = &Boxes();
    {
        ScriptedMessageBoxes outer;
        ScopedInstall a(&outer);
        {
            ScriptedMessageBoxes inner;
            ScopedInstall b(&inner);
            EXPECT_EQ(&Boxes(), &inner);
        }
        EXPECT_EQ(&Boxes(), &outer);
    }
    EXPECT_EQ(&Boxes(), standard);

    // A service handed over as a shared pointer stays alive while installed.
    auto shared = std::make_shared<ScriptedMessageBoxes>();
    std::weak_ptr<ScriptedMessageBoxes> watch = shared;
    SetMessageBoxes(shared);
    shared.reset();
    ASSERT_FALSE(watch.expired());
    SetMessageBoxes(nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(&Boxes(), standard);
}

TEST(PlatformResources, LinuxMemoryAndDiskQueriesAnswer) {
    LinuxSystemResources resources;
    MemoryStatus status;
    ASSERT_TRUE(resources.QueryMemory(status));
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_GE(status.totalPageFile, status.totalPhysical);
    EXPECT_LE(status.availableVirtual, status.totalVirtual);

    uint64_t freeBytes = 0;
    std::error_code error;
    EXPECT_TRUE(resources.FreeDiskBytes(".", freeBytes, error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(resources.FreeDiskBytes("/no/such/folder/anywhere", freeBytes, error));
    EXPECT_TRUE(error);
}

// A path is bytes: whatever UTF-8 cannot read comes back byte for byte,
// and is shown escaped, as control characters are.
TEST(PlatformPaths, EveryByteOfAPathComesBackAndIsShownEscaped) {
    const struct {
        const char* what;
        std::string bytes;
        std::string shown;
        bool utf8;  // the bytes are UTF-8 throughout
    } cases[] = {
        {"UTF-8", "/tmp/Zürich 東京.ifc", "/tmp/Zürich 東京.ifc", true},
        {"a Latin-1 byte", "caf\xe9.ifc", "caf\\xe9.ifc", false},
        {"a cut-short character at the end", "a\xe6\x9d", "a\\xe6\\x9d", false},
        {"an overlong slash", "a\xc0\xaf" "b", "a\\xc0\\xafb", false},
        {"an encoded surrogate", "\xed\xb3\xa9", "\\xed\\xb3\\xa9", false},
        {"control characters", "a\nb\x1b[31m\t\x7f", "a\\nb\\x1b[31m\\t\\x7f", true},
        {"a C1 control", "a\xc2\x9b" "b", "a\\x9bb", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
        const std::wstring wide = PathToWide(c.bytes);
        EXPECT_EQ(PathFromWide(wide), c.bytes);
        EXPECT_EQ(ShownPath(c.bytes), c.shown);
        EXPECT_EQ(PathFromWide(ShownPath(wide)), c.shown);
    }
    // Message text keeps its lines; only the bytes are escaped.
    EXPECT_EQ(ShownText(PathToWide("line\ncaf\xe9")), "line\ncaf\\xe9");
    // Messages keep their layout; what could drive a terminal is escaped.
    EXPECT_EQ(ShownText(L"a\tb\r\n\x1b[31mred\x7f"), "a\tb\r\n\\x1b[31mred\\x7f");
}
