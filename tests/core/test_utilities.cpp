#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "ifc/core/services/Utilities.h"
#include "tests/support/TestDoubles.h"

TEST(PathHelpers, SplitPathsWithEverySeparator) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* stem;
        const wchar_t* extension;
        const wchar_t* container;
    } cases[] = {
        {L"C:\\models\\a.ifc", L"a.ifc", L"a", L".ifc", L"C:\\models\\a.ifc"},
        {L"/home/u/models/a.ifc", L"a.ifc", L"a", L".ifc", L"/home/u/models/a.ifc"},
        {L"C:\\p\\project.pkz|model.IFC", L"model.IFC", L"model", L".pkz", L"C:\\p\\project.pkz"},
        {L"/p/Project.PKZ|dir/model.ifc", L"dir/model.ifc", L"dir/model", L".pkz", L"/p/Project.PKZ"},
        {L"C:\\dir\\ARCHIVE.IFCZIP", L"ARCHIVE.IFCZIP", L"ARCHIVE", L".ifczip", L"C:\\dir\\ARCHIVE.IFCZIP"},
        {L"a.b\\c.d.ifc", L"c.d.ifc", L"c.d", L".ifc", L"a.b\\c.d.ifc"},
        {L"a.b/c.d.ifc", L"c.d.ifc", L"c.d", L".ifc", L"a.b/c.d.ifc"},
        {L"mixed/dir\\name.Ifc", L"name.Ifc", L"name", L".ifc", L"mixed/dir\\name.Ifc"},
        {L"plain.ifc", L"plain.ifc", L"plain", L".ifc", L"plain.ifc"},
        // No extension: a dot in a folder name is not the file's.
        {L"C:\\v1.2\\README", L"README", L"README", L"", L"C:\\v1.2\\README"},
        {L"/x.y/file", L"file", L"file", L"", L"/x.y/file"},
        {L"noext", L"noext", L"noext", L"", L"noext"},
        {L"C:\\p\\c.pkz|inner", L"inner", L"inner", L".pkz", L"C:\\p\\c.pkz"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(GetFileName(c.path), c.name);
        EXPECT_EQ(GetFileStem(c.path), c.stem);
        EXPECT_EQ(GetLowerExtension(c.path), c.extension);
        EXPECT_EQ(GetContainerPath(c.path), c.container);
    }
    EXPECT_EQ(GetFileNameUtf8(L"C:\\dir\\\u017C\u00F3\u0142w.ifc"), "\xC5\xBC\xC3\xB3\xC5\x82w.ifc");
}

// Two paths name one file as the system resolves them, not as their text
// reads: after a link, ".." is the parent of the link's target. A file still
// to be written is placed by its folder, resolved, and its name.
TEST(PathHelpers, PathsNameOneFileAsTheSystemResolvesThem) {
    namespace fs = std::filesystem;
    const fs::path here = fs::temp_directory_path() / ("brevant_one_file_" + std::to_string(::getpid()));
    fs::remove_all(here);
    fs::create_directories(here / "real" / "x");
    fs::create_directory_symlink(here / "real" / "x", here / "lx");
    std::ofstream(here / "real" / "a") << "a";
    std::ofstream(here / "b") << "b";
    fs::create_symlink(here / "real" / "a", here / "la");
    fs::create_hard_link(here / "real" / "a", here / "ha");
    fs::create_symlink(here / "real" / "new", here / "dangling");
    const struct Case {
        const char* first;
        const char* second;
        bool one;
    } cases[] = {
        {"real/a", "lx/../a", true},
        {"real/a", "la", true},
        {"real/a", "ha", true},
        {"b", "lx/../b", false},          // there, and not there
        {"real/new", "lx/../new", true},  // neither there yet
        {"new", "lx/../new", false},
        {"real/new", "./real//x/../new", true},
        {"dangling", "real/new", true},   // a link is written through
        {"missing/new", "missing/new", false},  // no folder to make it in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        EXPECT_EQ(NameOneFile((here / c.first).string(), (here / c.second).string()), c.one);
    }
    fs::remove_all(here);
}

TEST(TextHelpers, IntegersAndUtf8) {
    EXPECT_EQ(IntToWString(0), L"0");
    EXPECT_EQ(IntToWString(-42), L"-42");
    EXPECT_EQ(IntToWString(INT_MAX), L"2147483647");
    EXPECT_EQ(IntToWString(INT_MIN), L"-2147483648");

    EXPECT_EQ(Utf8ToWide(nullptr), L"");
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide("\xC3\xA9"), std::wstring(1, L'\u00E9'));
    EXPECT_EQ(Utf8ToWide("a\xF0\x9F\x98\x80z"), std::wstring(L"a") + wchar_t(0x1F600) + L"z");
    // Runs of ASCII around what is not: a cut-short character between them
    // is one replacement.
    EXPECT_EQ(Utf8ToWide("ab\xC3" "cd"), L"ab\uFFFDcd");
    EXPECT_EQ(WideToUtf8(L"ab\u00E9cd\u20AC"), "ab\xC3\xA9" "cd\xE2\x82\xAC");
}

