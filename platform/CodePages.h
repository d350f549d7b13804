// Conversion between narrow text of a code page and wide text (one Unicode
// code point per wchar_t). Supported: UTF-8 (65001), Windows-1250,
// Windows-1252 and ISO 8859-1..9 (28591..28599); the system's ANSI code page
// (0) is taken as Windows-1252, so that a Windows-made narrow text reads the
// same here.
#pragma once

#include <string>
#include <memory>
#include <vector>
#include <string_view>

namespace platform {

class CodePageConverter {
public:
    virtual ~CodePageConverter() = default;
    // False for a code page that is not supported. Malformed UTF-8 becomes
    // U+FFFD; bytes that a single-byte code page leaves undefined become U+FFFD.
    virtual bool ToWide(int codePage, std::string_view text, std::wstring& result) = 0;
    // False for a code page that is not supported. A character that the code
    // page cannot hold becomes '?'; to UTF-8 a value that is no Unicode scalar
    // value (a lone surrogate, beyond U+10FFFF) becomes U+FFFD.
    virtual bool FromWide(int codePage, std::wstring_view text, std::string& result) = 0;
};

class TableCodePageConverter : public CodePageConverter {
public:
    bool ToWide(int codePage, std::string_view text, std::wstring& result) override;
    bool FromWide(int codePage, std::wstring_view text, std::string& result) override;
};

// File paths are bytes, whatever their encoding: a path is carried as wide
// text as UTF-8 reads, and each byte that is no part of a UTF-8 character
// (a Latin-1 name from an old archive) as U+DC80..U+DCFF, a value no
// character decodes to; a NUL byte (an archive entry's name may hold one)
// likewise as U+DC00, so that the wide path goes on past it. PathFromWide
// gives back the very bytes, so that a file is opened and made under the
// name it was given.
std::wstring PathToWide(std::string_view path);
std::string PathFromWide(std::wstring_view path);
// Whether the bytes are UTF-8 throughout (ASCII is): no byte of them is one
// PathToWide carries escaped.
bool IsUtf8(std::string_view bytes);
// A path as a message shows it: its UTF-8 characters as they are, each byte
// that is not one as \xNN, control characters escaped (\n, \t, \x1b) and a
// backslash doubled, so that a name can neither break a line nor drive the
// terminal, and two names never show alike.
std::string ShownPath(std::string_view path);
std::wstring ShownPath(std::wstring_view path);
// A text of a file (a string value, a damaged name) as a message quotes it:
// as ShownPath, but a backslash as it is, so that the file's own escapes
// (\X2\00E9\X0\) read as the file writes them.
std::wstring ShownValue(std::wstring_view text);
// Wide text as UTF-8 for the terminal or a log: a byte of a path that is no
// part of a UTF-8 character as \\xNN, a control character other than a line
// end or a tab escaped (a file name with ESC in it cannot drive the
// terminal), everything else as it is.
std::string ShownText(std::wstring_view text);

bool IsSupportedCodePage(int codePage);

CodePageConverter& CodePages();
// Installs a converter (null restores the table one); returns the previous one.
CodePageConverter* SetCodePageConverter(std::shared_ptr<CodePageConverter> shared);
CodePageConverter* SetCodePageConverter(CodePageConverter* converter);

}  // namespace platform
