// "config.txt", "LastPath.txt" and the options record with its window logic.
#include <fcntl.h>
#include <limits.h>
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
    // CR lines, then the user's notes in LF lines filling the file to 16 KiB.
    const std::string crLines = "false\rtrue\rfalse\rtrue\r-20\r410\rtrue\r";
    const std::string notes = "notes\n" + std::string(16 * 1024 - crLines.size() - 7, '#') + "\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool guid, remember, enumErrors;
        int x, y;
        bool deleteOpenings;
        std::vector<std::wstring> told;  // what the one warning says; empty: no warning
        std::string written;             // what the next write of the options puts there
        bool unread = false;             // the file was not read, only told of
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
        // Read by its digits, a number with a CR within would drop what
        // follows the CR as the file is written back; nor does the CR end a
        // line, which would move line 6's number onto line 7.
        {"a number with a CR inside", "false\nfalse\nnote3\nfalse\n1\r7\n23\ntrue\n", false, false, false, 0, 23,
         true, {L"Line 5 (\"1\\r7\") is damaged: its default is used"},
         "false\r\nfalse\r\nnote3\r\nfalse\r\n1\r7\r\n23\r\ntrue\r\n"},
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
        // An editor's byte order mark starts the file, not its first line;
        // the file is written back in the run's own form, without it.
        {"a byte order mark first", "\xEF\xBB\xBF" "false\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n", false,
         true, false, 1, 2, false, {}, "false\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n"},
        // All of them at once: taken one a run, the file written back would
        // read as other answers than those it was written from.
        {"two byte order marks first",
         "\xEF\xBB\xBF\xEF\xBB\xBF" "false\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n", false, true, false, 1, 2,
         false, {}, "false\r\ntrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n"},
        // Elsewhere a mark is part of its line, and named where quoted: it
        // shows as nothing.
        {"a byte order mark on a later line", "false\r\n\xEF\xBB\xBFtrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n", false,
         false, false, 1, 2, false, {L"Line 2 (\"U+FEFFtrue\") is damaged: its default is used"},
         "false\r\n\xEF\xBB\xBFtrue\r\nfalse\r\nfalse\r\n1\r\n2\r\nfalse\r\n"},
        {"CR line ends", "false\rtrue\rfalse\rtrue\r-20\r410\rtrue\r", false, true, true, -20, 410, true, {},
         "false\r\ntrue\r\nfalse\r\ntrue\r\n-20\r\n410\r\ntrue\r\n"},
        // Written with CRLF ends, the file would pass the bound: the notes
        // give way.
        {"CR line ends, LF notes filling the file to 16 KiB", crLines + notes, false, true, true, -20, 410, true, {},
         "false\r\ntrue\r\nfalse\r\ntrue\r\n-20\r\n410\r\ntrue\r\n" + notes.substr(0, notes.size() - 7)},
        {"CR line ends, the last line's missing, notes after", "false\rtrue\rfalse\rtrue\r1\r2\rtrue\rnotes\rmore",
         false, true, true, 1, 2, true, {}, "false\r\ntrue\r\nfalse\r\ntrue\r\n1\r\n2\r\ntrue\r\nnotes\rmore"},
        // CRs before a LF and a CR after one are blanks beside the value:
        // CR CR LF (a CRLF file written again in text mode), LF CR, or a
        // stray CR on unused line 3 make no line of their own, and line 7
        // keeps its own answer. Kept as it stands, line 3 keeps its CR, and
        // reads back the same.
        {"CR CR LF line ends", "false\r\r\ntrue\r\r\n\r\r\ntrue\r\r\n0\r\r\n0\r\r\nfalse\r\r\n", false, true,
         true, 0, 0, false, {}, "false\r\ntrue\r\n\r\r\ntrue\r\n0\r\n0\r\nfalse\r\n"},
        {"LF CR line ends", "false\n\rtrue\n\r\n\rtrue\n\r0\n\r0\n\rfalse\n\r", false, true, true, 0, 0, false, {},
         "false\r\ntrue\r\n\r\ntrue\r\n0\r\n0\r\nfalse\r\n\r"},
        {"CRLF line ends, a stray CR on line 3", "false\r\ntrue\r\n\r\r\ntrue\r\n0\r\n0\r\nfalse\r\n", false, true,
         true, 0, 0, false, {}, "false\r\ntrue\r\n\r\r\ntrue\r\n0\r\n0\r\nfalse\r\n"},
        // A LF in a file of CR line ends (a last line end added, a note
        // appended with echo, lines added by another editor) ends its own
        // line only: the CR ends still end theirs.
        {"CR line ends, a LF after the last", "false\rtrue\r\rtrue\r1\r2\rtrue\r\n", false, true, true, 1, 2,
         true, {}, "false\r\ntrue\r\n\r\ntrue\r\n1\r\n2\r\ntrue\r\n"},
        {"CR line ends, a note added with LF", "false\rtrue\r\rtrue\r1\r2\rtrue\rmy note\n", false, true, true,
         1, 2, true, {}, "false\r\ntrue\r\n\r\ntrue\r\n1\r\n2\r\ntrue\r\nmy note\n"},
        {"four CR line ends, then LF ones", "false\rtrue\r\rtrue\r1\n2\ntrue\n", false, true, true, 1, 2, true, {},
         "false\r\ntrue\r\n\r\ntrue\r\n1\r\n2\r\ntrue\r\n"},
        {"CR and LF ends by turns", "false\rtrue\nnote3\rtrue\n1\r2\ntrue\r", false, true, true, 1, 2, true, {},
         "false\r\ntrue\r\nnote3\r\ntrue\r\n1\r\n2\r\ntrue\r\n"},
        {"CR and LF ends by turns, an empty line after a LF", "false\rtrue\n\rtrue\n1\r2\ntrue\r", false, true,
         true, 1, 2, true, {}, "false\r\ntrue\r\n\r\ntrue\r\n1\r\n2\r\ntrue\r\n"},
        {"LF and CR ends by turns, CR CR LF last", "false\ntrue\rnote3\ntrue\r1\n2\rtrue\r\r\n", false, true,
         true, 1, 2, true, {}, "false\r\ntrue\r\nnote3\r\ntrue\r\n1\r\n2\r\ntrue\r\n"},
        // Where the LF ends give all seven lines, a CR alone is part of its
        // line: a note keeps it, a damaged value stays damaged, and one
        // before a value is a blank beside it. No answer moves.
        {"LF line ends, a CR inside the note on line 3", "false\nfalse\nmy\rnote\nfalse\n17\n23\ntrue\n", false,
         false, false, 17, 23, true, {}, "false\r\nfalse\r\nmy\rnote\r\nfalse\r\n17\r\n23\r\ntrue\r\n"},
        {"CRLF line ends, a CR inside the note on line 3",
         "false\r\nfalse\r\nmy\rnote\r\nfalse\r\n17\r\n23\r\ntrue\r\n", false, false, false, 17, 23, true, {},
         "false\r\nfalse\r\nmy\rnote\r\nfalse\r\n17\r\n23\r\ntrue\r\n"},
        {"CRLF line ends, a CR inside line 4", "false\r\ntrue\r\n\r\nfa\rlse\r\n1\r\n2\r\ntrue\r\n", false, true,
         false, 1, 2, true, {L"Line 4 (\"fa\\rlse\") is damaged: its default is used"},
         "false\r\ntrue\r\n\r\nfa\rlse\r\n1\r\n2\r\ntrue\r\n"},
        {"LF line ends, a CR inside line 4", "false\ntrue\n\nfa\rlse\n1\n2\ntrue\n", false, true, false, 1, 2, true,
         {L"Line 4 (\"fa\\rlse\") is damaged: its default is used"},
         "false\r\ntrue\r\n\r\nfa\rlse\r\n1\r\n2\r\ntrue\r\n"},
        {"CRLF line ends, a CR before line 1", "\rfalse\r\ntrue\r\n\r\ntrue\r\n1\r\n2\r\ntrue\r\n", false, true,
         true, 1, 2, true, {}, "false\r\ntrue\r\n\r\ntrue\r\n1\r\n2\r\ntrue\r\n"},
        {"LF line ends, a CR before line 1", "\rfalse\ntrue\n\ntrue\n1\n2\ntrue\n", false, true, true, 1, 2, true, {},
         "false\r\ntrue\r\n\r\ntrue\r\n1\r\n2\r\ntrue\r\n"},
        // A CR then an empty LF line reads as a CRLF end: line 3 is empty.
        {"LF line ends, a CR before every line", "\rfalse\n\rtrue\n\r\n\rfalse\n\r0\n\r0\n\rtrue\n", false, true,
         false, 0, 0, true, {}, "false\r\ntrue\r\n\r\nfalse\r\n0\r\n0\r\ntrue\r\n"},
        // A note holding a CR before an answer keeps it: the damaged line
        // after the note stays line 4, not line 5.
        {"four LF lines, a CR before an answer in the note, a damaged line", "false\ntrue\nsee\rtrue\nmaybe\n", false,
         true, false, 0, 0, false, {L"Line 4 (\"maybe\") is damaged", L"Lines 5 to 7 are missing"},
         "false\r\ntrue\r\nsee\rtrue\r\nmaybe\r\n0\r\n0\r\nfalse\r\n"},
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
         "false\ntrue\nfalse\ntrue\n1\n2\ntrue\n" + std::string(20000, '#'), true},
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
            // A file read whole is not said unread for a line of it.
            const std::wstring heading = c.unread ? L"Unable to read config file: \"" : L"Config file read: \"";
            EXPECT_EQ(text.rfind(heading + userFolder.wstring() + L"/config.txt\"\n", 0), 0u) << WideToUtf8(text);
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

