// Measures picking one object out of a large model: the host merges one wall
// of a model of N walls, as a user who wants a few objects of a large model
// does. The walls share what exporters make shared: one presentation layer
// holds all their shape representations, one property set, one material
// association and one containment relate them all. The cost of leaving the
// others out must grow with N, not with its square.
//
//   pick_bench [N...] [--keep FOLDER] [--runs R]
//       for each N (8000, 32000 and 128000 by default) writes an IFC4 model of
//       N walls and runs the host's merge of it with a model of one wall in a
//       process of its own, in mode
//       selected (--select the first wall) and in mode visible (every other
//       wall is an IfcWall, hidden by type; the picked one an
//       IfcWallStandardCase); and merges the model of N walls with itself
//       (`itself`: --guid keep --hide 1:IfcWall, so that the first copy
//       leaves the walls out and the second keeps them). Prints each run's
//       wall and processor time, the processor time per wall and, per form,
//       the ratio of the processor time at 32,000 walls to that at 8,000 (at
//       the largest N to that at the smallest where those two are not both
//       given). Each figure is the shortest of R runs (1 by default). The
//       models are made in a temporary folder, removed afterwards, or in
//       FOLDER, where they are kept and reused.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/ChildRun.h"
#include "tools/LargeFile.h"
namespace fs = std::filesystem;

