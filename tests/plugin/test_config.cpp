// "config.txt", "LastPath.txt" and the options record with its window logic.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>


#include "ifc/core/services/Utilities.h"
#include "plugin/OptionsWindow.h"
#include "plugin/Plugin.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/FileSizeLimit.h"

using namespace plugintest;

namespace {

class ConfigTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        plugin = std::make_unique<Plugin>(L"/opt/tarnwick/plugins/brevant.so", L"Brevant plugin");
        options = new OptionsWindow(L"Options", L"Group", L"New", L"Keep", L"Remember", L"Enum", L"OK");
    }
    void TearDown() override {
        plugin.reset();  // deletes the options record
        TempFolderTest::TearDown();
    }
    void WriteConfig(const std::string& bytes) {
        fs::create_directories(userFolder);
        std::ofstream(userFolder / "config.txt", std::ios::binary) << bytes;
    }
    size_t WarningBoxes() const {
        size_t n = 0;
        for (const auto& box : boxes->shown) n += box.icon == platform::BoxIcon::Warning;
        return n;
    }
    std::unique_ptr<Plugin> plugin;
};

TEST_F(ConfigTest, UserFolderFollowsXdgDataHome) {
    EXPECT_EQ(plugin->userFolder, userFolder.wstring() + L"/");
    EXPECT_EQ(plugin->dataFolder, L"/opt/tarnwick/plugins/brevant_data/");
}

