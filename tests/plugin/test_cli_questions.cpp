// tarnwick's questions on a terminal and the answers it keeps: the options
// file, remembered answers, the progress bar, the end of input, and the
// merged file handed to an opener.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/plugin/CliTest.h"

using namespace plugintest;

namespace {

// How many warnings about the options file the run's messages hold: each
// names it ("Unable to read config file", "Config file read").
size_t ConfigFileWarnings(const std::string& said) {
    std::string lower = said;
    for (char& letter : lower) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return Count(lower, "config file");
}

TEST_F(CliTest, TheOptionsFileStaysWholeOnAFullDiskAndWithRunsAtOnce) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    auto args = [&](const std::string& output, std::vector<std::string> given) {
        given.insert(given.begin(), {"--output", (dir / output).string()});
        given.insert(given.end(), files.begin(), files.end());
        return given;
    };
    ASSERT_EQ(Run(args("merged.ifc", {"--guid", "keep", "--remember"})).status, 0);
    const std::string keep = ReadAll(userFolder / "config.txt");
    ASSERT_EQ(keep.substr(0, 13), "false\r\ntrue\r\n");

    // A full disk: no file grows past a few bytes (the run's messages are
    // cut short too: its files are under the same limit).
    Limit full;
    full.value = 16;
    EXPECT_NE(RunLimited(args("full.ifc", {}), full).status, 0);
    EXPECT_EQ(ReadAll(userFolder / "config.txt"), keep);
    // The next scripted run still has the remembered answer.
    const RunResult next = Run(args("merged.ifc", {}));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);

    // Eight runs at once, half of them remembering each answer: each reads
    // a whole file, and one whole file is left.
    std::vector<RunResult> results(8);
    std::vector<std::thread> runs;
    for (int i = 0; i < 8; ++i)
        runs.emplace_back([&, i] {
            results[i] = Run(args("merged" + std::to_string(i) + ".ifc",
                                  {"--guid", i % 2 ? "new" : "keep", "--remember"}),
                             std::to_string(i));
        });
    for (std::thread& run : runs) run.join();
    for (const RunResult& r : results) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ConfigFileWarnings(r.err), 0u) << r.err;
    }
    const std::string now = ReadAll(userFolder / "config.txt");
    EXPECT_TRUE(now == keep || now == "true" + keep.substr(5)) << now;
    for (const auto& entry : fs::directory_iterator(userFolder))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// --remember whose answer cannot be kept says so; the run merges with it.
TEST_F(CliTest, AnAnswerRememberCannotKeepIsWarned) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::path dataHome;
    } cases[] = {
        {"a folder at config.txt", [&] { fs::create_directories(userFolder / "config.txt"); }, xdg},
        {"a file at XDG_DATA_HOME", [&] { std::ofstream(dir / "data") << "a file"; }, dir / "data"},
    };
    for (const Case& c : cases) {
        c.plant();
        Environment environment({{"XDG_DATA_HOME", c.dataHome.string()}});
        const RunResult r =
            RunForked({"--output", (dir / "merged.ifc").string(), "--guid", "keep", "--remember", files[0], files[1]},
                      [] { return true; }, environment.Get());
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "The options chosen cannot be kept"), 1u) << c.what << "\n" << r.err;
    }
    EXPECT_TRUE(fs::is_directory(userFolder / "config.txt"));
    EXPECT_EQ(ReadAll(dir / "data"), "a file");
}

TEST_F(CliTest, ADamagedLineOfTheOptionsFileKeepsItsDefaultAndTheRestHolds) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::create_directories(userFolder);
    std::ofstream(userFolder / "config.txt", std::ios::binary) << "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n0\r\nlse\r\n";
    std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    // The remembered "keep" still holds; the user is told what fell back.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);
    EXPECT_NE(r.err.find("Line 5 (\"abc\") is damaged: its default is used, and the line is kept as it stands."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Line 7 (\"lse\") is damaged"), std::string::npos) << r.err;
    // The damaged lines stay as they stand: no default takes their place.
    EXPECT_EQ(ReadAll(userFolder / "config.txt"), "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n0\r\nlse\r\n");
}

