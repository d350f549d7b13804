// Whole merges: the plugin module loaded by this program as its host, fixture
// files as the loaded projects, every answer scripted.
#include <dlfcn.h>
#include <minizip/zip.h>

#include <set>
#include <sstream>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/InstanceArena.h"
#include "plugin/Plugin.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace plugintest;

namespace {

class MergeTest : public HostedPluginTest {
protected:
    void SetUp() override {
        HostedPluginTest::SetUp();
        output = dir / "out" / "merged.ifc";
        fs::create_directories(output.parent_path());
        viewer().scriptedSaveAnswer = output.wstring();
    }
    // Every GlobalId of the file, in order.
    static std::vector<std::string> GlobalIds(const std::string& text) {
        std::vector<std::string> ids;
        for (size_t at = text.find("('"); at != std::string::npos; at = text.find("('", at + 2)) {
            const size_t end = text.find('\'', at + 2);
            if (end - at - 2 == 22) ids.push_back(text.substr(at + 2, 22));
        }
        return ids;
    }
    std::wstring LastPath() {
        const std::string bytes = ReadAll(userFolder / "LastPath.txt");
        std::wstring path;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return path;
    }
    fs::path LogOf(const fs::path& first) { return first.parent_path() / (first.stem().string() + "_IFC_LOG.txt"); }

    fs::path output;
};

TEST_F(MergeTest, TwoFilesBecomeOneProject) {
    const fs::path a = Write("a.ifc", Building('A'));
    const fs::path b = Write("b.ifc", Building('B'));
    Open({a, b});
    ClickMerge();

    ASSERT_TRUE(fs::exists(output));
    const std::string text = ReadAll(output);
    EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u);
    EXPECT_EQ(Count(text, "=IFCWALL("), 6u);
    EXPECT_EQ(Count(text, "=IFCSITE("), 2u);
    const std::vector<std::string> ids = GlobalIds(text);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(LastPath(), output.wstring());
    EXPECT_TRUE(ErrorBoxes().empty());
    EXPECT_TRUE(frontEnd->openings.empty());  // no GlobalId was shared
    // Nothing was reported: the log is gone and nobody was asked about it.
    EXPECT_FALSE(fs::exists(LogOf(a)));
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_FALSE(viewer().progressShown);
    // The per-user folder did not exist: config.txt could not be written
    // yet, and the folder was made for LastPath.txt; the next run writes it.
    EXPECT_FALSE(fs::exists(userFolder / "config.txt"));
    fs::remove(output);
    ClickMerge();
    EXPECT_TRUE(fs::exists(userFolder / "config.txt"));
    // The save dialog opened beside the first file with its name.
    EXPECT_EQ(viewer().dialogFolder, dir.wstring() + L"/");
    EXPECT_EQ(viewer().dialogName, L"a" + Text("merged"));
    EXPECT_EQ(viewer().dialogExtension, L".ifc");
}