// A file whose lines a lone CR may or may not end reads as the same lines
// written with CRLF ends, its reference: each line holds what its place
// takes (a flag, a number, a note) in one reading only, and a count of line
// ends cannot tell which. The same values, the same lines kept as they
// stand, the same warning, and the same file written back.
TEST_F(ConfigTest, EachFormOfLineEndsReadsAsItsCrlfReference) {
    const std::string sevenNotes = "n1\nn2\nn3\nn4\nn5\nn6\nn7\n";
    const std::string answers = "false\r\nfalse\r\nnote3\r\nfalse\r\n17\r\n23\r\ntrue\r\n";
    const struct {
        const char* name;
        std::string form, reference;
    } cases[] = {
        // Seven notes appended with echo give the LF ends seven lines.
        {"CR line ends, seven notes appended with LF", "false\rfalse\rnote3\rfalse\r17\r23\rtrue\r" + sevenNotes,
         answers + sevenNotes},
        {"CR line ends, seven notes, the last without its end",
         "false\rfalse\rnote3\rfalse\r17\r23\rtrue\rn1\nn2\nn3\nn4\nn5\nn6\nn7", answers + "n1\nn2\nn3\nn4\nn5\nn6\nn7"},
        {"CRLF lines 1 to 4, CR lines 5 to 7, seven notes",
         "false\r\nfalse\r\nnote3\r\nfalse\r\n17\r23\rtrue\r" + sevenNotes, answers + sevenNotes},
        {"CR and LF ends by turns, four notes", "false\rtrue\nnote3\rtrue\n17\r23\ntrue\rn1\nn2\nn3\nn4\n",
         "false\r\ntrue\r\nnote3\r\ntrue\r\n17\r\n23\r\ntrue\r\nn1\nn2\nn3\nn4\n"},
        {"CR line ends, a damaged line, seven notes", "false\rfalse\rnote3\rmaybe\r17\r23\rtrue\r" + sevenNotes,
         "false\r\nfalse\r\nnote3\r\nmaybe\r\n17\r\n23\r\ntrue\r\n" + sevenNotes},
        // Fewer than seven lines: those left out keep their defaults.
        {"four LF lines, a CR inside the note", "false\nfalse\nmy\rnote\ntrue\n",
         "false\r\nfalse\r\nmy\rnote\r\ntrue\r\n"},
        {"four CRLF lines, a CR inside the note", "false\r\nfalse\r\nmy\rnote\r\ntrue\r\n",
         "false\r\nfalse\r\nmy\rnote\r\ntrue\r\n"},
        {"six LF lines, a CR inside the note", "false\nfalse\nmy\rnote\nfalse\n17\n23\n",
         "false\r\nfalse\r\nmy\rnote\r\nfalse\r\n17\r\n23\r\n"},
        {"four LF lines, a CR before line 1", "\rfalse\nfalse\nnote3\ntrue\n", "false\r\nfalse\r\nnote3\r\ntrue\r\n"},
        {"four LF lines, a CR before every line", "\rfalse\n\rfalse\n\rnote3\n\rtrue\n",
         "false\r\nfalse\r\n\rnote3\r\ntrue\r\n"},
        {"a byte order mark, four LF lines, a CR inside the note", "\xEF\xBB\xBF" "false\nfalse\nmy\rnote\ntrue\n",
         "false\r\nfalse\r\nmy\rnote\r\ntrue\r\n"},
        // CR lines an old editor appended after LF or CRLF ones: no number
        // or note line takes them in, leaving the lines after it missing.
        {"CRLF lines 1 to 4, CR lines after", "false\r\nfalse\r\nnote3\r\nfalse\r\n17\r23\rtrue\r", answers},
        {"LF lines 1 to 4, CR lines after", "false\nfalse\nnote3\nfalse\n17\r23\rtrue\r", answers},
        {"LF CR lines 1 to 4, CR lines after", "false\n\rfalse\n\rnote3\n\rfalse\n\r17\r23\rtrue\r",
         "false\r\nfalse\r\n\rnote3\r\nfalse\r\n17\r\n23\r\ntrue\r\n"},
        {"LF lines 1 to 5, CR lines after", "false\nfalse\nnote3\nfalse\n17\n23\rtrue\r", answers},
        {"LF lines 1 to 5, CR lines after, the last without its end", "false\nfalse\nnote3\nfalse\n17\n23\rtrue",
         answers.substr(0, answers.size() - 2)},
        {"LF lines 1 and 2, CR lines after", "false\nfalse\nnote3\rfalse\r17\r23\rtrue\r", answers},
        // ... nor does the note when anything with a LF follows the CR lines.
        {"LF lines 1 and 2, CR lines after, a note appended with LF", "false\nfalse\nnote3\rfalse\r17\r23\rtrue\rn1\n",
         answers + "n1\n"},
        {"CRLF lines 1 and 2, CR lines after, a note appended with LF",
         "false\r\nfalse\r\nnote3\rfalse\r17\r23\rtrue\rn1\n", answers + "n1\n"},
        {"LF CR lines 1 and 2, CR lines after, a note appended with CRLF",
         "false\n\rfalse\n\rnote3\rfalse\r17\r23\rtrue\rn1\r\n",
         "false\r\nfalse\r\n\rnote3\r\nfalse\r\n17\r\n23\r\ntrue\r\nn1\r\n"},
        {"LF lines 1 and 2, CR lines after, seven notes", "false\nfalse\nnote3\rfalse\r17\r23\rtrue\r" + sevenNotes,
         answers + sevenNotes},
        // One lone CR among CRLF or LF ends, after the note: the note would
        // take in line 4 and move every answer after it up a line.
        {"CRLF lines, a lone CR after the note", "false\r\nfalse\r\nnote3\rfalse\r\n17\r\n23\r\ntrue\r\n", answers},
        {"LF lines, a lone CR after the note", "false\nfalse\nnote3\rfalse\n17\n23\ntrue\n", answers},
        {"CRLF lines, a lone CR after the note, the last without its end",
         "false\r\nfalse\r\nnote3\rfalse\r\n17\r\n23\r\ntrue", answers.substr(0, answers.size() - 2)},
        {"LF lines, a lone CR after the note, notes", "false\nfalse\nnote3\rfalse\n17\n23\ntrue\nn1\nn2\n",
         answers + "n1\nn2\n"},
        {"five CRLF lines, a lone CR after the note", "false\r\nfalse\r\nnote3\rfalse\r\n17\r\n",
         "false\r\nfalse\r\nnote3\r\nfalse\r\n17\r\n"},
        {"CRLF lines, two lone CRs after the note", "false\r\nfalse\r\nnote3\r\rfalse\r\n17\r\n23\r\ntrue\r\n",
         "false\r\nfalse\r\nnote3\r\n\r\nfalse\r\n17\r\n23\r\ntrue\r\n"},
        {"CRLF lines, a lone CR after the note, a damaged line after it",
         "false\r\ntrue\r\nnote3\rmaybe\r\n17\r\nabc\r\ntrue\r\nmy note\r\n",
         "false\r\ntrue\r\nnote3\r\nmaybe\r\n17\r\nabc\r\ntrue\r\nmy note\r\n"},
        // Notes that are themselves answers (old answers kept as notes)
        // decide nothing: a damaged line among the CR lines stays on its
        // own line, and so do the answers after a note that holds CRs.
        {"CR line ends, a damaged line, seven notes that are answers",
         "false\rfalse\rnote3\rmaybe\r17\r23\rtrue\rn1\ntrue\nn3\nfalse\n17\n23\ntrue\n",
         "false\r\nfalse\r\nnote3\r\nmaybe\r\n17\r\n23\r\ntrue\r\nn1\ntrue\nn3\nfalse\n17\n23\ntrue\n"},
        {"seven LF lines, CRs before answers in the note, damaged lines",
         "false\ntrue\nx\rtrue\r17\r23\rtrue\nmaybe\n17\nabc\ntrue\n",
         "false\r\ntrue\r\nx\rtrue\r17\r23\rtrue\r\nmaybe\r\n17\r\nabc\r\ntrue\r\n"},
        // A note that holds a CR before one word that reads as an answer is
        // a note: ending a line there would give one answer more, and the
        // lines after it none.
        {"three LF lines, a CR before a flag in the note", "false\ntrue\nsee\rtrue\n",
         "false\r\ntrue\r\nsee\rtrue\r\n"},
        {"six LF lines, a CR before a flag in the note, damaged lines", "false\ntrue\na\rtrue\nmaybe\n17\nabc\n",
         "false\r\ntrue\r\na\rtrue\r\nmaybe\r\n17\r\nabc\r\n"},
    };
    // What a read leaves in the record and says, and what a write then puts
    // in the file.
    struct Read {
        OptionsWindow record{L"", L"", L"", L"", L"", L"", L""};
        bool deleteOpenings = false;
        std::vector<std::wstring> told;
        std::string written;
    };
    auto read = [&](const std::string& bytes) {
        *options = OptionsWindow(L"", L"", L"", L"", L"", L"", L"");
        plugin->deleteOpenings = false;
        boxes->shown.clear();
        WriteConfig(bytes);
        plugin->readConfig();
        Read what;
        what.record = *options;
        what.deleteOpenings = plugin->deleteOpenings;
        for (const auto& box : boxes->shown) what.told.push_back(box.text);
        plugin->writeConfig();
        what.written = ReadAll(userFolder / "config.txt");
        return what;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read form = read(c.form), reference = read(c.reference);
        EXPECT_EQ(form.record.generateNewGuid, reference.record.generateNewGuid);
        EXPECT_EQ(form.record.rememberChoice, reference.record.rememberChoice);
        EXPECT_EQ(form.record.ignoreEnumErrors, reference.record.ignoreEnumErrors);
        EXPECT_EQ(form.record.windowX, reference.record.windowX);
        EXPECT_EQ(form.record.windowY, reference.record.windowY);
        EXPECT_EQ(form.deleteOpenings, reference.deleteOpenings);
        EXPECT_TRUE(form.record.unreadLines == reference.record.unreadLines);
        EXPECT_EQ(form.record.linesAfterTheLast, reference.record.linesAfterTheLast);
        EXPECT_EQ(form.told, reference.told);
        EXPECT_EQ(form.written, reference.written);
    }
}

