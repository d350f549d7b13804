// The host application's functions that the toolkit itself calls: texts of the
// user's language, the host's message box and its two-bar progress window.
// The plugin shell resolves them by name once and stores them here; any entry
// may stay null (an older host, or no host at all in a command-line run), and
// every caller then skips the call and takes its result as empty, 0 or false.
#pragma once

#include <cstdint>
#include <string>

// The opaque handle the host gives the plugin when it loads it; every host
// call passes it first.
using HostHandle = uint64_t;

using HostGetTextFn = const wchar_t* (*)(HostHandle handle, const char* key);
using HostMessageBoxFn = int (*)(HostHandle handle, const wchar_t* caption, const wchar_t* text, int flags);
using HostShowProgressBarFn = int (*)(HostHandle handle, bool show, int mode, const wchar_t* title);
using HostUpdateProgressBarFn = bool (*)(HostHandle handle, int overallValue, const wchar_t* overallText,
                                         int currentValue, const wchar_t* currentText);

// One process-wide table; null entries are functions the host does not offer.
struct HostApiTable {
    HostGetTextFn get_text = nullptr;
    HostMessageBoxFn message_box = nullptr;
    HostShowProgressBarFn show_progress_bar = nullptr;
    HostUpdateProgressBarFn update_progress_bar = nullptr;
};

extern HostApiTable hostApi;

// The plugin handle used by the message and progress reporting; 0 until the
// plugin has been loaded.
extern HostHandle reportingHostHandle;

// Flags of the host message box.
constexpr int HostBoxErrorIcon = 16;
constexpr int HostBoxWarningIcon = 48;
constexpr int HostBoxInformationIcon = 64;

// Calls that follow the calling rule: a missing function is skipped.
// The host text of a key; empty when the host has no get_text or no text.
std::wstring HostText(const char* key);
// Shows the host's message box; 0 when the host has none.
int HostMessageBox(const std::wstring& caption, const std::wstring& text, int flags);
// Shows or hides the host's progress window; 0 when the host has none.
int HostShowProgressBar(bool show, const std::wstring& title);
// Updates both bars; false (as if the user asked to cancel) when the host has none.
bool HostUpdateProgressBar(int overallValue, const std::wstring& overallText, int currentValue,
                           const std::wstring& currentText);
// Empties the table and the handle (for tests and for the plugin's unload).
void ResetHostApi();
