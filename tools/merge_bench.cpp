// Measures a whole merge as a user runs it: the host merges a large model with
// a small one, and each phase is timed next to ifc_bench's load and write of
// the same large file. Prints the figures the merge is held to.
//
//   merge_bench SOURCE [MEGABYTES] [--keep FOLDER] [--runs N]
//       makes the large file (SOURCE's DATA section repeated to MEGABYTES MiB,
//       116 by default) and the small one (SOURCE once), both in SOURCE's
//       schema, in a temporary folder (or FOLDER, where they are kept and
//       reused; a temporary one is removed however the run ends);
//       runs ifc_bench on the large file, then the host's merge of the two,
//       each in a process of its own so that each peak memory is its own.
//       Both are run N times (3 by default), taking turns, and each time is
//       the shortest that the runs showed: on a shared machine the speed
//       drifts from one run to the next, and the shortest times are the ones
//       least disturbed. The peak memory is the highest of the runs.
//   merge_bench --host-run LARGE SMALL OUTPUT
//       the second of those processes: the host's merge with its phases timed
//       by the log lines that open them.
//   merge_bench --copies SOURCE [--keep FOLDER] [--runs N]
//       the cost of a model among many: merges 10 and 40 copies of SOURCE,
//       each under GlobalIds of its own, and 10 copies of one file under
//       SOURCE's GlobalIds (every object of a later copy is the first's, with
//       --guid keep) against the 10 different copies; each a run of the host
//       program, its processor time the shortest of N runs (3 by default).
//   merge_bench --left-out SOURCE CLASS [MEGABYTES] [--keep FOLDER] [--runs N]
//       copies of one large model merged with the shared objects kept, CLASS
//       left out of the second copy and kept by the later ones: the host's
//       merge of 4 copies of the large file of SOURCE (MEGABYTES MiB, 8 by
//       default, every object naming one owner history as in a real model),
//       and of 4 copies of one twice as large. What a step takes out of the
//       lists of the instances every object names must cost what the model
//       holds, not its square.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/CommandLine.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "tools/ChildRun.h"
#include "tools/LargeFile.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// ---- the host run ---------------------------------------------------------

Clock::time_point runStart;

// The phases in the order the merge goes through them, each opened by the
// first log line that starts with its marker.
struct Phase {
    const char* name;
    const wchar_t* marker;
    double start = -1;
};
Phase phases[] = {
    {"host scan", nullptr},
    {"load", L"Reading file: "},
    {"unit check", L"Comparing units in files"},
    {"deletion", L"Procesing AdjustUnit"},
    {"merge", L"Merging files..."},
    {"write", L"Saving to output file"},
    {"teardown", L"Saving DONE"},
};
constexpr int kPhaseCount = static_cast<int>(sizeof phases / sizeof phases[0]);

double Elapsed() { return std::chrono::duration<double>(Clock::now() - runStart).count(); }

// With MERGE_BENCH_TRACE set, every log line goes to the error stream with
// its moment, which shows where inside a phase the time goes.
bool traceLines = false;

void ObserveLine(const std::wstring& text) {
    if (traceLines) std::fprintf(stderr, "%9.3f %ls\n", Elapsed(), text.c_str());
    for (Phase& phase : phases)
        if (phase.start < 0 && phase.marker && text.compare(0, std::wcslen(phase.marker), phase.marker) == 0)
            phase.start = Elapsed();
}

int HostRun(const std::string& large, const std::string& small, const std::string& output, const std::string& self) {
    runStart = Clock::now();
    phases[0].start = 0;
    traceLines = std::getenv("MERGE_BENCH_TRACE") != nullptr;
    // The moments are counted from here; this line gives the origin on the
    // monotonic clock, which a profiler can record with (perf -k mono).
    if (traceLines)
        std::fprintf(stderr, "trace origin %.6f s on the monotonic clock\n",
                     std::chrono::duration<double>(runStart.time_since_epoch()).count());
    Log::Instance()->lineObserver = ObserveLine;
    tarnwick::Options options;
    // The bytes given, as tarnwick's own command line takes them: a folder
    // (--keep, TMPDIR) whose name is no UTF-8 is the folder named.
    options.files = {PathToWide(large), PathToWide(small)};
    options.output = PathToWide(output);
    options.newGuid = true;
    options.pluginPath = (fs::path(self).parent_path() / ".." / "bin" / "plugins" / "brevant.so").string();
    const int status = tarnwick::RunTarnwick(options);
    const double returned = Elapsed();
    Log::Instance()->lineObserver = nullptr;
    // "phase NAME START" for every phase that was reached, then the moment
    // the host returned; the parent adds the process's own start and exit.
    for (const Phase& phase : phases)
        if (phase.start >= 0) std::printf("phase %s\t%.6f\n", phase.name, phase.start);
    std::printf("returned\t%.6f\nstatus\t%d\n", returned, status);
    bench::StandardOutput::Flush();
    return status;
}