namespace {

constexpr auto GlobalId = bench::NumberedGlobalId;

// The model: a project, its site, building and storey; N walls contained in
// the storey, each with a placement and a body of its own, the bodies in one
// layer, the walls in one property set relation and one material
// association. The first wall is the one picked; it is the only
// IfcWallStandardCase. Each model's GlobalIds begin with `prefix`: the two
// models of a merge share no object. False when it could not all be written.
bool WriteModel(const fs::path& path, int walls, const std::string& prefix) {
    std::ofstream out(path);
    int next = 1;
    int guid = 1;
    auto line = [&](const std::string& body) {
        out << "#" << next << "=" << body << ";\n";
        return next++;
    };
    auto ref = [](int n) { return "#" + std::to_string(n); };
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('walls.ifc','2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\n"
           "ENDSEC;\nDATA;\n";
    const int origin = line("IFCCARTESIANPOINT((0.,0.,0.))");
    const int world = line("IFCAXIS2PLACEMENT3D(" + ref(origin) + ",$,$)");
    const int context = line("IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05," + ref(world) + ",$)");
    const int body = line("IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*," + ref(context) +
                          ",$,.MODEL_VIEW.,$)");
    const int metre = line("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
    const int units = line("IFCUNITASSIGNMENT((" + ref(metre) + "))");
    const int project = line("IFCPROJECT('" + GlobalId(prefix, guid++) + "',$,'walls',$,$,$,$,(" + ref(context) + ")," +
                             ref(units) + ")");
    const int sitePlace = line("IFCLOCALPLACEMENT($," + ref(world) + ")");
    const int site = line("IFCSITE('" + GlobalId(prefix, guid++) + "',$,'site',$,$," + ref(sitePlace) +
                          ",$,$,.ELEMENT.,$,$,$,$,$)");
    const int buildingPlace = line("IFCLOCALPLACEMENT(" + ref(sitePlace) + "," + ref(world) + ")");
    const int building =
        line("IFCBUILDING('" + GlobalId(prefix, guid++) + "',$,'building',$,$," + ref(buildingPlace) + ",$,$,.ELEMENT.,$,$,$)");
    const int storeyPlace = line("IFCLOCALPLACEMENT(" + ref(buildingPlace) + "," + ref(world) + ")");
    const int storey =
        line("IFCBUILDINGSTOREY('" + GlobalId(prefix, guid++) + "',$,'storey',$,$," + ref(storeyPlace) + ",$,$,.ELEMENT.,0.)");
    line("IFCRELAGGREGATES('" + GlobalId(prefix, guid++) + "',$,$,$," + ref(project) + ",(" + ref(site) + "))");
    line("IFCRELAGGREGATES('" + GlobalId(prefix, guid++) + "',$,$,$," + ref(site) + ",(" + ref(building) + "))");
    line("IFCRELAGGREGATES('" + GlobalId(prefix, guid++) + "',$,$,$," + ref(building) + ",(" + ref(storey) + "))");
    std::string wallList, bodyList;
    for (int i = 0; i < walls; ++i) {
        const int point = line("IFCCARTESIANPOINT((" + std::to_string(i) + ".,0.,0.))");
        const int axes = line("IFCAXIS2PLACEMENT3D(" + ref(point) + ",$,$)");
        const int place = line("IFCLOCALPLACEMENT(" + ref(storeyPlace) + "," + ref(axes) + ")");
        const int start = line("IFCCARTESIANPOINT((0.,0.))");
        const int end = line("IFCCARTESIANPOINT((1.,0.))");
        const int polyline = line("IFCPOLYLINE((" + ref(start) + "," + ref(end) + "))");
        const int shape = line("IFCSHAPEREPRESENTATION(" + ref(body) + ",'Axis','Curve2D',(" + ref(polyline) + "))");
        const int product = line("IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(shape) + "))");
        const std::string type = i == 0 ? "IFCWALLSTANDARDCASE" : "IFCWALL";
        const int wall = line(type + "('" + GlobalId(prefix, guid++) + "',$,'wall " + std::to_string(i) + "',$,$," +
                              ref(place) + "," + ref(product) + ",$,$)");
        wallList += (i ? "," : "") + ref(wall);
        bodyList += (i ? "," : "") + ref(shape);
    }
    line("IFCPRESENTATIONLAYERASSIGNMENT('walls',$,(" + bodyList + "),$)");
    line("IFCRELCONTAINEDINSPATIALSTRUCTURE('" + GlobalId(prefix, guid++) + "',$,$,$,(" + wallList + ")," + ref(storey) + ")");
    const int value = line("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$)");
    const int pset = line("IFCPROPERTYSET('" + GlobalId(prefix, guid++) + "',$,'Pset_WallCommon',$,(" + ref(value) + "))");
    line("IFCRELDEFINESBYPROPERTIES('" + GlobalId(prefix, guid++) + "',$,$,$,(" + wallList + ")," + ref(pset) + ")");
    const int material = line("IFCMATERIAL('concrete',$,$)");
    line("IFCRELASSOCIATESMATERIAL('" + GlobalId(prefix, guid++) + "',$,$,$,(" + wallList + ")," + ref(material) + ")");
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
    const bench::Usage usage{"pick_bench", "pick_bench [N...] [--keep FOLDER] [--runs R]"};
    if (const int parsed = bench::ParseSizedRunArgs(argc, argv, usage, true, args); parsed != bench::kRun)
        return parsed;
    if (args.counts.empty()) args.counts = {8000, 32000, 128000};
    const std::vector<int>& counts = args.counts;
    const int runs = args.runs;
    bench::WorkFolder work;
    if (!work.Make("pick_bench", args.keep)) return 1;
    std::error_code error;
    const std::string host = bench::HostBeside(self);

    // A merge takes two models: the second is one wall, merged whole.
    fs::path small;
    if (!work.Model("one_wall.ifc", [](const fs::path& path) { return WriteModel(path, 1, "3once"); }, small))
        return 1;
    std::printf("%8s %9s %10s %10s %12s %7s\n", "walls", "mode", "wall s", "cpu s", "cpu us/wall", "status");
    std::map<std::pair<std::string, int>, double> cpuOf;
    const std::vector<std::string> forms = {"selected", "visible", "itself"};
    for (const int count : counts) {
        fs::path model;
        if (!work.Model("walls_" + std::to_string(count) + ".ifc",
                        [count](const fs::path& path) { return WriteModel(path, count, "3pick"); }, model))
            return 1;
        for (const std::string& mode : forms) {
            const fs::path merged = work.At("merged.ifc");
            std::vector<std::string> args = {host, "--guid", "keep", "--output", merged.string()};
            if (mode == "selected")
                args.insert(args.end(), {"--mode", mode, "--select", "1:IfcWallStandardCase", "--select",
                                         "2:IfcWallStandardCase", model.string(), small.string()});
            else if (mode == "visible")
                args.insert(args.end(), {"--mode", mode, "--hide", "1:IfcWall", model.string(), small.string()});
            else  // itself: a keep merge whose first copy leaves a class out
                args.insert(args.end(), {"--hide", "1:IfcWall", model.string(), model.string()});
            ChildRun best;
            for (int run = 0; run < runs; ++run) {
                fs::remove(merged, error);
                const ChildRun this_run = RunChild(args, work.At("host.log"));
                if (run == 0 || this_run.cpu < best.cpu) best = this_run;
            }
            cpuOf[{mode, count}] = best.cpu;
            std::printf("%8d %9s %10.2f %10.2f %12.1f %7d\n", count, mode.c_str(), best.wall, best.cpu,
                        best.cpu * 1e6 / count, best.status);
        }
    }
    auto given = [&](int count) { return std::find(counts.begin(), counts.end(), count) != counts.end(); };
    const bool both = given(8000) && given(32000);
    const int fewest = both ? 8000 : *std::min_element(counts.begin(), counts.end());
    const int most = both ? 32000 : *std::max_element(counts.begin(), counts.end());
    for (const std::string& mode : forms) {
        auto small = cpuOf.find({mode, fewest});
        auto large = cpuOf.find({mode, most});
        if (most > fewest && small != cpuOf.end() && large != cpuOf.end() && small->second > 0)
            std::printf("%s: %d walls took %.2f times the processor time of %d\n", mode.c_str(), most,
                        large->second / small->second, fewest);
    }
    return 0;
}

int main(int argc, char** argv) {
    return bench::RunBenchmark("pick_bench", [&] { return Run(argc, argv); });
}