// Whatever a run writes, the next run reads with the values written: the
// file stays within what the reader takes, the text kept as the user left
// it giving way from the end back, and what is cut is said once.
TEST_F(ConfigTest, WhatIsWrittenStaysWithinTheBoundAndReadsBack) {
    constexpr size_t kBound = 16 * 1024;
    const std::string lf = "false\ntrue\nfalse\nfalse\n0\n0\nfalse\n";
    const std::string crlf = "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n";
    // The user's notes after line 7, a last line of them filling the file
    // to size bytes.
    auto filled = [](const std::string& head, size_t size) {
        return head + "notes\n" + std::string(size - head.size() - 7, '#') + "\n";
    };
    std::string e_acute;  // "é" as the notes of one long line spell it
    for (int i = 0; i < 8175; ++i) e_acute += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string bytes;
        // What the warning of the cut says, as the file is written as read
        // and as written by a run with --guid keep --remember (which opens
        // the options window, so lines 5 and 6 take its place); empty: all fits.
        std::wstring cut;
        std::wstring cutRemembering;
    } cases[] = {
        {"LF at the bound", filled(lf, kBound), L"The lines after line 7 lose their last 7 bytes (\"######\\n\").",
         L"The lines after line 7 lose their last 11 bytes"},
        {"CRLF at the bound", filled(crlf, kBound), L"", L"The lines after line 7 lose their last 4 bytes"},
        {"LF as much under the bound as CRLF adds", filled(lf, kBound - 7), L"",
         L"The lines after line 7 lose their last 4 bytes"},
        {"LF a byte less under the bound", filled(lf, kBound - 6), L"The lines after line 7 lose their last 1 byte (",
         L"The lines after line 7 lose their last 5 bytes"},
        {"LF under the bound", filled(lf, 1000), L"", L""},
        {"CRLF past the bound: not read", filled(crlf, kBound + 1), L"", L""},
        {"a damaged line of 16 KiB", std::string(kBound, 'x'),
         L"Line 1 loses its last 36 bytes (\"" + std::wstring(36, L'x') + L"\"), and stays damaged.", L""},
        // Cut short to fit, it would read as "true": no answer anybody gave.
        {"a damaged line that cut short reads as a value", "true" + std::string(kBound - 5, ' ') + "x",
         L"Line 1 loses all its 16384 bytes (\"true...\"), and stays damaged.", L""},
        {"line 3 of 16 KiB", "false\ntrue\n" + std::string(kBound - 28, 'y') + "\nfalse\n0\n0\nfalse\n",
         L"Line 3 loses its last 7 bytes (\"yyyyyyy\").", L"Line 3 loses its last 11 bytes"},
        // The notes lose their one line's end, by whole characters.
        {"one line of notes past the bound", lf + "a" + e_acute,
         L"The lines after line 7 lose their last 8 bytes (\"\u00e9\u00e9\u00e9\u00e9\")",
         L"The lines after line 7 lose their last 12 bytes"},
        // The notes go first, then the damaged line gives the rest.
        {"notes and a damaged line", "false\ntrue\nfalse\nfalse\n0\n" + std::string(kBound - 36, 'z') + "\nfalse\nabc\n",
         L"The lines after line 7 lose their last 4 bytes (\"abc\\n\").\nLine 6 loses its last 3 bytes (\"zzz\"), and "
         L"stays damaged.",
         L"Line 6 loses its last 5 bytes"},
        {"a byte order mark, CRLF at the bound", "\xEF\xBB\xBF" + filled(crlf, kBound - 3), L"",
         L"The lines after line 7 lose their last 1 byte"},
    };
    auto cutTold = [&]() -> const std::wstring* {
        for (const auto& box : boxes->shown)
            if (box.text.find(L"Config file cut short") != std::wstring::npos) return &box.text;
        return nullptr;
    };
    for (const Case& c : cases) {
        for (const bool remembering : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (remembering ? ", remembering an answer" : ""));
            *options = OptionsWindow(L"", L"", L"", L"", L"", L"", L"");
            WriteConfig(c.bytes);
            plugin->readConfig();
            if (remembering) {
                // As --guid keep --remember answers in the options window.
                std::vector<ui::OptionsControl> presses = {ui::OptionsControl::SkipRadio};
                if (!options->rememberChoice) presses.push_back(ui::OptionsControl::RememberCheck);
                presses.push_back(ui::OptionsControl::Close);
                frontEnd->script.push_back(presses);
                showOptionsWindow(false);
            }
            boxes->shown.clear();
            plugin->writeConfig();
            const std::string written = ReadAll(userFolder / "config.txt");
            const std::wstring& expectedCut = remembering ? c.cutRemembering : c.cut;
            const std::wstring* told = cutTold();
            ASSERT_EQ(told != nullptr, !expectedCut.empty()) << (told ? WideToUtf8(*told) : written.substr(0, 80));
            if (told) {
                EXPECT_EQ(told->rfind(L"Config file cut short: \"" + userFolder.wstring() +
                                          L"/config.txt\"\nWritten whole, it would be larger than an options file "
                                          L"can be (more than 16 KiB), and no later run would read it:\n",
                                      0),
                          0u)
                    << WideToUtf8(*told);
                EXPECT_NE(told->find(expectedCut), std::wstring::npos) << WideToUtf8(*told);
            }
            if (c.bytes.size() > kBound) {
                // Never read, never written over.
                EXPECT_EQ(written, c.bytes);
                continue;
            }
            EXPECT_LE(written.size(), kBound);

            const OptionsWindow wrote = *options;
            const bool wroteDeleteOpenings = plugin->deleteOpenings;
            *options = OptionsWindow(L"", L"", L"", L"", L"", L"", L"");
            plugin->deleteOpenings = !wroteDeleteOpenings;
            boxes->shown.clear();
            plugin->readConfig();
            for (const auto& box : boxes->shown)
                EXPECT_EQ(box.text.find(L"larger than"), std::wstring::npos) << WideToUtf8(box.text);
            // Each line as the file holds it: a value, or the text of a line
            // that is not read as one (damaged, or line 3).
            auto line = [](const OptionsWindow& record, bool deleteOpenings, size_t index) {
                if (record.unreadLines[index]) return *record.unreadLines[index];
                auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
                const std::string values[kConfigLines] = {
                    flag(record.generateNewGuid), flag(record.rememberChoice),      flag(record.ignoreUnits),
                    flag(record.ignoreEnumErrors), std::to_string(record.windowX), std::to_string(record.windowY),
                    flag(deleteOpenings)};
                return values[index];
            };
            for (size_t index = 0; index < kConfigLines; ++index) {
                SCOPED_TRACE("line " + std::to_string(index + 1));
                EXPECT_TRUE(line(*options, plugin->deleteOpenings, index) == line(wrote, wroteDeleteOpenings, index));
                if (index != kIgnoreUnitsLine) {
                    EXPECT_EQ(options->unreadLines[index].has_value(), wrote.unreadLines[index].has_value());
                }
            }
            EXPECT_TRUE(options->linesAfterTheLast == wrote.linesAfterTheLast);
            // Written again as read, it is the same file, and nothing more
            // is cut.
            boxes->shown.clear();
            plugin->writeConfig();
            EXPECT_EQ(ReadAll(userFolder / "config.txt"), written);
            EXPECT_EQ(cutTold(), nullptr);
        }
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
    // A long path is named whole.
    const fs::path longPath = dir / (std::string(250, 'x') + ".ifc") / (std::string(250, 'y') + ".ifc");
    saveLastPath(plugin->userFolder, longPath.wstring());
    openLastCreatedFile(plugin->userFolder);
    EXPECT_TRUE(launcher->launched.empty());
    // Each is told in an error box of the button's own; no merge ran, so
    // no log is named.
    ASSERT_EQ(boxes->shown.size(), 3u);
    for (const auto& box : boxes->shown) EXPECT_EQ(box.text.find(L"log"), std::wstring::npos);
    EXPECT_EQ(boxes->shown[1].text, L"\n" + (dir / "gone.ifc").wstring());
    EXPECT_EQ(boxes->shown[2].text, L"\n" + longPath.wstring());
}

