/*
 * Converts text between wide strings and bytes, takes project paths apart and answers questions
 * about files on disk. A path may lead into a container, written as container, "|" and entry, so
 * the functions for file name, stem, extension and container path first ask ContainerBar where
 * that bar is. ContainerBar prefers a position stored by RecordBuiltEntryPath and otherwise lets
 * TypedContainerBar judge by names and by what is on disk. A built path must therefore be recorded
 * before it is taken apart for its known bar to count. The stored positions are shared by the
 * whole process under one mutex.
 */
#include "ifc/core/services/Utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "ifc/core/services/Guid.h"
#include "platform/CodePages.h"
#include "platform/MessageBoxes.h"

namespace {

int ResolveCodePage(int codePage) { return codePage == CodePageUtf8Marker ? CodePageUtf8 : codePage; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Looks only at characters before end, and returns npos when none is a separator. Counting i down
// to 1 and testing i - 1 keeps the unsigned index from wrapping below zero.
size_t LastSeparator(const std::wstring& path, size_t end) {
    for (size_t i = end; i > 0; --i)
        if (IsSeparator(path[i - 1])) return i - 1;
    return std::wstring::npos;
}

bool HasContainerExtension(const std::wstring& path, size_t end) {
    // rfind includes its start position, hence end - 1. In "a.ifczip|b.ifc" the bar is at 8, the
    // search starts at 7 and finds the dot at 1, giving ".ifczip". With end 0 the subtraction
    // would wrap and search the whole path.
    const size_t dot = path.rfind(L'.', end == 0 ? 0 : end - 1);
    if (dot == std::wstring::npos || dot >= end) return false;
    const size_t separator = LastSeparator(path, end);
    // A dot in a folder name is no extension: "x.pkz/data|e" does not count as a container.
    if (separator != std::wstring::npos && dot < separator) return false;
    std::wstring extension = path.substr(dot, end - dot);
    for (wchar_t& c : extension)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return extension == L".pkz" || extension == L".ifczip";
}

// Where the file name starts: after the container's "|", else after the
// last folder separator.
size_t FileNameStart(const std::wstring& path) {
    const size_t bar = ContainerBar(path);
    if (bar != std::wstring::npos) return bar + 1;
    const size_t separator = LastSeparator(path, path.size());
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// Where a file not there yet would be made by its path: the folder it
// names resolved, the name in it, and for a link that leads nowhere the
// place it leads to. Empty when the path names a folder or its folder
// cannot be resolved (no file is made there).
std::string PlaceOfAbsentFile(std::string path) {
    // As many links as the system follows in one path.
    constexpr int kMostLinks = 40;
    // Each turn follows one link, so links that lead round in a circle end in the empty answer
    // below instead of looping forever.
    for (int links = 0; links <= kMostLinks; ++links) {
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return std::string();
        char resolved[PATH_MAX];
        if (!::realpath(folder.c_str(), resolved)) return std::string();
        // The root resolves to "/" alone, which already ends in the slash; any other folder needs
        // one before the name.
        const std::string place = std::string(resolved) + (resolved[1] == '\0' ? "" : "/") + name;
        char target[PATH_MAX];
        // readlink fails for a name that is absent or is no link, which ends the chain. It writes
        // no terminating zero, so the text is built from the returned length.
        const ssize_t length = ::readlink(place.c_str(), target, sizeof target);
        if (length < 0) return place;
        const std::string leadsTo(target, static_cast<size_t>(length));
        // A relative target counts from the link's own folder: "/d/link" leading to "new.ifc"
        // gives "/d/new.ifc".
        path = leadsTo.starts_with('/') ? leadsTo : place.substr(0, place.find_last_of('/') + 1) + leadsTo;
    }
    return std::string();
}

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

// Part 1 gives 28591 and part 9 gives 28599; 0 means there is no code page for n.
int IsoLatinCodePage(int n) { return (n >= 1 && n <= 9) ? 28590 + n : 0; }

std::string WideToMultiByte(std::wstring_view text, int codePage) {
    std::string result;
    if (text.empty()) return result;
    // A failed conversion drops whatever was converted so far, so callers cannot tell it from
    // empty input by the result.
    if (!platform::CodePages().FromWide(ResolveCodePage(codePage), text, result)) return std::string();
    return result;
}

std::wstring MultiByteToWide(std::string_view text, int codePage) {
    std::wstring result;
    if (text.empty()) return result;
    if (!platform::CodePages().ToWide(ResolveCodePage(codePage), text, result)) return std::wstring();
    return result;
}

std::wstring ToWideString(std::string_view text, int codePage) { return MultiByteToWide(text, codePage); }

std::wstring Utf8ToWide(const char* text) {
    if (!text || !*text) return std::wstring();
    return MultiByteToWide(std::string_view(text), CodePageUtf8Marker);
}

std::string WideToUtf8(std::wstring_view text) { return WideToMultiByte(text, CodePageUtf8Marker); }

std::wstring IntToWString(int value) { return std::to_wstring(value); }

std::wstring ShownName(std::wstring_view name) {
    constexpr size_t kLongestName = 64;
    if (name.size() <= kLongestName) return ShownPath(name);
    std::wstring_view kept = name.substr(0, kLongestName);
    while (!kept.empty() && (kept.back() == L' ' || kept.back() == L'\t')) kept.remove_suffix(1);
    return ShownPath(kept) + L"...";
}

// Folders inside a container entry stay in the name: "a.pkz|dir/b.ifc" gives "dir/b.ifc".
// EntryFileName is the one that cuts them off.
std::wstring GetFileName(const std::wstring& path) { return path.substr(FileNameStart(path)); }

std::string GetFileNameUtf8(const std::wstring& path) { return WideToUtf8(GetFileName(path)); }

std::wstring EntryFileName(const std::wstring& entry) {
    const size_t separator = LastSeparator(entry, entry.size());
    std::wstring name = separator == std::wstring::npos ? entry : entry.substr(separator + 1);
    // A zero byte would end the name early wherever the path is passed on as a C string, so each
    // character that converts to one becomes "_".
    for (wchar_t& c : name)
        if (c == L'\0' || PathFromWide(std::wstring_view(&c, 1)) == std::string(1, '\0')) c = L'_';
    return name;
}

std::wstring GetFileStem(const std::wstring& path) {
    const size_t start = FileNameStart(path);
    const size_t dot = path.find_last_of(L'.');
    // A dot before the start lies in a folder or container name: the name has
    // no extension then.
    if (dot == std::wstring::npos || dot < start) return path.substr(start);
    // Only the last extension goes: "a.b.ifc" gives "a.b", and ".ifc" gives an empty stem.
    return path.substr(start, dot - start);
}

std::wstring UpperAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

std::wstring GetLowerExtension(const std::wstring& path) {
    // A path into a container takes the container's extension.
    const std::wstring file = GetContainerPath(path);
    const size_t dot = file.find_last_of(L'.');
    const size_t separator = LastSeparator(file, file.size());
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator)) return std::wstring();
    std::wstring extension = file.substr(dot);
    for (wchar_t& c : extension) c = LowerAscii(c);
    return extension;
}

namespace {

std::mutex builtEntryPathsGuard;
// Created on first use. The reference may only be used while builtEntryPathsGuard is held.
std::unordered_map<std::wstring, size_t>& BuiltEntryPaths() {
    static std::unordered_map<std::wstring, size_t> paths;
    return paths;
}

}  // namespace

// The key is the exact spelling of the path; recording the same path again replaces its bar.
void RecordBuiltEntryPath(const std::wstring& path, size_t bar) {
    const std::lock_guard<std::mutex> lock(builtEntryPathsGuard);
    BuiltEntryPaths()[path] = bar;
}

void ForgetBuiltEntryPaths() {
    const std::lock_guard<std::mutex> lock(builtEntryPathsGuard);
    BuiltEntryPaths().clear();
}

size_t ContainerBar(const std::wstring& path) {
    if (path.find(L'|') == std::wstring::npos) return std::wstring::npos;
    {
        // The lock ends with this block, so the disk queries of TypedContainerBar run without it.
        const std::lock_guard<std::mutex> lock(builtEntryPathsGuard);
        const auto built = BuiltEntryPaths().find(path);
        if (built != BuiltEntryPaths().end()) return built->second;
    }
    return TypedContainerBar(path);
}

size_t TypedContainerBar(const std::wstring& path) {
    if (path.find(L'|') == std::wstring::npos) return std::wstring::npos;
    struct stat status {};
    // A file or folder whose own name holds the "|" is no container's entry.
    if (::stat(PathFromWide(path).c_str(), &status) == 0) return std::wstring::npos;
    size_t firstNamedAsContainer = std::wstring::npos;
    // The leftmost fitting bar wins. For "a.pkz|b.pkz|c.ifc" that is 5 when "a.pkz" is a file, but
    // 11 when only a file named "a.pkz|b.pkz" exists.
    for (size_t bar = path.find(L'|'); bar != std::wstring::npos; bar = path.find(L'|', bar + 1)) {
        if (!HasContainerExtension(path, bar)) continue;
        if (::stat(PathFromWide(std::wstring_view(path).substr(0, bar)).c_str(), &status) == 0 &&
            !S_ISDIR(status.st_mode))
            return bar;
        if (firstNamedAsContainer == std::wstring::npos) firstNamedAsContainer = bar;
    }
    // Nothing of the path is there: a part named as a container is taken for
    // one, so that what is missing is named as the container it was meant as.
    return firstNamedAsContainer;
}

std::wstring GetContainerPath(const std::wstring& path) {
    const size_t bar = ContainerBar(path);
    return bar == std::wstring::npos ? path : path.substr(0, bar);
}

std::string CreateGuidString() {
    char buffer[GlobalIdLength + 1];
    if (const char* text = CreateGUID(buffer)) return std::string(text);
    platform::Boxes().Show(L"Utils", L"CreateGUID function returned NULL", platform::BoxIcon::None,
                           platform::BoxButtons::OkCancel);
    return std::string();
}

// On success the caller owns the descriptor and must close it; reason is set only when -1 is
// returned. The type is checked on the open descriptor, so it describes the very file that will be
// read, even if the path is renamed meanwhile.
int OpenRegularFile(const std::string& path, std::wstring& reason) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = Utf8ToWide(std::strerror(errno));
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Read before close, which may change errno.
        reason = Utf8ToWide(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = S_ISDIR(status.st_mode)    ? L"is a folder, not a file"
                 : S_ISFIFO(status.st_mode) ? L"is a FIFO, not a regular file"
                 : S_ISSOCK(status.st_mode) ? L"is a socket, not a regular file"
                                            : L"is a device, not a regular file";
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The order is the order of preference, and the list always holds at least the temporary folder.
// Both entries end in a separator, so an output folder "/tmp" matches "/tmp/" and is not listed
// twice.
std::vector<std::wstring> FallbackWorkFolders(const std::wstring& outputFolder) {
    auto withSeparator = [](std::wstring folder) {
        if (!folder.empty() && !IsSeparator(folder.back())) folder.push_back(L'/');
        return folder;
    };
    std::vector<std::wstring> folders;
    if (!outputFolder.empty()) folders.push_back(withSeparator(outputFolder));
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR would depend on the current folder, so it is passed over for "/tmp".
    const std::wstring temporary = withSeparator(tmp && tmp[0] == '/' ? PathToWide(tmp) : std::wstring(L"/tmp"));
    if (folders.empty() || folders.front() != temporary) folders.push_back(temporary);
    return folders;
}

FileIdentity IdentityOf(const std::string& path) {
    struct stat status {};
    FileIdentity identity;
    // stat follows links, so a link has the identity of its target. Any failure, not only a
    // missing file, returns before exists is set.
    if (::stat(path.c_str(), &status) != 0) return identity;
    identity.exists = true;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

bool NameOneFile(const std::string& first, const std::string& second) {
    const FileIdentity one = IdentityOf(first), other = IdentityOf(second);
    // When just one of the two exists, the comparison of identities decides; places are compared
    // only when neither can be found.
    if (one.exists || other.exists) return one.SameFile(other);
    const std::string place = PlaceOfAbsentFile(first);
    // An empty place means that no file could be made there, so two such paths are not taken for
    // one file.
    return !place.empty() && place == PlaceOfAbsentFile(second);
}
