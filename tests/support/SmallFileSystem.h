// A small file system mounted for a test (a tmpfs, which needs root), so
// that a write can fail the way a full disk makes it fail (ENOSPC);
// unmounted when it ends. A test skips where it cannot be mounted.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& where) : where(where) {
        std::filesystem::create_directories(where);
        mounted = ::geteuid() == 0 &&
                  ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted) ::umount2(where.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Takes every free block but room bytes (the folders in it stay
    // writable: files can be made there, not grown past that room).
    void Fill(std::uintmax_t room = 0) const {
        const std::filesystem::path filler = where / "filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(4096, 'f');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
            }
        }
        std::error_code ignored;
        const std::uintmax_t size = std::filesystem::file_size(filler, ignored);
        if (room > 0) std::filesystem::resize_file(filler, size > room ? size - room : 0, ignored);
    }

    std::filesystem::path where;
    bool mounted = false;
};

}  // namespace testsupport