// A LastPath.txt an editor saved again begins with a byte order mark,
// which is no part of the path: UTF-16's, or UTF-8's before a path the
// editor wrote in UTF-8. Either opens the file it names.
TEST_F(ConfigTest, ALastPathSavedWithAByteOrderMarkOpensItsFile) {
    const fs::path merged = dir / "maison é.ifc";
    std::ofstream(merged) << "x";
    saveLastPath(plugin->userFolder, PathToWide(merged.string()));
    const std::string utf16 = ReadAll(userFolder / "LastPath.txt");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-16 LE with its mark", "\xFF\xFE" + utf16},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + merged.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launcher->launched.clear();
        boxes->shown.clear();
        std::ofstream(userFolder / "LastPath.txt", std::ios::binary) << c.bytes;
        openLastCreatedFile(plugin->userFolder);
        ASSERT_EQ(launcher->launched.size(), 1u);
        EXPECT_EQ(launcher->launched[0].at(1), merged.string());
        EXPECT_TRUE(boxes->shown.empty());
    }
}

// What stands at the last merged file's path now is asked before anything
// opens it: only a regular file is handed over; anything else is said as
// it is, at once (a FIFO would hold the button until somebody wrote into
// it), and a file gone is said as gone.
TEST_F(ConfigTest, OpenLastFileSaysWhatStandsAtThePath) {
    const fs::path folder = dir / "folder.ifc", fifo = dir / "fifo.ifc", loop = dir / "loop.ifc",
                   looped = dir / "looped.ifc", toNothing = dir / "to_nothing.ifc", unreadable = dir / "unreadable.ifc";
    fs::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(looped, loop);
    fs::create_symlink(loop, looped);
    fs::create_symlink(dir / "gone.ifc", toNothing);
    std::ofstream(unreadable) << "x";
    fs::permissions(unreadable, fs::perms::none);
    struct Case {
        fs::path merged;
        std::wstring told;  // after the button's text
    } cases[] = {
        {folder, L" is a folder"},
        {fifo, L" is no regular file"},
        {"/dev/null", L" is no regular file"},
        {loop, L" is a loop of symbolic links"},
        {toNothing, L" is a symbolic link that leads nowhere"},
        {dir / "gone.ifc", L""},
        {unreadable, L" (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.merged.string());
        if (c.merged == unreadable && ::geteuid() == 0) continue;  // root reads it all the same
        launcher->launched.clear();
        boxes->shown.clear();
        saveLastPath(plugin->userFolder, c.merged.wstring());
        openLastCreatedFile(plugin->userFolder);
        EXPECT_TRUE(launcher->launched.empty());
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].icon, platform::BoxIcon::Error);
        EXPECT_EQ(boxes->shown[0].text, L"\n" + c.merged.wstring() + c.told);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
}

