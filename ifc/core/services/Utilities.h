// Text conversion by code page, the parts of a file path (also of a path into
// a project container, "container|entry"), integer text and new GlobalId text.
// Paths accept "\" and "/" as folder separators. None of these keeps state;
// where a path parts is asked of the file system (see ContainerBar).
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "platform/CodePages.h"

// Code pages: -1 and 65001 are UTF-8; 0 is the system's ANSI code page
// (Windows-1252 here); 1250 and 1252 are the Windows code pages of those
// numbers; 28591..28599 are ISO 8859-1..9.
constexpr int CodePageUtf8Marker = -1;
constexpr int CodePageUtf8 = 65001;
constexpr int CodePageAnsi = 0;
constexpr int CodePageWindows1250 = 1250;
constexpr int CodePageWindows1252 = 1252;
constexpr int CodePageIso8859_1 = 28591;
// The code page of ISO 8859-n (n from 1 to 9), as the STEP directives
// \PA\ .. \PI\ select it; 0 for any other n.
int IsoLatinCodePage(int n);

// An unknown code page or an empty text gives an empty result. Characters
// that the code page cannot hold become '?', malformed input becomes U+FFFD.
std::string WideToMultiByte(std::wstring_view text, int codePage);
std::wstring MultiByteToWide(std::string_view text, int codePage);
std::wstring ToWideString(std::string_view text, int codePage);
// Null or empty gives an empty text.
std::wstring Utf8ToWide(const char* text);
// Short-hand for WideToMultiByte(text, -1).
std::string WideToUtf8(std::wstring_view text);

// File paths as bytes carried in wide text, and names as messages show them
// (see platform/CodePages.h).
using platform::IsUtf8;
using platform::PathFromWide;
using platform::PathToWide;
using platform::ShownPath;
using platform::ShownValue;

std::wstring IntToWString(int value);
// A name the file gives (its schema identifier) as every message and log
// line shows it: escaped as a path is, so that it cannot break a line; one
// longer than any name a schema has (64 characters) by its first 64
// characters, the blanks at their end left out, and "...".
std::wstring ShownName(std::wstring_view name);
// The text with its ASCII letters in upper case, other characters as they are.
std::wstring UpperAscii(std::wstring text);

// For "container|entry" the entry name; otherwise the text after the last
// folder separator (the whole path when it has none).
std::wstring GetFileName(const std::wstring& path);
std::string GetFileNameUtf8(const std::wstring& path);
// An entry's name as the name of a file made beside its container: the text
// after its last folder separator, each NUL (carried as the escape of byte
// 0) made "_". What an archive names its entries is data: no folder or ".."
// of it may choose where a file goes, nor a NUL cut the name the system is
// given.
std::wstring EntryFileName(const std::wstring& entry);
// The file name without its extension.
std::wstring GetFileStem(const std::wstring& path);
// The extension with its dot, lower-cased; for "container|entry" the
// container's extension.
std::wstring GetLowerExtension(const std::wstring& path);
// The container's path of "container|entry"; the whole path when it names
// no entry.
std::wstring GetContainerPath(const std::wstring& path);
// Where the "|" that ends the container's path stands; npos when the path
// names no container's entry. Names may hold "|", so the file system is
// asked: a path whose whole name is there (a file or a folder) names itself;
// otherwise the container is the first part before a "|" that is named
// ".pkz" or ".ifczip" and is there as a file ("a|b/p.pkz|m.ifc", an entry
// "x|y.ifc"), or, when none is there, the first part so named.
// A path the program built itself from a container it opened and an entry
// in it is read where it was built, not by that rule: beside the container
// "p.pkz", a file "p.pkz|site.ifc" would take the place of its entry
// "site.ifc", and beside a container "a.pkz|b.pkz" a file "a.pkz" would
// take the place of the container.
size_t ContainerBar(const std::wstring& path);
// The rule alone, for a path as a user types it.
size_t TypedContainerBar(const std::wstring& path);
// Records "container|entry" as built, its container ending at bar. The host
// and the plugin run on one toolkit: a path the host hands the plugin as one
// text is read as the host built it. Kept until ForgetBuiltEntryPaths.
void RecordBuiltEntryPath(const std::wstring& path, size_t bar);
void ForgetBuiltEntryPaths();

// Opens a file for reading, refusing at once what is not a regular file (a
// FIFO or a device would block or never end, a folder cannot be read): the
// descriptor, or -1 with the reason ("is a FIFO", the system's words for a
// missing file or a loop of links).
int OpenRegularFile(const std::string& path, std::wstring& reason);

// Which file stands at a path: its device and inode, and when it last
// changed. A file put at the path since is another file (SameFile false); a
// file written since is another state of it (== false).
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modifiedNs = 0;
    bool SameFile(const FileIdentity& other) const {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::string& path);

// Whether two paths name one file as the system resolves them, whatever
// their spelling ("./", "//", "..", a link on the way or at the end, a hard
// link): two paths that are there by the device and inode they lead to; two
// that are not there yet (a file still to be written) by the folder each
// resolves to and the name in it. A path that is there and one that is not
// name two files. Paths are never compared by their text: "..", after a
// link, is the parent of the link's target.
bool NameOneFile(const std::string& first, const std::string& second);

// The folders a merge may put its work files in (the temporary copies, the
// log) when the folder beside the input cannot take them, in the order they
// are tried: the output's folder (given, when not empty) and the user's
// temporary folder ($TMPDIR, else /tmp). Each ends with a separator.
std::vector<std::wstring> FallbackWorkFolders(const std::wstring& outputFolder);

// A new 22-character GlobalId; empty (after a box) when none could be made.
std::string CreateGuidString();