// What a run writes into the options file, the next run reads: kept text
// that would take the file past what is read gives way, said once, and the
// remembered answer still holds. An editor's byte order mark is no damage.
TEST_F(CliTest, TheNextRunReadsTheOptionsFileARunWrote) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::create_directories(userFolder);
    const fs::path config = userFolder / "config.txt";
    std::vector<std::string> merge = {"--output", (dir / "merged.ifc").string()};
    for (const std::string& file : CopiedExamples()) merge.push_back(file);
    auto with = [&](std::vector<std::string> given) {
        given.insert(given.end(), merge.begin(), merge.end());
        return given;
    };
    const std::string remembered = "false\ntrue\nfalse\nfalse\n0\n0\nfalse\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> first;  // the run that writes the file
        const char* cut;                 // what its warning says; null: nothing is cut
        bool damaged;                    // line 1 is, and stays so, until an answer is remembered
    } cases[] = {
        {"LF, notes to the bound", remembered + "notes\n" + std::string(16384 - remembered.size() - 7, '#') + "\n",
         {"--guid", "keep", "--remember"}, "The lines after line 7 lose their last 11 bytes", false},
        {"a damaged line of 16 KiB", std::string(16384, 'x'), {"--guid", "keep"}, "Line 1 loses its last 36 bytes",
         true},
        {"a byte order mark", "\xEF\xBB\xBF" + remembered, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(config, std::ios::binary | std::ios::trunc) << c.text;
        const RunResult first = Run(with(c.first));
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(Count(first.err, "Config file cut short"), c.cut ? 1u : 0u) << first.err;
        if (c.cut) {
            EXPECT_NE(first.err.find(c.cut), std::string::npos) << first.err;
        }
        EXPECT_EQ(first.err.find("is damaged") != std::string::npos, c.damaged) << first.err;
        EXPECT_LE(fs::file_size(config), 16384u);
        // Read by the next run, whole: the damaged line is said as before,
        // and an answer remembered now holds for the runs after it.
        if (c.damaged) {
            const RunResult remember = Run(with({"--guid", "keep", "--remember"}));
            EXPECT_EQ(remember.status, 0) << remember.err;
            EXPECT_NE(remember.err.find("Line 1 (\"xxxx"), std::string::npos) << remember.err;
            EXPECT_EQ(remember.err.find("larger than"), std::string::npos) << remember.err;
            EXPECT_EQ(Count(remember.err, "Config file cut short"), 0u) << remember.err;
        }
        fs::remove(dir / "merged.ifc");
        const RunResult next = Run(merge);
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.err.find("onfig file"), std::string::npos) << next.err;
        EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);  // kept
    }
}

