// "config.txt", "LastPath.txt" and the options record with its window logic.
#include <fcntl.h>
#include <unistd.h>

#include "ifc/core/services/Utilities.h"
#include "plugin/OptionsWindow.h"
#include "plugin/Plugin.h"
#include "tests/plugin/PluginTestSupport.h"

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

TEST_F(ConfigTest, ReadingOddFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        bool guid, remember, enumErrors;
        int x, y;
        bool warned;
    } cases[] = {
        {"flags are case-sensitive and exact", "True\r\n true\r\ntrue\r\ntrue\r\n1\r\n2\r\n", false, false, true, 1, 2,
         false},
        {"empty file: first line empty", "", false, false, false, 0, 0, false},
        {"two lines: the third reads empty and ends it", "true\ntrue\n", true, true, false, 0, 0, false},
        {"numbers as stoi reads them", "true\nfalse\nfalse\nfalse\n100abc\n -20\n", true, false, false, 100, -20, false},
        {"four lines: the number line is empty", "false\ntrue\nfalse\ntrue\n", true, false, false, 0, 0, true},
        {"a long first line spoils the rest", "truetruetrue\ntrue\ntrue\ntrue\n1\n1\n", true, false, false, 0, 0, true},
        {"number out of range", "false\nfalse\nfalse\nfalse\n99999999999\n0\n", true, false, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *options = OptionsWindow(L"", L"", L"", L"", L"", L"", L"");
        boxes->shown.clear();
        WriteConfig(c.bytes);
        plugin->readConfig();
        EXPECT_EQ(options->generateNewGuid, c.guid);
        EXPECT_EQ(options->rememberChoice, c.remember);
        EXPECT_EQ(options->ignoreEnumErrors, c.enumErrors);
        EXPECT_EQ(options->windowX, c.x);
        EXPECT_EQ(options->windowY, c.y);
        EXPECT_EQ(WarningBoxes(), c.warned ? 1u : 0u);
        // A file that could not be read is deleted; the next write makes it again.
        EXPECT_EQ(fs::exists(userFolder / "config.txt"), !c.warned);
    }
}

TEST_F(ConfigTest, UnreadableFileWarnsWithPathAndReason) {
    WriteConfig("false\nfalse\nfalse\nfalse\n");
    plugin->readConfig();
    ASSERT_EQ(boxes->shown.size(), 1u);
    const auto& box = boxes->shown[0];
    EXPECT_EQ(box.caption, L"Error!");
    EXPECT_EQ(box.text, L"Unable to read config file: \"" + userFolder.wstring() + L"/config.txt\"\n" +
                            L"Error message: invalid stoi argument");
    // The GlobalId answer is the one of a missing file, not flipped to "keep".
    EXPECT_TRUE(options->generateNewGuid);
    EXPECT_FALSE(options->rememberChoice);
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
