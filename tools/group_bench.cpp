// Measures leaving out a wall that a long chain of nested groups holds: the
// innermost of N groups holds the wall, each other group the next one in,
// so hiding the wall takes every group with it, one after the other. The
// groups are written outermost first, so that no pass in file order decides
// more than one of them. The cost must grow with N, not with its square.
//
//   group_bench [N...] [--keep FOLDER] [--runs R]
//       for each N (10000 and 40000 by default) writes an IFC4 model of two
//       walls and a chain of N groups around the second, and runs the
//       host's merge of it with a model of one wall (mode visible, the
//       chain's wall hidden) in a process of its own. Prints each run's wall
//       and processor time and the processor time per group, and the ratio
//       of the processor time at 40,000 groups to that at 10,000 (4 when the
//       cost is in proportion). Each figure is the shortest of R runs (1 by
//       default). The models are made in a temporary folder, removed
//       afterwards, or in FOLDER, where they are kept and reused.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/ChildRun.h"
#include "tools/LargeFile.h"
namespace fs = std::filesystem;

namespace {

constexpr auto GlobalId = bench::NumberedGlobalId;

// The model: a project, building and storey holding two walls; with groups,
// a chain of them whose innermost holds the second wall (kSecondWall). False
// when it could not all be written.
constexpr int kSecondWall = 13;
bool WriteModel(const fs::path& path, int groups, const std::string& prefix) {
    std::ofstream out(path);
    int guid = 1;
    auto id = [&]() { return "'" + GlobalId(prefix, guid++) + "'"; };
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('groups.ifc','2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\n"
           "ENDSEC;\nDATA;\n"
           "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
           "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
           "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
           "#6=IFCPROJECT(" << id() << ",$,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
           "#8=IFCBUILDING(" << id() << ",$,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);\n"
           "#9=IFCRELAGGREGATES(" << id() << ",$,$,$,#6,(#8));\n"
           "#10=IFCBUILDINGSTOREY(" << id() << ",$,'S',$,$,#7,$,$,.ELEMENT.,0.);\n"
           "#11=IFCRELAGGREGATES(" << id() << ",$,$,$,#8,(#10));\n"
           "#12=IFCWALL(" << id() << ",$,'W1',$,$,#7,$,$,$);\n"
           "#13=IFCWALL(" << id() << ",$,'W2',$,$,#7,$,$,$);\n"
           "#14=IFCRELCONTAINEDINSPATIALSTRUCTURE(" << id() << ",$,$,$,(#12,#13),#10);\n";
    // Group k (from 0, the outermost) is #100+2k, its membership #101+2k.
    for (int k = 0; k < groups; ++k) {
        const int group = 100 + 2 * k;
        const int member = k + 1 < groups ? group + 2 : 13;
        out << "#" << group << "=IFCGROUP(" << id() << ",$,'G" << k << "',$,$);\n"
            << "#" << group + 1 << "=IFCRELASSIGNSTOGROUP(" << id() << ",$,$,$,(#" << member << "),$,#" << group
            << ");\n";
    }
    out << "ENDSEC;\nEND-ISO-10303-21;\n";
    out.close();
    return !out.fail();
}

using bench::ChildRun;
using bench::RunChild;

}  // namespace

static int Run(int argc, char** argv) {
    const fs::path self = fs::absolute(argv[0]);
    bench::SizedRunArgs args;
    const bench::Usage usage{"group_bench", "group_bench [N...] [--keep FOLDER] [--runs R]"};
    if (const int parsed = bench::ParseSizedRunArgs(argc, argv, usage, true, args); parsed != bench::kRun)
        return parsed;
    if (args.counts.empty()) args.counts = {10000, 40000};
    const std::vector<int>& counts = args.counts;
    const int runs = args.runs;
    bench::WorkFolder work;
    if (!work.Make("group_bench", args.keep)) return 1;
    std::error_code error;
    const std::string host = bench::HostBeside(self);

    fs::path small;
    if (!work.Model("one_wall.ifc", [](const fs::path& path) { return WriteModel(path, 0, "3once"); }, small))
        return 1;
    std::printf("%8s %10s %10s %13s %7s\n", "groups", "wall s", "cpu s", "cpu us/group", "status");
    std::map<int, double> cpuOf;
    for (const int count : counts) {
        fs::path model;
        if (!work.Model("groups_" + std::to_string(count) + ".ifc",
                        [count](const fs::path& path) { return WriteModel(path, count, "3chn"); }, model))
            return 1;
        const fs::path merged = work.At("merged.ifc");
        const std::vector<std::string> args = {host,    "--mode", "visible", "--hide", "1:" + std::to_string(kSecondWall),
                                               "--guid", "keep",  "--output", merged.string(), model.string(),
                                               small.string()};
        ChildRun best;
        for (int run = 0; run < runs; ++run) {
            fs::remove(merged, error);
            const ChildRun this_run = RunChild(args, work.At("host.log"));
            if (run == 0 || this_run.cpu < best.cpu) best = this_run;
        }
        cpuOf[count] = best.cpu;
        std::printf("%8d %10.2f %10.2f %13.1f %7d\n", count, best.wall, best.cpu, best.cpu * 1e6 / count,
                    best.status);
    }
    auto small10 = cpuOf.find(10000), large40 = cpuOf.find(40000);
    if (small10 != cpuOf.end() && large40 != cpuOf.end() && small10->second > 0)
        std::printf("40,000 groups took %.2f times the processor time of 10,000\n", large40->second / small10->second);
    return 0;
}

int main(int argc, char** argv) {
    return bench::RunBenchmark("group_bench", [&] { return Run(argc, argv); });
}
