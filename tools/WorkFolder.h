// The folder a benchmark works in, and the models it makes and keeps.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/OutputPath.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/io/ReplacementFile.h"
#include "ifc/core/services/Utilities.h"
#include "tools/Arguments.h"
#include "tools/KeptModelStamp.h"
#include "tools/Stopping.h"

namespace bench {

// A benchmark's run works in a folder of its own, new, made for it alone
// and removed when it ends, however it ends (a stop by a signal included,
// see Stopping): whatever the run writes (merged files, logs, the readers'
// temporary copies) goes there, never beside a file of the user's. The
// models it makes are kept in FOLDER of --keep, where a later run reuses
// them; the run's folder is made inside FOLDER then, so that a model made
// whole moves there in one rename, and nothing cut short is ever taken for
// a kept model.
// Whether `write` wrote its file whole, errno cleared first so that it tells
// why it did not. A write that raises (a stream that gives up on a failed
// write) failed too.
inline bool WroteWhole(const std::function<bool()>& write) {
    errno = 0;
    try {
        return write();
    } catch (const std::exception&) {
        return false;
    }
}

class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder() {
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Makes the run's folder, named after `purpose` (the benchmark's name,
    // or that of one of its forms): in `keep` (made when missing) when one is
    // given, else in the temporary folder (TMPDIR, /tmp without it). The
    // plugin's options are kept in it too, so that an answer remembered on
    // this machine cannot change the run, and it is the temporary folder of
    // what the run starts from then on: a child killed by a stop (ifc_bench
    // run by merge_bench) cannot remove its own work folder, which goes with
    // this one. False, having said why on the error stream, when it cannot
    // be made.
    bool Make(const std::string& purpose, const std::string& keep = "") {
        namespace fs = std::filesystem;
        std::error_code error;
        if (!keep.empty()) {
            fs::create_directories(keep, error);
            if (error) return Refused("cannot make the folder \"" + ShownPath(keep) + "\": " + error.message());
            models = fs::absolute(keep, error);
        }
        const char* temporary = std::getenv("TMPDIR");
        const std::string parent = !keep.empty()              ? keep
                                   : temporary && *temporary ? std::string(temporary)
                                                             : std::string("/tmp");
        std::string pattern = (fs::path(parent) / (purpose + "_XXXXXX")).string();
        // Watched before the folder is made: a stop as it is made removes it.
        Stopping::Get().Watch(ProgramName(), {});
        int reason = 0;
        const bool made = Stopping::Get().MakeRemoved([&](fs::path& removed) {
            if (!mkdtemp(pattern.data())) {
                reason = errno;
                return false;
            }
            removed = folder = fs::absolute(pattern, error);
            return true;
        });
        if (!made)
            return Refused("cannot make a work folder in \"" + ShownPath(parent) + "\"" +
                           (keep.empty() ? std::string(" (TMPDIR)") : std::string()) + ": " + std::strerror(reason));
        if (models.empty()) models = folder;
        setenv("XDG_DATA_HOME", (folder / "user").c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        return true;
    }

    // A path in the run's folder.
    std::filesystem::path At(const std::string& file) const { return folder / file; }

    // A line another program said of the run's files (the host's), each
    // named by its name alone: the run's folder goes when the run ends.
    std::string WithoutFolder(std::string line) const {
        const std::string prefix = (folder / "").string();
        for (size_t at = line.find(prefix); !folder.empty() && at != std::string::npos; at = line.find(prefix, at))
            line.erase(at, prefix.size());
        return line;
    }

    // The path a model is read at, in the run's folder: a link to the one
    // kept in FOLDER by an earlier run from the same `origin` (what the
    // model is made of, as the caller names it: its source and counts),
    // else made there by `write` (false: it could not be written) and, with
    // --keep, then kept in FOLDER with a stamp beside it that names its
    // origin and the file written (KeptModelStamp). A file in FOLDER that
    // no stamp names as this program's model of that origin is never read
    // as the model: one the stamp names as this program's model of another
    // origin is replaced, any other is the user's and left as it is (the
    // model made is read from the run's folder then, and not kept). False,
    // having said so, when it could not be written: the part written goes.
    bool Model(const std::string& file, const std::function<bool(const std::filesystem::path&)>& write,
               std::filesystem::path& path, const std::string& origin = "") const {
        namespace fs = std::filesystem;
        path = At(file);
        std::error_code error;
        if (fs::exists(fs::symlink_status(path, error))) return true;
        const fs::path kept = models / file;
        const bool keeps = models != folder;
        const KeptModelStamp stamp(kept);
        if (keeps && stamp.Names(origin)) return Link(kept, path);
        if (!Written(path, path, write)) return false;
        if (!keeps) return true;
        const bool replaces = stamp.NamesAModel();
        if (!replaces && fs::exists(fs::symlink_status(kept, error))) {
            Say(ShownPath(kept.string()) + " is no model this program made: left as it is, this run's model not kept");
            return true;
        }
        // Stamped first: a stop between the two renames leaves a stamp that
        // names no model there, never a model without its stamp. Never over
        // an unstamped file that stands there (another run's, made
        // meanwhile): this run reads its own then. Either way the run says
        // why it keeps no model.
        errno = 0;
        if (!stamp.Stamp(path, origin)) {
            const int reason = errno;
            const std::string shown = ShownPath(stamp.Path().string());
            if (stamp.Blocked())
                Say(shown + " is no stamp this program wrote: left as it is, this run's model not kept");
            else
                Say("cannot write " + shown + (reason ? ": " + std::string(std::strerror(reason)) : "") +
                    ": this run's model not kept");
            return true;
        }
        if (replaces ? MoveOver(path, kept) : MoveNew(path, kept)) return Link(kept, path);
        const int reason = errno;
        Say("cannot put this run's model at " + ShownPath(kept.string()) + ": " + std::strerror(reason) + ": not kept");
        return true;
    }

    // A link in the run's folder to `file`, under its own name, read in its
    // place: the temporary copy a reader makes beside what it reads is made
    // in the run's folder then.
    bool Link(const std::filesystem::path& file, const std::filesystem::path& link) const {
        std::error_code error;
        std::filesystem::create_symlink(std::filesystem::absolute(file, error), link, error);
        if (error) Say("cannot make " + ShownPath(link.string()) + ": " + error.message());
        return !error;
    }

    // The path `input` is read at in the run's folder, through a link to
    // `file`, the file that holds it (`input` itself, or the container of
    // an entry such as "project.pkz|model.ifc"). False, having said why,
    // when the link cannot be made.
    bool ReadThroughLink(const std::string& input, const std::filesystem::path& file,
                         std::filesystem::path& read) {
        const std::filesystem::path link = At(file.filename().string());
        if (!Link(file, link)) return false;
        typed.emplace_back(ShownPath(PathToWide(link.string())), ShownPath(PathToWide(file.string())));
        const std::string& whole = file.string();
        read = link.string() + (input.compare(0, whole.size(), whole) == 0 ? input.substr(whole.size()) : "");
        return true;
    }

    // A message of a reader that read through ReadThroughLink's links,
    // naming each file as the user typed it in place of its link here,
    // which is gone once the run ends.
    std::wstring AsTyped(std::wstring message) const {
        for (const auto& [link, file] : typed)
            for (size_t at = message.find(link); at != std::wstring::npos; at = message.find(link, at + file.size()))
                message.replace(at, link.size(), file);
        return message;
    }

    // Writes a file by `write` at `path`, said as `shown`: false, having
    // said why (the system's reason the write failed) and removed what was
    // written, when it could not be written whole. A write that raises (a
    // stream that gives up on a failed write) failed too.
    bool Written(const std::filesystem::path& path, const std::filesystem::path& shown,
                 const std::function<bool(const std::filesystem::path&)>& write) const {
        if (WroteWhole([&] { return write(path); })) return true;
        const int reason = errno;
        std::error_code error;
        std::filesystem::remove(path, error);
        Say("cannot write " + ShownPath(shown.string()) + (reason ? ": " + std::string(std::strerror(reason)) : ""));
        return false;
    }

private:
    // Renames `from` over `to`, replacing what stands there.
    static bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
        return std::rename(from.c_str(), to.c_str()) == 0;
    }
    // Renames `from` to `to` where nothing stands at `to`; false, `from`
    // left as it was, otherwise.
    static bool MoveNew(const std::filesystem::path& from, const std::filesystem::path& to) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        // A file system without that rename: a new link, which is never
        // made over a name that stands, then the old name's removal.
        if (errno != EINVAL && errno != ENOSYS) return false;
        if (link(from.c_str(), to.c_str()) != 0) return false;
        unlink(from.c_str());
        return true;
    }

