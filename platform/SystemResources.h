// Memory status, free disk space, and committing a written file to disk.
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <vector>
#include <system_error>

namespace platform {

// All sizes in bytes.
struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPageFile = 0;      // commit limit: physical memory plus swap
    uint64_t availablePageFile = 0;
    uint64_t totalVirtual = 0;       // the process's address space
    uint64_t availableVirtual = 0;
};

class SystemResources {
public:
    virtual ~SystemResources() = default;
    // False when the status cannot be read.
    virtual bool QueryMemory(MemoryStatus& status) = 0;
    // Free bytes of the file system that holds folder (UTF-8 path); false with
    // error set when the query fails.
    virtual bool FreeDiskBytes(const std::string& folder, uint64_t& freeBytes, std::error_code& error) = 0;
    // Commits what was written through the descriptor to disk; 0, or the
    // errno of the failure (a disk that fails the write it had taken).
    virtual int SyncToDisk(int descriptor) = 0;
};

// /proc/meminfo, sysinfo, statvfs and fsync.
class LinuxSystemResources : public SystemResources {
public:
    bool QueryMemory(MemoryStatus& status) override;
    bool FreeDiskBytes(const std::string& folder, uint64_t& freeBytes, std::error_code& error) override;
    int SyncToDisk(int descriptor) override;
};

SystemResources& Resources();
// Installs an implementation (null restores the Linux one); returns the previous one.
SystemResources* SetSystemResources(std::shared_ptr<SystemResources> shared);
SystemResources* SetSystemResources(SystemResources* resources);

}  // namespace platform
