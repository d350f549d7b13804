// Input streams: plain files, the one model of an .ifczip archive and a
// named entry of a .pkz container or an archive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <minizip/unzip.h>

#include "ifc/core/io/InputStream.h"
#include "ifc/core/io/ZipEntry.h"
#include "ifc/core/services/Utilities.h"
#include "tests/support/ZipArchive.h"

namespace fs = std::filesystem;
using FileStream::InputFileStream;
using FileStream::InputZipFileStream;

namespace {

std::vector<std::wstring> messages;
int RecordMessage(std::string, std::wstring text, int) {
    messages.push_back(text);
    return 0;
}

// Writes a zip archive holding these entries, in this order.
void WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    ASSERT_TRUE(testsupport::WriteZip(path, entries));
}

// The bytes of the stream up to its end mark.
std::string Content(InputZipFileStream& stream) {
    std::string content;
    for (int c = stream.Get(); c != -1; c = stream.Get()) content.push_back(static_cast<char>(c));
    return content;
}

std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

// Every byte through Get until the end mark.
template <class Stream>
std::vector<int> Drain(Stream& stream) {
    std::vector<int> out;
    for (int c = stream.Get(); c != -1; c = stream.Get()) out.push_back(c);
    return out;
}

std::vector<int> Expected(const std::string& bytes) {
    std::vector<int> out;
    for (unsigned char c : bytes) out.push_back(c);
    return out;
}

class InputStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        folder = fs::temp_directory_path() /
                 ("brevant_streams_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder;
};

TEST_F(InputStreamTest, FileStreamDeliversEveryByteValueAndEndsWithMinusOne) {
    const std::string bytes = AllBytes() + "\xFF\xFF" + AllBytes();
    const fs::path path = WriteFile("bytes.ifc", bytes);
    for (uint64_t bufferSize : {1u, 7u, 256u, 1u << 16}) {
        InputFileStream stream(path.wstring(), RecordMessage, bufferSize);
        ASSERT_TRUE(stream.IsOpen());
        EXPECT_EQ(Drain(stream), Expected(bytes)) << bufferSize;
        EXPECT_TRUE(stream.IsEof());
        EXPECT_EQ(stream.Get(), -1);
        EXPECT_EQ(stream.Peek(), -1);
    }
}

TEST_F(InputStreamTest, EofOnlyAfterTheSourceIsUsedUp) {
    // A size that is a multiple of the buffer: the end shows only when the
    // next read finds nothing.
    const fs::path even = WriteFile("even.ifc", "abcdefgh");
    InputFileStream multiple(even.wstring(), RecordMessage, 4);
    for (int i = 0; i < 8; ++i) multiple.Get();
    EXPECT_FALSE(multiple.IsEof());
    EXPECT_EQ(multiple.Get(), -1);
    EXPECT_TRUE(multiple.IsEof());

    const fs::path odd = WriteFile("odd.ifc", "abcdefghij");
    InputFileStream other(odd.wstring(), RecordMessage, 4);
    for (int i = 0; i < 10; ++i) other.Get();
    EXPECT_TRUE(other.IsEof());
}

TEST_F(InputStreamTest, PeekPastTheBufferSeesTheNextByte) {
    const fs::path path = WriteFile("peek.ifc", "ab\xFF" "cd");
    InputFileStream stream(path.wstring(), RecordMessage, 2);
    EXPECT_EQ(stream.Get(), 'a');
    EXPECT_EQ(stream.Get(), 'b');
    EXPECT_EQ(stream.Peek(), 0xFF);
    EXPECT_EQ(stream.Get(), 0xFF);
    EXPECT_EQ(stream.Peek(), 'c');
    EXPECT_EQ(stream.Tell(), 3);
}

TEST_F(InputStreamTest, FileStreamReadTellSizeAndNextFile) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    const fs::path path = WriteFile("read.ifc", bytes);
    InputFileStream stream(path.wstring(), RecordMessage, 16);
    EXPECT_EQ(stream.Size(), 1000);
    EXPECT_EQ(stream.Get(), 'a');
    std::string out(600, '\0');
    EXPECT_EQ(stream.Read(out.data(), 10), 10u);  // through the buffer
    EXPECT_EQ(out.substr(0, 10), bytes.substr(1, 10));
    EXPECT_EQ(stream.Tell(), 11);
    EXPECT_EQ(stream.Read(out.data(), 600), 600u);  // large: straight from the file
    EXPECT_EQ(out, bytes.substr(11, 600));
    EXPECT_EQ(stream.Tell(), 611);
    EXPECT_EQ(stream.Get(), bytes[611]);
    std::string rest(1000, '\0');
    EXPECT_EQ(stream.Read(rest.data(), 1000), 388u);
    EXPECT_EQ(stream.NextFile(), -1);
    // Read bytes are no part of a statement; Get bytes are.
    EXPECT_EQ(stream.GetCurrentStatement(), std::string(1, 'a') + bytes[611]);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Get(), 0);
    EXPECT_EQ(stream.Tell(), -1);
}