// An options file the user cannot read holds choices all the same: the run
// says so and leaves it; a readable one is written back with the lines the
// run does not set (line 3, lines after the seventh) as they stood.
TEST_F(CliTest, TheOptionsFileKeepsWhatTheRunDoesNotSet) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const fs::path home = dir / "home", temporary = dir / "tmp", outputs = dir / "out";
    const fs::path config = home / "Tarnwick" / "plugins" / "brevant" / "config.txt";
    fs::create_directories(config.parent_path());
    for (const fs::path& folder : {outputs, temporary}) fs::create_directories(folder);
    for (const fs::path& folder : {home, home / "Tarnwick", home / "Tarnwick" / "plugins", config.parent_path(),
                                   outputs, temporary})
        GiveToUnprivileged(folder);
    fs::copy_file(Example("site.ifc"), outputs / "site.ifc");
    fs::copy_file(Example("structure.ifc"), outputs / "structure.ifc");
    // Lines 5 and 6 hold where the options window opens, which the run sets.
    const std::string tenLines = "true\r\nfalse\r\ntrue\r\nfalse\r\n100\r\n100\r\nfalse\r\neight\r\nnine\r\nten";
    const fs::path lastPath = config.parent_path() / "LastPath.txt";
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const std::string folder;  // a folder, not a file, stands at config.txt
    // A link to a file not there (a dotfiles folder not mounted yet).
    const std::string linkToNothing = "->", linkedTo = (home / "dotfiles" / "config.txt").string();
    struct Case {
        const char* what;
        std::string text;
        fs::perms mode;
        std::vector<std::string> guid;
        std::string told;  // once, and no other warning about the file
        std::string after;
        // Why LastPath.txt is not written, as the warning says it ("": it is):
        // a folder or a loop of links stands there.
        const char* lastPathRefused = "";
        // Run as this process's user, root, whom the system lets write any
        // file, and not by any other.
        bool asRoot = false;
    } cases[] = {
        {"unreadable, remembering keep", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", fs::perms::none,
         {"--guid", "new", "--remember"}, "Unable to read config file", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n"},
        {"ten lines", tenLines, ownerOnly, {"--guid", "keep", "--remember"}, "",
         "false\r\ntrue\r\ntrue\r\nfalse\r\n100\r\n100\r\nfalse\r\neight\r\nnine\r\nten"},
        // The options window sets where it opens, which no user chose: a
        // damaged position stays as it stands; a number in another
        // notation is damaged, not its first digits.
        // The user's own file made read-only: said where the run would
        // change it, and left as it stands.
        {"read-only, remembering keep", "true\r\nfalse\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", readOnly,
         {"--guid", "keep", "--remember"}, "Unable to write config file: \"" + config.string() +
         "\"\nIt is read-only to this user: the options chosen hold for this run only, and the file is left as it is.",
         "true\r\nfalse\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n"},
        {"read-only, holding the answer", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", readOnly, {}, "",
         "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n"},
        {"damaged positions, remembering keep", "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n1e400\r\nfalse\r\n",
         ownerOnly, {"--guid", "keep", "--remember"}, "Line 6 (\"1e400\") is damaged: its default is used",
         "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n1e400\r\nfalse\r\n"},
        {"a folder at config.txt", folder, ownerOnly, {"--guid", "new", "--remember"},
         "Unable to read config file: \"", folder},
        // Said and left, as a loop of links is: never replaced by a file.
        {"a link that leads nowhere at config.txt", linkToNothing, ownerOnly, {"--guid", "new", "--remember"},
         "Unable to read config file: \"" + config.string() +
             "\"\nIt is a symbolic link that leads nowhere: the defaults are used for this run, and it is left as it "
             "is.",
         linkToNothing},
        // The merged file is written: what failed is only the note of it.
        {"LastPath.txt cannot be written", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", ownerOnly, {},
         "", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", "Is a directory"},
        {"a loop of links at LastPath.txt", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", ownerOnly, {},
         "", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n",
         "it is a loop of symbolic links, and is left as it is"},
        // The mode is asked, not only the system, which lets root write it.
        {"read-only, remembering keep, as root", "true\r\nfalse\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", readOnly,
         {"--guid", "keep", "--remember"}, "Unable to write config file: \"" + config.string() +
         "\"\nIt is read-only to this user: the options chosen hold for this run only, and the file is left as it is.",
         "true\r\nfalse\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && geteuid() != 0) continue;  // the unprivileged rows hold for any other user
        fs::remove_all(config);
        fs::remove_all(lastPath);
        fs::remove(outputs / "merged.ifc");
        if (c.text.empty()) {
            fs::create_directory(config);
        } else if (c.text == linkToNothing) {
            fs::create_symlink(linkedTo, config);
        } else {
            std::ofstream(config, std::ios::binary) << c.text;
            fs::permissions(config, c.mode);
        }
        if (geteuid() == 0 && !c.asRoot) {
            ASSERT_EQ(lchown(config.c_str(), UnprivilegedUser(), UnprivilegedGroup()), 0);
        }
        const fs::path loopedTo = config.parent_path() / "looped";
        fs::remove(loopedTo);
        if (std::string(c.lastPathRefused) == "Is a directory") {
            fs::create_directory(lastPath);
        } else if (*c.lastPathRefused) {
            fs::create_symlink(loopedTo, lastPath);
            fs::create_symlink(lastPath, loopedTo);
        }
        std::vector<std::string> args = c.guid;
        args.insert(args.end(), {"--output", (outputs / "merged.ifc").string(), (outputs / "site.ifc").string(),
                                 (outputs / "structure.ifc").string()});
        const RunResult r =
            c.asRoot ? RunForked(args, [] { return true; },
                                 Environment({{"XDG_DATA_HOME", home.string()}, {"TMPDIR", temporary.string()}}).Get())
                     : RunUnprivileged(args, home, temporary);
        if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(outputs / "merged.ifc"));
        EXPECT_EQ(ConfigFileWarnings(r.err), c.told.empty() ? 0u : 1u) << r.err;
        if (!c.told.empty()) {
            EXPECT_EQ(Count(r.err, c.told), 1u) << r.err;
        }
        EXPECT_EQ(r.err.find("underflow"), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, "[warning] Brevant: Unable to open file: " + lastPath.string() + " (" +
                                   c.lastPathRefused + "). The merged file " + (outputs / "merged.ifc").string() +
                                   " was written; the open-last-file button does not know it."),
                  *c.lastPathRefused ? 1u : 0u)
            << r.err;
        if (*c.lastPathRefused) {
            EXPECT_TRUE(fs::is_symlink(lastPath) || fs::is_directory(lastPath));
        }
        if (c.text.empty()) {
            EXPECT_TRUE(fs::is_directory(config));
            continue;
        }
        if (c.text == linkToNothing) {
            EXPECT_TRUE(fs::is_symlink(config) && fs::read_symlink(config) == linkedTo);
            EXPECT_FALSE(fs::exists(linkedTo));
            continue;
        }
        fs::permissions(config, ownerOnly);
        EXPECT_EQ(ReadAll(config), c.after);
    }
}

