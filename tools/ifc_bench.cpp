// Measures reading and writing one IFC file: load it, write it back, and print
// each phase's time, its throughput and the peak memory.
//
//   ifc_bench FILE [OUTPUT]
//   ifc_bench --make-large SOURCE OUTPUT MEGABYTES
//       writes an IFC4X1 file of at least MEGABYTES MiB by repeating the DATA
//       section of SOURCE, each copy with its instances renumbered and fresh
//       GlobalIds, so that large runs need no large sample file.
//   ifc_bench --renumber SOURCE OUTPUT FIRST
//       writes SOURCE numbered from FIRST (every number moved by the same
//       amount): loaded next to SOURCE, it shows what a high start costs.
//   ifc_bench --make-empty-lists OUTPUT COUNT
//       writes a model whose one point list holds COUNT empty lists, zipped
//       when OUTPUT ends in ".ifczip": loaded, it shows what a flood of empty
//       lists costs beside what the file holds.
//   ifc_bench --make-zip64 SOURCE OUTPUT GIGABYTES
//       writes an .ifczip whose one model is SOURCE with blank lines before
//       its last ENDSEC up to GIGABYTES GiB, in zip64 headers: loaded, it
//       shows an entry past 4 GiB read whole from a small archive.
//   ifc_bench --make-long-text OUTPUT MEGABYTES
//       writes a model whose one organisation's name is a text of MEGABYTES
//       MiB: loaded, its peak memory beside the file's size (the text's,
//       nearly) shows what a long text costs.
//   ifc_bench --make-long-word OUTPUT KIND CHARACTERS
//       writes a model with one piece of CHARACTERS characters between
//       sound records, KIND telling which: "name" an unknown type name
//       (#2=IFCAAA...(1.);), "enumeration" an unknown enumeration value of a
//       storey's composition type, "text" an organisation's name, "schema"
//       the name FILE_SCHEMA gives (IFCABC..., no schema's), "schema-blanks"
//       IFC2X3 followed by CHARACTERS blanks in FILE_SCHEMA. Loaded, the
//       peak memory of a name or value no schema has shows whether it costs
//       what the text of its length costs, or more.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/HostApi.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"
#include "tools/Arguments.h"
#include "tools/LargeFile.h"
#include "tools/WorkFolder.h"
#include "tests/support/ZipArchive.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The run's folder, whose links the reader's messages name FILE by.
const bench::WorkFolder* shownWork = nullptr;

// The reader shows the first few reports of each kind and sums up the rest,
// so every message it gives is printed, naming FILE as the user typed it.
// While FILE loads they are held: a load that fails ends with its reason,
// which is said in the one line that refuses FILE, not as a line of its own.
struct HeldMessage {
    std::string key;
    std::wstring message;
};
std::vector<HeldMessage> heldMessages;
bool holdingMessages = false;

void PrintHeld(const HeldMessage& held) {
    std::fprintf(stderr, "%s %s\n", held.key.c_str(), WideToUtf8(held.message).c_str());
}

int PrintMessage(std::string key, std::wstring message, int) {
    // A stop under way took the file the message may be of: it says the
    // stop itself.
    bench::Stopping::Get().Settle();
    if (shownWork) message = shownWork->AsTyped(std::move(message));
    HeldMessage held{std::move(key), std::move(message)};
    if (holdingMessages) {
        heldMessages.push_back(std::move(held));
    } else {
        PrintHeld(held);
    }
    return 0;
}
bool GoOn(int, int, const std::wstring*, bool, int) { return true; }
// Stands in for the host's progress window: never asks to cancel.
bool NeverCancel(HostHandle, int, const wchar_t*, int, const wchar_t*) { return true; }

// The file a maker wrote at OUTPUT (bench::WriteOutputFile, or
// bench::WriteMadeFile, which writes by OUTPUT's extension; never over one
// of the inputs, which a maker that reads a SOURCE also checks before it
// reads it), said on the standard output once it is there whole: `written`
// tells what it holds.
int Made(bool wrote, const std::string& output, const std::function<std::string()>& written) {
    if (!wrote) return 1;
    bench::StandardOutput::Said("wrote " + bench::ShownOutput(output) + ", but cannot say so on the standard output");
    std::printf("wrote %s: %s\n", bench::ShownOutput(output).c_str(), written().c_str());
    return 0;
}