std::vector<std::wstring>* loggedLines = nullptr;
void KeepLoggedLine(const std::wstring& text) { loggedLines->push_back(text); }

// LastPath.txt holds and gives back any path the system opens, whole: a
// path cut short would name another file, or none. One longer than that
// is said as the merge keeps it, and the button names no other file for it.
TEST_F(ConfigTest, LastPathHoldsEveryPathTheSystemOpens) {
    auto nested = [&](size_t size) {
        fs::path path = dir;
        while (path.string().size() + 201 < size) path /= std::string(200, 'd');
        fs::create_directories(path);
        return path / std::string(size - path.string().size() - 1, 'm');
    };
    // Past the 512 bytes once read, with another file where a cut to 255
    // characters ends.
    const fs::path beyondTheCut = nested(700);
    const std::string cut = beyondTheCut.string().substr(0, 255);
    ASSERT_GT(cut.size(), dir.string().size() + 1);
    ASSERT_FALSE(fs::exists(cut));
    std::ofstream(cut) << "another file";
    const fs::path longest = nested(PATH_MAX - 1);
    for (const fs::path& merged : {beyondTheCut, longest}) {
        SCOPED_TRACE(merged.string().size());
        std::ofstream(merged) << "x";
        ASSERT_TRUE(fs::exists(merged));
        launcher->launched.clear();
        boxes->shown.clear();
        saveLastPath(plugin->userFolder, merged.wstring());
        openLastCreatedFile(plugin->userFolder);
        ASSERT_EQ(launcher->launched.size(), 1u);
        EXPECT_TRUE(launcher->launched[0].at(1) == merged.string());
        EXPECT_TRUE(boxes->shown.empty());
    }

    // One byte more than the system opens.
    std::vector<std::wstring> logged;
    loggedLines = &logged;
    Log::Instance()->lineObserver = KeepLoggedLine;
    Log::Instance()->muted = true;
    const std::wstring tooLong = longest.wstring() + L"x";
    launcher->launched.clear();
    boxes->shown.clear();
    saveLastPath(plugin->userFolder, tooLong);
    Log::Instance()->lineObserver = nullptr;
    Log::Instance()->muted = false;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(L" was written, but its path is 4096 bytes long, and the system opens paths of up to "
                             L"4095 bytes: the open-last-file button cannot open it."),
              std::wstring::npos);
    openLastCreatedFile(plugin->userFolder);
    EXPECT_TRUE(launcher->launched.empty());
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].icon, platform::BoxIcon::Error);
    EXPECT_EQ(boxes->shown[0].text, L"\n" + ShownName(tooLong));
}

