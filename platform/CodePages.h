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

bool IsSupportedCodePage(int codePage);

CodePageConverter& CodePages();
// Installs a converter (null restores the table one); returns the previous one.
CodePageConverter* SetCodePageConverter(std::shared_ptr<CodePageConverter> shared);
CodePageConverter* SetCodePageConverter(CodePageConverter* converter);

}  // namespace platform