// One IFC4X1 model: a point list of `count` empty lists (()), written in
// pieces, so that a count of millions needs no text of its size.
bool WriteEmptyLists(FileStream::BufferedOutputStream& out, long count) {
    out.WriteString(bench::Ifc4x1Header("lists.ifc") + "#1=IFCCARTESIANPOINTLIST3D((");
    const std::string piece = [] {
        std::string text;
        for (int i = 0; i < 4096; ++i) text += "(),";
        return text;
    }();
    long left = count;
    for (; left > 4096; left -= 4096) out.WriteString(piece);
    for (; left > 1; --left) out.WriteString("(),");
    return out.WriteString(count > 0 ? "()));\nENDSEC;\nEND-ISO-10303-21;\n" : "));\nENDSEC;\nEND-ISO-10303-21;\n");
}

int MakeEmptyLists(const std::string& output, long count) {
    return Made(
        bench::WriteMadeFile("ifc_bench", output, {},
                             [&](FileStream::BufferedOutputStream& out) { return WriteEmptyLists(out, count); }),
        output, [count] { return std::to_string(count) + " empty lists"; });
}

// The large file of SOURCE (bench::ReadLargeSource, WriteLarge).
int MakeLarge(const std::string& source, const std::string& output, long megabytes) {
    if (!bench::OutputTaken("ifc_bench", output, {source})) return 1;  // before SOURCE is read
    bench::LargeSource large;
    if (!bench::ReadLargeSource(source, false, large)) return 1;
    unsigned long long written = 0;
    const auto write = [&](FileStream::BufferedOutputStream& out) {
        return bench::WriteLarge(large, out, megabytes, written);
    };
    return Made(bench::WriteMadeFile("ifc_bench", output, {source}, write), output, [&written] { return std::to_string(written / 1048576) + " MiB"; });
}

// SOURCE numbered from `first` (bench::RenumberedSource).
int MakeRenumbered(const std::string& source, const std::string& output, long first) {
    if (!bench::OutputTaken("ifc_bench", output, {source})) return 1;  // before SOURCE is read
    std::string text;
    long lowest = 0;
    if (!bench::RenumberedSource(source, first, text, lowest)) return 1;
    const auto write = [&text](FileStream::BufferedOutputStream& out) { return out.WriteString(text); };
    return Made(bench::WriteMadeFile("ifc_bench", output, {source}, write), output, [&] { return "numbered from #" + std::to_string(first) + " (was #" + std::to_string(lowest) + ")"; });
}

// SOURCE's text with blank lines before its last ENDSEC, `gigabytes` GiB in
// all, zipped as it is made.
int MakeZip64(const std::string& source, const std::string& output, double gigabytes) {
    if (!bench::OutputTaken("ifc_bench", output, {source})) return 1;  // before SOURCE is read
    // The archive's writer opens a path: that of the temporary file's
    // descriptor, which only /proc gives.
    if (::access("/proc/self/fd", X_OK) != 0) {
        std::fprintf(stderr, "ifc_bench: cannot write %s: --make-zip64 writes its archive through /proc/self/fd, "
                             "and /proc is not mounted here\n", bench::ShownOutput(output).c_str());
        return 1;
    }
    // A source that cannot be read and one without an ENDSEC are said alike.
    const std::string unread = "cannot read the DATA section of ";
    std::string text;
    if (!bench::ReadSource(source, text, unread)) return 1;
    const size_t endsec = text.rfind("ENDSEC;");
    if (endsec == std::string::npos) {
        bench::Say(unread + ShownPath(source));
        return 1;
    }
    const uint64_t total = static_cast<uint64_t>(gigabytes * 1073741824.0);
    const std::string line(4095, ' ');
    const auto write = [&](int descriptor, const std::wstring&) {
        // The writer opens the path anew: the descriptor itself is not its.
        const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
        uint64_t blanks = total > text.size() ? total - text.size() : 0;
        int part = 0;
        const bool whole = testsupport::WriteZipInPieces(
            path, std::filesystem::path(source).stem().string() + ".ifc",
            [&](std::string& piece) {
                if (part == 0) {
                    piece = text.substr(0, endsec);
                    part = 1;
                    return true;
                }
                if (part == 1 && blanks > 0) {
                    // 64 MiB of blank lines a piece.
                    while (blanks > 0 && piece.size() < (64u << 20)) {
                        const size_t n = static_cast<size_t>(std::min<uint64_t>(blanks, line.size() + 1));
                        piece.append(line, 0, n - 1);
                        piece += '\n';
                        blanks -= n;
                    }
                    return true;
                }
                piece = text.substr(endsec);
                return false;
            },
            testsupport::ZipFormat::Zip64);
        ::close(descriptor);
        return whole;
    };
    // SOURCE whole, where it holds more than GIGABYTES do.
    const uint64_t entryBytes = std::max<uint64_t>(total, text.size());
    return Made(bench::WriteOutputFile("ifc_bench", output, {source}, write), output,
                [entryBytes] { return "one model of " + std::to_string(entryBytes) + " bytes"; });
}

