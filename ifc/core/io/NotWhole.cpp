#include "ifc/core/io/NotWhole.h"

#include "ifc/core/services/Utilities.h"

std::wstring NotWholeMessage(const std::wstring& path, const std::wstring& reason) {
    return L"The file \"" + ShownPath(path) + L"\" is not whole: " + reason + L". It is cut short or damaged and is not read.\n";
}