    static bool Refused(const std::string& why) {
        Say(why);
        return false;
    }

    std::filesystem::path folder;
    std::filesystem::path models;
    std::vector<std::pair<std::wstring, std::wstring>> typed;  // a link's name as said, and its file's
};

// OUTPUT of a model's load and write (FILE OUTPUT): the model's writer
// writes .ifc or .ifczip alone, in any letter case, so any other name is a
// wrong argument, refused before anything is read (kRun: it is taken). A
// name ending in '/' names a folder, which OutputTaken says.
inline int ModelOutputNamed(const Usage& usage, const std::string& output) {
    const std::wstring extension = StepWriter::GetExtension(PathToWide(output));
    if (extension == L".ifc" || extension == L".ifczip" || (!output.empty() && output.back() == '/')) return kRun;
    return usage.Wrong("OUTPUT is written as .ifc or .ifczip, and " + ShownPath(output) + " ends in neither");
}

// A tool's FILE [OUTPUT]: kRun where the words are one or two and OUTPUT,
// where given, may take a model; else what the usage says of it.
inline int FileAndOutputWords(const Usage& usage, const CommandWords& args) {
    if (args.size() < 1 || args.size() > 2 || !args.UnknownOption(0).empty())
        return usage.Wrong(args.size() < 1   ? "no FILE given"
                           : args.size() > 2 ? "too many arguments"
                                             : "unknown option " + args.UnknownOption(0));
    return args.size() == 2 ? ModelOutputNamed(usage, args[1]) : kRun;
}