TEST_F(InputStreamTest, MissingFileStaysClosedQuietly) {
    InputFileStream stream((folder / "absent.ifc").wstring(), RecordMessage, 16);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Get(), 0);
    EXPECT_EQ(stream.Size(), -1);
    EXPECT_TRUE(messages.empty());
}

// An .ifczip holds one model: its one IFC entry, wherever it stands among
// other entries.
TEST_F(InputStreamTest, IfcZipDeliversItsOneIfcEntry) {
    const std::string first = AllBytes() + "#1=A();\n";
    const fs::path path = folder / "model.ifczip";
    WriteZip(path, {{"readme.txt", "not a model"}, {"model.IFC", first}, {"notes.ifc.txt", "x"}});
    for (uint64_t bufferSize : {3u, 1u << 16}) {
        InputZipFileStream stream(path.wstring(), RecordMessage, bufferSize);
        ASSERT_TRUE(stream.IsOpen());
        EXPECT_EQ(stream.Size(), static_cast<int64_t>(first.size()));
        EXPECT_EQ(stream.extension, L".ifczip");
        EXPECT_TRUE(stream.innerName.empty());
        EXPECT_EQ(Drain(stream), Expected(first)) << bufferSize;
        EXPECT_TRUE(stream.IsEof());
        EXPECT_EQ(stream.Tell(), static_cast<int64_t>(first.size()));
    }
    EXPECT_TRUE(messages.empty());
}

// An .ifczip is read as one model by the rule the host's scan follows too:
// its one IFC entry; without one, its first entry that is neither a folder
// nor an archive, whatever its name (a streaming writer names it "-").
TEST_F(InputStreamTest, AnIfcZipIsReadAsOneModelByOneRule) {
    const std::string model = "#1=A();\n";
    const fs::path inner = folder / "inner.zip";
    WriteZip(inner, {{"m.ifc", model}});
    const std::string archive = testsupport::ReadBytes(inner);
    const struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> references;  // none: not read
    } cases[] = {
        {"one entry named \"-\"", {{"-", model}}, {"-"}},
        {"a folder, then the entry", {{"sub/", ""}, {"sub/model.stp", model}}, {"sub/model.stp"}},
        {"an archive, then the entry", {{"more.ifczip", archive}, {"-", model}}, {"-"}},
        {"an IFC entry after another one", {{"readme.txt", "x"}, {"m.IFC", model}}, {"m.IFC"}},
        {"an archive alone", {{"more.ifczip", archive}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        const fs::path path = folder / "one.ifczip";
        WriteZip(path, c.entries);
        std::string reason;
        void* zip = FileStream::OpenZipArchive(path.string(), reason);
        ASSERT_NE(zip, nullptr) << reason;
        EXPECT_EQ(FileStream::ZipOneModelReferences(zip, path.string()), c.references);
        unzClose(zip);
        InputZipFileStream stream(path.wstring(), RecordMessage, 64);
        EXPECT_EQ(stream.IsOpen(), !c.references.empty());
        if (c.references.empty()) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], L"Could not go to first file in zip archive: " + path.wstring() +
                                       L" (it holds no IFC file)");
            continue;
        }
        EXPECT_EQ(Content(stream), model);
        EXPECT_TRUE(messages.empty());
    }
}

// An archive is found whatever the length of the comment after its end
// record, up to the 65,535 bytes the format allows, with its end in a zip64
// record, behind a self-extracting stub or not.
TEST_F(InputStreamTest, AnArchiveIsReadWhateverItsCommentsLength) {
    const std::string model = "#1=A();\n";
    const struct Case {
        testsupport::ZipFormat format;
        const char* stub;
    } formats[] = {{testsupport::ZipFormat::Plain, ""},
                   {testsupport::ZipFormat::Zip64EndRecord, ""},
                   {testsupport::ZipFormat::Zip64EndRecord, "#!/bin/sh\nexit 0\n"}};
    for (const Case& c : formats) {
        for (const size_t length : {size_t{65513}, size_t{65514}, size_t{65535}}) {
            SCOPED_TRACE(std::to_string(length) + " bytes of comment, stub \"" + c.stub + "\"");
            messages.clear();
            const fs::path path = folder / "commented.ifczip";
            ASSERT_TRUE(testsupport::WriteZip(path, {{"m.ifc", model}}, c.format, c.stub));
            std::string bytes = testsupport::ReadBytes(path);
            const size_t end = bytes.rfind(std::string("PK\5\6", 4));
            ASSERT_NE(end, std::string::npos);
            bytes[end + 20] = static_cast<char>(length & 0xFF);
            bytes[end + 21] = static_cast<char>(length >> 8);
            bytes += std::string(length, 'c');
            testsupport::WriteBytes(path, bytes);
            InputZipFileStream stream(path.wstring(), RecordMessage, 64);
            ASSERT_TRUE(stream.IsOpen()) << (messages.empty() ? std::string() : WideToUtf8(messages[0]));
            EXPECT_EQ(Content(stream), model);
            EXPECT_TRUE(messages.empty());
        }
    }
}