// One IFC4X1 model named `named` in its header: `head`, then `count` bytes
// of `piece` repeated, then `tail`, written in pieces of 1 MiB. With
// `inHeader` set, `head` stands where FILE_SCHEMA's name does, and `tail`
// holds the rest of the header.
bool WriteLongPiece(FileStream::BufferedOutputStream& out, const std::filesystem::path& named, const std::string& head,
                    const std::string& piece, uint64_t count, const std::string& tail, bool inHeader = false) {
    std::string header = bench::Ifc4x1Header(named.filename().string().c_str());
    if (inHeader) header.erase(header.find("FILE_SCHEMA(('") + 14);
    out.WriteString(header + head);
    std::string block;
    while (block.size() < 1048576) block += piece;
    block.resize(1048576);
    for (uint64_t left = count; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.WriteString(n == block.size() ? block : block.substr(0, n));
        left -= n;
    }
    return out.WriteString(tail + "ENDSEC;\nEND-ISO-10303-21;\n");
}

// One IFC4X1 model: an organisation whose name holds `megabytes` MiB of
// text.
int MakeLongText(const std::string& output, long megabytes) {
    std::string piece;
    for (int i = 0; i < 10; ++i) piece += "Long text " + std::to_string(i) + " ";
    const auto write = [&](FileStream::BufferedOutputStream& out) {
        return WriteLongPiece(out, output, "#1=IFCORGANIZATION($,'", piece, uint64_t(megabytes) * 1048576u,
                              "',$,$,$);\n");
    };
    return Made(bench::WriteMadeFile("ifc_bench", output, {}, write), output, [megabytes] { return "a text of " + std::to_string(megabytes) + " MiB"; });
}

