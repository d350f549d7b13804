// The buffered output streams: take-back across flushes, the log stream's
// file handling, the single-entry zip archive, and failed writes.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/OwnFiles.h"
#include "ifc/core/services/Utilities.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestDoubles.h"

namespace fs = std::filesystem;

namespace {

struct Reported {
    std::string key;
    std::wstring text;
    int severity;
};
std::vector<Reported> reported;

int Record(std::string key, std::wstring text, int severity) {
    reported.push_back({std::move(key), std::move(text), severity});
    return 0;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        reported.clear();
        dir = fs::temp_directory_path() /
              ("brevant_streams_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::wstring PathOf(const std::string& name) const { return (dir / name).wstring(); }
    // A new file at path, as the log's callers create it; -1 when it cannot be made.
    static int NewFile(const std::wstring& path) { return CreateOwnFile(fs::path(path).string()); }

    static std::string ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path dir;
};

// Reads every entry of an archive: (name, content).
std::vector<std::pair<std::string, std::string>> ReadZip(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> entries;
    unzFile zip = unzOpen64(path.string().c_str());
    if (zip == nullptr) return entries;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string content;
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char block[65536];
            int n;
            while ((n = unzReadCurrentFile(zip, block, sizeof block)) > 0) content.append(block, n);
            unzCloseCurrentFile(zip);
        }
        entries.emplace_back(name, content);
    }
    unzClose(zip);
    return entries;
}

// Appends and take-backs that cross many flushes must leave exactly the text
// that the same operations give on a plain string. As the writers do, a
// take-back only follows an append, and takes back no more than it appended.
void DriveAgainstModel(FileStream::OutpoutStream& stream, std::string& model, unsigned seed, int operations,
                       int maxTakeBack) {
    std::mt19937 random(seed);
    size_t lastPiece = 0;
    for (int i = 0; i < operations; ++i) {
        const int kind = random() % 4;
        if (kind == 3) {
            const int back = static_cast<int>(std::min<size_t>(lastPiece, 1 + random() % maxTakeBack));
            if (back > 0) {
                stream.Move(-back);
                model.resize(model.size() - back);
            }
            lastPiece = 0;
            continue;
        }
        std::string piece;
        const int length = random() % 40;
        for (int k = 0; k < length; ++k) piece += static_cast<char>('a' + random() % 26);
        if (kind == 0) {
            stream.WriteString(piece);
        } else if (kind == 1) {
            stream.WriteCString(piece.c_str());
        } else {
            stream.WriteWideString(std::wstring(piece.begin(), piece.end()));
        }
        model += piece;
        lastPiece = piece.size();
    }
}