// ---- the measuring parent -------------------------------------------------

struct ChildRun {
    std::string output;
    double wall = 0;
    long peakMiB = 0;
    int status = -1;
};

// Runs a program with its standard output captured; the wall time and the
// peak memory are the child's own.
ChildRun RunChild(const std::vector<std::string>& args) {
    ChildRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    const Clock::time_point start = Clock::now();
    const pid_t pid = bench::Stopping::Get().Fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    bench::Stopping::Get().ChildWaited();
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakMiB = usage.ru_maxrss / 1024;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The number after `key` on the line that starts with it, or -1.
double Figure(const std::string& text, const std::string& key) {
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') return std::atof(text.c_str() + at + key.size());
        at += key.size();
    }
    return -1;
}

// The rate a line of ifc_bench's gives after its seconds ("write  0.00 s
// 199.9 MiB/s"): a run too short for its seconds to show still says it.
// -1 where no line has it.
double RateOf(const std::string& text, const std::string& key) {
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            const size_t seconds = text.find(" s ", at), end = text.find('\n', at);
            return seconds < end ? std::atof(text.c_str() + seconds + 3) : -1;
        }
        at += key.size();
    }
    return -1;
}

// The most MiB of a large file: a TiB, far past what a run can take.
constexpr long kMostMegabytes = 1048576;

std::string Verdict(bool met) { return met ? "met" : "NOT met"; }

// What the host said of a failed run, on the error stream: its own lines
// and the first errors and warnings, since the log it wrote them to goes
// with the run's folder, which they name no more than the run does.
void TellHostOutput(const fs::path& log, const bench::WorkFolder& work) {
    std::ifstream in(log);
    int shown = 0;
    for (std::string line; std::getline(in, line);) {
        const bool own = line.rfind("tarnwick:", 0) == 0;
        const bool reported = line.rfind("[error]", 0) == 0 || line.rfind("[warning]", 0) == 0;
        if (own || (reported && ++shown <= 5)) std::cerr << "  " << work.WithoutFolder(line) << "\n";
    }
}

// ---- many models ----------------------------------------------------------

// Writes SOURCE again with the GlobalIds of the copy's number (its numbers
// and everything else as they are); copy 0 is SOURCE's own text.
bool WriteCopy(const std::string& text, const fs::path& output, long copy) {
    const size_t dataAt = text.find("\nDATA;");
    const size_t endAt = text.rfind("ENDSEC;");
    if (dataAt == std::string::npos || endAt == std::string::npos || endAt < dataAt) return false;
    std::ofstream out(output, std::ios::binary);
    out << text.substr(0, dataAt + 7);
    out << (copy == 0 ? text.substr(dataAt + 7, endAt - dataAt - 7)
                      : bench::Copy(text.substr(dataAt + 7, endAt - dataAt - 7), 0, copy, 0));
    out << text.substr(endAt);
    out.close();
    return !out.fail();
}

// The host's merge of the files, the shortest processor time of `runs` runs;
// negative when a run failed. `options` go before the files.
double ShortestMergeCpu(const fs::path& host, const std::vector<fs::path>& files, const bench::WorkFolder& work,
                        int runs, const std::vector<std::string>& options = {}) {
    const fs::path merged = work.At("merged.ifc");
    const fs::path out = work.At("host.out");
    std::vector<std::string> args = {host.string(), "--guid", "keep", "--output", merged.string()};
    args.insert(args.end(), options.begin(), options.end());
    for (const fs::path& file : files) args.push_back(file.string());
    double shortest = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        std::error_code error;
        fs::remove(merged, error);
        const bench::ChildRun child = bench::RunChild(args, out);
        if (child.status != 0) {
            bench::Say("the host's merge of " + std::to_string(files.size()) + " files failed (status " +
                       std::to_string(child.status) + "):");
            TellHostOutput(out, work);
            return -1;
        }
        shortest = std::min(shortest, child.cpu);
    }
    return shortest;
}