TEST_F(CliTest, ADamagedRememberedAnswerNeverAnswersForTheUser) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::vector<std::string> args = {"--output", (dir / "merged.ifc").string(), files[0], files[1], files[2]};
    std::vector<std::string> remember = {"--guid", "keep", "--remember"};
    remember.insert(remember.end(), args.begin(), args.end());
    ASSERT_EQ(Run(remember).status, 0);
    const std::string kept = ReadAll(userFolder / "config.txt");
    ASSERT_EQ(kept.rfind("false\r\ntrue\r\n", 0), 0u) << kept;
    const std::string rest = kept.substr(kept.find('\n') + 1);
    // Line 1 as edited by hand. Read as the user meant it, "keep" holds;
    // damaged, the question is asked (refused without a terminal) and the
    // line stays until the user answers it.
    struct Case {
        const char* line;
        bool terminal;
        int status;
        const char* told;  // in the warning; null: no warning
        const char* after;  // line 1 once the run ended
    } cases[] = {
        {"false ", false, 0, nullptr, "false"},
        {"FALSE", false, 0, nullptr, "false"},
        {"false\t ", false, 0, nullptr, "false"},
        // An editor's byte order marks before it, however many: written back
        // without them, the line reads the same in the next run.
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "false", false, 0, nullptr, "false"},
        {"junk", false, 1, "Line 1 (\"junk\") is damaged", "junk"},
        {"junk", true, 0, "Line 1 (\"junk\") is damaged", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"" + (c.terminal ? " on a terminal" : ""));
        fs::remove(dir / "merged.ifc");
        std::ofstream(userFolder / "config.txt", std::ios::binary | std::ios::trunc) << c.line << "\r\n" << rest;
        int status = -1;
        std::string told;
        if (c.terminal) {
            RunningHost host(args, true);
            ASSERT_TRUE(host.Started());
            ASSERT_TRUE(host.WaitForOutput("Choice [1]:")) << host.output;
            host.Type("2\n");  // keep
            ASSERT_TRUE(host.WaitForOutput("do not ask again [Y/n]")) << host.output;
            host.Type("\n");
            status = host.Finish();
            told = host.output;
        } else {
            const RunResult r = Run(args);
            status = r.status;
            told = r.err;
            if (status != 0) {
                EXPECT_NE(r.err.find("--guid"), std::string::npos) << r.err;
            }
        }
        EXPECT_EQ(status, c.status) << told;
        if (c.status == 0) {
            EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);  // kept
        } else {
            EXPECT_FALSE(fs::exists(dir / "merged.ifc"));
        }
        EXPECT_EQ(told.find("Config file read: \"") != std::string::npos, c.told != nullptr) << told;
        if (c.told) {
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
        }
        const std::string now = ReadAll(userFolder / "config.txt");
        EXPECT_EQ(now.substr(0, now.find('\n') + 1), std::string(c.after) + "\r\n") << now;
        EXPECT_EQ(now.substr(now.find('\n') + 1, 6), "true\r\n") << now;  // still remembered
    }
}

