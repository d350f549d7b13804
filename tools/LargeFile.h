// The large test file of the benchmarks: a real model's DATA section repeated
// under one project, each copy with its instances renumbered and fresh
// GlobalIds, so that large runs need no large sample file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <new>
#include <stdexcept>
#include <string>

#include "ifc/core/io/InputStream.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/services/Utilities.h"
#include "tools/Arguments.h"

namespace bench {

inline constexpr char kIdDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

// A GlobalId of the models the benchmarks write: `prefix` and 17 characters
// more of the base-64 alphabet, unique per number.
inline std::string NumberedGlobalId(const std::string& prefix, int number) {
    std::string tail;
    for (int i = 0; i < 17; ++i) {
        tail.insert(tail.begin(), kIdDigits[number % 64]);
        number /= 64;
    }
    return prefix + tail;
}

// The GlobalId the copy-th copy gives the instance of `id`: 128 bits mixed
// from the id and the copy's number, as a GlobalId holds them (the first
// character 0 to 3). Fresh in every copy: two ids that differ in any
// character, and one id in two copies, get two (changing only the last
// characters would give one copy's id to another copy's instance).
inline std::string FreshGlobalId(const std::string& id, long copy) {
    uint64_t a = 14695981039346656037ull, b = 0x9E3779B97F4A7C15ull;
    auto mix = [&](unsigned char c) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ c) * 6364136223846793005ull + 1442695040888963407ull;
    };
    for (unsigned char c : id) mix(c);
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(static_cast<uint64_t>(copy) >> (8 * i)));
    // Two more rounds, so that the last characters reach every bit.
    for (int round = 0; round < 2; ++round) {
        a ^= b >> 29;
        b ^= a << 17;
        a *= 0xBF58476D1CE4E5B9ull;
        b *= 0x94D049BB133111EBull;
    }
    std::string fresh(22, '0');
    fresh[0] = kIdDigits[a >> 62];
    uint64_t bits = a << 2;
    int left = 62;
    for (int k = 1; k < 22; ++k) {
        if (left < 6) {
            bits = b;
            left = 64;
        }
        fresh[k] = kIdDigits[bits >> 58];
        bits <<= 6;
        left -= 6;
    }
    return fresh;
}

// Outside strings, a comment ("/* ... */") is copied as it stands: an
// apostrophe or a "#n" in it is not the file's, and must neither open a
// string nor be renumbered. True, with `i` at the comment's last character,
// when one starts at `i`.
inline bool CopiedComment(const std::string& text, size_t& i, std::string& out) {
    if (text[i] != '/' || i + 1 >= text.size() || text[i + 1] != '*') return false;
    const size_t close = text.find("*/", i + 2);
    const size_t end = close == std::string::npos ? text.size() : close + 2;
    out.append(text, i, end - i);
    i = end - 1;
    return true;
}