// Whether SOURCE's schema is one the host reads: one it is not is refused
// before anything is made, in the words ifc_bench and model_bench refuse
// it in, where each copy would fail the host's merge.
bool SchemaKnown(const std::string& source, const std::string& schema) {
    bool variant = false;
    const std::wstring identifier = PathToWide(schema);
    if (StepParser::FindSchema(StepParser::SchemaNameFor(identifier, &variant))) return true;
    bench::Say("cannot merge " + ShownPath(source) + ": its schema " + WideToUtf8(ShownName(identifier)) + " is unknown");
    return false;
}

int ManyModels(const std::string& source, const std::string& keep, int runs, const std::string& self) {
    std::string text;
    if (!bench::ReadSource(source, text)) return 1;
    const size_t dataAt = text.find("\nDATA;");
    if (dataAt == std::string::npos) {
        bench::Say("no DATA section in " + ShownPath(source));
        return 1;
    }
    if (!SchemaKnown(source, bench::SchemaOf(text.substr(0, dataAt)))) return 1;
    bench::WorkFolder work;
    if (!work.Make("merge_bench_copies", keep)) return 1;
    const fs::path host = bench::HostBeside(self);
    const std::string origin = bench::SourceOrigin(source);
    std::vector<fs::path> different(40), same(10);
    for (long copy = 0; copy < 40; ++copy)
        if (!work.Model("copy" + std::to_string(copy) + ".ifc",
                        [&text, copy](const fs::path& path) { return WriteCopy(text, path, copy); }, different[copy],
                        origin + ", copy " + std::to_string(copy)))
            return 1;
    for (long copy = 0; copy < 10; ++copy)
        if (!work.Model("same" + std::to_string(copy) + ".ifc",
                        [&text](const fs::path& path) { return WriteCopy(text, path, 0); }, same[copy],
                        origin + " as it is"))
            return 1;
    const std::vector<fs::path> ten(different.begin(), different.begin() + 10);
    const double cpu10 = ShortestMergeCpu(host, ten, work, runs);
    const double cpu40 = ShortestMergeCpu(host, different, work, runs);
    const double cpuSame = ShortestMergeCpu(host, same, work, runs);
    if (cpu10 < 0 || cpu40 < 0 || cpuSame < 0) return 1;
    std::printf("merges of copies of %s through the host, processor time, shortest of %d runs\n", source.c_str(),
                runs);
    std::printf("  10 different copies  %8.2f s  %6.3f s a model\n", cpu10, cpu10 / 10);
    std::printf("  40 different copies  %8.2f s  %6.3f s a model\n", cpu40, cpu40 / 40);
    std::printf("  10 copies of one file, --guid keep  %8.2f s  %6.3f s a model\n", cpuSame, cpuSame / 10);
    const double perModel = (cpu40 / 40) / (cpu10 / 10);
    std::printf("\ntargets\n  a model among 40 %.2f x a model among 10 <= 1.3: %s\n", perModel,
                Verdict(perModel <= 1.3).c_str());
    std::printf("  10 copies of one file %.2f x 10 different copies <= 1.2: %s\n", cpuSame / cpu10,
                Verdict(cpuSame / cpu10 <= 1.2).c_str());
    return 0;
}

// Copies `from` to `to`: true only where the copy holds all of it. On a disk
// that filled as it was written, a copy has been seen to come out short with
// no error said, and the merge then read a file cut short.
bool CopiedWhole(const fs::path& from, const fs::path& to) {
    std::error_code copyError, fromError, toError;
    if (!fs::copy_file(from, to, copyError)) {
        errno = copyError.value();
        return false;
    }
    const auto size = fs::file_size(from, fromError), copied = fs::file_size(to, toError);
    errno = fromError ? fromError.value() : toError.value();
    return !fromError && !toError && copied == size;
}