TEST(CodePages, DecodeTheSupportedCodePages) {
    struct Case {
        int codePage;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {-1, "\xC5\x81\xC3\xB3" "d\xC5\xBA", L"\u0141\u00F3d\u017A"},
        {65001, "\xE2\x82\xAC", L"\u20AC"},
        {1250, "\xB9\x9A\x9F\xA3", L"\u0105\u0161\u017A\u0141"},
        {1252, "\x80\xE9\x9F", L"\u20AC\u00E9\u0178"},
        {0, "\x80\xE9", L"\u20AC\u00E9"},  // the system ANSI page is Windows-1252
        {IsoLatinCodePage(1), "\xE9\xFF", L"\u00E9\u00FF"},
        {IsoLatinCodePage(2), "\xB9\xA3", L"\u0161\u0141"},
        {IsoLatinCodePage(3), "\xA6", L"\u0124"},
        {IsoLatinCodePage(4), "\xA2", L"\u0138"},
        {IsoLatinCodePage(5), "\xD0\xB0", L"\u0430\u0410"},
        {IsoLatinCodePage(6), "\xC7", L"\u0627"},
        {IsoLatinCodePage(7), "\xE1", L"\u03B1"},
        {IsoLatinCodePage(8), "\xE0", L"\u05D0"},
        {IsoLatinCodePage(9), "\xF0\xFD", L"\u011F\u0131"},
        // Undefined bytes and malformed UTF-8 become U+FFFD.
        {IsoLatinCodePage(3), "a\xA5", L"a\uFFFD"},
        {-1, "a\xC3", L"a\uFFFD"},
        {-1, "\xC0\xAF", L"\uFFFD\uFFFD"},
        {-1, "\xED\xA0\x80", L"\uFFFD"},  // an encoded surrogate
        {-1, std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << " bytes "
                                        << testing::PrintToString(c.bytes));
        EXPECT_EQ(MultiByteToWide(c.bytes, c.codePage), c.text);
        EXPECT_EQ(ToWideString(c.bytes, c.codePage), c.text);
    }
}

TEST(CodePages, EncodeTheSupportedCodePages) {
    struct Case {
        int codePage;
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {-1, std::wstring(L"a") + wchar_t(0x1F600), "a\xF0\x9F\x98\x80"},
        {-1, std::wstring(1, wchar_t(0xD800)), "\xEF\xBF\xBD"},  // a lone surrogate
        {1250, L"B\u0142\u0105d", "B\xB3\xB9" "d"},
        {IsoLatinCodePage(1), L"\u00E9\u20AC", "\xE9?"},  // no euro sign in ISO 8859-1
        {IsoLatinCodePage(2), L"\u0161", "\xB9"},
        {1252, L"\u20AC\u0105", "\x80?"},
        {-1, std::wstring(L"x\0y", 3), std::string("x\0y", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage);
        EXPECT_EQ(WideToMultiByte(c.text, c.codePage), c.bytes);
    }
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
}

TEST(CodePages, EveryDefinedByteOfASingleBytePageRoundTrips) {
    const int pages[] = {1250, 1252, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599};
    for (int page : pages) {
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::wstring wide = MultiByteToWide(byte, page);
            ASSERT_EQ(wide.size(), 1u);
            if (wide[0] == 0xFFFD) continue;
            EXPECT_EQ(WideToMultiByte(wide, page), byte) << "page " << page << " byte " << b;
        }
    }
}

TEST(CodePages, UnknownCodePagesAndFailuresGiveEmptyTexts) {
    EXPECT_EQ(MultiByteToWide("abc", 437), L"");
    EXPECT_EQ(WideToMultiByte(L"abc", 437), "");
    EXPECT_EQ(IsoLatinCodePage(0), 0);
    EXPECT_EQ(IsoLatinCodePage(10), 0);

    platform::ScriptedCodePages failing;
    failing.fail = true;
    platform::ScopedInstall install(&failing);
    EXPECT_EQ(MultiByteToWide("abc", -1), L"");
    EXPECT_EQ(WideToMultiByte(L"abc", 1250), "");
    ASSERT_EQ(failing.calls.size(), 2u);
    EXPECT_EQ(failing.calls[0].codePage, 65001);  // -1 reaches the platform as UTF-8
    EXPECT_EQ(failing.calls[1].codePage, 1250);
    // Empty texts never reach the platform.
    EXPECT_EQ(MultiByteToWide("", -1), L"");
    EXPECT_EQ(failing.calls.size(), 2u);
}
