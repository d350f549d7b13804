/*
 * Answers queries about memory, address space and disk from the kernel's own figures, each brought
 * to bytes. QueryMemory prefers the /proc files, read field by field through ReadKbField, and
 * falls back to sysinfo. Callers reach the queries through Resources(), which yields the installed
 * service or else the Linux one.
 */
#include "platform/SystemResources.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <utility>

#include "platform/ServiceSlot.h"

namespace platform {

namespace {

ServiceSlot<SystemResources> slot;

// Reads "Name:   value kB" lines of a /proc file; the value in bytes, or false
// when the name is missing.
bool ReadKbField(const char* file, const char* name, uint64_t& bytes) {
    FILE* f = std::fopen(file, "r");
    if (!f) return false;
    char line[256];
    const size_t nameLength = std::strlen(name);
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        // The colon makes the name match whole: "Mem" would not pick up the "MemTotal:" line.
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(line + nameLength + 1, "%llu", &kb) == 1) {
                // The kernel's kB is 1024 bytes, so "16 kB" gives 16384.
                bytes = static_cast<uint64_t>(kb) * 1024u;
                found = true;
            }
            break;
        }
    }
    std::fclose(f);
    return found;
}

// The user part of a 64-bit process's address space (47 bits).
constexpr uint64_t DefaultAddressSpace = uint64_t(1) << 47;

}  // namespace

bool LinuxSystemResources::QueryMemory(MemoryStatus& status) {
    // Filled aside and copied out at the end, so a failure leaves the caller's status as it was.
    MemoryStatus s;
    uint64_t swapTotal = 0;
    uint64_t swapFree = 0;
    // Both fields must be there; if either is missing, sysinfo supplies both. Swap fields that are
    // missing just count as 0.
    if (ReadKbField("/proc/meminfo", "MemTotal", s.totalPhysical) &&
        ReadKbField("/proc/meminfo", "MemAvailable", s.availablePhysical)) {
        ReadKbField("/proc/meminfo", "SwapTotal", swapTotal);
        ReadKbField("/proc/meminfo", "SwapFree", swapFree);
    } else {
        struct sysinfo info;
        if (sysinfo(&info) != 0) return false;
        // sysinfo counts in units of mem_unit bytes; a unit of 0 is taken as 1, which keeps the
        // products from all becoming 0.
        const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        s.totalPhysical = info.totalram * unit;
        s.availablePhysical = (info.freeram + info.bufferram) * unit;
        swapTotal = info.totalswap * unit;
        swapFree = info.freeswap * unit;
    }
    s.totalPageFile = s.totalPhysical + swapTotal;
    s.availablePageFile = s.availablePhysical + swapFree;

    s.totalVirtual = DefaultAddressSpace;
    struct rlimit limit;
    // A limit on the address space replaces the default only when it is lower.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<uint64_t>(limit.rlim_cur) < s.totalVirtual)
        s.totalVirtual = static_cast<uint64_t>(limit.rlim_cur);
    uint64_t used = 0;
    ReadKbField("/proc/self/status", "VmSize", used);
    // The sizes are unsigned, so use above the total gives 0 instead of wrapping round. With a 4
    // GiB limit and 1 GiB mapped, 3 GiB remain; an unreadable VmSize counts as nothing used.
    s.availableVirtual = used < s.totalVirtual ? s.totalVirtual - used : 0;
    status = s;
    return true;
}

int LinuxSystemResources::SyncToDisk(int descriptor) { return ::fsync(descriptor) == 0 ? 0 : errno; }

bool LinuxSystemResources::FreeDiskBytes(const std::string& folder, uint64_t& freeBytes, std::error_code& error) {
    struct statvfs info;
    // An empty folder, as a bare file name has, means the current directory.
    if (statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    error.clear();
    // Free blocks of the file system, not only those open to this user.
    freeBytes = static_cast<uint64_t>(info.f_bfree) * static_cast<uint64_t>(info.f_frsize);
    return true;
}

SystemResources& Resources() {
    static LinuxSystemResources linuxResources;
    return slot.Get(linuxResources);
}

SystemResources* SetSystemResources(SystemResources* service) { return slot.Install(service); }

SystemResources* SetSystemResources(std::shared_ptr<SystemResources> shared) { return slot.Install(std::move(shared)); }

}  // namespace platform