// One holding more than one model is refused, naming it: reading the first
// alone would leave the others out. Each can be read by its entry name.
TEST_F(InputStreamTest, IfcZipOfSeveralModelsIsRefusedButItsEntriesRead) {
    const fs::path path = folder / "two.ifczip";
    WriteZip(path, {{"a.ifc", "first"}, {"sub/b.ifc", "second"}});
    InputZipFileStream whole(path.wstring(), RecordMessage, 64);
    EXPECT_FALSE(whole.IsOpen());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"The archive \"" + path.wstring() +
                               L"\" holds 2 IFC files (a.ifc, sub/b.ifc), but an .ifczip holds one model: it is not read.");

    // Two of one name are named apart, by place; an entry name is escaped.
    const fs::path same = folder / "same.ifczip";
    WriteZip(same, {{"m.ifc", "first"}, {"m\n.ifc", "odd"}, {"m.ifc", "second"}});
    messages.clear();
    InputZipFileStream both(same.wstring(), RecordMessage, 64);
    EXPECT_FALSE(both.IsOpen());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"The archive \"" + same.wstring() +
                               L"\" holds 3 IFC files (m.ifc, m\\n.ifc, m.ifc|#3), but an .ifczip holds one model: it is "
                               L"not read.");

    messages.clear();
    InputZipFileStream entry(path.wstring() + L"|sub/b.ifc", RecordMessage, 64);
    ASSERT_TRUE(entry.IsOpen());
    EXPECT_EQ(entry.innerName, L"sub/b.ifc");
    std::string content;
    for (int c = entry.Get(); c != -1; c = entry.Get()) content.push_back(static_cast<char>(c));
    EXPECT_EQ(content, "second");
    EXPECT_TRUE(messages.empty());
}

TEST_F(InputStreamTest, ZipNextFileWalksTheEntries) {
    const fs::path path = folder / "two.ifczip";
    WriteZip(path, {{"a.ifc", "first"}, {"b.txt", "second"}});
    InputZipFileStream stream(path.wstring(), RecordMessage, 64);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Get(), 'f');
    EXPECT_EQ(stream.NextFile(), 0);
    std::string second;
    for (int c = stream.Get(); c != -1; c = stream.Get()) second.push_back(static_cast<char>(c));
    EXPECT_EQ(second, "second");
    EXPECT_EQ(stream.NextFile(), -100);
    stream.Close();
    EXPECT_EQ(stream.NextFile(), -102);
}

TEST_F(InputStreamTest, PkzEntryIsFoundByItsExactName) {
    const fs::path path = folder / "project.pkz";
    WriteZip(path, {{"readme.txt", "x"}, {"Model.ifc", "#1=A();"}, {"sub/deep.ifc", "#2=B();"}});

    InputZipFileStream exact(path.wstring() + L"|Model.ifc", RecordMessage, 64);
    ASSERT_TRUE(exact.IsOpen());
    EXPECT_EQ(exact.extension, L".pkz");
    EXPECT_EQ(exact.containerPath, path.wstring());
    EXPECT_EQ(exact.innerName, L"Model.ifc");
    std::string content;
    for (int c = exact.Get(); c != -1; c = exact.Get()) content.push_back(static_cast<char>(c));
    EXPECT_EQ(content, "#1=A();");

    InputZipFileStream nested(path.wstring() + L"|sub/deep.ifc", RecordMessage, 64);
    EXPECT_TRUE(nested.IsOpen());
    EXPECT_TRUE(messages.empty());

    const std::wstring wrongCase = path.wstring() + L"|model.ifc";
    InputZipFileStream otherCase(wrongCase, RecordMessage, 64);
    EXPECT_FALSE(otherCase.IsOpen());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"Could not go to specified file in zip archive. File path: " + wrongCase);
}

// A .pkz holds its models as entries: named alone, it is no model, and the
// reader says how to name its first one (or that it holds none).
TEST_F(InputStreamTest, APkzNamedAloneIsRefusedWithThePathOfItsFirstModel) {
    const fs::path models = folder / "project.pkz", none = folder / "none.pkz";
    WriteZip(models, {{"readme.txt", "x"}, {"Model.ifc", "#1=A();"}, {"Other.ifc", "#2=B();"}});
    WriteZip(none, {{"readme.txt", "x"}});
    InputZipFileStream alone(models.wstring(), RecordMessage, 64);
    InputZipFileStream empty(none.wstring(), RecordMessage, 64);
    EXPECT_FALSE(alone.IsOpen());
    EXPECT_FALSE(empty.IsOpen());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], L"Could not read zip archive as one model: " + models.wstring() +
                               L" (a .pkz is read by its entries: name one, as \"" + models.wstring() + L"|Model.ifc\")");
    EXPECT_EQ(messages[1], L"Could not read zip archive as one model: " + none.wstring() +
                               L" (a .pkz is read by its entries, and it holds no IFC file)");
}