// The screen columns of a UTF-8 text of Latin letters and CJK ideographs
// (two columns each); npos when it is not whole UTF-8.
size_t Utf8Columns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return std::string::npos;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::string::npos;
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        columns += code >= 0x4E00 && code <= 0x9FFF ? 2 : 1;
        i += length;
    }
    return columns;
}

TEST_F(CliTest, TheProgressBarFitsTheTerminalAndIsDrawnOnlyWhenItChanges) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::copy_file(Example("structure.ifc"), dir / "structure.ifc");
    // Names longer than the line: cut where a two-byte character begins, and
    // in characters two columns wide each.
    const struct {
        std::string part;
        unsigned short columns;
    } cases[] = {{u8str(u8"Ściana-żółta-"), 60}, {u8str(u8"建筑模型-结构"), 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        std::string name;
        while (name.size() < 120) name += c.part;
        const fs::path first = dir / (name + ".ifc");
        fs::copy_file(Example("site.ifc"), first);
        RunningHost host({"--guid", "new", "--output", (dir / "merged.ifc").string(), first.string(),
                          (dir / "structure.ifc").string()},
                         true, c.columns);
        ASSERT_TRUE(host.Started());
        EXPECT_EQ(host.Finish(), 0) << host.output;
        std::vector<std::string> frames;
        size_t start = 0;
        for (size_t i = 0; i <= host.output.size(); ++i) {
            if (i < host.output.size() && host.output[i] != '\r' && host.output[i] != '\n') continue;
            const std::string line = host.output.substr(start, i - start);
            if (!line.empty() && line[0] == '[' && line.find('%') != std::string::npos) frames.push_back(line);
            start = i + 1;
        }
        ASSERT_FALSE(frames.empty()) << host.output;
        bool nameShown = false;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Narrower than the terminal, so that no frame wraps to a line of its own.
            EXPECT_LE(Utf8Columns(frames[i]), c.columns - 1u) << frames[i];  // npos: a character cut in two
            nameShown = nameShown || frames[i].find(c.part.substr(0, 3)) != std::string::npos;
            if (i > 0) {
                EXPECT_NE(frames[i], frames[i - 1]) << "drawn twice";
            }
        }
        EXPECT_TRUE(nameShown) << host.output;
        fs::remove(first);
    }
}

TEST_F(CliTest, OnATerminalTheLogQuestionNamesTheLogWhenNoProgramOpensIt) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    // Bytes that begin no token are reported: the log question comes.
    std::string site = ReadAll(files[0]);
    site.insert(site.find("DATA;") + 6, "@@@\n");
    std::ofstream(files[0], std::ios::binary) << site;
    std::optional<testsupport::ScopedSetting> opener(std::in_place, "BREVANT_OPENER", (dir / "no-such-opener").string());
    RunningHost host({"--guid", "new", "--output", (dir / "merged.ifc").string(), files[0], files[1]}, true);
    opener.reset();
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitForOutput("Do you want to open the log file?")) << host.output;
    ASSERT_TRUE(host.WaitForOutput("[Y/n]")) << host.output;
    host.Type("y\n");
    host.Finish();
    EXPECT_NE(host.output.find("No program could be started to open the log file. It is here:\r\n" +
                               (dir / "site_IFC_LOG.txt").string()),
              std::string::npos)
        << host.output;
}

