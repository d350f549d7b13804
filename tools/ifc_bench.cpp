// Measures reading and writing one IFC file: load it, write it back, and print
// each phase's time, its throughput and the peak memory.
//
//   ifc_bench FILE [OUTPUT]
//   ifc_bench --make-large SOURCE OUTPUT MEGABYTES
//       writes an IFC4X1 file of at least MEGABYTES MiB by repeating the DATA
//       section of SOURCE, each copy with its instances renumbered and fresh
//       GlobalIds, so that large runs need no large sample file.
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "HostApi.h"
#include "IfcModel.h"
#include "MainContainer.h"
#include "Messages.h"
#include "StepParser.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int wrongArguments = 0;
int CountMessages(std::string key, std::wstring message, int) {
    if (message.find(L"Wrong argument") != std::wstring::npos && ++wrongArguments > 3) return 0;
    // The first reports say what went wrong.
    std::fprintf(stderr, "%s %ls\n", key.c_str(), message.c_str());
    return 0;
}
bool GoOn(int, int, const std::wstring*, bool, int) { return true; }
// Stands in for the host's progress window: never asks to cancel.
bool NeverCancel(HostHandle, int, const wchar_t*, int, const wchar_t*) { return true; }

constexpr char kIdDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

// One copy of a DATA section: every "#n" outside strings moved by offset, and
// the GlobalId of every rooted statement (a 22-character first string) given
// the copy's number in its last four characters. The statement of `project`
// is left out and references to it are kept.
std::string Copy(const std::string& data, long offset, long copy, long project) {
    std::string out;
    out.reserve(data.size() + data.size() / 8);
    bool inString = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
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
                    std::string id = data.substr(i + 1, 22);
                    long n = copy;
                    for (int k = 21; k >= 18; --k) {
                        id[k] = kIdDigits[n % 64];
                        n /= 64;
                    }
                    out += id;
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
                if (number == project && statement) {
                    // Leave out the copy's own project statement.
                    const size_t end = data.find('\n', i);
                    if (end == std::string::npos) break;
                    i = end;
                    continue;
                }
                out += '#';
                out += std::to_string(number == project ? number : number + offset);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

int MakeLarge(const std::string& source, const std::string& output, long megabytes) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << source << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const size_t dataAt = text.find("\nDATA;");
    const size_t endAt = text.rfind("ENDSEC;");
    if (dataAt == std::string::npos || endAt == std::string::npos || endAt < dataAt) {
        std::cerr << "no DATA section in " << source << "\n";
        return 1;
    }
    const std::string data = text.substr(dataAt + 7, endAt - dataAt - 7);
    long highest = 0;
    for (size_t at = data.find('#'); at != std::string::npos; at = data.find('#', at + 1)) {
        size_t end = at + 1;
        while (end < data.size() && isdigit(static_cast<unsigned char>(data[end]))) ++end;
        if (end > at + 1) highest = std::max(highest, std::stol(data.substr(at + 1, end - at - 1)));
    }
    // The copies share the first copy's project: their own project statement
    // is left out and references to it keep the first copy's number.
    long project = 0;
    const size_t projectAt = data.find("IFCPROJECT(");
    if (projectAt != std::string::npos) {
        const size_t hash = data.rfind('#', projectAt);
        if (hash != std::string::npos) project = std::atol(data.c_str() + hash + 1);
    }
    std::ofstream out(output, std::ios::binary);
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('large.ifc','2026-01-01T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('IFC4X1'));\nENDSEC;\nDATA;\n";
    const unsigned long long wanted = static_cast<unsigned long long>(megabytes) * 1048576ull;
    unsigned long long written = 0;
    for (long copy = 0; written < wanted; ++copy) {
        const std::string part = copy == 0 ? data : Copy(data, copy * highest, copy, project);
        out << part;
        written += part.size();
    }
    out << "ENDSEC;\nEND-ISO-10303-21;\n";
    std::cout << "wrote " << output << ": " << written / 1048576 << " MiB\n";
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--make-large") return MakeLarge(argv[2], argv[3], std::atol(argv[4]));
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: ifc_bench FILE [OUTPUT]\n       ifc_bench --make-large SOURCE OUTPUT MEGABYTES\n";
        return 2;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output =
        argc == 3 ? std::filesystem::path(argv[2])
                  : std::filesystem::temp_directory_path() / ("ifc_bench_" + std::to_string(::getpid()) + ".ifc");
    std::error_code error;
    const double megabytes = static_cast<double>(std::filesystem::file_size(input, error)) / 1048576.0;
    if (error) {
        std::cerr << "cannot read " << input << "\n";
        return 1;
    }
    quietLevel = 2;  // nothing asks; a wrong argument is counted
    hostApi.update_progress_bar = NeverCancel;
    ProgressState::initProgressBar(L"ifc_bench");

    IfcModel model(false);
    model.messageCallback = CountMessages;
    model.parser->messageCallback = CountMessages;
    model.progressCallback = GoOn;
    model.parser->progressCallback = GoOn;
    Clock::time_point start = Clock::now();
    const bool loaded = model.LoadFile(input.wstring(), 1);
    const double loadSeconds = Seconds(start);
    const long afterLoad = PeakRssMiB();
    const size_t instances = model.container ? model.container->idMap.size() : 0;
    std::printf("file        %s (%.1f MiB, schema %ls)\n", input.string().c_str(), megabytes,
                model.GetSchemaIdentifier().c_str());
    std::printf("load        %.2f s  %.1f MiB/s  %zu instances  %s  %d wrong arguments  peak RSS %ld MiB\n",
                loadSeconds, megabytes / loadSeconds, instances, loaded ? "ok" : "FAILED", wrongArguments, afterLoad);
    if (!loaded) return 1;

    start = Clock::now();
    const int written = model.WriteFile(output.wstring());
    const double writeSeconds = Seconds(start);
    const double outMegabytes = static_cast<double>(std::filesystem::file_size(output, error)) / 1048576.0;
    std::printf("write       %.2f s  %.1f MiB/s  %.1f MiB  %s\n", writeSeconds, outMegabytes / writeSeconds,
                outMegabytes, written == 1 ? "ok" : "FAILED");
    std::printf("load+write  %.2f s  peak RSS %ld MiB (%.2f x the file)\n", loadSeconds + writeSeconds, PeakRssMiB(),
                PeakRssMiB() / megabytes);
    if (argc == 2) std::filesystem::remove(output, error);
    return written == 1 ? 0 : 1;
}