// An archive that cannot be opened is named with the reason: what the
// reader finds wrong with its end records, or the system's word.
TEST_F(InputStreamTest, ZipFailuresAreReported) {
    const fs::path notZip = WriteFile("broken.ifczip", "this is no archive");
    const fs::path sound = folder / "sound.zip";
    WriteZip(sound, {{"m.ifc", "#1=A();\n"}});
    std::string bytes;
    {
        std::ifstream in(sound, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t end = bytes.rfind(std::string("PK\5\6", 4));
    ASSERT_NE(end, std::string::npos);
    std::string farDirectory = bytes;
    farDirectory.replace(end + 16, 4, std::string("\0\0\0\x10", 4));
    // The directory placed at offset 0, over the entry's local header.
    std::string directoryAtZero = bytes;
    directoryAtZero.replace(end + 16, 4, std::string(4, '\0'));
    const std::wstring directorySize = std::to_wstring(end - testsupport::LayoutOf(bytes).records.at(0));
    const fs::path cut = WriteFile("cut.pkz", bytes.substr(0, bytes.size() / 2));
    const fs::path endAlone = WriteFile("end.pkz", bytes.substr(end));
    const fs::path far = WriteFile("far.pkz", farDirectory);
    const fs::path atZero = WriteFile("zero.ifczip", directoryAtZero);
    const std::wstring pastTheEnd = L"its end record places the central directory";
    struct Case {
        std::wstring path;
        std::wstring message;  // the start of the one message
    };
    const std::vector<Case> cases = {
        {(folder / "absent.ifczip").wstring(),
         L"Could not open zip archive: " + (folder / "absent.ifczip").wstring() + L" (No such file or directory)"},
        {notZip.wstring(), L"Could not open zip archive: " + notZip.wstring() +
                               L" (it has no end record: it is cut short, or no zip archive)"},
        {(folder / "absent.pkz").wstring() + L"|m.ifc",
         L"Could not open zip archive: " + (folder / "absent.pkz").wstring() + L"|m.ifc (No such file or directory)"},
        {(folder / "model.zip").wstring(), L"Wrong extension of file: " + (folder / "model.zip").wstring()},
        {cut.wstring() + L"|m.ifc", L"Could not open zip archive: " + cut.wstring() +
                                        L"|m.ifc (it has no end record: it is cut short, or no zip archive)"},
        {endAlone.wstring() + L"|m.ifc", L"Could not open zip archive: " + endAlone.wstring() + L"|m.ifc (" + pastTheEnd},
        {far.wstring() + L"|m.ifc", L"Could not open zip archive: " + far.wstring() + L"|m.ifc (" + pastTheEnd},
        {atZero.wstring(), L"Could not open zip archive: " + atZero.wstring() + L" (" + pastTheEnd + L" (" +
                               directorySize +
                               L" bytes at offset 0) over the data of its entry \"m.ifc\": they share bytes of the "
                               L"archive)"},
    };
    for (const Case& c : cases) {
        messages.clear();
        InputZipFileStream stream(c.path, RecordMessage, 64);
        EXPECT_FALSE(stream.IsOpen()) << c.path;
        EXPECT_EQ(stream.Get(), 0);
        ASSERT_EQ(messages.size(), 1u) << c.path;
        EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message);
        EXPECT_EQ(messages[0].find(L'\n'), std::wstring::npos) << messages[0];
    }
}

// Each entry of a container is a model of its own, reached by its place:
// the first of a name by the name, a later one of the same name by the name
// and its place ("name|#N"). A place that holds another name reaches nothing
// by its place; a name that merely looks like one is found as a name.
TEST_F(InputStreamTest, EveryEntryIsReachedTwoOfOneNameAlike) {
    const fs::path path = folder / "same.pkz";
    WriteZip(path, {{"m.ifc", "slab"}, {"other.ifc", "x"}, {"m.ifc", "column"}, {"n.ifc|#1", "odd"}});
    {
        std::string reason;
        void* zip = FileStream::OpenZipArchive(path.string(), reason);
        ASSERT_NE(zip, nullptr) << reason;
        EXPECT_EQ(FileStream::ZipEntryReferences(zip, path.string()),
                  (std::vector<std::string>{"m.ifc", "other.ifc", "m.ifc|#3", "n.ifc|#1"}));
        unzClose(zip);
    }
    struct Case {
        const wchar_t* reference;
        const char* content;  // null: no entry
        const wchar_t* name;  // the entry's own, which names the temporary copy
    };
    const std::vector<Case> cases = {
        {L"m.ifc", "slab", L"m.ifc"},         {L"m.ifc|#1", "slab", L"m.ifc"}, {L"m.ifc|#3", "column", L"m.ifc"},
        {L"m.ifc|#2", nullptr, nullptr},      {L"m.ifc|#5", nullptr, nullptr}, {L"m.ifc|#03", nullptr, nullptr},
        {L"n.ifc|#1", "odd", L"n.ifc|#1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.reference));
        messages.clear();
        InputZipFileStream stream(path.wstring() + L"|" + c.reference, RecordMessage, 64);
        EXPECT_EQ(stream.IsOpen(), c.content != nullptr);
        if (!c.content) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], L"Could not go to specified file in zip archive. File path: " + path.wstring() +
                                       L"|" + c.reference);
            continue;
        }
        EXPECT_EQ(Content(stream), c.content);
        EXPECT_EQ(stream.innerName, c.name);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(InputStreamTest, DamagedEntryEndsTheDataAndSaysSo) {
    std::string content;
    for (int i = 0; i < 20000; ++i) content += "#" + std::to_string(i) + "=IFCX('" + std::to_string(i * 7919) + "');\n";
    const fs::path path = folder / "damaged.ifczip";
    WriteZip(path, {{"damaged.ifc", content}});
    // Spoil the compressed data in the middle of the entry.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
    file.write("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    file.close();

    InputZipFileStream stream(path.wstring(), RecordMessage, 4096);
    ASSERT_TRUE(stream.IsOpen());
    size_t count = 0;
    while (stream.Get() != -1) ++count;
    EXPECT_LT(count, content.size());
    EXPECT_TRUE(stream.ReadFailed());
    EXPECT_FALSE(messages.empty());
}

// An entry's name is taken with the length the archive gives, however long:
// the one model of an .ifczip, a named entry of a .pkz, and the names a
// refusal lists.
TEST_F(InputStreamTest, EntryNamesOfAnyLengthAreTakenWhole) {
    for (const size_t length : {1023u, 1024u, 1025u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".ifc";
        const std::string other = std::string(length - 4, 'o') + ".ifc";
        messages.clear();
        const fs::path one = folder / "one.ifczip";
        WriteZip(one, {{"readme.txt", "x"}, {name, "#1=A();\n"}});
        InputZipFileStream model(one.wstring(), RecordMessage, 64);
        ASSERT_TRUE(model.IsOpen());
        EXPECT_EQ(Content(model), "#1=A();\n");

        const fs::path container = folder / "project.pkz";
        WriteZip(container, {{other, "other"}, {name, "named"}});
        InputZipFileStream entry(container.wstring() + L"|" + fs::path(name).wstring(), RecordMessage, 64);
        ASSERT_TRUE(entry.IsOpen());
        EXPECT_EQ(Content(entry), "named");
        EXPECT_TRUE(messages.empty());

        const fs::path two = folder / "two.ifczip";
        WriteZip(two, {{name, "a"}, {other, "b"}});
        InputZipFileStream refused(two.wstring(), RecordMessage, 64);
        EXPECT_FALSE(refused.IsOpen());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(L"(" + fs::path(name).wstring() + L", " + fs::path(other).wstring() + L")"),
                  std::wstring::npos);
    }
}

// An entry whose sizes stand in zip64 fields (as every entry past 4 GiB
// has them) reads whole, of the size the archive gives; a plain entry whose
// recorded size or checksum does not match its data is refused with the
// sizes.
TEST_F(InputStreamTest, Zip64EntriesReadWholeAndMismatchesAreToldWithTheSizes) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += "#" + std::to_string(i) + "=IFCX('" + std::to_string(i * 7919) + "');\n";
    const fs::path path = folder / "model.ifczip";
    ASSERT_TRUE(
        testsupport::WriteZip(path, {{"readme.txt", "x"}, {"model.ifc", content}}, testsupport::ZipFormat::Zip64));
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The local header of the first entry: 0xFFFFFFFF sizes, then a zip64 field.
        ASSERT_EQ(bytes.substr(18, 8), std::string(8, '\xFF'));
        ASSERT_EQ(bytes.substr(30 + 10, 4), std::string("\x01\x00\x10\x00", 4));
    }
    for (const std::wstring& name : {path.wstring(), path.wstring() + L"|readme.txt"}) {
        InputZipFileStream stream(name, RecordMessage, 4096);
        ASSERT_TRUE(stream.IsOpen());
        const std::string expected = name == path.wstring() ? content : "x";
        EXPECT_EQ(stream.Size(), static_cast<int64_t>(expected.size()));
        EXPECT_EQ(Content(stream), expected);
        EXPECT_FALSE(stream.ReadFailed());
        EXPECT_EQ(stream.Tell(), static_cast<int64_t>(expected.size()));
    }
    EXPECT_TRUE(messages.empty());

    // The size and the checksum as the central directory records them. Data
    // past the size given is refused at its first byte.
    struct Case {
        const char* what;
        size_t offset;  // in the central record
        std::string value;
        std::wstring reason;  // the start of it
    };
    const std::wstring sizes = std::to_wstring(content.size());
    std::string larger(4, '\0');
    for (size_t i = 0, n = content.size() + 1000; i < 4; ++i, n >>= 8) larger[i] = static_cast<char>(n & 0xFF);
    const std::vector<Case> cases = {
        {"a size too small", 24, std::string("\x01\x00\x00\x00", 4),
         L"it holds more than the 1 byte the archive gives: 2 bytes inflated from "},
        {"a size too large", 24, larger,
         L"it holds " + sizes + L" bytes where the archive gives " + std::to_wstring(content.size() + 1000) + L" bytes"},
        {"checksum", 16, std::string(4, '\0'), L"its checksum is wrong (" + sizes + L" bytes read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        WriteZip(path, {{"model.ifc", content}});
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        file.seekp(static_cast<std::streamoff>(bytes.rfind("PK\x01\x02") + c.offset));
        file.write(c.value.data(), static_cast<std::streamsize>(c.value.size()));
        file.close();
        InputZipFileStream stream(path.wstring(), RecordMessage, 4096);
        ASSERT_TRUE(stream.IsOpen());
        Content(stream);
        EXPECT_TRUE(stream.ReadFailed());
        ASSERT_EQ(messages.size(), 1u);
        const std::wstring said = L"Could not read file in zip archive: " + path.wstring() + L" (" + c.reason;
        EXPECT_EQ(messages[0].substr(0, said.size()), said);
    }
}

// Which zip64 fields an entry has is read from its own central record: the
// sizes alone, the offset alone or all three, behind a self-extracting stub
// or not, read the same with the library's own answers and with answers
// that already hold the zip64 values (as other releases of the library give
// them). A marker whose value the zip64 field lacks is refused.
TEST_F(InputStreamTest, Zip64FieldsAreTakenFromTheRecordWhateverTheLibraryAnswers) {
    using testsupport::ZipFormat;
    std::string content;
    for (int i = 0; i < 3000; ++i) content += "#" + std::to_string(i) + "=IFCX('" + std::to_string(i * 7919) + "');\n";
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"readme.txt", "x"}, {"model.ifc", content}, {"sub/other.ifc", "#2=B();\n"}};
    const std::string stub = "#!/bin/sh\necho self-extracting\nexit 0\n" + std::string(3000, '\x7f');
    struct Case {
        const char* what;
        ZipFormat format;
        bool sizes;   // in the zip64 field
        bool offset;  // of the local header, in the zip64 field
    };
    const std::vector<Case> cases = {
        {"plain", ZipFormat::Plain, false, false},
        {"sizes", ZipFormat::Zip64, true, false},
        {"offset", ZipFormat::Zip64Offset, false, true},
        {"all three", ZipFormat::Zip64All, true, true},
        // Behind a stub the zip64 end record is counted from the archive's start.
        {"zip64 end record", ZipFormat::Zip64EndRecord, false, false},
    };
    const fs::path path = folder / "project.pkz";
    for (const Case& c : cases) {
        for (const std::string& before : {std::string(), stub}) {
            ASSERT_TRUE(testsupport::WriteZip(path, entries, c.format, before));
            {
                // The fixture holds what it says: the last entry's central record.
                std::ifstream in(path, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                const size_t record = bytes.rfind("PK\x01\x02");
                ASSERT_NE(record, std::string::npos);
                ASSERT_EQ(bytes.compare(0, before.size(), before), 0);
                EXPECT_EQ(bytes.substr(record + 20, 8) == std::string(8, '\xFF'), c.sizes);
                EXPECT_EQ(bytes.substr(record + 42, 4) == std::string(4, '\xFF'), c.offset);
            }
            for (const bool applied : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (before.empty() ? "" : ", behind a stub") +
                             (applied ? ", zip64 values applied" : ", the library's own answers"));
                testsupport::ScriptedZipRecords records;
                records.applyZip64 = applied;
                messages.clear();
                for (const auto& [name, expected] : entries) {
                    InputZipFileStream stream(path.wstring() + L"|" + fs::path(name).wstring(), RecordMessage, 4096);
                    ASSERT_TRUE(stream.IsOpen()) << name;
                    EXPECT_EQ(stream.Size(), static_cast<int64_t>(expected.size()));
                    EXPECT_EQ(Content(stream), expected);
                    EXPECT_FALSE(stream.ReadFailed());
                }
                EXPECT_TRUE(messages.empty());
                EXPECT_GT(records.calls, 0);
                EXPECT_EQ(records.sizesApplied > 0, applied && c.sizes);
            }
        }
    }

    // The local header's offset left to a zip64 field the record lacks.
    messages.clear();
    ASSERT_TRUE(testsupport::WriteZip(path, {{"model.ifc", content}}));
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        file.seekp(static_cast<std::streamoff>(bytes.rfind("PK\x01\x02") + 42));
        file.write("\xFF\xFF\xFF\xFF", 4);
    }
    InputZipFileStream refused(path.wstring() + L"|model.ifc", RecordMessage, 4096);
    EXPECT_FALSE(refused.IsOpen());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"Could not read file in zip archive: " + path.wstring() +
                               L"|model.ifc (its zip64 extra field lacks a value its central record leaves to it)");
}