// A host whose close the user calls off goes on: the close event, then a
// merge and a merge the user stops, whose models are kept for the next
// merge or the unloading, then an ordinary unloading, which unmaps the
// library. The plugin frees what it holds before it goes, waiting for the
// freeing (a sanitizer build tells a freeing left running in unmapped
// code), and is loaded again afresh.
TEST_F(MergeTest, AnOrdinaryUnloadingAfterACloseCalledOffFreesWhatTheMergeHeld) {
    // Whether the library is loaded, by another case of this program (an
    // in-process run of tarnwick leaves it to the program's end).
    const std::string library = std::string(BREVANT_BIN_DIR) + "/plugins/brevant.so";
    auto loaded = [&] {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    const bool loadedBefore = loaded();
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    // What the models of this program hold before the plugin reads any (the
    // host's projects, models a case before left to the program's end).
    const size_t held = IFC::InstanceArena::LiveBlocks();
    for (const HostEventCallback close : viewer().mainFormCloseHandlers) close();
    ClickMerge();
    ASSERT_TRUE(fs::exists(output));
    fs::remove(output);
    // Stopped once both models are read.
    viewer().cancelAtUpdate = viewer().progressUpdates / 2;
    viewer().progressUpdates = 0;
    boxes->defaultQuestionAnswer = platform::BoxAnswer::Yes;  // "are you sure?"
    ClickMerge();
    ASSERT_FALSE(fs::exists(output));
    EXPECT_GT(IFC::InstanceArena::LiveBlocks(), held) << "the stopped run's models were not kept";
    plugin.Unload();
    EXPECT_EQ(IFC::InstanceArena::LiveBlocks(), held) << "the unloading left models unfreed";
    if (!loadedBefore) {
        EXPECT_FALSE(loaded()) << "the library stayed loaded";
    }
    viewer().cancelAtUpdate = 0;
    LoadPlugin();
    viewer().FireModelLoad();
    ClickMerge();
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(MergeTest, SharedGlobalIdsAreAskedOnceAndMadeUnique) {
    Open({Write("a.ifc", Building('A')), Write("a2.ifc", Building('A'))});
    frontEnd->script.push_back({ui::OptionsControl::GenerateRadio, ui::OptionsControl::Ok});
    ClickMerge();

    ASSERT_EQ(frontEnd->openings.size(), 1u);
    EXPECT_FALSE(frontEnd->openings[0].enumOptionShown);
    ASSERT_TRUE(fs::exists(output));
    const std::string text = ReadAll(output);
    EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u);
    EXPECT_EQ(Count(text, "=IFCWALL("), 6u);
    const std::vector<std::string> ids = GlobalIds(text);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST_F(MergeTest, ThreeFilesWhereOneHasOtherUnits) {
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B')), Write("m.ifc", Building('M', true))});
    ClickMerge();

    // The verdict: one error box naming the left-out file and the merged one.
    const std::vector<std::wstring> errors = ErrorBoxes();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"m.ifc:"), std::wstring::npos);
    EXPECT_NE(errors[0].find(L"LENGTHUNIT(#2) - MILLIMETRE"), std::wstring::npos);
    EXPECT_NE(errors[0].find(L"LENGTHUNIT(#2) - METRE"), std::wstring::npos);
    EXPECT_NE(errors[0].find(L"\"b.ifc\""), std::wstring::npos);
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(Count(ReadAll(output), "=IFCWALL("), 6u);
}

TEST_F(MergeTest, FewerThanTwoMergeableEndsWithoutOutput) {
    Open({Write("a.ifc", Building('A')), Write("m.ifc", Building('M', true))});
    ClickMerge();
    EXPECT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
    EXPECT_FALSE(fs::exists(userFolder / "config.txt"));
}

TEST_F(MergeTest, OneChosenProjectIsCombiningFailed) {
    const fs::path a = Write("a.ifc", Building('A'));
    Open({a, Write("b.ifc", Building('B'))});
    for (auto& object : viewer().objects)
        if (object.projectId == viewer().projects[1].id) object.active = false;
    ClickMerge();
    ASSERT_EQ(viewer().boxes.size(), 1u);
    // The files read are named, so that the user sees which held nothing to merge.
    EXPECT_EQ(viewer().boxes[0].text, Text("combining_failed") + L" Files read:\n  " + a.wstring() + L"\n  " +
                                          (dir / "b.ifc").wstring());
    EXPECT_EQ(viewer().boxes[0].caption, Text("error_caption"));
    EXPECT_FALSE(viewer().saveDialogAnswered);
    EXPECT_FALSE(fs::exists(LogOf(a)));
}

TEST_F(MergeTest, HiddenObjectsAndWhatOnlyTheyUsedAreLeftOut) {
    // No offset: the deletion must still cascade.
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    Object(0, 13)->visibility = 0;
    ClickMerge();
    ASSERT_TRUE(fs::exists(output));
    const std::string text = ReadAll(output);
    EXPECT_EQ(Count(text, "'W1'"), 1u);  // only file b's
    EXPECT_EQ(Count(text, Gid("0RelOnlyW1", 'A')), 0u);
    EXPECT_EQ(Count(text, Gid("0Wall1", 'A')), 0u);
    EXPECT_EQ(Count(text, Gid("0Wall2", 'A')), 1u);

    // Every reference in the output names an instance that is there.
    auto model = ReadBack(output);
    for (auto& [number, x] : model->container->markerMap) {
        IFC::ReferenceQueue refs;
        x->CollectReferences(refs);
        for (auto& r : refs) EXPECT_TRUE(r.optional || r.entity) << "#" << number;
    }
}