// One IFC4X1 model with a type name, an enumeration value or a text of
// `characters` characters among sound records: the records after it are read
// as ever.
int MakeLongWord(const std::string& output, const std::string& kind, uint64_t characters) {
    const std::string before = "#1=IFCORGANIZATION($,'Before',$,$,$);\n";
    const std::string after = "#3=IFCORGANIZATION($,'After',$,$,$);\n";
    struct Word {
        std::string head, piece;
        uint64_t count;
        std::string tail;
        bool inHeader = false;
    } word;
    if (kind == "name") {
        word = {before + "#2=IFC", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", characters - 3, "(1.);\n" + after};
    } else if (kind == "enumeration") {
        word = {before + "#2=IFCBUILDINGSTOREY('2hQ$r5Bcz0zR4d3b0WDGRF',$,'Storey',$,$,$,$,$,.", "ELEMENT", characters,
                ".,0.);\n" + after};
    } else if (kind == "schema") {
        word = {"IFC", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", characters - 3, "'));\nENDSEC;\nDATA;\n" + before + after, true};
    } else if (kind == "schema-blanks") {
        word = {"IFC2X3", " ", characters, "'));\nENDSEC;\nDATA;\n" + before + after, true};
    } else if (kind == "text") {
        word = {before + "#2=IFCORGANIZATION($,'", "Long text ", characters, "',$,$,$);\n" + after};
    } else {
        bench::Say("the kind is one of name, enumeration, schema, schema-blanks and text");
        return 2;
    }
    const auto write = [&](FileStream::BufferedOutputStream& out) {
        return WriteLongPiece(out, output, word.head, word.piece, word.count, word.tail, word.inHeader);
    };
    return Made(bench::WriteMadeFile("ifc_bench", output, {}, write), output, [&] { return kind + " of " + std::to_string(characters) + " characters"; });
}

constexpr char kUsageLines[] =
    "ifc_bench FILE [OUTPUT]\n       ifc_bench --make-large SOURCE OUTPUT MEGABYTES\n"
    "       ifc_bench --renumber SOURCE OUTPUT FIRST\n"
    "       ifc_bench --make-empty-lists OUTPUT COUNT\n"
    "       ifc_bench --make-zip64 SOURCE OUTPUT GIGABYTES\n"
    "       ifc_bench --make-long-text OUTPUT MEGABYTES\n"
    "       ifc_bench --make-long-word OUTPUT name|enumeration|schema|schema-blanks|text CHARACTERS";

// The bounds of the makers' numbers: far past what a run takes, far from
// overflowing what they are counted in.
constexpr long kMostMegabytes = 1048576;
constexpr double kMostGigabytes = 1024;
constexpr long kMostNumber = 1000000000000;

// The file making of --make-large and the others; kRun when the command
// line asks for none.
int MakeFile(const bench::CommandWords& args, const bench::Usage& usage) {
    // Each form's option and its count of words, the option's own included.
    static const std::pair<const char*, size_t> kForms[] = {
        {"--make-large", 4},      {"--renumber", 4},       {"--make-empty-lists", 3},
        {"--make-zip64", 4},      {"--make-long-text", 3}, {"--make-long-word", 4},
    };
    if (std::none_of(std::begin(kForms), std::end(kForms), [&args](const auto& form) {
            return args.size() == form.second && args.OptionFirst(form.first);
        }))
        return bench::kRun;
    // Its other words are operands: a name beginning with "-" follows "--".
    if (const std::string option = args.UnknownOption(1); !option.empty())
        return usage.Wrong("unknown option " + option);
    const std::string& command = args[0];
    const std::string& last = args.back();
    long number = 0;
    double decimal = 0;
    const auto whole = [&](long least, long most, const char* what) {
        if (bench::WholeNumber(last, least, most, number)) return true;
        usage.Wrong(std::string(what) + " is a whole number from " + std::to_string(least) + " to " +
                    std::to_string(most) + ", not " + last);
        return false;
    };
    if (command == "--make-large")
        return whole(1, kMostMegabytes, "MEGABYTES") ? MakeLarge(args[1], args[2], number) : 2;
    if (command == "--renumber")
        return whole(1, kMostNumber, "FIRST") ? MakeRenumbered(args[1], args[2], number) : 2;
    if (command == "--make-empty-lists")
        return whole(0, kMostNumber, "COUNT") ? MakeEmptyLists(args[1], number) : 2;
    if (command == "--make-zip64") {
        if (!bench::PositiveDecimal(last, kMostGigabytes, decimal))
            return usage.Wrong("GIGABYTES is a number above 0 and at most " +
                               std::to_string(static_cast<long>(kMostGigabytes)) + ", not " + last);
        // Its file is a zip archive: OUTPUT is named as one, as every
        // reader takes a file by its name (a name ending in '/' names a
        // folder, which OutputTaken says).
        const std::string& output = args[2];
        if (!bench::NamesAZip(output) && (output.empty() || output.back() != '/'))
            return usage.Wrong("--make-zip64 writes a zip archive, and OUTPUT " + ShownPath(output) +
                               " does not end in .ifczip");
        return MakeZip64(args[1], output, decimal);
    }
    if (command == "--make-long-text")
        return whole(1, kMostMegabytes, "MEGABYTES") ? MakeLongText(args[1], number) : 2;
    if (command == "--make-long-word")
        return whole(3, kMostNumber, "CHARACTERS") ? MakeLongWord(args[1], args[2], static_cast<uint64_t>(number))
                                                   : 2;
    return bench::kRun;
}

int Run(int argc, char** argv) {
    const bench::Usage usage{"ifc_bench", kUsageLines};
    const bench::CommandWords args(argc, argv);
    if (args.size() == 1 && args.OptionFirst("--help")) return usage.Help();
    if (const int made = MakeFile(args, usage); made != bench::kRun) return made;
    if (const int words = bench::FileAndOutputWords(usage, args); words != bench::kRun) return words;
    const bool outputGiven = args.size() == 2;
    const std::string input = args[0];
    std::error_code error;
    // A model inside a container ("project.pkz|model.ifc") is measured
    // against the container's size.
    // Only a regular file is read (a FIFO would hold the run for ever).
    const std::filesystem::path file = PathFromWide(GetContainerPath(PathToWide(input)));
    double megabytes = 0;
    if (!bench::RegularFileMegabytes(file.string(), input, megabytes)) return 1;
    // OUTPUT, refused before any work where it is FILE (or the container
    // that holds it) or a file cannot be written there, is written by the
    // model's writer as the host writes the merged file; without it the
    // model is written in the run's own folder in the temporary folder,
    // removed however the run ends. FILE is read through a link there, so
    // that the reader's temporary copy, made beside what it reads, is made
    // there too and never beside the user's file.
    const std::string output = outputGiven ? args[1] : "";
    if (outputGiven && !bench::OutputTaken("ifc_bench", output, {file.string()})) return 1;
    bench::WorkFolder work;
    std::filesystem::path read;
    if (!work.Make("ifc_bench") || !work.ReadThroughLink(input, file, read)) return 1;
    shownWork = &work;
    const std::filesystem::path written =
        outputGiven ? std::filesystem::absolute(output, error) : work.At("written.ifc");

    // Nothing asks (no texts to ask with): a wrong argument is counted and
    // the reading goes on, so that a file with a bad value is measured whole.
    quietLevel = 1;
    hostApi.update_progress_bar = NeverCancel;
    ProgressState::initProgressBar(L"ifc_bench");

    IfcModel model(false);
    model.messageCallback = PrintMessage;
    model.parser->messageCallback = PrintMessage;
    model.progressCallback = GoOn;
    model.parser->progressCallback = GoOn;
    Clock::time_point start = Clock::now();
    holdingMessages = true;
    const bool loaded = model.LoadFile(PathToWide(read.string()), 1);
    const double loadSeconds = Seconds(start);
    holdingMessages = false;
    for (size_t at = 0; at + (loaded || heldMessages.empty() ? 0 : 1) < heldMessages.size(); ++at)
        PrintHeld(heldMessages[at]);
    if (!loaded) {
        // No header was read: there is no schema to name, nor figures.
        bench::Say(heldMessages.empty() ? bench::Refusal("could not load ", input, "")
                                        : bench::LoadRefusal("could not load ", input, heldMessages.back().key,
                                                             heldMessages.back().message));
        return 1;
    }
    heldMessages.clear();
    const long afterLoad = PeakRssMiB();
    const size_t instances = model.container ? model.container->idMap.size() : 0;
    // Counted as the log counts them: once per record, a record read again
    // for a forward reference once.
    const unsigned long long wrongArguments = model.parser->wrongArgumentRecords;
    std::printf("file        %s (%.1f MiB, schema %s)\n", ShownPath(input).c_str(), megabytes,
                WideToUtf8(ShownName(model.GetSchemaIdentifier())).c_str());
    std::printf("load        %.2f s  %.1f MiB/s  %zu instances  %s  %llu wrong arguments  peak RSS %ld MiB (%.2f x the file)\n",
                loadSeconds, megabytes / loadSeconds, instances, loaded ? "ok" : "FAILED", wrongArguments, afterLoad,
                afterLoad / megabytes);
    if (!loaded) return 1;

    start = Clock::now();
    if (outputGiven) bench::Stopping::Get().Writes(bench::AbsoluteOutput(output), written.string());
    const int wrote = model.WriteFile(PathToWide(written.string()));
    const double writeSeconds = Seconds(start);
    if (wrote == 1 && outputGiven) bench::Stopping::Get().Placed();
    // A stop under way (which took the file being written) says itself.
    if (wrote != 1) bench::Stopping::Get().Settle();
    // A write that failed left no file to measure: its reason is the
    // writer's message, said above.
    if (wrote == 1) {
        const double outMegabytes = static_cast<double>(std::filesystem::file_size(written, error)) / 1048576.0;
        std::printf("write       %.2f s  %.1f MiB/s  %.1f MiB  ok\n", writeSeconds, outMegabytes / writeSeconds,
                    outMegabytes);
    } else {
        std::printf("write       %.2f s  FAILED\n", writeSeconds);
        std::fprintf(stderr, "ifc_bench: the model could not be written%s%s\n", outputGiven ? " to " : "",
                     outputGiven ? bench::ShownOutput(output).c_str() : "");
    }
    std::printf("load+write  %.2f s  peak RSS %ld MiB (%.2f x the file)\n", loadSeconds + writeSeconds, PeakRssMiB(),
                PeakRssMiB() / megabytes);
    return wrote == 1 ? 0 : 1;
}

}  // namespace


int main(int argc, char** argv) {
    return bench::RunBenchmark("ifc_bench", [&] { return Run(argc, argv); });
}
