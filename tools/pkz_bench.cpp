// Measures a .pkz container of many small models merged through the host:
// every model is an entry reached by its own place in the archive, once when
// the host scans it and once when the plugin loads it, and every model holds
// an object, so that each is loaded, checked and merged: the time shows
// whether a model costs the same however many the container holds.
//
//   pkz_bench [COUNT...] [--keep FOLDER]
//       for each COUNT (1000 by default) writes a .pkz of COUNT small IFC4
//       models, each a project with a site and a proxy element in it, and
//       runs the host's merge of it (tarnwick --guid new --output merged.ifc
//       CONTAINER) in a process of its own; prints the container's size, the
//       merge's wall time and processor time, its peak memory (VmHWM) and
//       peak address space (VmPeak, "space"; -1 where it cannot be read),
//       the size of the log the merge left beside the container (0 when it
//       kept none), its exit status and the host's last line ("tarnwick:
//       merged N files into ..."). The log should grow in proportion to the
//       models: it holds what each step did, once, and the address space
//       with the memory: a small model reserves little.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/SmallModels.h"
#include "tests/support/ZipArchive.h"
#include "tools/ChildRun.h"

namespace fs = std::filesystem;

namespace {

using bench::ChildRun;
using bench::RunChild;

// The host's word on the run: the last line of its output ("tarnwick:
// merged N files into merged.ifc ..." or why it did not merge), naming the
// run's files by their names alone, as their folder goes with the run.
std::string LastLine(const fs::path& path, const bench::WorkFolder& work) {
    std::ifstream file(path);
    std::string line, last;
    while (std::getline(file, line))
        if (!line.empty()) last = line;
    return work.WithoutFolder(last);
}

}  // namespace

static int Run(int argc, char** argv) {
    const fs::path self = fs::absolute(argv[0]);
    bench::SizedRunArgs args;
    const bench::Usage usage{"pkz_bench", "pkz_bench [COUNT...] [--keep FOLDER]"};
    if (const int parsed = bench::ParseSizedRunArgs(argc, argv, usage, false, args); parsed != bench::kRun)
        return parsed;
    if (args.counts.empty()) args.counts = {1000};
    const std::vector<int>& counts = args.counts;
    bench::WorkFolder work;
    if (!work.Make("pkz_bench", args.keep)) return 1;
    std::error_code error;
    const std::string host = bench::HostBeside(self);

    std::printf("%8s %10s %10s %10s %10s %10s %10s %8s  %s\n", "models", "pkz MiB", "merge s", "cpu s", "peak MiB",
                "space MiB", "log MiB", "status", "the host's last line");
    for (const int count : counts) {
        fs::path container;
        const auto write = [count](const fs::path& path) {
            std::vector<std::pair<std::string, std::string>> entries;
            entries.reserve(static_cast<size_t>(count));
            for (int i = 1; i <= count; ++i)
                entries.emplace_back("models/m" + std::to_string(i) + ".ifc", testsupport::SmallModel(i));
            return testsupport::WriteZip(path, entries);
        };
        if (!work.Model("objects_" + std::to_string(count) + ".pkz", write, container)) return 1;
        const fs::path merged = work.At("merged.ifc");
        const fs::path log = work.At("host.log");
        // The merge's own log, named after the container, beside the path
        // it is read at.
        const fs::path mergeLog = work.At("objects_" + std::to_string(count) + "_IFC_LOG.txt");
        fs::remove(merged, error);
        fs::remove(mergeLog, error);
        const ChildRun run =
            RunChild({host, "--guid", "new", "--output", merged.string(), container.string()}, log);
        const uintmax_t logBytes = fs::exists(mergeLog, error) ? fs::file_size(mergeLog, error) : 0;
        std::printf("%8d %10.2f %10.2f %10.2f %10ld %10ld %10.2f %8d  %s\n", count,
                    static_cast<double>(fs::file_size(container, error)) / 1048576.0, run.wall, run.cpu, run.peakMiB,
                    run.peakAddressMiB, static_cast<double>(logBytes) / 1048576.0, run.status, LastLine(log, work).c_str());
        bench::StandardOutput::Flush();
    }
    return 0;
}

int main(int argc, char** argv) {
    return bench::RunBenchmark("pkz_bench", [&] { return Run(argc, argv); });
}