TEST_F(MergeTest, ProjectOffsetMovesThatProjectsPlacements) {
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    viewer().projects[1].offset.x = 1000;  // millimetres, the file's unit
    viewer().projects[1].offset.y = -250;
    ClickMerge();
    ASSERT_TRUE(fs::exists(output));
    auto model = ReadBack(output);
    // The sites' top placements: a's stays at the top, b's hangs under the
    // new placement that carries the offset.
    int moved = 0, unmoved = 0;
    for (auto& [number, x] : model->container->markerMap) {
        auto* site = dynamic_cast<FIXTURE::IfcSite*>(x);
        if (!site) continue;
        auto* placement = dynamic_cast<FIXTURE::IfcLocalPlacement*>(site->objectPlacement);
        ASSERT_NE(placement, nullptr);
        if (!placement->placementRelTo) {
            ++unmoved;
            continue;
        }
        ++moved;
        EXPECT_EQ(std::string(site->globalId), Gid("0Site", 'B').substr(1, 22));
        auto* top = dynamic_cast<FIXTURE::IfcLocalPlacement*>(placement->placementRelTo);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->placementRelTo, nullptr);
        auto* axes = dynamic_cast<FIXTURE::IfcAxis2Placement3D*>(top->relativePlacement);
        ASSERT_NE(axes, nullptr);
        auto* point = dynamic_cast<FIXTURE::IfcCartesianPoint*>(axes->location);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->coordinates.items, (std::vector<double>{1000, -250, 0}));
    }
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(unmoved, 1);
}

// A product without placement in a moved project gets one of its own, at the
// new origin; it is written complete and referred to by its own number.
TEST_F(MergeTest, ProjectOffsetPlacesAProductThatHadNoPlacement) {
    const std::string unplaced = "#25=IFCWALL(" + Gid("0Wall4", 'B') + ",#1,'W4',$,$,$);\n" +
                                 "#26=IFCRELAGGREGATES(" + Gid("0RelSiteW4", 'B') + ",#1,$,$,#8,(#25));\n";
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B') + unplaced)});
    viewer().projects[1].offset.x = 1000;
    ClickMerge();
    ASSERT_TRUE(fs::exists(output));
    auto model = ReadBack(output);
    FIXTURE::IfcWall* wall = nullptr;
    for (auto& [number, x] : model->container->markerMap)
        if (auto* w = dynamic_cast<FIXTURE::IfcWall*>(x); w && std::string(w->globalId) == Gid("0Wall4", 'B').substr(1, 22))
            wall = w;
    ASSERT_NE(wall, nullptr);
    auto* placement = dynamic_cast<FIXTURE::IfcLocalPlacement*>(wall->objectPlacement);
    ASSERT_NE(placement, nullptr) << "the wall's placement is not a local placement";
    EXPECT_EQ(placement->placementRelTo, nullptr);
    auto* axes = dynamic_cast<FIXTURE::IfcAxis2Placement3D*>(placement->relativePlacement);
    ASSERT_NE(axes, nullptr);
    auto* point = dynamic_cast<FIXTURE::IfcCartesianPoint*>(axes->location);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->coordinates.items, (std::vector<double>{1000, 0, 0}));
}

TEST_F(MergeTest, OffsetsThatCancelInRawValuesStillMoveTheProject) {
    // Centre a = (5, 0, 0) m and offset o = (5, 0, 0) mm: the raw sums are
    // zero, but the point applied is -5 m + 5 mm = -4995 mm.
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    viewer().projectCentre = {5, 0, 0};
    for (auto& project : viewer().projects) project.offset.x = 5;
    ClickMerge();
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(Count(ReadAll(output), "IFCCARTESIANPOINT((-4995.,0.,0.))"), 2u);
}

TEST_F(MergeTest, CancelledSaveDialogLeavesNothing) {
    const fs::path a = Write("a.ifc", Building('A'));
    Open({a, Write("b.ifc", Building('B'))});
    viewer().cancelSaveDialog = true;
    ClickMerge();
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(LogOf(a)));
    EXPECT_FALSE(viewer().progressShown);
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
}