TEST_F(ConfigTest, WrittenConfigReadsBack) {
    fs::create_directories(userFolder);
    options->generateNewGuid = false;
    options->rememberChoice = true;
    options->ignoreUnits = true;
    options->ignoreEnumErrors = true;
    options->windowX = -20;
    options->windowY = 410;
    plugin->deleteOpenings = true;
    plugin->writeConfig();
    EXPECT_EQ(ReadAll(userFolder / "config.txt"), "false\r\ntrue\r\ntrue\r\ntrue\r\n-20\r\n410\r\ntrue\r\n");

    *options = OptionsWindow(L"", L"", L"", L"", L"", L"", L"");
    plugin->deleteOpenings = false;
    plugin->readConfig();
    EXPECT_FALSE(options->generateNewGuid);
    EXPECT_TRUE(options->rememberChoice);
    EXPECT_FALSE(options->ignoreUnits);  // switched off after every read
    EXPECT_TRUE(options->ignoreEnumErrors);
    EXPECT_EQ(options->windowX, -20);
    EXPECT_EQ(options->windowY, 410);
    EXPECT_TRUE(plugin->deleteOpenings);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(ConfigTest, MissingFolderWritesNothingAndReportsNothing) {
    plugin->writeConfig();
    plugin->readConfig();
    EXPECT_FALSE(fs::exists(userFolder / "config.txt"));
    EXPECT_TRUE(options->generateNewGuid);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(ConfigTest, ADamagedOrMissingLineKeepsItsDefaultAndTheRestCounts) {
    struct Case {
        const char* name;
        std::string bytes;
        bool guid, remember, enumErrors;
        int x, y;
        bool deleteOpenings;
        std::vector<std::wstring> told;  // what the one warning says; empty: no warning
        std::string written;             // what the next write of the options puts there
    } cases[] = {
        {"a whole file", "false\r\ntrue\r\nfalse\r\ntrue\r\n-20\r\n410\r\ntrue\r\n", false, true, true, -20, 410,
         true, {}, "false\r\ntrue\r\nfalse\r\ntrue\r\n-20\r\n410\r\ntrue\r\n"},
        {"numbers as stoi reads them", "true\nfalse\nfalse\nfalse\n100abc\n -20\ntrue\n", true, false, false, 100,
         -20, true, {}, "true\r\nfalse\r\nfalse\r\nfalse\r\n100\r\n-20\r\ntrue\r\n"},
        {"flags as a person writes them", "FALSE \r\n True\r\n\ttrue\t\r\nTRUE\r\n1\r\n2\r\nFalse", false, true,
         true, 1, 2, false, {}, "false\r\ntrue\r\n\ttrue\t\r\ntrue\r\n1\r\n2\r\nfalse\r\n"},
        {"a damaged answer", "flase\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n", true, true, false, 1, 2,
         false, {L"Line 1 (\"flase\") is damaged: no remembered GlobalId answer is taken from it"},
         "flase\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n"},
        {"a damaged remember flag", "false\r\nyes\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n", false, false, false, 1,
         2, false, {L"Line 2 (\"yes\") is damaged: its default is used"},
         "false\r\nyes\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n"},
        {"a number that cannot be read", "false\ntrue\nfalse\ntrue\nabc\n7\ntrue\n", false, true, true, 0, 7, true,
         {L"Line 5 (\"abc\") is damaged: its default is used, and the line is kept as it stands."},
         "false\r\ntrue\r\nfalse\r\ntrue\r\nabc\r\n7\r\ntrue\r\n"},
        {"a number out of range", "false\ntrue\nfalse\nfalse\n99999999999\n0\nfalse\n", false, true, false, 0, 0,
         false, {L"Line 5 (\"99999999999\")"}, "false\r\ntrue\r\nfalse\r\nfalse\r\n99999999999\r\n0\r\nfalse\r\n"},
        {"a number in another notation", "false\ntrue\nfalse\nfalse\n1\n1e400\nfalse\n", false, true, false, 1, 0,
         false, {L"Line 6 (\"1e400\") is damaged: its default is used"},
         "false\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n1e400\r\nfalse\r\n"},
        {"two runs' lines mixed", "false\ntrue\nfalse\nfalse\n0\n0\nlse\n", false, true, false, 0, 0, false,
         {L"Line 7 (\"lse\")"}, "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nlse\r\n"},
        {"a long line spoils only itself", "truetruetrue\ntrue\ntrue\ntrue\n1\n1\ntrue\n", true, true, true, 1, 1,
         true, {L"Line 1 (\"truetruetrue\")"}, "truetruetrue\r\ntrue\r\ntrue\r\ntrue\r\n1\r\n1\r\ntrue\r\n"},
        {"four lines", "false\ntrue\nfalse\ntrue\n", false, true, true, 0, 0, false,
         {L"Lines 5 to 7 are missing: their defaults are used."},
         "false\r\ntrue\r\nfalse\r\ntrue\r\n0\r\n0\r\nfalse\r\n"},
        {"an empty file", "", true, false, false, 0, 0, false, {L"Lines 1 to 7 are missing"},
         "true\r\nfalse\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n"},
        // Line 3 is unused: whatever it holds is no damage, and it stays.
        {"anything on line 3", "false\ntrue\nnot a flag\nfalse\n1\n2\ntrue\n", false, true, false, 1, 2, true, {},
         "false\r\ntrue\r\nnot a flag\r\nfalse\r\n1\r\n2\r\ntrue\r\n"},
        // Quoted cut short, escaped, as a long name is.
        {"a long damaged line", std::string(5000, 'x') + "\ntrue\nfalse\nfalse\n1\n2\n\x1b[2J\n", true, true, false, 1,
         2, false, {L"Line 1 (\"" + std::wstring(64, L'x') + L"...\") is damaged", L"Line 7 (\"\\x1b[2J\") is damaged"},
         std::string(5000, 'x') + "\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\n\x1b[2J\r\n"},
        // Larger than an options file can be: not read, and left as it is.
        {"a file larger than an options file", "false\ntrue\nfalse\ntrue\n1\n2\ntrue\n" + std::string(20000, '#'),
         true, false, false, 0, 0, false,
         {L"\nIt is larger than an options file can be (more than 16 KiB): the defaults are used for this run, and "
          L"the file is left as it is."},
         "false\ntrue\nfalse\ntrue\n1\n2\ntrue\n" + std::string(20000, '#')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *options = OptionsWindow(L"", L"", L"", L"", L"", L"", L"");
        options->windowX = options->windowY = 55;
        plugin->deleteOpenings = !c.deleteOpenings;
        boxes->shown.clear();
        WriteConfig(c.bytes);
        plugin->readConfig();
        EXPECT_EQ(options->generateNewGuid, c.guid);
        EXPECT_EQ(options->rememberChoice, c.remember);
        EXPECT_FALSE(options->ignoreUnits);  // switched off after every read
        EXPECT_EQ(options->ignoreEnumErrors, c.enumErrors);
        EXPECT_EQ(options->windowX, c.x);
        EXPECT_EQ(options->windowY, c.y);
        EXPECT_EQ(plugin->deleteOpenings, c.deleteOpenings);
        ASSERT_EQ(WarningBoxes(), c.told.empty() ? 0u : 1u);
        if (!c.told.empty()) {
            const std::wstring& text = boxes->shown[0].text;
            EXPECT_LT(text.size(), 1000u);
            EXPECT_EQ(text.rfind(L"Unable to read config file: \"" + userFolder.wstring() + L"/config.txt\"\n", 0), 0u)
                << WideToUtf8(text);
            for (const std::wstring& part : c.told) EXPECT_NE(text.find(part), std::wstring::npos) << WideToUtf8(text);
        }
        // Reading changes nothing; a damaged line is written back as it
        // stands, never as a default nobody chose, and so is line 3, which
        // counts for one run only.
        EXPECT_EQ(ReadAll(userFolder / "config.txt"), c.bytes);
        plugin->writeConfig();
        EXPECT_EQ(ReadAll(userFolder / "config.txt"), c.written);
    }
}

TEST_F(ConfigTest, ADamagedRememberedAnswerIsAskedForAndKeptOnlyOnceAnswered) {
    using C = ui::OptionsControl;
    const std::string damaged = "flase\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n";
    struct Case {
        const char* name;
        std::vector<C> presses;  // none: nobody can answer
        int answer;
        std::string written;
    } cases[] = {
        {"answered keep", {C::SkipRadio, C::Ok}, 0, "false\r\ntrue\r\nfalse\r\nfalse\r\n660\r\n440\r\nfalse\r\n"},
        {"the shown answer confirmed", {C::Ok}, 1, "true\r\ntrue\r\nfalse\r\nfalse\r\n660\r\n440\r\nfalse\r\n"},
        {"no terminal", {}, 1, "flase\r\ntrue\r\nfalse\r\nfalse\r\n660\r\n440\r\nfalse\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(damaged);
        plugin->readConfig();
        ASSERT_TRUE(options->rememberChoice);
        frontEnd->openings.clear();
        frontEnd->script.clear();
        options->questionRefused = false;
        if (c.presses.empty()) {
            frontEnd->whenExhausted = ui::OptionsOutcome::Refused;
        } else {
            frontEnd->whenExhausted = ui::OptionsOutcome::Closed;
            frontEnd->script.push_back(c.presses);
        }
        // The remembered answer cannot be read: the question is asked.
        EXPECT_EQ(askGuidDuplication(1), c.answer);
        EXPECT_EQ(frontEnd->openings.size(), 1u);
        EXPECT_EQ(options->questionRefused, c.presses.empty());
        plugin->writeConfig();
        EXPECT_EQ(ReadAll(userFolder / "config.txt"), c.written);
    }
}

TEST_F(ConfigTest, AFailedWriteLeavesTheFileWhole) {
    fs::create_directories(userFolder);
    const std::string before = "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n";
    WriteConfig(before);
    options->generateNewGuid = true;
    // The file system refuses to grow any file past a few bytes, as a full
    // disk would (EFBIG instead of the signal).
    // Written after the merge and again as the plugin unloads: told once.
    {
        testsupport::FileSizeLimit small(8);
        ASSERT_TRUE(small.active);
        plugin->writeConfig();
        plugin->writeConfig();
    }

    EXPECT_EQ(ReadAll(userFolder / "config.txt"), before);
    ASSERT_EQ(WarningBoxes(), 1u);
    EXPECT_NE(boxes->shown[0].text.find(L"Unable to write config file: \"" + userFolder.wstring() + L"/config.txt\""),
              std::wstring::npos);
    EXPECT_NE(boxes->shown[0].text.find(L"File too large"), std::wstring::npos) << WideToUtf8(boxes->shown[0].text);
    // Nothing of the attempt is left beside it.
    for (const auto& entry : fs::directory_iterator(userFolder))
        EXPECT_EQ(entry.path().filename(), "config.txt");
}

TEST_F(ConfigTest, LastPathIsUtf16AndCreatesTheFolder) {
    const std::wstring path = L"/data/Ünïcode merge/house_merged.ifc";
    saveLastPath(plugin->userFolder, path);
    const std::string bytes = ReadAll(userFolder / "LastPath.txt");
    ASSERT_EQ(bytes.size(), path.size() * 2);
    EXPECT_EQ(bytes[0], '/');
    EXPECT_EQ(bytes[1], '\0');
    EXPECT_EQ(static_cast<unsigned char>(bytes[12]), 0xDC);  // Ü, little-endian
    EXPECT_EQ(bytes[13], '\0');
}

TEST_F(ConfigTest, OpenLastFileStartsTheHostWithOneArgument) {
    // A name a shell would take apart or run.
    const fs::path merged = dir / "a b'; touch pwned; $(echo x).ifc";
    std::ofstream(merged) << "x";
    saveLastPath(plugin->userFolder, merged.wstring());
    openLastCreatedFile(plugin->userFolder);
    ASSERT_EQ(launcher->launched.size(), 1u);
    const auto& argv = launcher->launched[0];
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], merged.string());
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(ConfigTest, OpenLastFileReportsAMissingFile) {
    std::vector<std::wstring> reported;
    openLastCreatedFile(plugin->userFolder);  // no LastPath.txt at all
    saveLastPath(plugin->userFolder, (dir / "gone.ifc").wstring());
    openLastCreatedFile(plugin->userFolder);
    // A path longer than 255 characters is cut and then names nothing.
    const fs::path longPath = dir / (std::string(300, 'x') + ".ifc");
    saveLastPath(plugin->userFolder, longPath.wstring());
    openLastCreatedFile(plugin->userFolder);
    EXPECT_TRUE(launcher->launched.empty());
    // Each is told in an error box of the button's own; no merge ran, so
    // no log is named.
    ASSERT_EQ(boxes->shown.size(), 3u);
    for (const auto& box : boxes->shown) EXPECT_EQ(box.text.find(L"log"), std::wstring::npos);
    EXPECT_EQ(boxes->shown[1].text, L"\n" + (dir / "gone.ifc").wstring());
}

// What is no file at LastPath.txt (a FIFO, a device where this user may
// make one, a loop of symbolic links) is left as it is and said, as at
// config.txt: the merged file's path is not written over it, and the
// button neither waits on a FIFO nor reads a device.
TEST_F(ConfigTest, WhatIsNoFileAtLastPathIsLeftAlone) {
    const fs::path last = userFolder / "LastPath.txt", other = userFolder / "other";
    fs::create_directories(userFolder);
    enum class Stands { Fifo, Device, LinkLoop };
    for (const Stands stands : {Stands::Fifo, Stands::Device, Stands::LinkLoop}) {
        SCOPED_TRACE(stands == Stands::Fifo ? "a FIFO" : stands == Stands::Device ? "a device" : "a loop of links");
        if (stands == Stands::Fifo) {
            ASSERT_EQ(::mkfifo(last.c_str(), 0600), 0);
        } else if (stands == Stands::Device) {
            if (::mknod(last.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) continue;
        } else {
            fs::create_symlink(other, last);
            fs::create_symlink(last, other);
        }
        struct stat before {};
        ::lstat(last.c_str(), &before);
        saveLastPath(plugin->userFolder, (dir / "merged.ifc").wstring());
        boxes->shown.clear();
        openLastCreatedFile(plugin->userFolder);
        struct stat after {};
        ::lstat(last.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_TRUE(launcher->launched.empty());
        ASSERT_EQ(boxes->shown.size(), 1u);
        const std::wstring what = stands == Stands::LinkLoop ? L"a loop of symbolic links" : L"no regular file";
        EXPECT_NE(boxes->shown[0].text.find(last.wstring() + L" is " + what + L": left as it is"), std::wstring::npos)
            << WideToUtf8(boxes->shown[0].text);
        fs::remove(last);
        fs::remove(other);
    }
}

class OptionsTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        options = new OptionsWindow(L"Options", L"Group", L"New", L"Keep", L"Remember", L"Enum", L"OK");
    }
    void TearDown() override {
        delete options;
        options = nullptr;
        TempFolderTest::TearDown();
    }
    using C = ui::OptionsControl;
};

TEST_F(OptionsTest, RememberedChoiceAnswersWithoutAWindow) {
    options->rememberChoice = true;
    options->generateNewGuid = false;
    EXPECT_FALSE(askGuidDuplication(1));
    EXPECT_TRUE(frontEnd->openings.empty());
}

TEST_F(OptionsTest, QuestionFromAMergeHidesTheEnumerationCheckBox) {
    frontEnd->script.push_back({C::SkipRadio, C::EnumErrorsCheck, C::Ok});
    EXPECT_FALSE(askGuidDuplication(1));
    ASSERT_EQ(frontEnd->openings.size(), 1u);
    const ui::OptionsView& view = frontEnd->openings[0];
    EXPECT_FALSE(view.enumOptionShown);
    EXPECT_EQ(view.width, 600);
    EXPECT_EQ(view.height, 200);
    EXPECT_EQ(view.x, 660);
    EXPECT_EQ(view.y, 440);
    EXPECT_FALSE(options->ignoreEnumErrors);  // a hidden box cannot be pressed
    EXPECT_FALSE(options->window);
    EXPECT_EQ(options->okRect.y, 120);
}

TEST_F(OptionsTest, OptionsButtonWindowShowsEverything) {
    frontEnd->script.push_back({C::RememberCheck, C::EnumErrorsCheck, C::RememberCheck, C::GenerateRadio, C::Close});
    options->generateNewGuid = false;
    EXPECT_TRUE(showOptionsWindow(false));
    const ui::OptionsView& view = frontEnd->openings.at(0);
    EXPECT_TRUE(view.enumOptionShown);
    EXPECT_EQ(view.height, 260);
    EXPECT_EQ(view.x, 660);
    EXPECT_EQ(view.y, 410);
    EXPECT_FALSE(options->rememberChoice);  // pressed twice
    EXPECT_TRUE(options->ignoreEnumErrors);

    // Without a desktop the window goes to 100, 100.
    frontEnd->desktopKnown = false;
    showOptionsWindow(false);
    EXPECT_EQ(frontEnd->openings.at(1).x, 100);
    EXPECT_EQ(frontEnd->openings.at(1).y, 100);
}

TEST_F(OptionsTest, OpeningWhileOpenAnswersAtOnce) {
    bool nestedAnswer = false;
    frontEnd->whileOpen = [&] { nestedAnswer = showOptionsWindow(false); };
    frontEnd->script.push_back({C::SkipRadio, C::Ok});
    EXPECT_FALSE(showOptionsWindow(false));
    EXPECT_TRUE(nestedAnswer);  // the choice standing when the nested click came
    EXPECT_EQ(frontEnd->openings.size(), 1u);
}

TEST_F(OptionsTest, AWindowNobodyCanSeeIsARefusal) {
    frontEnd->whenExhausted = ui::OptionsOutcome::Refused;
    options->questionRefused = false;
    askGuidDuplication(1);
    EXPECT_TRUE(options->questionRefused);
}

TEST_F(OptionsTest, ConsoleWithoutATerminalRefuses) {
    // Standard input from /dev/null: nobody can answer.
    const int saved = dup(STDIN_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    dup2(null, STDIN_FILENO);
    ui::SetOptionsFrontEnd(std::make_shared<ui::ConsoleOptionsFrontEnd>());
    options->questionRefused = false;
    options->generateNewGuid = false;
    EXPECT_FALSE(askGuidDuplication(1));
    EXPECT_TRUE(options->questionRefused);
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(null);
}

}  // namespace