// OUTPUT as every message of a tool names it, as tarnwick names the merged
// file: by its absolute path (a name ending in '/' keeps its '/'), so that
// OUTPUT and its folder, which the reasons name, are spelt alike.
inline std::string AbsoluteOutput(const std::string& output) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(output, error);
    return error ? output : path.string();
}
inline std::string ShownOutput(const std::string& output) { return ShownPath(AbsoluteOutput(output)); }

// OUTPUT as a benchmark takes it before any work: refused, having said why
// in one line, where it is one of `inputs` (the same file as the system
// knows it, however the two are spelt: "./FILE", a link to it, a hard link)
// or where no file can be written in place of what stands there by the
// host's rules (tarnwick::ReplacedFileProblem: a device, a FIFO, a folder,
// a link that leads nowhere, a folder that takes no new file), naming
// OUTPUT by its absolute path (ShownOutput). A link there is written
// through. True when OUTPUT may be written.
inline bool OutputTaken(const std::string& benchmark, const std::string& output,
                        const std::vector<std::string>& inputs) {
    std::error_code error;
    const std::string path = std::filesystem::absolute(output, error).string();
    const FileIdentity written = IdentityOf(path);
    for (const std::string& input : inputs) {
        if (!written.SameFile(IdentityOf(input))) continue;
        std::fprintf(stderr, "%s: cannot write %s: it is the input %s, which would be lost; name another OUTPUT\n",
                     benchmark.c_str(), ShownOutput(output).c_str(), ShownPath(input).c_str());
        return false;
    }
    // A name ending in '/' is a folder's whatever stands there: its
    // absolute path keeps the '/'.
    const std::string problem = tarnwick::ReplacedFileProblem(path.empty() ? output : path);
    if (problem.empty()) return true;
    std::fprintf(stderr, "%s: %s\n", benchmark.c_str(), problem.c_str());
    return false;
}