TEST_F(MergeTest, CancelInTheProgressBarWhileReading) {
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    viewer().cancelAtUpdate = 1;
    boxes->defaultQuestionAnswer = platform::BoxAnswer::Yes;  // "are you sure?"
    ClickMerge();
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
    EXPECT_FALSE(viewer().progressShown);
    EXPECT_EQ(quietLevel, 0);
}

TEST_F(MergeTest, ACancelAnsweredYesWritesNothingWhereverItComes) {
    // Enough instances in the second file that each pass over them reports
    // progress, and with it asks whether to stop.
    std::string walls;
    for (int i = 0; i < 120; ++i)
        walls += "#" + std::to_string(100 + i) + "=IFCWALL(" + Gid("0Extra" + std::to_string(i), 'B') +
                 ",#1,'E',$,#12,$);\n";
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B') + walls)});
    ClickMerge();
    ASSERT_TRUE(fs::exists(output));
    const int updates = viewer().progressUpdates;
    boxes->defaultQuestionAnswer = platform::BoxAnswer::Yes;
    auto cancelQuestions = [&]() {
        size_t n = 0;
        for (const platform::BoxCall& box : boxes->shown) n += box.text == Text("progress_bar_cancel_message");
        return n;
    };
    // Every third update: each pass reports more than that.
    for (int n = 1; n <= updates; n += 3) {
        fs::remove(output);
        viewer().progressUpdates = 0;
        viewer().cancelAtUpdate = n;
        const size_t asked = cancelQuestions();
        ClickMerge();
        if (cancelQuestions() == asked) continue;  // an update whose answer nobody reads
        EXPECT_FALSE(fs::exists(output)) << "cancelled at update " << n << " of " << updates;
    }
}

// A stopped run's kept log ends with the step it stopped in, which is the
// step whose line came last before: no step runs after the stop, neither
// the next model's nor the next kind (a stop in the first model's deletion
// deletes nothing from the second). Each step asks, the unit check also
// after its verdict has refused a file for its units.
TEST_F(MergeTest, AStoppedRunsLogEndsWithTheStepItStoppedIn) {
    std::string walls;
    for (int i = 0; i < 120; ++i)
        walls += "#" + std::to_string(100 + i) + "=IFCWALL(" + Gid("0Extra" + std::to_string(i), 'B') +
                 ",#1,'E',$,#12,$);\n";
    // Stray bytes in the first file are reported as it is read: from then
    // on the log is kept, whichever step stops.
    const fs::path a = Write("a.ifc", "\xEF\xBB\xBF" + Building('A'));
    const fs::path b = Write("b.ifc", Building('B') + walls);
    // The line that opens each step, and how the stop names it.
    const std::pair<std::string, std::string> steps[] = {
        {"Reading file: ", "reading "},
        {"Check Units for: ", "checking units"},
        {"Applying projects offsets to file: ", "deleting objects from "},
        {"Deleting objects from: ", "deleting objects from "},
        {"Merging ", "merging "},
        {"Saving to output file", "saving to "},
    };
    auto stopAtEachUpdate = [&](const std::vector<fs::path>& files) {
        Open(files);
        boxes->defaultQuestionAnswer = platform::BoxAnswer::No;
        ClickMerge();
        EXPECT_TRUE(fs::exists(output));
        const int updates = viewer().progressUpdates;
        std::set<std::string> stoppedIn;
        boxes->defaultQuestionAnswer = platform::BoxAnswer::Yes;
        for (int n = 1; n <= updates; ++n) {
            SCOPED_TRACE("cancelled at update " + std::to_string(n) + " of " + std::to_string(updates));
            fs::remove(output);
            fs::remove(LogOf(a));
            viewer().progressUpdates = 0;
            viewer().cancelAtUpdate = n;
            ClickMerge();
            if (fs::exists(output)) continue;  // an update whose answer nobody reads
            if (!fs::exists(LogOf(a))) continue;  // stopped before the report: a log of nothing is removed
            std::vector<std::string> lines;
            std::istringstream log(ReadAll(LogOf(a)));
            for (std::string line; std::getline(log, line);) {
                while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
                if (const size_t text = line.find_first_not_of(" \t"); text != std::string::npos)
                    lines.push_back(line.substr(text));
            }
            EXPECT_FALSE(lines.empty());
            if (lines.empty()) continue;
            std::string step;
            for (size_t i = 0; i + 1 < lines.size(); ++i)
                for (const auto& [opening, named] : steps) {
                    const std::string& line = lines[i];
                    // "Merging <file>" opens a merge step; "Merging files..." does not.
                    if (line.rfind(opening, 0) != 0 || (named == "merging " && line.find(".ifc") == std::string::npos))
                        continue;
                    step = named;
                    if (named.back() == ' ' && named != "saving to ") step += line.substr(opening.size());
                }
            const std::string said = "Merge stopped while ";
            EXPECT_EQ(lines.back().rfind(said, 0), 0u) << lines.back();
            EXPECT_EQ(lines.back().rfind(said + step, 0), 0u) << lines.back() << "\nthe last step: " << step;
            EXPECT_NE(lines.back().find(": no merged file is written."), std::string::npos) << lines.back();
            stoppedIn.insert(step.substr(0, step.find(' ')));
        }
        return stoppedIn;
    };
    const std::set<std::string> everyStep{"checking", "deleting", "merging", "reading", "saving"};
    EXPECT_EQ(stopAtEachUpdate({a, b}), everyStep);
    EXPECT_EQ(stopAtEachUpdate({a, b, Write("m.ifc", Building('M', true))}), everyStep);
}

