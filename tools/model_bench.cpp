// Measures the model operations on one file: load it twice, run the deletion
// step keeping the project (so nothing connected to it goes), merge the
// second copy into the first, write the result. Prints each phase's time,
// the throughput and the peak memory.
//
//   model_bench FILE [OUTPUT]
//   model_bench --make-fixture OUTPUT INSTANCES
//       writes a file of the test fixture schema with about INSTANCES instances
//       (walls with their placements under one site), for runs before a real
//       schema is available.
//   model_bench --description-chain LENGTH
//       times the deletion step on an IFC4 file of LENGTH layer assignments,
//       each naming the previous one's item and a representation of its own,
//       numbered in reverse: each becomes used only once the one before it
//       is, so the decision takes as long as the pass over the descriptions
//       allows, whatever their order.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/HostApi.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/store/MainContainer.h"
#include "tests/fixture/FixtureSchema.h"
#include "tools/Arguments.h"
#include "tools/LargeFile.h"
#include "tools/WorkFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

bool GoOn(int, int, const std::wstring*, bool, int) { return true; }
// Stands in for the host's progress window: never asks to cancel.
bool NeverCancel(HostHandle, int, const wchar_t*, int, const wchar_t*) { return true; }
int Quiet(std::string, std::wstring, int) { return 0; }
// The write's messages are the reasons a write fails (a full disk, a file
// size limit): said, not swallowed as the merge's notes are.
int SayMessage(std::string, std::wstring message, int) {
    // A stop under way took the file being written: it says the stop itself.
    bench::Stopping::Get().Settle();
    std::fprintf(stderr, "model_bench: %s\n", WideToUtf8(message).c_str());
    return 0;
}
int NewGlobalId(int) { return 1; }

// The most instances of a file these make: far past what a run takes.
constexpr long kMostInstances = 1000000000;

// The reader's last message and its key: the reason a load failed, said
// with it.
std::string lastLoadKey;
std::wstring lastLoadMessage;
int RememberMessage(std::string key, std::wstring message, int) {
    lastLoadKey = std::move(key);
    lastLoadMessage = std::move(message);
    return 0;
}

