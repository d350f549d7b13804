#include "ifc/core/services/SystemChecks.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "platform/SystemResources.h"

namespace {

std::wstring MiB(uint64_t bytes) { return std::to_wstring(bytes >> 20); }

// The console lines are Polish text. The console here speaks the locale's
// encoding, UTF-8, as the platform layer's terminal messages do.
void WriteConsole(std::FILE* out, const std::wstring& text) {
    const std::string bytes = WideToMultiByte(text, CodePageUtf8);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
}

}  // namespace

void ReportMemoryStatus() {
    platform::MemoryStatus status;
    if (!platform::Resources().QueryMemory(status)) {
        const std::wstring failure = L"Błąd: nie można pobrać informacji o pamięci.\n";
        WriteConsole(stderr, failure);
        Log::Instance()->Write(failure);
        return;
    }

    const struct {
        const wchar_t* label;
        uint64_t bytes;
    } lines[] = {
        {L"Całkowita pamięć RAM: ", status.totalPhysical},
        {L"Dostępna pamięć RAM: ", status.availablePhysical},
        {L"Całkowita pamięć wirtualna: ", status.totalPageFile},
        {L"Dostępna pamięć wirtualna: ", status.availablePageFile},
        {L"Całkowity adresowalny obszar pamięci: ", status.totalVirtual},
        {L"Dostępny adresowalny obszar pamięci: ", status.availableVirtual},
    };
    std::wstring console;
    for (const auto& line : lines) console += line.label + MiB(line.bytes) + L" MB\n";
    WriteConsole(stdout, console);

    Log* log = Log::Instance();
    log->WriteLine(L"Total virtual memory area: " + MiB(status.totalPageFile) + L" MB", false);
    log->WriteLine(L"Available virtual memory area: " + MiB(status.availablePageFile) + L" MB", false);
    log->WriteLine(L"Physical memory access: " + MiB(status.availablePhysical) + L" MB", false);
}

namespace {

uint64_t FreeDiskBytes(const std::wstring& folder) {
    const std::string where = folder.empty() ? std::string(".") : PathFromWide(folder);
    uint64_t freeBytes = 0;
    std::error_code error;
    if (!platform::Resources().FreeDiskBytes(where, freeBytes, error))
        throw std::filesystem::filesystem_error("space", std::filesystem::path(where), error);
    return freeBytes;
}

int WholeGiB(uint64_t bytes) { return static_cast<int>(static_cast<double>(bytes) * 9.313225746154785e-10); }

}  // namespace

int FreeDiskSpaceGiB(const std::wstring& folder) { return WholeGiB(FreeDiskBytes(folder)); }

bool CheckDiskSpace(const std::wstring& folder) {
    const uint64_t freeBytes = FreeDiskBytes(folder);
    if (WholeGiB(freeBytes) >= MinimumFreeDiskGiB) return true;
    // Which of the folders the run writes to is short, and by how much: the
    // user has to make room there, not anywhere.
    const std::wstring text = L"Out of disk space. \nFree less then " + std::to_wstring(MinimumFreeDiskGiB) +
                              L" GB in " + ShownPath(folder.empty() ? std::wstring(L".") : folder) + L" (" +
                              MiB(freeBytes) + L" MB free). Parsing will be terminate.\n";
    // The log keeps the refusal with the run's other messages, and is kept
    // for it.
    Log::Instance()->WriteMessage(text);
    messagesReported = true;
    ShowErrorBox(text);
    quietLevel = 2;
    return false;
}
