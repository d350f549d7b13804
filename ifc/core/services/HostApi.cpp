#include "ifc/core/services/HostApi.h"

HostApiTable hostApi;
HostHandle reportingHostHandle = 0;

std::wstring HostText(const char* key) {
    if (!hostApi.get_text) return std::wstring();
    const wchar_t* text = hostApi.get_text(reportingHostHandle, key);
    return text ? std::wstring(text) : std::wstring();
}

int HostMessageBox(const std::wstring& caption, const std::wstring& text, int flags) {
    if (!hostApi.message_box) return 0;
    return hostApi.message_box(reportingHostHandle, caption.c_str(), text.c_str(), flags);
}

int HostShowProgressBar(bool show, const std::wstring& title) {
    if (!hostApi.show_progress_bar) return 0;
    return hostApi.show_progress_bar(reportingHostHandle, show, 1, title.c_str());
}

bool HostUpdateProgressBar(int overallValue, const std::wstring& overallText, int currentValue,
                           const std::wstring& currentText) {
    if (!hostApi.update_progress_bar) return false;
    return hostApi.update_progress_bar(reportingHostHandle, overallValue, overallText.c_str(), currentValue,
                                       currentText.c_str());
}

void ResetHostApi() {
    hostApi = HostApiTable();
    reportingHostHandle = 0;
}