// Two files, the second refused for its units: no merge follows the
// verdict. A stop asked while the verdict is shown is said as the unit
// check's, not left after its "Done.".
TEST_F(MergeTest, AStopWhileTheUnitVerdictIsShownIsLoggedAsItsStep) {
    const fs::path a = Write("a.ifc", "\xEF\xBB\xBF" + Building('A'));
    Open({a, Write("m.ifc", Building('M', true))});
    boxes->defaultQuestionAnswer = platform::BoxAnswer::Yes;
    // The user stops the run as the verdict's box shows: the next progress
    // answer asks the cancel question, answered Yes.
    viewer().whileBoxShown = [&](const tarnwick::BoxRecord& box) {
        if (box.text.find(L"m.ifc:") != std::wstring::npos) viewer().cancelAtUpdate = viewer().progressUpdates + 1;
    };
    ClickMerge();
    viewer().whileBoxShown = nullptr;
    EXPECT_FALSE(fs::exists(output));
    const std::string log = ReadAll(LogOf(a));
    const size_t last = log.find_last_not_of(" \t\r\n");
    ASSERT_NE(last, std::string::npos);
    const std::string lastLine = log.substr(log.rfind('\n', last) + 1, last + 1 - (log.rfind('\n', last) + 1));
    EXPECT_NE(lastLine.find("Merge stopped while checking units: no merged file is written."), std::string::npos)
        << log;
}

TEST_F(MergeTest, UnansweredGlobalIdQuestionStopsTheMerge) {
    Open({Write("a.ifc", Building('A')), Write("a2.ifc", Building('A'))});
    frontEnd->whenExhausted = ui::OptionsOutcome::Refused;
    ClickMerge();
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
    const std::vector<std::wstring> errors = ErrorBoxes();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(Text("guid_question_refused")), std::wstring::npos);
}

TEST_F(MergeTest, AnUnwritableOutputIsRefusedByTheDialogBeforeReading) {
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    const fs::path unwritable = dir / "no" / "such" / "folder" / "m.ifc";
    viewer().scriptedSaveAnswer = unwritable.wstring();
    ClickMerge();
    EXPECT_FALSE(fs::exists(unwritable));
    EXPECT_FALSE(viewer().saveDialogAnswered);
    EXPECT_NE(viewer().refusedOutput.find(unwritable.string() + ": its folder"), std::string::npos)
        << viewer().refusedOutput;
    EXPECT_TRUE(ErrorBoxes().empty());
    // No last path pointing at a file that does not exist.
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
}

TEST_F(MergeTest, ALogKeptWithNoDoesNotMakeTheNextCleanRunAsk) {
    const fs::path a = Write("a.ifc", Building('A'));
    Open({a, Write("b.ifc", Building('B')), Write("m.ifc", Building('M', true))});
    boxes->defaultQuestionAnswer = platform::BoxAnswer::No;
    ClickMerge();  // the verdict box: something was reported
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text, Text("show_log_question"));
    EXPECT_TRUE(fs::exists(LogOf(a)));

    // The next run reports nothing: no question, the log is deleted.
    for (auto& object : viewer().objects)
        if (object.projectId == viewer().projects[2].id) object.active = false;
    fs::remove(output);
    ClickMerge();
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(boxes->shown.size(), 1u);
    EXPECT_FALSE(fs::exists(LogOf(a)));
}