// Four copies of the large file of SOURCE (its objects naming one owner
// history), each the same file, merged with the shared objects kept and
// CLASS left out of the second; at MEGABYTES and at twice as many.
int LeftOutOfACopy(const std::string& source, const std::string& leftOutClass, long megabytes,
                   const std::string& keep, int runs, const std::string& self) {
    // SOURCE is read before anything is made: one that cannot be is said
    // in one line, with no work folder to name.
    bench::LargeSource large;
    if (!bench::ReadLargeSource(source, true, large) || !SchemaKnown(source, large.schema)) return 1;
    bench::WorkFolder work;
    if (!work.Make("merge_bench_left_out", keep)) return 1;
    const fs::path host = bench::HostBeside(self);
    const std::vector<std::string> leaveOut = {"--hide", "2:" + leftOutClass};
    const std::string origin = bench::SourceOrigin(source);
    double cpu[2] = {0, 0};
    double inputMiB[2] = {0, 0};
    for (int size = 0; size < 2; ++size) {
        const long mib = megabytes << size;
        std::vector<fs::path> copies(4);
        for (int copy = 0; copy < 4; ++copy) {
            const auto write = [&](const fs::path& path) {
                return copy == 0 ? bench::MakeLarge(large, path.string(), mib) : CopiedWhole(copies.front(), path);
            };
            if (!work.Model("large" + std::to_string(mib) + "_" + std::to_string(copy) + ".ifc", write, copies[copy],
                            origin + ", " + std::to_string(mib) + " MiB of copies under one owner history"))
                return 1;
        }
        std::error_code error;
        for (const fs::path& copy : copies) inputMiB[size] += static_cast<double>(fs::file_size(copy, error)) / 1048576.0;
        cpu[size] = ShortestMergeCpu(host, copies, work, runs, leaveOut);
        if (cpu[size] < 0) return 1;
    }
    std::printf("4 copies of a large file of %s (one owner history), --guid keep, %s left out of the second;\n"
                "processor time through the host, shortest of %d runs\n",
                source.c_str(), leftOutClass.c_str(), runs);
    for (int size = 0; size < 2; ++size)
        std::printf("  %7.1f MiB in all  %8.2f s  %6.3f s a MiB\n", inputMiB[size], cpu[size], cpu[size] / inputMiB[size]);
    std::printf("\n  twice the model %.2f x the time (2 when the cost is in proportion)\n", cpu[1] / cpu[0]);
    return 0;
}

// Whether `source` is a model kept in FOLDER `keep` (its stamp there names
// it): a run of another SOURCE, or of its own, puts the model it makes in
// its place.
bool KeptHere(const std::string& source, const std::string& keep) {
    std::error_code error;
    const fs::path file = fs::canonical(source, error);
    if (error) return false;
    const fs::path folder = fs::canonical(keep, error);
    return !error && file.parent_path() == folder && bench::KeptModelStamp(file).NamesAModel();
}