// One copy of a DATA section: every "#n" outside strings moved by offset, and
// the GlobalId of every rooted statement (a 22-character first string) made
// fresh for the copy (FreshGlobalId). The statement of `project` is left out
// and references to it are kept; so is that of `shared`.
inline std::string Copy(const std::string& data, long offset, long copy, long project, long shared = 0) {
    std::string out;
    out.reserve(data.size() + data.size() / 8);
    bool inString = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (!inString && CopiedComment(data, i, out)) continue;
        if (c == '\'') {
            inString = !inString;
            out += c;
            // A GlobalId as the first attribute: =IFCNAME('...22 chars...'
            if (inString && i >= 1 && data[i - 1] == '(' && i + 23 < data.size() && data[i + 23] == '\'') {
                const size_t start = data.rfind('=', i);
                bool statementStart = start != std::string::npos && i - start < 80;
                for (size_t k = start + 1; statementStart && k + 1 < i; ++k)
                    statementStart = data[k] == ' ' || isalnum(static_cast<unsigned char>(data[k]));
                for (size_t k = i + 1; statementStart && k < i + 23; ++k)
                    statementStart = std::strchr(kIdDigits, data[k]) != nullptr && data[k] != 0;
                if (statementStart) {
                    out += FreshGlobalId(data.substr(i + 1, 22), copy);
                    i += 22;
                }
            }
            continue;
        }
        if (!inString && c == '#') {
            size_t j = i + 1;
            while (j < data.size() && isdigit(static_cast<unsigned char>(data[j]))) ++j;
            if (j > i + 1) {
                const long number = std::stol(data.substr(i + 1, j - i - 1));
                const bool statement = out.empty() || out.back() == '\n';
                const bool kept = number == project || (shared != 0 && number == shared);
                if (kept && statement) {
                    // The copy's own statement of a shared instance goes.
                    const size_t end = data.find('\n', i);
                    if (end == std::string::npos) break;
                    i = end;
                    continue;
                }
                out += '#';
                out += std::to_string(kept ? number : number + offset);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The text with every "#n" outside strings (the statements' numbers and
// every reference) moved by offset: the same model numbered elsewhere.
inline std::string Renumbered(const std::string& text, long offset) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!inString && CopiedComment(text, i, out)) continue;
        const char c = text[i];
        out += c;
        if (c == '\'') inString = !inString;
        if (inString || c != '#') continue;
        size_t j = i + 1;
        while (j < text.size() && isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j == i + 1) continue;
        out += std::to_string(std::stol(text.substr(i + 1, j - i - 1)) + offset);
        i = j - 1;
    }
    return out;
}

// Why OpenRegularFile refused a file, as a clause after "cannot read
// FILE: ": its "is a FIFO, not a regular file" follows "it"; the system's
// words stand alone.
inline std::string UnreadReason(const std::wstring& reason) {
    return (reason.rfind(L"is ", 0) == 0 ? "it " : "") + WideToUtf8(reason);
}

// Whether a reader's words name the file shown (as ShownPath gives it)
// themselves, as the reader names a file: after a blank or a quote, and
// before the end, a quote, a colon or a clause in brackets ("Could not open
// zip archive: FILE (...)", "The file "FILE" is not whole").
inline bool NamesTheFile(const std::string& words, const std::string& shown) {
    for (size_t at = words.find(shown); !shown.empty() && at != std::string::npos; at = words.find(shown, at + 1)) {
        const size_t after = at + shown.size();
        const bool opens = at > 0 && (words[at - 1] == ' ' || words[at - 1] == '"');
        const bool closes = after == words.size() || words[after] == '"' || words[after] == ':' ||
                            words.compare(after, 2, " (") == 0;
        if (opens && closes) return true;
    }
    return false;
}

// The one line that refuses FILE (`file`, as the user typed it) for the
// reader's `reason`: "FAILURE FILE: REASON", or the reason alone where the
// reader's words name the file themselves, so that the line says the file
// and its reason once.
inline std::string Refusal(const std::string& failure, const std::string& file, const std::string& reason) {
    const std::string shown = ShownPath(file);
    if (NamesTheFile(reason, shown)) return reason;
    return failure + shown + (reason.empty() ? "" : ": " + reason);
}

// The one line that refuses FILE for the reader's last message of a model
// it could not load (its key and words). The host puts its own text before
// the words of some keys, which are then only the file's name, or an
// unknown schema's and the file's (": NAME in "FILE""): said here as what
// they mean, after FILE. Those texts are this tool's, never the reader's
// naming of the file, whatever the file is called ("read", "unknown").
inline std::string LoadRefusal(const std::string& failure, const std::string& file, const std::string& key,
                               const std::wstring& message) {
    const std::string words = AsReason(WideToUtf8(message));
    const std::string before = failure + ShownPath(file) + ": ";
    if (key == "could_not_open_file_extension")
        return before + "files of this type cannot be read (use .ifc, .ifczip or .pkz)";
    if (key != "unknown_schema_identifier") return Refusal(failure, file, words);
    const size_t name = words.rfind(": ", 0) == 0 ? 2 : 0;
    const size_t in = words.rfind(" in \"");
    return before + "its schema " +
           words.substr(name, in == std::string::npos || in < name ? std::string::npos : in - name) + " is unknown";
}

// The size of `file` in MiB, where it is a regular file that can be opened
// (a FIFO would hold the run for ever, a device never end): false, having
// said "cannot read SHOWN: why" in one line, where it is not. `shown` is
// what the user typed (a container's entry, "project.pkz|model.ifc", is
// read from its container, `file`).
inline bool RegularFileMegabytes(const std::string& file, const std::string& shown, double& megabytes) {
    std::wstring reason;
    const int opened = OpenRegularFile(file, reason);
    struct stat status {};
    if (opened >= 0 && ::fstat(opened, &status) != 0) reason = Utf8ToWide(std::strerror(errno));
    if (opened >= 0) ::close(opened);
    if (!reason.empty()) {
        Say("cannot read " + ShownPath(shown) + ": " + UnreadReason(reason));
        return false;
    }
    megabytes = static_cast<double>(status.st_size) / 1048576.0;
    return true;
}

// The last word the archive reader said: why it could not read an entry.
inline std::wstring& ArchiveReaderWords() {
    static std::wstring words;
    return words;
}
inline int KeepArchiveReaderWords(std::string, std::wstring message, int) {
    ArchiveReaderWords() = std::move(message);
    return 0;
}

// The model an archive holds (the one model of an .ifczip, the entry that
// "project.pkz|model.ifc" names), read as the host's reader reads it: a
// .pkz named alone, an archive of no entry, an entry whose data is damaged
// are refused in the reader's words. Empty `reason` when it was read whole.
inline void ReadArchivedModel(const std::string& source, std::string& text, std::wstring& reason) {
    ArchiveReaderWords().clear();
    FileStream::InputZipFileStream entry(PathToWide(source), KeepArchiveReaderWords, 1u << 20);
    if (!entry.IsOpen()) {
        reason = ArchiveReaderWords().empty() ? L"it could not be opened" : ArchiveReaderWords();
        return;
    }
    try {
        if (entry.Size() > 0) text.reserve(static_cast<size_t>(entry.Size()));
        while (entry.PeekByte() >= 0) {
            uint64_t count = 0;
            const unsigned char* bytes = entry.BufferedBytes(count);
            text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
            entry.SkipUnrecorded(count);
        }
    } catch (const std::bad_alloc&) {
        reason = PathToWide("its model's " + std::to_string(entry.Size() / 1048576) +
                            " MiB are more than the memory this run may take");
    } catch (const std::length_error&) {
        reason = L"its model is larger than this program can hold";
    }
    if (reason.empty() && entry.ReadFailed())
        reason = ArchiveReaderWords().empty() ? L"its model could not be read whole" : ArchiveReaderWords();
    entry.Close();
}

// Whether SOURCE names an archive (or a model inside one), by its
// container's extension, as every reader takes a file.
inline bool NamesAnArchive(const std::string& source) {
    const std::wstring extension = GetLowerExtension(PathToWide(source));
    return extension == L".ifczip" || extension == L".pkz";
}

// The whole of SOURCE, or nothing when it cannot be read: then `failure`
// is said, followed by SOURCE's name and why, in one line. Only a regular
// file is read (a FIFO would hold the run for ever, a device never end),
// and only one the memory the run may take holds (ulimit -v). An .ifczip or
// a .pkz's entry gives the model it holds, as the host reads it.
inline bool ReadSource(const std::string& source, std::string& text, const std::string& failure = "cannot read ") {
    std::wstring reason;
    if (NamesAnArchive(source)) {
        // A container that is no regular file is said as a plain SOURCE
        // would be, before the archive reader says it in words of its own.
        const std::string container = PathFromWide(GetContainerPath(PathToWide(source)));
        if (const int probe = OpenRegularFile(container, reason); probe >= 0) ::close(probe);
        if (!reason.empty()) {
            Say(failure + ShownPath(container) + ": " + UnreadReason(reason));
            return false;
        }
        ReadArchivedModel(source, text, reason);
        if (reason.empty()) return true;
        text.clear();
        Say(Refusal(failure, source, AsReason(WideToUtf8(reason))));
        return false;
    }
    const int descriptor = OpenRegularFile(source, reason);
    struct stat status {};
    if (descriptor >= 0 && ::fstat(descriptor, &status) != 0) reason = Utf8ToWide(std::strerror(errno));
    if (reason.empty()) {
        try {
            text.resize(static_cast<size_t>(status.st_size));
        } catch (const std::bad_alloc&) {
            reason = PathToWide("its " + std::to_string(status.st_size / 1048576) +
                                " MiB are more than the memory this run may take");
        } catch (const std::length_error&) {
            reason = L"it is larger than this program can hold";
        }
    }
    size_t got = 0;
    while (reason.empty() && got < text.size()) {
        const ssize_t n = ::read(descriptor, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) reason = Utf8ToWide(std::strerror(errno));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (descriptor >= 0) ::close(descriptor);
    if (!reason.empty()) {
        text.clear();
        Say(failure + ShownPath(source) + ": " + UnreadReason(reason));
        return false;
    }
    // A file that shrank as it was read is read as far as it went.
    text.resize(got);
    return true;
}

// SOURCE as the origin of a kept model names it (WorkFolder::Model): its
// resolved path, its size and the moment of its last change, so that a
// model made of another file, or of this one before it changed, is made
// anew.
inline std::string SourceOrigin(const std::string& source) {
    // A model in an archive is its container's, and the entry's name.
    const std::string container = PathFromWide(GetContainerPath(PathToWide(source)));
    const std::string entry = source.substr(std::min(container.size(), source.size()));
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(container, error);
    struct stat status {};
    if (error || ::stat(resolved.c_str(), &status) != 0) return "SOURCE " + source + ", unread";
    return "SOURCE " + resolved.string() + entry + " of " + std::to_string(status.st_size) + " bytes, modified at " +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

// The header of the files the benchmarks write, named fileName and of the
// schema given, up to and with the line that opens the DATA section.
inline std::string Header(const char* fileName, const std::string& schema) {
    return std::string("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
                       "FILE_NAME('") +
           fileName + "','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('" + schema +
           "'));\nENDSEC;\nDATA;\n";
}

inline std::string Ifc4x1Header(const char* fileName) { return Header(fileName, "IFC4X1"); }

// The first schema the FILE_SCHEMA of a file's header names, as written, or
// nothing when the header names none.
inline std::string SchemaOf(const std::string& header) {
    const size_t record = header.find("FILE_SCHEMA");
    const size_t open = record == std::string::npos ? record : header.find('\'', record);
    const size_t close = open == std::string::npos ? open : header.find('\'', open + 1);
    if (close == std::string::npos) return std::string();
    return header.substr(open + 1, close - open - 1);
}

// SOURCE's text with its lowest number moved to `first` (the others follow
// at the same distances): the twin that shows what a numbering from a high
// start costs next to the same model numbered from 1. False, having said
// why, when SOURCE cannot be read or numbers no statement; `lowest`: its
// lowest number.
inline bool RenumberedSource(const std::string& source, long first, std::string& renumbered, long& lowest) {
    std::string text;
    if (!ReadSource(source, text)) return false;
    lowest = -1;
    for (size_t at = text.find("\n#"); at != std::string::npos; at = text.find("\n#", at + 1)) {
        const long number = std::atol(text.c_str() + at + 2);
        if (number > 0 && (lowest < 0 || number < lowest)) lowest = number;
    }
    if (lowest < 0) {
        Say("no numbered statement in " + ShownPath(source));
        return false;
    }
    renumbered = Renumbered(text, first - lowest);
    return true;
}

// The number of the first statement of a class (its upper-case name
// followed by "("), or 0.
inline long FirstStatementOf(const std::string& data, const char* statement) {
    const size_t at = data.find(statement);
    if (at == std::string::npos) return 0;
    const size_t hash = data.rfind('#', at);
    return hash == std::string::npos ? 0 : std::atol(data.c_str() + hash + 1);
}

// What a large file is made of: SOURCE's DATA section, its schema, the
// numbers the copies keep and the distance between two copies' numbers.
struct LargeSource {
    std::string schema, data;
    long highest = 0, project = 0, ownerHistory = 0;
};

// Reads SOURCE for the large file; false, having said why, when it has no
// DATA section or no schema. With `oneOwnerHistory` every copy's objects
// name the first copy's owner history, as every object of a real model
// names its one: the instances that then name it are as many as the file's
// objects.
inline bool ReadLargeSource(const std::string& source, bool oneOwnerHistory, LargeSource& large) {
    std::string text;
    if (!ReadSource(source, text)) return false;
    const size_t dataAt = text.find("\nDATA;");
    const size_t endAt = text.rfind("ENDSEC;");
    if (dataAt == std::string::npos || endAt == std::string::npos || endAt < dataAt) {
        Say("no DATA section in " + ShownPath(source));
        return false;
    }
    large.schema = SchemaOf(text.substr(0, dataAt + 1));
    if (large.schema.empty()) {
        Say("no FILE_SCHEMA in the header of " + ShownPath(source));
        return false;
    }
    large.data = text.substr(dataAt + 7, endAt - dataAt - 7);
    const std::string& data = large.data;
    for (size_t at = data.find('#'); at != std::string::npos; at = data.find('#', at + 1)) {
        size_t end = at + 1;
        while (end < data.size() && isdigit(static_cast<unsigned char>(data[end]))) ++end;
        if (end > at + 1) large.highest = std::max(large.highest, std::stol(data.substr(at + 1, end - at - 1)));
    }
    // The copies share the first copy's project: their own project statement
    // is left out and references to it keep the first copy's number.
    large.project = FirstStatementOf(data, "IFCPROJECT(");
    large.ownerHistory = oneOwnerHistory ? FirstStatementOf(data, "IFCOWNERHISTORY(") : 0;
    return true;
}

// Writes a file of at least `megabytes` MiB (one copy at least) made of
// copies of the source's DATA section, in its schema: its records are read
// by the classes they were written for (an IFC2X3 model's are no IFC4X1
// ones, which have attributes more). False, errno telling why, when it did
// not reach the disk whole (the stream raises, or fails as it closes);
// `written`: the bytes of the copies.
inline bool WriteLarge(const LargeSource& large, FileStream::BufferedOutputStream& out, long megabytes,
                       unsigned long long& written) {
    out.WriteString(Header("large.ifc", large.schema));
    const unsigned long long wanted = static_cast<unsigned long long>(megabytes) * 1048576ull;
    written = 0;
    for (long copy = 0; copy == 0 || written < wanted; ++copy) {
        const std::string part = copy == 0 ? large.data
                                           : Copy(large.data, copy * large.highest, copy, large.project,
                                                  large.ownerHistory);
        out.WriteString(part);
        written += part.size();
    }
    return out.WriteString("ENDSEC;\nEND-ISO-10303-21;\n");
}

// The large file of a source read by ReadLargeSource written at `output`
// (WriteLarge): true when written whole. It is a model a run makes in its
// own folder, which goes when the run ends: nothing names it.
inline bool MakeLarge(const LargeSource& large, const std::string& output, long megabytes) {
    unsigned long long written = 0;
    FileStream::OutpoutFileStream out(PathToWide(output), nullptr, 1u << 20, 16);
    return out.IsOpen() && WriteLarge(large, out, megabytes, written) && out.Close();
}

}  // namespace bench
