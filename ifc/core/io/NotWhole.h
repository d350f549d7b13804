// What is said of a file that is not whole: cut short, damaged at its start,
// or changed while it was read; and of one that does not open as a STEP file.
#pragma once

#include <string>
#include <string_view>

// "The file "<path>" is not whole: <reason>. ..." with a closing line break.
std::wstring NotWholeMessage(const std::wstring& path, const std::wstring& reason);

// "The file "<path>" does not open as a STEP file does: <reason>. ..." with a
// closing line break: a file whose first bytes are no STEP file's opening
// (another kind of file, or one damaged at its start).
std::wstring WrongOpeningMessage(const std::wstring& path, const std::wstring& reason);

// Bytes as a message shows them: printable ASCII as it is, any other byte as
// \xNN, at most `shown` of them and "..." when there were more.
std::wstring ShownBytes(std::string_view bytes, size_t shown);