int Run(int argc, char** argv) {
    const std::string self = fs::absolute(argv[0]).string();
    if (argc == 5 && std::string(argv[1]) == "--host-run") return HostRun(argv[2], argv[3], argv[4], self);

    const bench::Usage usage{"merge_bench",
                             "merge_bench SOURCE [MEGABYTES] [--keep FOLDER] [--runs N]\n"
                             "       merge_bench --copies SOURCE [--keep FOLDER] [--runs N]\n"
                             "       merge_bench --left-out SOURCE CLASS [MEGABYTES] [--keep FOLDER] [--runs N]"};
    std::string source;
    long megabytes = 116;
    std::string keep;
    long runsGiven = 3;
    bool copies = false;
    bool leftOut = false;
    std::string leftOutClass;
    bool megabytesGiven = false;
    bool operandsOnly = false;  // after "--", which ends the options
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        // After "--" every word is an operand: a SOURCE may begin with "-".
        // A negative number is MEGABYTES given wrongly where MEGABYTES may
        // stand; where SOURCE or CLASS would, it is an option nobody has.
        const bool megabytesNext = !source.empty() && !copies && !megabytesGiven && (!leftOut || !leftOutClass.empty());
        const bool option =
            !operandsOnly && arg.rfind("-", 0) == 0 && !(megabytesNext && bench::NegativeNumber(arg));
        if (option && arg == "--") {
            operandsOnly = true;
        } else if (option && arg == "--help") {
            return usage.Help();
        } else if (option && arg == "--copies") {
            copies = true;
        } else if (option && arg == "--left-out") {
            leftOut = true;
        } else if (option && arg == "--keep") {
            if (value.empty()) return usage.Wrong("--keep needs a folder");
            keep = argv[++i];
        } else if (option && arg == "--runs") {
            if (!bench::WholeNumber(value, 1, bench::kMostRuns, runsGiven))
                return usage.Wrong("--runs needs a whole number from 1 to " + std::to_string(bench::kMostRuns));
            ++i;
        } else if (option) {
            return usage.Wrong("unknown option " + arg);
        } else if (source.empty()) {
            source = arg;
        } else if (leftOut && leftOutClass.empty()) {
            leftOutClass = arg;
        } else if (!megabytesGiven && !copies) {
            if (!bench::WholeNumber(arg, 1, kMostMegabytes, megabytes))
                return usage.Wrong("MEGABYTES is a whole number from 1 to " + std::to_string(kMostMegabytes) +
                                   ", not " + arg);
            megabytesGiven = true;
        } else {
            return usage.Wrong("one argument too many: " + arg);
        }
    }
    if (source.empty()) return usage.Wrong("no SOURCE given");
    if (!keep.empty() && KeptHere(source, keep)) {
        std::fprintf(stderr,
                     "merge_bench: SOURCE %s is a model this program keeps in %s, which a run replaces: copy it "
                     "out of that folder, or keep this run's models in another\n",
                     ShownPath(source).c_str(), ShownPath(keep).c_str());
        return 1;
    }
    const int runs = static_cast<int>(runsGiven);
    if (leftOut && leftOutClass.empty()) return usage.Wrong("--left-out needs a CLASS after SOURCE");
    if (copies) return ManyModels(source, keep, runs, self);
    if (leftOut) return LeftOutOfACopy(source, leftOutClass, megabytesGiven ? megabytes : 8, keep, runs, self);
    // SOURCE is read before anything is made, as --left-out reads it.
    bench::LargeSource largeSource;
    if (!bench::ReadLargeSource(source, false, largeSource) || !SchemaKnown(source, largeSource.schema)) return 1;
    bench::WorkFolder work;
    if (!work.Make("merge_bench", keep)) return 1;
    std::error_code error;
    fs::path large, small;
    const fs::path merged = work.At("merged.ifc");
    // ifc_bench writes its copy in the work folder too, not in a temporary
    // file of its own, so that a stop removes it with the rest.
    const fs::path written = work.At("ifc_bench.ifc");
    const auto made = [&largeSource](long mib) {
        return [&largeSource, mib](const fs::path& path) {
            return bench::MakeLarge(largeSource, path.string(), mib);
        };
    };
    // A model kept in FOLDER is reused only where it was made of this
    // SOURCE, to as many MiB.
    const auto origin = [&source](long mib) {
        return bench::SourceOrigin(source) + ", " + std::to_string(mib) + " MiB of copies";
    };
    if (!work.Model("large.ifc", made(megabytes), large, origin(megabytes)) ||
        !work.Model("small.ifc", made(1), small, origin(1)))
        return 1;
    const double largeMiB = static_cast<double>(fs::file_size(large, error)) / 1048576.0;
    const double smallMiB = static_cast<double>(fs::file_size(small, error)) / 1048576.0;

    const std::string ifcBench = (fs::path(self).parent_path() / "ifc_bench").string();
    // The shortest times the runs show.
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double load = kNone;
    double write = kNone;
    double total = kNone;
    double exitSeconds = kNone;
    double loadRate = 0;
    double writeRate = 0;
    double phaseSeconds[kPhaseCount];
    std::fill(std::begin(phaseSeconds), std::end(phaseSeconds), kNone);
    long peakMiB = 0;
    for (int run = 1; run <= runs; ++run) {
        const ChildRun plain = RunChild({ifcBench, large.string(), written.string()});
        fs::remove(written, error);
        // A small file may load or write in less than the 0.01 s the
        // seconds show: 0.00 is a figure, its rate the one to compare.
        const double runLoad = Figure(plain.output, "load ");
        const double runWrite = Figure(plain.output, "write ");
        const double runLoadRate = RateOf(plain.output, "load ");
        const double runWriteRate = RateOf(plain.output, "write ");
        if (plain.status != 0 || runLoad < 0 || runWrite < 0 || runLoadRate <= 0 || runWriteRate <= 0) {
            std::fputs(work.WithoutFolder(plain.output).c_str(), stdout);
            bench::Say("ifc_bench failed");
            return 1;
        }
        std::printf("ifc_bench, run %d of %d:\n", run, runs);
        std::fputs(work.WithoutFolder(plain.output).c_str(), stdout);
        load = std::min(load, runLoad);
        write = std::min(write, runWrite);
        loadRate = std::max(loadRate, runLoadRate);
        writeRate = std::max(writeRate, runWriteRate);

        // A new file each time, as ifc_bench writes one: replacing a large
        // file costs the file system its truncation and an early flush.
        fs::remove(merged, error);
        const ChildRun host = RunChild({self, "--host-run", large.string(), small.string(), merged.string()});
        if (host.status != 0) {
            std::fputs(work.WithoutFolder(host.output).c_str(), stdout);
            bench::Say("the host's merge failed (status " + std::to_string(host.status) + ")");
            return 1;
        }
        const double returned = Figure(host.output, "returned\t");
        double starts[kPhaseCount + 1];
        for (int i = 0; i < kPhaseCount; ++i)
            starts[i] = Figure(host.output, std::string("phase ") + phases[i].name + "\t");
        starts[kPhaseCount] = returned;
        for (int i = 0; i < kPhaseCount; ++i) {
            int next = i + 1;
            while (next < kPhaseCount && starts[next] < 0) ++next;
            phaseSeconds[i] = std::min(phaseSeconds[i], starts[i] < 0 ? 0 : starts[next] - starts[i]);
        }
        exitSeconds = std::min(exitSeconds, host.wall - returned);
        total = std::min(total, host.wall);
        peakMiB = std::max(peakMiB, host.peakMiB);
    }
    std::printf("\nhost merge of %s (%.1f MiB) with %s (%.1f MiB), shortest of %d runs\n",
                large.filename().c_str(), largeMiB, small.filename().c_str(), smallMiB, runs);
    for (int i = 0; i < kPhaseCount; ++i) std::printf("  %-12s %7.2f s\n", phases[i].name, phaseSeconds[i]);
    std::printf("  %-12s %7.2f s  (process start and exit)\n", "exit", exitSeconds);
    std::printf("  %-12s %7.2f s  peak RSS %ld MiB (highest)\n", "total", total, peakMiB);

    const double inputsMiB = largeMiB + smallMiB;
    std::printf("\ntargets (shortest of %d runs; ifc_bench: load %.2f s, write %.2f s of the large file)\n", runs, load,
                write);
    std::printf("  whole merge %.2f s <= 1.5 x (load + write) = %.2f s: %s (%.2f x)\n", total, 1.5 * (load + write),
                Verdict(total <= 1.5 * (load + write)).c_str(), total / (load + write));
    std::printf("  load %.1f MiB/s >= 60: %s\n", loadRate, Verdict(loadRate >= 60).c_str());
    std::printf("  write %.1f MiB/s >= 150: %s\n", writeRate, Verdict(writeRate >= 150).c_str());
    std::printf("  deletion %.2f s <= load / 10 = %.2f s: %s\n", phaseSeconds[3], load / 10,
                Verdict(phaseSeconds[3] <= load / 10).c_str());
    std::printf("  merge %.2f s <= load / 2 = %.2f s: %s\n", phaseSeconds[4], load / 2,
                Verdict(phaseSeconds[4] <= load / 2).c_str());
    std::printf("  peak %ld MiB <= 4 x inputs = %.0f MiB: %s (%.2f x)\n", peakMiB, 4 * inputsMiB,
                Verdict(peakMiB <= 4 * inputsMiB).c_str(), peakMiB / inputsMiB);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmark("merge_bench", [&] { return Run(argc, argv); });
}