// The entries of a container are listed once: opening each of its models by
// name asks the library for a few records each, not for a walk of the
// records before it. A container rewritten in place is listed again.
TEST_F(InputStreamTest, EntriesOfAContainerAreReachedWithoutAWalkEach) {
    constexpr int kModels = 300;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < kModels; ++i)
        entries.emplace_back("models/m" + std::to_string(i) + ".ifc", "#" + std::to_string(i) + "=A();\n");
    const fs::path path = folder / "many.pkz";
    ASSERT_TRUE(testsupport::WriteZip(path, entries));
    testsupport::ScriptedZipRecords records;
    for (const auto& [name, expected] : entries) {
        InputZipFileStream stream(path.wstring() + L"|" + fs::path(name).wstring(), RecordMessage, 64);
        ASSERT_TRUE(stream.IsOpen()) << name;
        EXPECT_EQ(Content(stream), expected);
    }
    // A walk each would ask about kModels * kModels / 2 records.
    EXPECT_LE(records.calls, 4 * kModels);
    EXPECT_TRUE(messages.empty());

    // Of the same size and, as like as not, of the same moment: the entries
    // swapped, each name is found where it now is.
    for (const bool swapped : {false, true}) {
        ASSERT_TRUE(testsupport::WriteZip(path, swapped ? std::vector<std::pair<std::string, std::string>>{
                                                              {"b.ifc", "2"}, {"a.ifc", "1"}}
                                                        : std::vector<std::pair<std::string, std::string>>{
                                                              {"a.ifc", "1"}, {"b.ifc", "2"}}));
        for (const auto& [name, expected] : {std::pair<std::wstring, std::string>{L"a.ifc", "1"}, {L"b.ifc", "2"}}) {
            InputZipFileStream stream(path.wstring() + L"|" + name, RecordMessage, 64);
            ASSERT_TRUE(stream.IsOpen());
            EXPECT_EQ(Content(stream), expected);
        }
    }
    EXPECT_TRUE(messages.empty());
}