TEST_F(StreamTest, FileStreamMatchesModelAcrossFlushesAndTakeBacks) {
    // Small sizes so that flushes happen often; take-backs stay within the tail.
    for (auto [chunk, tail] : {std::pair<int, int>{8, 4}, {64, 2}, {1000, 10}}) {
        const std::wstring path = PathOf("model_" + std::to_string(chunk) + ".ifc");
        std::string model;
        {
            FileStream::OutpoutFileStream stream(path, Record, chunk, tail);
            ASSERT_TRUE(stream.IsOpen());
            DriveAgainstModel(stream, model, chunk, 3000, std::min(tail, 2));
            EXPECT_TRUE(stream.Close());
        }
        EXPECT_EQ(ReadAll(path), model) << "chunk " << chunk;
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(StreamTest, BufferBoundariesAndTakeBack) {
    const std::wstring path = PathOf("edge.ifc");
    FileStream::OutpoutFileStream stream(path, Record, 8, 4);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Length(), 0u);
    // Exactly chunk + tail bytes: the last byte flushes the chunk, the tail stays.
    stream.WriteString("abcdefghijk,");
    EXPECT_EQ(stream.Length(), 4u);
    // Taking back right after a flush works: the tail is still in memory.
    stream.Move(-1);
    stream.WriteString(")");
    EXPECT_TRUE(stream.Close());
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(ReadAll(path), "abcdefghijk)");
}

TEST_F(StreamTest, MoveBelowStartRaisesAndChangesNothing) {
    FileStream::OutpoutFileStream stream(PathOf("move.ifc"), Record, 1048576, 4096);
    try {
        stream.Move(-2);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Write to file error. Unable to move pointer below 0.");
    }
    EXPECT_EQ(stream.Length(), 0u);
    // Forward past the buffer end is refused too, never written outside it.
    EXPECT_THROW(stream.Move(1048576 + 4096 + 1), std::runtime_error);
    stream.WriteString("x,");
    stream.Move(-1);
    stream.WriteWideCString(L");");
    stream.Close();
    EXPECT_EQ(ReadAll(dir / "move.ifc"), "x);");
}

TEST_F(StreamTest, WideTextKeepsLowBytes) {
    const std::wstring path = PathOf("wide.ifc");
    {
        FileStream::OutpoutFileStream stream(path, Record, 1048576, 4096);
        stream.WriteWideString(std::wstring(L"AB") + wchar_t(0x141) + L"C");
        stream.WriteWideCString(L"D\0E");
    }  // destruction finishes the file
    EXPECT_EQ(ReadAll(path), std::string("AB\x41" "CD"));
}

TEST_F(StreamTest, OpenFailureIsReportedAndLeavesStreamClosed) {
    const std::wstring path = PathOf("missing/folder/out.ifc");
    FileStream::OutpoutFileStream stream(path, Record, 1048576, 4096);
    EXPECT_FALSE(stream.IsOpen());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].key, "could_not_open_file");
    EXPECT_EQ(reported[0].text, L". File path: " + path);
    EXPECT_EQ(reported[0].severity, 0);
    stream.WriteString("ignored");
    EXPECT_FALSE(stream.Close());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(StreamTest, FailedFlushRaisesReportsAndCloses) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    FileStream::OutpoutFileStream stream(L"/dev/full", Record, 4096, 16);
    ASSERT_TRUE(stream.IsOpen());
    const std::string block(4096, 'x');
    try {
        stream.WriteString(block);
        stream.WriteString(block);
        FAIL() << "no exception";
    } catch (const FileStream::WriteError& error) {
        EXPECT_STREQ(error.what(), "Unable to write to file");
    }
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_GE(stream.WriteErrors(), 1);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0].text, L"Unable to write to file /dev/full (No space left on device)");
    EXPECT_FALSE(stream.Close());
}

TEST_F(StreamTest, FailureOnlyAtCloseIsStillAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A few bytes sit in the C library's buffer until the file is closed.
    FileStream::OutpoutFileStream stream(L"/dev/full", Record, 1048576, 4096);
    stream.WriteString("ISO-10303-21;\n");
    EXPECT_FALSE(stream.Close());
}

TEST_F(StreamTest, LogStreamReopensOnlyItsOwnFile) {
    const std::wstring path = PathOf("House_IFC_LOG.txt");
    FileStream::OutputLogFileStream log(NewFile(path), path);
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(log.ChunkSize(), 1024u);
    EXPECT_EQ(log.TailSize(), 200u);
    log.WriteString("first\r\n");
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(ReadAll(path), "first\r\n");

    ASSERT_TRUE(log.Reopen());
    log.WriteString("second\r\n");
    log.Close();
    EXPECT_EQ(ReadAll(path), "first\r\nsecond\r\n");

    // Put at the path since: another file, or a link to one. Neither is
    // written; the log stays closed.
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install(&boxes);
    const fs::path other = dir / "other.txt";
    for (const bool link : {false, true}) {
        std::ofstream(other) << "not the log";
        fs::remove(fs::path(path));
        if (link) fs::create_symlink(other, fs::path(path));
        else fs::copy_file(other, fs::path(path));
        EXPECT_FALSE(log.Reopen()) << link;
        EXPECT_FALSE(log.IsOpen()) << link;
        EXPECT_EQ(ReadAll(other), "not the log") << link;
    }
}

TEST_F(StreamTest, ALogFlushedOftenHoldsWhatWasWrittenOnce) {
    const std::wstring path = PathOf("flushed_IFC_LOG.txt");
    FileStream::OutputLogFileStream log(NewFile(path), path);
    std::string expected;
    auto write = [&](const std::string& text) {
        log.WriteString(text);
        expected += text;
    };
    write("[05-03-2024    09:07:41]\r\n");
    ASSERT_TRUE(log.Flush());
    EXPECT_EQ(ReadAll(path), expected);
    // Flushes after short lines, after none, and after text that fills the
    // buffer more than once (its chunks go out on their own).
    for (int round = 0; round < 4; ++round) {
        write("line " + std::to_string(round) + "\r\n");
        ASSERT_TRUE(log.Flush());
        ASSERT_TRUE(log.Flush());
        write(std::string(1500 + round * 300, static_cast<char>('a' + round)) + "\r\n");
        ASSERT_TRUE(log.Flush());
        EXPECT_EQ(ReadAll(path), expected) << round;
    }
    write("last\r\n");
    log.Close();
    EXPECT_EQ(ReadAll(path), expected);
}

