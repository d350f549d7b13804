// What is said of a file that is not whole: cut short, damaged at its start,
// or changed while it was read.
#pragma once

#include <string>

// "The file "<path>" is not whole: <reason>. ..." with a closing line break.
std::wstring NotWholeMessage(const std::wstring& path, const std::wstring& reason);