// A central directory that does not hold what its end record gives, or whose
// entries share their data (an archive made to inflate one entry many times
// over), refuses the whole container, naming it and what is wrong: no entry
// of it is read, the ones before the damage neither.
TEST_F(InputStreamTest, ADamagedOrOverlappingDirectoryRefusesTheContainer) {
    using testsupport::DirectoryDamage;
    const fs::path sound = folder / "sound.pkz";
    WriteZip(sound, {{"a.ifc", "#1=A();\n"}, {"b.ifc", "#2=B();\n"}, {"c.ifc", "#3=C();\n"}});
    const std::string bytes = testsupport::ReadBytes(sound);
    const testsupport::ArchiveLayout layout = testsupport::LayoutOf(bytes);
    ASSERT_EQ(layout.records.size(), 3u);
    const size_t directory = layout.records[0];
    auto damaged = [&bytes](DirectoryDamage damage) { return testsupport::WithDamagedDirectory(bytes, damage); };
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring reason;  // found in the one message
    };
    const std::vector<Case> cases = {
        {"cut in its last record", damaged(DirectoryDamage::CutInLastRecord),
         L"(its central directory is cut inside the record of its entry 3 of the 3 its end record gives)"},
        {"a broken record signature", damaged(DirectoryDamage::BrokenSignature),
         L"(the central record of its entry 3 of the 3 its end record gives cannot be read)"},
        {"counting fewer", damaged(DirectoryDamage::CountsFewer),
         L"(its central directory of " + std::to_wstring(layout.endRecord - directory) +
             L" bytes holds more than the records of the 2 entries its end record gives (" +
             std::to_wstring(layout.records[2] - directory) + L" bytes))"},
        {"counting more", damaged(DirectoryDamage::CountsMore),
         L"(the central record of its entry 4 of the 4 its end record gives cannot be read)"},
        {"overlapping entries", damaged(DirectoryDamage::Overlapping),
         L"(its entries \"a.ifc\" and \"d.ifc\" overlap: their data share bytes of the archive)"},
        {"an entry running into the directory", damaged(DirectoryDamage::RunsIntoDirectory),
         L"(its end record places the central directory (" + std::to_wstring(layout.endRecord - directory) +
             L" bytes at offset " + std::to_wstring(directory) +
             L") over the data of its entry \"c.ifc\": they share bytes of the archive)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / "damaged.pkz";
        testsupport::WriteBytes(path, c.bytes);
        for (const char* entry : {"a.ifc", "c.ifc"}) {
            messages.clear();
            const std::wstring named = path.wstring() + L"|" + fs::path(entry).wstring();
            InputZipFileStream stream(named, RecordMessage, 64);
            EXPECT_FALSE(stream.IsOpen());
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(L"Could not open zip archive: " + named + L" (", 0), 0u) << messages[0];
            EXPECT_NE(messages[0].find(c.reason), std::wstring::npos) << messages[0];
        }
    }
}