TEST_F(MergeTest, ClicksDuringAMergeAreRefused) {
    Open({Write("a.ifc", Building('A')), Write("a2.ifc", Building('A'))});
    frontEnd->script.push_back({ui::OptionsControl::GenerateRadio, ui::OptionsControl::Ok});
    // While the GlobalId window is open, the user clicks merge again.
    frontEnd->whileOpen = [this] { ClickMerge("merge_active"); };
    ClickMerge();
    EXPECT_EQ(frontEnd->openings.size(), 1u);
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(Count(ReadAll(output), "=IFCWALL("), 6u);
    EXPECT_TRUE(ErrorBoxes().empty());
}

TEST_F(MergeTest, SelectedModeMergesOnlyTheSelection) {
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    Object(0, 17)->selected = true;
    Object(1, 23)->selected = true;
    ClickMerge("merge_selected");
    ASSERT_TRUE(fs::exists(output));
    const std::string text = ReadAll(output);
    EXPECT_EQ(Count(text, "=IFCWALL("), 2u);
    EXPECT_EQ(Count(text, Gid("0Wall2", 'A')), 1u);
    EXPECT_EQ(Count(text, Gid("0Wall3", 'B')), 1u);
}

TEST_F(MergeTest, FilesOfUnknownTypeAreLeftOut) {
    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << kHeader << Building('T') << kTrailer;
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B')), text});
    ClickMerge("merge_active");
    const std::vector<std::wstring> errors = ErrorBoxes();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(text.wstring()), std::wstring::npos);
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(Count(ReadAll(output), "=IFCWALL("), 6u);
}

TEST(OutputName, DefaultsForPlainAndContainerPaths) {
    Plugin object(L"/x/plugins/brevant.so", L"Brevant plugin");
    struct Case {
        const wchar_t* path;
        const wchar_t* stem;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\data\\house.ifc", L"house", L"C:\\data\\"},
        {L"/data/house.ifczip", L"house", L"/data/"},
        {L"C:\\p\\site.pkz|block.a.ifc", L"block.a", L"C:\\p\\"},
        {L"C:\\p\\site.pkz|block.a.ifc|#3", L"block.a", L"C:\\p\\"},
        // An entry's folders are the archive's, not the user's.
        {L"/p/site.pkz|Architecture/block.a.ifc", L"block.a", L"/p/"},
        {L"C:\\p\\site.pkz|..\\..\\up.ifc", L"up", L"C:\\p\\"},
        {L"house.ifc", L"house", L""},
    };
    for (const Case& c : cases) {
        const auto [name, folder] = object.makeOutputName(c.path, "merged");
        EXPECT_EQ(name, std::wstring(c.stem) + HostTextOf(0, "merged")) << WideToUtf8(c.path);
        EXPECT_EQ(folder, c.folder) << WideToUtf8(c.path);
    }
}

TEST_F(MergeTest, ContainerProjectsGetAPlainIfcDefaultExtension) {
    // A container holding two models, each a project of its own.
    const fs::path container = dir / "site.pkz";
    zipFile zip = zipOpen(container.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, tag] : {std::pair<const char*, char>{"block.a.ifc", 'A'}, {"block.b.ifc", 'B'}}) {
        const std::string content = std::string(kHeader) + Building(tag) + kTrailer;
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);

    Open({container});
    ASSERT_EQ(viewer().projects.size(), 2u);
    EXPECT_EQ(viewer().projects[0].path, container.wstring() + L"|block.a.ifc");
    viewer().scriptedSaveAnswer.reset();  // take the dialog's default
    ClickMerge();
    EXPECT_EQ(viewer().dialogFolder, dir.wstring() + L"/");
    EXPECT_EQ(viewer().dialogName, L"block.a" + Text("merged"));
    // A container's extension would name a file the writer refuses.
    EXPECT_EQ(viewer().dialogExtension, L".ifc");
    EXPECT_EQ(viewer().chosenPath, dir.wstring() + L"/block.a" + Text("merged") + L".ifc");
}

}  // namespace
