#include "ifc/core/io/NotWhole.h"

std::wstring NotWholeMessage(const std::wstring& path, const std::wstring& reason) {
    return L"The file \"" + path + L"\" is not whole: " + reason + L". It is cut short or damaged and is not read.\n";
}