// A file whose file system fills up while it is written moves on to the
// next folder with everything written so far, for the plain file and the
// log alike; the file left is removed.
TEST_F(StreamTest, AFileWhoseDiskFillsUpMovesOnWithWhatWasWritten) {
    const testsupport::SmallFileSystem small(dir / "small");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install(&boxes);
    const fs::path roomy = dir / "roomy";
    fs::create_directories(roomy);
    const std::vector<std::string> folders = {small.where.string() + "/", roomy.string() + "/"};
    for (const bool log : {false, true}) {
        SCOPED_TRACE(log ? "the log" : "a plain file");
        small.Fill(16384);
        const OwnFilePlace place = CreateOwnFileIn(folders, "copy", "_TEMP", ".ifc");
        ASSERT_EQ(place.folderIndex, 0u);
        std::unique_ptr<FileStream::BufferedFileStreamBase> stream;
        if (log) stream = std::make_unique<FileStream::OutputLogFileStream>(place.descriptor, PathToWide(place.path));
        else stream = std::make_unique<FileStream::OutpoutFileStream>(place.descriptor, PathToWide(place.path), Record,
                                                                       4096, 10);
        std::vector<std::string> movedTo;
        stream->MoveOnWhenFull(std::make_unique<OwnFileMover>(
            folders, place, "copy", "_TEMP", ".ifc", nullptr,
            [&movedTo](const OwnFilePlace& moved) { movedTo.push_back(moved.path); }));
        // Some 100 KiB, well past the room left; the log flushes as it goes.
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            const std::string line =
                "#" + std::to_string(i) + "=IFCCARTESIANPOINT((" + std::to_string(i) + ".,0.,0.));\n";
            stream->WriteString(line);
            text += line;
            if (log && i % 100 == 0) {
                ASSERT_TRUE(static_cast<FileStream::OutputLogFileStream&>(*stream).Flush());
            }
        }
        EXPECT_TRUE(stream->Close());
        ASSERT_EQ(movedTo, std::vector<std::string>{(roomy / "copy_TEMP.ifc").string()});
        EXPECT_EQ(stream->Path(), PathToWide(movedTo[0]));
        EXPECT_EQ(ReadAll(movedTo[0]), text);
        EXPECT_FALSE(fs::exists(place.path));
        EXPECT_TRUE(reported.empty());
        EXPECT_TRUE(boxes.shown.empty());
        stream.reset();
        fs::remove(movedTo[0]);
        fs::remove(small.where / "filler");
    }
}

TEST_F(StreamTest, LogStreamWritesLongTextAcrossFlushes) {
    const std::wstring path = PathOf("long_IFC_LOG.txt");
    std::string text;
    for (int i = 0; i < 5000; ++i) text += static_cast<char>('0' + i % 10);
    FileStream::OutputLogFileStream log(NewFile(path), path);
    log.WriteString(text);
    log.Close();
    EXPECT_EQ(ReadAll(path), text);
}

TEST_F(StreamTest, LogStreamOpenFailure) {
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install(&boxes);
    const std::wstring path = PathOf("no/such/folder/x_IFC_LOG.txt");
    FileStream::OutputLogFileStream log(NewFile(path), path);
    EXPECT_FALSE(log.IsOpen());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, L"File path: " + path);
    EXPECT_FALSE(log.Reopen());
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, L"Reopen failed.");
}