// Whether OUTPUT names a zip archive: its extension is .ifczip in any
// letter case, as the readers and the host take it.
inline bool NamesAZip(const std::string& output) {
    return StepWriter::GetExtension(PathToWide(std::filesystem::path(output).filename().string())) == L".ifczip";
}

// The stream a maker writes OUTPUT's text through, on `descriptor` (which
// it takes over), for the file `shown` (the name a failure of its own says):
// one zipped entry named after OUTPUT where OUTPUT names a zip archive,
// plain text otherwise. A failed write is said by the caller, once.
inline std::unique_ptr<FileStream::BufferedOutputStream> MadeStream(int descriptor, const std::string& output,
                                                                    const std::wstring& shown) {
    if (NamesAZip(output))
        return std::make_unique<FileStream::OutputZipFileStream>(descriptor, shown, nullptr,
                                                                 GetFileStem(PathToWide(output)));
    return std::make_unique<FileStream::OutpoutFileStream>(descriptor, shown, nullptr, 1u << 20, 16);
}

// Writes the file a benchmark makes at OUTPUT as the host writes the
// merged file (ReplacementFile): OUTPUT checked first (OutputTaken, against
// `inputs`), then by `write` into a temporary file beside the file OUTPUT
// names (the one a link there leads to), which takes its place in one
// rename once written whole, with the owner and permissions of the file it
// replaces. A run cut short (a full disk, a stop) leaves what stood at
// OUTPUT as it was and nothing of its own; a stop once the file is in
// place leaves it (Stopping::Commit). `write` is given the temporary file's
// descriptor, to write through (it opens the file itself, whatever its
// name comes to name meanwhile), and the temporary file's name for what a
// stream says of it. False, having said why, when it could not be written.
inline bool WriteOutputFile(const std::string& benchmark, const std::string& output,
                            const std::vector<std::string>& inputs,
                            const std::function<bool(int descriptor, const std::wstring& temporary)>& write) {
    if (!OutputTaken(benchmark, output, inputs)) return false;
    // A stop removes the temporary file (ReplacementFile::RemoveUnfinished).
    Stopping::Get().Watch(benchmark, {});
    std::optional<ReplacementFile> made;
    Stopping::Get().Start([&] { made.emplace(PathToWide(output)); });
    ReplacementFile& replacement = *made;
    std::string reason = WideToUtf8(replacement.Error());
    if (replacement.Ready()) {
        const bool whole = WroteWhole([&] {
            const int descriptor = ::fcntl(replacement.Descriptor(), F_DUPFD_CLOEXEC, 0);
            // Synced before the commit, which a stop then waits for no
            // longer than its rename takes.
            return descriptor >= 0 && write(descriptor, replacement.TemporaryPath()) &&
                   ::fsync(replacement.Descriptor()) == 0;
        });
        reason = errno ? std::strerror(errno) : "";
        if (whole && Stopping::Get().Commit(AbsoluteOutput(output), [&replacement] { return replacement.Commit(); }))
            return true;
        if (whole) reason = WideToUtf8(replacement.Error());
    }
    // What a stop under way took is the stop's to say.
    Stopping::Get().Settle();
    std::fprintf(stderr, "%s: cannot write %s%s%s\n", benchmark.c_str(), ShownOutput(output).c_str(),
                 reason.empty() ? "" : ": ", reason.c_str());
    return false;
}

// The same, the text written by `write` through the stream OUTPUT's
// extension names (MadeStream).
inline bool WriteMadeFile(const std::string& benchmark, const std::string& output,
                          const std::vector<std::string>& inputs,
                          const std::function<bool(FileStream::BufferedOutputStream&)>& write) {
    return WriteOutputFile(benchmark, output, inputs, [&](int descriptor, const std::wstring& temporary) {
        const std::unique_ptr<FileStream::BufferedOutputStream> out = MadeStream(descriptor, output, temporary);
        return out->IsOpen() && write(*out) && out->Close();
    });
}

}  // namespace bench
