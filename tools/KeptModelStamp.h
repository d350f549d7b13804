// The stamp beside a model a benchmark keeps in FOLDER of --keep: what the
// model was made of, and which file the benchmark wrote for it, so that a
// later run reuses the model only where it would make the same one, and
// never takes a file of the user's (or one put over the model since) for
// its model.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ifc/core/services/Utilities.h"

namespace bench {

class KeptModelStamp {
public:
    // The stamp of the model kept at `kept`, read from "<kept>.stamp"
    // where this program wrote one there. Only a regular file of a stamp's
    // size is read: a FIFO there would hold the run for ever, a device or
    // a large file of the user's cost it what it holds; what else stands
    // there is no stamp of this program's (Blocked).
    explicit KeptModelStamp(const std::filesystem::path& kept)
        : kept(kept), path(kept.string() + ".stamp") {
        std::wstring reason;
        const int descriptor = OpenRegularFile(path.string(), reason);
        std::string all(kMostBytes + 1, '\0');
        ssize_t got = descriptor < 0 ? -1 : ::read(descriptor, all.data(), all.size());
        if (descriptor >= 0) ::close(descriptor);
        if (got < 0 || static_cast<size_t>(got) > kMostBytes) got = 0;
        all.resize(static_cast<size_t>(got));
        const size_t originAt = all.find(kOriginMark);
        ours = all.compare(0, kFirstLine.size(), kFirstLine) == 0 && originAt != std::string::npos;
        if (!ours) return;
        model = all.substr(kFirstLine.size(), originAt - kFirstLine.size());
        origin = all.substr(originAt + kOriginMark.size());
    }

    // The file at `kept` is the one this program wrote as its model.
    bool NamesAModel() const { return ours && !model.empty() && model == Identity(kept); }
    // ... and it was made of `madeOf`.
    bool Names(const std::string& madeOf) const { return NamesAModel() && origin == madeOf; }

    // A file that is no stamp of this program's stands at the stamp's name:
    // Stamp leaves it as it is.
    bool Blocked() const {
        std::error_code error;
        return !ours && std::filesystem::exists(std::filesystem::symlink_status(path, error));
    }
    const std::filesystem::path& Path() const { return path; }

    // Puts a stamp in place that names the model written at `written` (in
    // the same file system, to be renamed to `kept`) as made of `madeOf`.
    // False, nothing changed, where a file that is not a stamp stands at
    // the stamp's name, or the stamp cannot be written.
    bool Stamp(const std::filesystem::path& written, const std::string& madeOf) const {
        if (Blocked()) return false;
        const std::string fresh = written.string() + ".stamp";
        {
            std::ofstream out(fresh, std::ios::binary);
            out << kFirstLine << Identity(written) << kOriginMark << madeOf;
            out.close();
            if (out.fail()) return false;
        }
        return std::rename(fresh.c_str(), path.c_str()) == 0;
    }

private:
    inline static const std::string kFirstLine = "a model a benchmark of this project made and keeps\nfile ";
    inline static const std::string kOriginMark = "\nmade of ";
    // A stamp names a file and an origin (a source's path, PATH_MAX at
    // most, and a few figures): under 1 KiB as a rule, never more than this.
    static constexpr size_t kMostBytes = 8192;

    // The file at `file` as the system tells one file from another: its
    // inode, size and moment of its last change, which a rename keeps and
    // a file written over it does not.
    static std::string Identity(const std::filesystem::path& file) {
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::string();
        return std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " bytes, modified at " +
               std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    }

    std::filesystem::path kept, path;
    bool ours = false;
    std::string model, origin;
};

}  // namespace bench