TEST_F(CliTest, OptionsChosenOnATerminalAreKeptForTheNextMerge) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    {
        RunningHost host({"--options"}, true);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.WaitForOutput("Choice [1]:")) << host.output;
        host.Type("2\n");  // keep the existing object
        ASSERT_TRUE(host.WaitForOutput("enumeration values while reading [y/N]")) << host.output;
        host.Type("y\n");
        ASSERT_TRUE(host.WaitForOutput("do not ask again [y/N]")) << host.output;
        host.Type("y\n");
        EXPECT_EQ(host.Finish(), 0) << host.output;
    }
    EXPECT_EQ(ReadAll(userFolder / "config.txt").substr(0, 26), "false\r\ntrue\r\nfalse\r\ntrue\r\n");

    // Without a terminal the GlobalId question could not be asked; the
    // remembered answer keeps the three models' shared site once.
    std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);

    // Without a terminal there is nobody to show the options to.
    const RunResult refused = Run({"--options"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("terminal"), std::string::npos) << refused.err;
}

TEST_F(CliTest, OpenLastHandsTheMergedFileToTheOpener) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const RunResult nothingYet = Run({"--open-last"});
    EXPECT_EQ(nothingYet.status, 1);
    EXPECT_NE(nothingYet.err.find("There is no last merged file to open: no merge has written one yet."),
              std::string::npos)
        << nothingYet.err;
    EXPECT_EQ(nothingYet.err.find("The log file is"), std::string::npos) << nothingYet.err;

    // A name a shell would take apart or run.
    const fs::path merged = dir / "a b'; touch pwned; $(echo x).ifc";
    std::vector<std::string> args = {"--guid", "new", "--output", merged.string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    ASSERT_EQ(Run(args).status, 0);

    auto script = [&](const char* name, const std::string& body) {
        const fs::path path = dir / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // An opener that cannot open (xdg-open without a desktop ends with 3)
    // is said as one that cannot be started.
    struct Case {
        fs::path opener;
        std::string expected;
    } cases[] = {
        {script("opener.sh", "printf 'opened %s: %s\\n' \"$#\" \"$1\" >&2"), "opened 1: " + merged.string() + "\n"},
        {dir / "no-such-opener", "It is here:\n" + merged.string()},
        {script("fails.sh", "exit 3"), "It is here:\n" + merged.string()},
    };
    testsupport::ScopedSetting opener("BREVANT_OPENER");
    for (const Case& c : cases) {
        opener.Set(c.opener.string());
        RunningHost host({"--open-last"}, false);
        ASSERT_TRUE(host.Started());
        EXPECT_EQ(host.Finish(), 0) << c.opener << "\n" << host.output;
        EXPECT_NE(host.output.find(c.expected), std::string::npos) << c.opener << "\n" << host.output;
    }
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    // The opener gets the signals the run was started with: not the file
    // size signal the run ignores for itself, and the mask it was given.
    // Read by the shell itself: a shell sets its own mask for the programs
    // it runs.
    opener.Set(script("signals.sh", "while read -r key value; do case \"$key\" in SigIgn:|SigBlk:) "
                                    "printf '%s\\t%s\\n' \"$key\" \"$value\" >&2;; esac; done < /proc/self/status")
                   .string());
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    RunningHost host({"--open-last"}, false);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    opener.Set(std::nullopt);
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.Finish(), 0) << host.output;
    auto signals = [&](const std::string& field) {
        const size_t at = host.output.find(field + ":\t");
        return at == std::string::npos ? ~0ull : std::stoull(host.output.substr(at + field.size() + 2, 16), nullptr, 16);
    };
    auto bit = [](int signal) { return 1ull << (signal - 1); };
    EXPECT_EQ(signals("SigIgn") & bit(SIGXFSZ), 0u) << host.output;
    EXPECT_NE(signals("SigBlk") & bit(SIGUSR1), 0u) << host.output;
}