// An entry's data is read only up to the size its record gives: an entry
// that inflates far past it is refused after about that many bytes, with
// both sizes; a stored entry whose two sizes differ is refused as such.
TEST_F(InputStreamTest, EntriesThatLieAboutTheirSizeAreRefusedAtOnce) {
    const fs::path path = folder / "bomb.ifczip";
    WriteZip(path, {{"bomb.ifc", std::string(size_t{64} << 20, ' ')}});
    std::string bytes = testsupport::ReadBytes(path);
    const size_t record = testsupport::LayoutOf(bytes).records.at(0);
    for (const size_t at : {record + 24, size_t{22}}) {  // central record, local header
        bytes[at] = static_cast<char>(5681 & 0xFF);
        bytes[at + 1] = static_cast<char>(5681 >> 8);
        bytes[at + 2] = bytes[at + 3] = 0;
    }
    testsupport::WriteBytes(path, bytes);
    InputZipFileStream stream(path.wstring(), RecordMessage, 1 << 20);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Size(), 5681);
    EXPECT_EQ(Content(stream), "");  // the one buffer read is refused whole
    EXPECT_TRUE(stream.ReadFailed());
    EXPECT_LE(stream.Tell(), 5682);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(L"Could not read file in zip archive: " + path.wstring() +
                                    L" (it holds more than the 5681 bytes the archive gives: 5682 bytes inflated from ",
                                0),
              0u)
        << messages[0];

    messages.clear();
    const fs::path stored = folder / "stored.pkz";
    ASSERT_TRUE(testsupport::WriteStoredZip(stored, {{"m.ifc", "#1=A();\n"}}));
    bytes = testsupport::ReadBytes(stored);
    // Smaller than the data: larger, it would run into the directory, which
    // refuses the archive.
    bytes[testsupport::LayoutOf(bytes).records.at(0) + 20] -= 5;
    testsupport::WriteBytes(stored, bytes);
    InputZipFileStream refused(stored.wstring() + L"|m.ifc", RecordMessage, 64);
    EXPECT_FALSE(refused.IsOpen());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"Could not read file in zip archive: " + stored.wstring() +
                               L"|m.ifc (it is stored, yet the archive gives it 3 bytes as stored and 8 bytes as its "
                               L"size)");
}