// Written whole through `stream`, a wall at a time.
bool WriteFixture(FileStream::BufferedOutputStream& stream, long instances) {
    std::ostringstream out;
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('bench.ifc','2026-01-01T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('FIXTURE'));\nENDSEC;\nDATA;\n"
           "#1=IFCOWNERHISTORY($,$,.ADDED.,0);\n#2=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
           "#3=IFCUNITASSIGNMENT((#2));\n#4=IFCPROJECT('0Project000000000000AA',#1,'P',$,#3);\n"
           "#5=IFCCARTESIANPOINT((0.,0.,0.));\n#6=IFCAXIS2PLACEMENT3D(#5,$,$);\n#7=IFCLOCALPLACEMENT($,#6);\n"
           "#8=IFCSITE('0Site000000000000000AA',#1,'Site',$,#7,$,$);\n"
           "#9=IFCRELAGGREGATES('0RelProject0000000000A',#1,$,$,#4,(#8));\n";
    long walls = instances / 4;
    long next = 10;
    std::string related;
    char id[23];
    for (long w = 0; w < walls; ++w) {
        std::snprintf(id, sizeof id, "1%021ld", w);
        out << "#" << next << "=IFCCARTESIANPOINT((" << w << ".,0.,0.));\n";
        out << "#" << next + 1 << "=IFCAXIS2PLACEMENT3D(#" << next << ",$,$);\n";
        out << "#" << next + 2 << "=IFCLOCALPLACEMENT(#7,#" << next + 1 << ");\n";
        out << "#" << next + 3 << "=IFCWALL('" << id << "',#1,'W',$,#" << next + 2 << ",.STANDARD.);\n";
        related += (w ? ",#" : "#") + std::to_string(next + 3);
        next += 4;
        stream.WriteString(out.str());
        out.str(std::string());
    }
    out << "#" << next << "=IFCRELAGGREGATES('0RelSite0000000000000A',#1,$,$,#8,(" << related << "));\n";
    out << "ENDSEC;\nEND-ISO-10303-21;\n";
    return stream.WriteString(out.str());
}

// Written as ifc_bench's makers write: zipped for an .ifczip OUTPUT, in any
// letter case, plain text otherwise.
int MakeFixture(const std::string& output, long instances) {
    const auto write = [instances](FileStream::BufferedOutputStream& out) { return WriteFixture(out, instances); };
    return bench::WriteMadeFile("model_bench", output, {}, write) ? 0 : 1;
}

// Loads `read` (in `work`) into `model`; false, having said why (the
// reader's reason), when it could not, naming the file as `shown`, as the
// user typed it.
bool Load(IfcModel& model, const std::filesystem::path& read, const std::string& shown, int fileCount,
          const bench::WorkFolder& work) {
    lastLoadKey.clear();
    lastLoadMessage.clear();
    model.messageCallback = RememberMessage;
    model.parser->messageCallback = RememberMessage;
    model.progressCallback = GoOn;
    const bool loaded = model.LoadFile(PathToWide(read.string()), fileCount);
    model.messageCallback = Quiet;
    model.parser->messageCallback = Quiet;
    if (!loaded)
        bench::Say(bench::LoadRefusal("could not load ", shown, lastLoadKey, work.AsTyped(lastLoadMessage)));
    return loaded;
}

// The site (#8) shows item #13; the building (#10) is the one object left out.
int DescriptionChain(long length) {
    bench::WorkFolder work;
    if (!work.Make("model_bench")) return 1;
    std::filesystem::path path;
    const auto write = [length](const std::filesystem::path& at) {
        std::ofstream out(at, std::ios::binary);
        out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
               "FILE_NAME('chain.ifc','2026-01-01T00:00:00',(''),(''),'','','');\n"
               "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
               "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
               "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
               "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
               "#6=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
               "#8=IFCSITE('0Site0000000000000001',$,'S',$,$,#7,#12,$,.ELEMENT.,$,$,$,$,$);\n"
               "#9=IFCRELAGGREGATES('0ProjectParts00000001',$,$,$,#6,(#8,#10));\n"
               "#10=IFCBUILDING('0Building0000000000001',$,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);\n"
               "#11=IFCSHAPEREPRESENTATION(#5,'Body','Point',(#13));\n"
               "#12=IFCPRODUCTDEFINITIONSHAPE($,$,(#11));\n#13=IFCCARTESIANPOINT((0.,0.,1.));\n";
        long previousItem = 13;
        for (long i = 1; i <= length; ++i) {
            const long layer = 100 + (length - i) * 3;
            out << "#" << layer << "=IFCPRESENTATIONLAYERASSIGNMENT('L',$,(#" << previousItem << ",#" << layer + 1
                << "),$);\n#" << layer + 1 << "=IFCSHAPEREPRESENTATION(#5,'Body','Point',(#" << layer + 2
                << "));\n#" << layer + 2 << "=IFCCARTESIANPOINT((" << i << ".,0.,0.));\n";
            previousItem = layer + 2;
        }
        out << "ENDSEC;\nEND-ISO-10303-21;\n";
        out.close();
        return !out.fail();
    };
    if (!work.Model("chain.ifc", write, path)) return 1;
    IfcModel model(true);
    if (!Load(model, path, path.string(), 1, work)) return 1;
    model.container->ResetAllMarkers();
    ObjectList toDelete{{10, 10}};
    ObjectList toKeep{{6, 6}, {8, 8}};
    const auto start = Clock::now();
    model.DeleteObjects(toDelete, toKeep, false, false, 1);
    const double deletion = Seconds(start);
    size_t layers = 0;
    model.container->markerMap.ForEach([&layers](uint32_t, IFC::IfcEntity* x) {
        if (x->marker != IFC::MarkerDeleted && std::wstring(x->GetTypeName()) == L"IfcPresentationLayerAssignment")
            ++layers;
    });
    std::printf("description chain of %ld layer assignments, numbered in reverse: deletion step %.2f s, %zu kept\n",
                length, deletion, layers);
    return layers == static_cast<size_t>(length) ? 0 : 1;
}

int Run(int argc, char** argv) {
    const bench::Usage usage{"model_bench",
                             "model_bench FILE [OUTPUT]\n       model_bench --make-fixture OUTPUT INSTANCES\n"
                             "       model_bench --description-chain LENGTH"};
    hostApi.update_progress_bar = NeverCancel;
    ProgressState::initProgressBar(L"bench");
    const bench::CommandWords args(argc, argv);
    long number = 0;
    if (args.size() == 1 && args.OptionFirst("--help")) return usage.Help();
    if ((args.size() == 3 && args.OptionFirst("--make-fixture")) ||
        (args.size() == 2 && args.OptionFirst("--description-chain"))) {
        const bool fixture = args.size() == 3;
        if (const std::string option = args.UnknownOption(1); !option.empty())
            return usage.Wrong("unknown option " + option);
        if (!bench::WholeNumber(args.back(), 1, kMostInstances, number))
            return usage.Wrong(std::string(fixture ? "INSTANCES" : "LENGTH") + " is a whole number from 1 to " +
                               std::to_string(kMostInstances) + ", not " + args.back());
        return fixture ? MakeFixture(args[1], number) : DescriptionChain(number);
    }
    if (const int words = bench::FileAndOutputWords(usage, args); words != bench::kRun) return words;
    const bool outputGiven = args.size() == 2;
    FIXTURE::RegisterFixtureSchema();
    const std::string input = args[0];
    std::error_code error;
    // A model inside a container ("project.pkz|model.ifc") is read from the
    // container, as ifc_bench and the host read it, and measured against
    // the container's size.
    const std::filesystem::path file = PathFromWide(GetContainerPath(PathToWide(input)));
    double megabytes = 0;
    if (!bench::RegularFileMegabytes(file.string(), input, megabytes)) return 1;
    // OUTPUT and the run's own folder as ifc_bench's: OUTPUT refused before
    // any work where it is FILE (or the container that holds it) or a file
    // cannot be written there, written as the host writes the merged file;
    // the run's folder in the temporary folder, FILE read through a link
    // there, so that the reader's temporary copies are made there.
    const std::string given = outputGiven ? args[1] : "";
    if (outputGiven && !bench::OutputTaken("model_bench", given, {file.string()})) return 1;
    bench::WorkFolder work;
    std::filesystem::path read;
    if (!work.Make("model_bench") || !work.ReadThroughLink(input, file, read)) return 1;
    const std::filesystem::path output = outputGiven ? std::filesystem::absolute(given, error) : work.At("written.ifc");

    auto start = Clock::now();
    IfcModel first(true);
    IfcModel second(true);
    for (IfcModel* model : {&first, &second})
        if (!Load(*model, read, input, 2, work)) return 1;
    double load = Seconds(start);

    start = Clock::now();
    for (IfcModel* model : {&first, &second}) {
        model->container->ResetAllMarkers();
        ObjectList toDelete;
        ObjectList toKeep;
        for (auto& [number, x] : model->container->idMap)
            if (std::wstring(x->GetTypeName()) == L"IfcProject") toKeep.emplace_back(number, number);
        model->DeleteObjects(toDelete, toKeep, false, false, 2);
    }
    double deletion = Seconds(start);

    start = Clock::now();
    guidAnswer = -1;
    bool merged = first.Merge(second, GoOn, NewGlobalId, &localisationTexts, 0, false);
    double merge = Seconds(start);

    start = Clock::now();
    first.messageCallback = SayMessage;
    if (outputGiven) bench::Stopping::Get().Writes(bench::AbsoluteOutput(given), output.string());
    int written = first.WriteFile(PathToWide(output.string()));
    double write = Seconds(start);
    if (written == 1 && outputGiven) bench::Stopping::Get().Placed();
    // A stop under way (which took the file being written) says itself.
    if (written != 1) bench::Stopping::Get().Settle();
    if (written != 1) std::fprintf(stderr, "model_bench: the merged model could not be written (result %d)\n", written);
    double outMegabytes = written == 1 ? static_cast<double>(std::filesystem::file_size(output)) / 1048576.0 : 0;

    std::printf("input %.1f MiB, loaded twice in %.2f s (%.1f MiB/s)\n", megabytes, load, 2 * megabytes / load);
    std::printf("deletion step (nothing deleted) %.2f s\n", deletion);
    std::printf("merge %.2f s (%s)\n", merge, merged ? "merged" : "failed");
    std::printf("write %.1f MiB in %.2f s (%.1f MiB/s, result %d)\n", outMegabytes, write, outMegabytes / write,
                written);
    std::printf("peak memory %ld MiB (%.1f x the two inputs)\n", PeakRssMiB(), PeakRssMiB() / (2 * megabytes));
    return merged && written == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmark("model_bench", [&] { return Run(argc, argv); });
}