// Where the merged file stood, something other than a file now: the
// button says what stands there and ends at once, waiting on no FIFO.
TEST_F(CliTest, OpenLastSaysWhatStandsWhereTheMergedFileWas) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const fs::path merged = dir / "merged.ifc";
    std::vector<std::string> args = {"--guid", "new", "--output", merged.string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    ASSERT_EQ(Run(args).status, 0);
    struct Case {
        const char* stands;
        const char* said;
    } cases[] = {{"a FIFO", "no regular file"}, {"a folder", "a folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stands);
        fs::remove_all(merged);
        if (std::string(c.stands) == "a FIFO") {
            ASSERT_EQ(::mkfifo(merged.c_str(), 0600), 0);
        } else {
            fs::create_directory(merged);
        }
        RunningHost host({"--open-last"}, false);
        ASSERT_TRUE(host.Started());
        EXPECT_EQ(host.Finish(), 1) << host.output;
        EXPECT_NE(host.output.find("[error] Open last merged file: The last merged file cannot be opened: no file "
                                   "stands at its path now.\n" +
                                   merged.string() + " is " + c.said + "\n"),
                  std::string::npos)
            << host.output;
    }
}

// A merged file under a long path is handed over by its whole path, also
// where another file stands at a shorter cut of it.
TEST_F(CliTest, OpenLastHandsOverALongPathWhole) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::path folder = dir;
    while (folder.string().size() < 600) folder /= std::string(100, 'f');
    fs::create_directories(folder);
    const fs::path merged = folder / "merged.ifc";
    std::vector<std::string> args = {"--guid", "new", "--output", merged.string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("open-last-file button"), std::string::npos) << r.err;
    const fs::path cut = merged.string().substr(0, 255);
    ASSERT_TRUE(fs::is_directory(cut.parent_path()));
    std::ofstream(cut) << "another file";

    const fs::path opener = dir / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf 'opened %s\\n' \"$1\" >&2\n";
    fs::permissions(opener, fs::perms::owner_all);
    std::optional<testsupport::ScopedSetting> setting(std::in_place, "BREVANT_OPENER", opener.string());
    RunningHost host({"--open-last"}, false);
    setting.reset();
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.Finish(), 0) << host.output;
    EXPECT_NE(host.output.find("opened " + merged.string() + "\n"), std::string::npos) << host.output;
}

// The end of input (Ctrl-D) gives no answer: at the GlobalId choice the
// merge is refused as where there is no terminal; at a yes/no question it
// is No; and no later question waits for the input that ended.
TEST_F(CliTest, OnATerminalTheEndOfInputAnswersNothing) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    WriteWithARecordTwice(dir / "twice.ifc");
    struct Step {
        const char* waitFor;
        const char* type;  // null: Ctrl-C
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<Step> steps;
        int status;
        size_t sites;  // in the merged file; 0: none written
        const char* said;
    } cases[] = {
        {"at the GlobalId choice", {files[0], files[1]}, {{"Choice [", "\x04"}}, 1, 0, "could not be asked"},
        {"at the cancel question of a Ctrl-C at the GlobalId choice",
         {files[0], files[1]},
         {{"Choice [", nullptr}, {"[Y/n]", "\x04"}},
         1,
         0,
         "could not be asked"},
        {"at remembering the answer", {files[0], files[1]},
         {{"Choice [", "2\n"}, {"do not ask again [y/N]", "\x04"}}, 0, 1, "tarnwick: merged 2 files"},
        // The log question after it takes No unasked.
        {"at the cancel question of a report", {"--guid", "new", (dir / "twice.ifc").string(), files[0]},
         {{"[Y/n]", "\x04"}}, 1, 2, "Do you want to open the log file?\r\n(answered No)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "merged.ifc");
        std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunningHost host(args, true);
        ASSERT_TRUE(host.Started());
        for (const Step& step : c.steps) {
            ASSERT_TRUE(host.WaitForOutput(step.waitFor)) << host.output;
            if (step.type) {
                host.Type(step.type);
            } else {
                host.Signal(SIGINT);
            }
        }
        EXPECT_EQ(host.Finish(), c.status) << host.output;
        EXPECT_EQ(Count(host.output, c.said), 1u) << host.output;
        EXPECT_EQ(fs::exists(dir / "merged.ifc"), c.sites != 0);
        if (c.sites != 0) {
            EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), c.sites);
        }
    }
}

}  // namespace