// A name holding a NUL byte is led to by its name and its place, and by
// its shown form (as a command line gives it) and its place: it reaches its
// own entry, never a namesake cut at the NUL, and a message shows the path
// that reaches it, escaped once; alone in an .ifczip it is the one model.
TEST_F(InputStreamTest, ANameHoldingANulReachesItsOwnEntry) {
    const fs::path path = folder / "nul.pkz";
    WriteZip(path, {{"site.ifc#.ifc", "first"}, {"site.ifc", "second"}});
    std::string bytes = testsupport::ReadBytes(path);
    testsupport::SetNameByte(bytes, 0, 8, '\0');
    testsupport::WriteBytes(path, bytes);
    std::string reason;
    void* zip = FileStream::OpenZipArchive(path.string(), reason);
    ASSERT_NE(zip, nullptr) << reason;
    const std::vector<std::string> references = FileStream::ZipModelReferences(zip, path.string());
    unzClose(zip);
    ASSERT_EQ(references, (std::vector<std::string>{std::string("site.ifc\0.ifc|#1", 16), "site.ifc"}));
    const std::wstring shown = ShownPath(path.wstring() + L"|" + PathToWide(references[0]));
    EXPECT_EQ(shown, ShownPath(path.wstring()) + L"|site.ifc\\x00.ifc|#1");
    for (const auto& [reference, content] : {std::pair<std::string, std::string>{references[0], "first"},
                                             {references[1], "second"},
                                             {"site.ifc\\x00.ifc|#1", "first"}}) {
        InputZipFileStream stream(path.wstring() + L"|" + PathToWide(reference), RecordMessage, 64);
        ASSERT_TRUE(stream.IsOpen()) << reference;
        EXPECT_EQ(Content(stream), content);
    }
    // The path shown reaches the entry, as it stands.
    InputZipFileStream fromShown(shown, RecordMessage, 64);
    ASSERT_TRUE(fromShown.IsOpen());
    EXPECT_EQ(Content(fromShown), "first");
    // The cut name reaches nothing: no entry is named so.
    InputZipFileStream cut(path.wstring() + L"|site.ifc\\x00.ifc", RecordMessage, 64);
    EXPECT_FALSE(cut.IsOpen());
    ASSERT_EQ(messages.size(), 1u);

    const fs::path alone = folder / "alone.ifczip";
    WriteZip(alone, {{"m#.ifc", "only"}});
    bytes = testsupport::ReadBytes(alone);
    testsupport::SetNameByte(bytes, 0, 1, '\0');
    testsupport::WriteBytes(alone, bytes);
    InputZipFileStream model(alone.wstring(), RecordMessage, 64);
    ASSERT_TRUE(model.IsOpen());
    EXPECT_EQ(Content(model), "only");
}

}  // namespace