// What is no file at LastPath.txt (a FIFO, a device where this user may
// make one, a loop of symbolic links, a link that leads nowhere) is left as
// it is and said, as at config.txt: the merged file's path is not written
// over it, and the button neither waits on a FIFO nor reads a device.
TEST_F(ConfigTest, WhatIsNoFileAtLastPathIsLeftAlone) {
    const fs::path last = userFolder / "LastPath.txt", other = userFolder / "other";
    fs::create_directories(userFolder);
    enum class Stands { Fifo, Device, LinkLoop, LinkToNothing };
    for (const Stands stands : {Stands::Fifo, Stands::Device, Stands::LinkLoop, Stands::LinkToNothing}) {
        const std::wstring what = stands == Stands::LinkLoop        ? L"a loop of symbolic links"
                                  : stands == Stands::LinkToNothing ? L"a symbolic link that leads nowhere"
                                                                    : L"no regular file";
        SCOPED_TRACE(stands == Stands::Fifo ? std::string("a FIFO")
                     : stands == Stands::Device ? std::string("a device")
                                                : WideToUtf8(what));
        if (stands == Stands::Fifo) {
            ASSERT_EQ(::mkfifo(last.c_str(), 0600), 0);
        } else if (stands == Stands::Device) {
            if (::mknod(last.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) continue;
        } else if (stands == Stands::LinkToNothing) {
            fs::create_symlink(other, last);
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