TEST_F(StreamTest, ZipHoldsOneEntryNamedAfterTheOutputFile) {
    const std::wstring path = PathOf("merged.ifczip");
    std::string model;
    {
        FileStream::OutputZipFileStream zip(path, Record);
        ASSERT_TRUE(zip.IsOpen());
        EXPECT_EQ(zip.EntryName(), "merged.ifc");
        // More than one chunk, with take-backs across the flush.
        const std::string line(1000, 'z');
        for (int i = 0; i < 1100; ++i) {
            zip.WriteString(line + ",");
            zip.Move(-1);
            zip.WriteCString(";\n");
            model += line + ";\n";
        }
        EXPECT_TRUE(zip.Close());
    }
    const auto entries = ReadZip(dir / "merged.ifczip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "merged.ifc");
    EXPECT_EQ(entries[0].second, model);
    EXPECT_TRUE(reported.empty());
}

TEST_F(StreamTest, ZipEntryCarriesTheTimeOfWriting) {
    const std::time_t before = std::time(nullptr);
    {
        FileStream::OutputZipFileStream zip(PathOf("dated.ifczip"), Record);
        ASSERT_TRUE(zip.IsOpen());
        zip.WriteString("x");
        EXPECT_TRUE(zip.Close());
    }
    const std::time_t after = std::time(nullptr);
    unzFile zip = unzOpen64((dir / "dated.ifczip").string().c_str());
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    unzClose(zip);
    // Local time, to the two seconds a zip entry can tell.
    std::tm stamp{};
    stamp.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    stamp.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    stamp.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    stamp.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    stamp.tm_min = static_cast<int>(info.tmu_date.tm_min);
    stamp.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    stamp.tm_isdst = -1;
    const std::time_t written = std::mktime(&stamp);
    EXPECT_GE(written, before - 2);
    EXPECT_LE(written, after);
}

// The entry is named after the archive by the bytes of its name, and
// marked UTF-8 (general-purpose flag bit 11, in its local header and its
// central record) where those bytes are UTF-8 beyond ASCII, and only there:
// a reader that takes the mark at its word refuses a Latin-1 name so marked.
TEST_F(StreamTest, ZipEntryNameIsMarkedUtf8OnlyWhereItIs) {
    struct Case {
        const char* stem;  // the archive's name's bytes, without ".ifczip"
        bool marked;
    } cases[] = {
        {"merged", false},
        {"Bau\xc3\x9fteil", true},
        {"\xe5\xbb\xba\xe7\x89\xa9", true},
        {"\xfeT", false},             // no UTF-8 at all
        {"Bau\xdfteil", false},       // Latin-1
        {"\xed\xa0\x80x", false},     // an encoded surrogate is no UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ShownPath(std::string(c.stem)));
        const std::string archive = (dir / c.stem).string() + ".ifczip";
        {
            FileStream::OutputZipFileStream zip(PathToWide(archive), Record);
            ASSERT_TRUE(zip.IsOpen());
            zip.WriteString("x");
            EXPECT_TRUE(zip.Close());
        }
        const auto entries = ReadZip(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].first, std::string(c.stem) + ".ifc");
        EXPECT_EQ(entries[0].second, "x");
        std::ifstream in(archive, std::ios::binary);
        char local[8] = {};
        in.read(local, sizeof local);
        EXPECT_EQ((static_cast<unsigned char>(local[7]) & 0x08) != 0, c.marked);
        unzFile zip = unzOpen64(archive.c_str());
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        unzClose(zip);
        EXPECT_EQ((info.flag & 0x800) != 0, c.marked);
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(StreamTest, ZipOpenFailure) {
    FileStream::OutputZipFileStream zip(PathOf("missing/merged.ifczip"), Record);
    EXPECT_FALSE(zip.IsOpen());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text, L"Could not open or create zip archive");
    EXPECT_FALSE(zip.Close());
}

TEST_F(StreamTest, ZipWriteFailureRaisesInsteadOfGoingOn) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    FileStream::OutputZipFileStream zip(L"/dev/full", Record);
    ASSERT_TRUE(zip.IsOpen());
    // Incompressible data, so that the archive library has to write.
    std::mt19937 random(7);
    std::string block(1 << 16, ' ');
    bool raised = false;
    try {
        for (int i = 0; i < 40; ++i) {
            for (char& c : block) c = static_cast<char>(random());
            zip.WriteString(block);
        }
    } catch (const FileStream::WriteError& error) {
        raised = true;
        EXPECT_STREQ(error.what(), "Could not write to zip file");
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(zip.IsOpen());
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0].text, L"Could not write to zip file /dev/full (No space left on device)");
    EXPECT_FALSE(zip.Close());
}

}  // namespace
