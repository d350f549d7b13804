// The list of known-failing cases the property tests share
// (tests/support/KnownFailing.h): its lines, and what a run makes of a case
// against it.
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/KnownFailing.h"
#include "tests/support/ScopedSetting.h"

using namespace testsupport::knownfailing;

namespace {

// A listed case passes on the whole difference it was listed with alone:
// one that shows the same lines and count as the list and differs past
// them fails, as one that differs anywhere does; a line of the list
// without its digest is not read as one.
TEST(KnownFailingTest, AListedCasePassesOnItsWholeDifferenceAlone) {
    std::string whole;
    for (int k = 0; k < 30; ++k)
        whole += "- W" + std::to_string(k) + "@" + std::to_string(1000 * k) + ",0,0 contained-in S1\n";
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        return text.replace(text.find(from), from.size(), to);
    };
    std::string line = ListLine("84", whole), key;
    line.pop_back();
    Listed listed;
    ASSERT_TRUE(ReadListLine(line, key, listed)) << line;
    EXPECT_EQ(key, "84");
    EXPECT_EQ(listed.shown, Shortened(whole));
    EXPECT_TRUE(ShowsJust(listed, whole));
    const struct {
        const char* name;
        std::string whole;
        bool showsTheSame;  // as many lines, the shown ones alike
    } others[] = {
        {"a fact past the shown lines another", replaced("- W27@", "+ W27@"), true},
        {"the last fact another", whole.substr(0, whole.size() - 2) + "2\n", true},
        {"a shown fact another", replaced("- W3@", "+ W3@"), false},
        {"a fact more", whole + "+ W30@30000,0,0 contained-in S1\n", false},
        {"a fact fewer", whole.substr(0, whole.rfind("- W29@")), false},
    };
    for (const auto& other : others) {
        EXPECT_FALSE(ShowsJust(listed, other.whole)) << other.name;
        EXPECT_EQ(Shortened(other.whole) == listed.shown, other.showsTheSame) << other.name;
    }
    // The list's old form (no digest), a digest with nothing after it, one
    // not in hex digits, no key.
    for (const std::string& bad : {std::string("84\t") + Escaped(Shortened(whole)),
                                   line.substr(0, line.find('\t') + 17), "84\t" + std::string(16, 'g') + "\t- a\\n",
                                   line.substr(line.find('\t'))})
        EXPECT_FALSE(ReadListLine(bad, key, listed)) << bad;
}

// Each case against a list of two, as the property tests weigh them: a
// listed one passes on just the whole difference it was listed with; one
// that comes out right or wrong otherwise fails, as an unlisted wrong one
// does; a strict run fails on the listed ones too; a record holds each
// wrong case's line and no right one's.
TEST(KnownFailingTest, WeighsEachCaseAgainstTheList) {
    const plugintest::fs::path dir = plugintest::fs::temp_directory_path() / ("brevant_known_" + std::to_string(::getpid()));
    plugintest::fs::create_directories(dir);
    const std::string listFile = (dir / "list.txt").string(), recordFile = (dir / "record.txt").string();
    const std::string wrong = "- W1@0,0,0 contained-in S1\n", other = "+ W1@0,0,0 contained-in S2\n";
    std::ofstream(listFile, std::ios::binary) << "# a comment\n" << ListLine("IFC4 3", wrong) << ListLine("7", wrong);
    const KnownFailing list(listFile);
    ASSERT_EQ(list.Error(), "");
    const struct {
        const char* name;
        const char* key;
        std::string whole;
        bool strict, known, fails;
        const char* says;  // in the failure
    } rows[] = {
        {"listed, just its difference", "IFC4 3", wrong, false, true, false, ""},
        {"listed, just its difference, strict", "7", wrong, true, true, true, "said"},
        {"listed, right", "7", "", false, false, true, "merges right, but"},
        {"listed, another difference", "IFC4 3", other, false, false, true, "lists it as\n- W1@"},
        {"unlisted, wrong", "IFC4 4", wrong, false, false, true, "said"},
        {"unlisted, right", "IFC2X3 3", "", true, false, false, ""},
    };
    std::string recorded;
    std::optional<testsupport::ScopedSetting> record(std::in_place, "BREVANT_PROPERTY_RECORD", recordFile);
    testsupport::ScopedSetting strict("BREVANT_PROPERTY_STRICT");
    for (const auto& row : rows) {
        strict.Set(row.strict ? std::optional<std::string>("1") : std::nullopt);
        const Outcome outcome = list.Weigh(row.key, row.whole, "the case", "said");
        EXPECT_EQ(outcome.known, row.known) << row.name;
        EXPECT_EQ(!outcome.failure.empty(), row.fails) << row.name << ": " << outcome.failure;
        EXPECT_NE(outcome.failure.find(row.says), std::string::npos) << row.name << ": " << outcome.failure;
        if (!row.whole.empty()) recorded += ListLine(row.key, row.whole);
    }
    record.reset();
    EXPECT_EQ(plugintest::ReadAll(recordFile), recorded);
    // A key listed twice, and a line not in the list's form, are refused.
    std::ofstream(listFile, std::ios::binary) << ListLine("7", wrong) << ListLine("7", other) << "8\tnot a digest\n";
    const std::string error = KnownFailing(listFile).Error();
    EXPECT_NE(error.find("list.txt:2:"), std::string::npos) << error;
    EXPECT_NE(error.find("list.txt:3:"), std::string::npos) << error;
    EXPECT_NE(KnownFailing((dir / "none.txt").string()).Error(), "");
    std::error_code ignored;
    plugintest::fs::remove_all(dir, ignored);
}

}  // namespace
