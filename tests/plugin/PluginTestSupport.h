// Shared pieces of the plugin tests: fixture IFC files, a temporary folder
// with its own per-user data folder, and the plugin module loaded by this
// test program acting as the host.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/PluginHost.h"
#include "host/Viewer.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"
#include "platform/MessageBoxes.h"
#include "platform/Terminal.h"
#include "plugin/ui/UserInterface.h"
#include "tests/fixture/FixtureSchema.h"
#include "tests/support/RemovedAtTheEnd.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TestDoubles.h"

namespace plugintest {

namespace fs = std::filesystem;

inline const char* kHeader =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
    "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\n"
    "FILE_SCHEMA(('FIXTURE'));\n"
    "ENDSEC;\n"
    "DATA;\n";
inline const char* kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

// A GlobalId of 22 characters: the stem padded with zeros, then the tag.
inline std::string Gid(const std::string& stem, char tag) {
    std::string id = stem;
    id.resize(21, '0');
    return "'" + id + tag + "'";
}

// A project (#4) with a site (#8) and three walls: W1 (#13) and W2 (#17) in
// the site, W3 (#23) in the project; #19 aggregates W1 alone. Length unit:
// millimetres (metres on request). Every GlobalId ends with the tag, so that
// two files made with different tags share none.
inline std::string Building(char tag = 'A', bool metres = false) {
    auto g = [tag](const char* stem) { return Gid(stem, tag); };
    std::string text =
        "#1=IFCOWNERHISTORY($,$,.ADDED.,0);\n"
        "#2=IFCSIUNIT(*,.LENGTHUNIT.," + std::string(metres ? "$" : ".MILLI.") + ",.METRE.);\n"
        "#3=IFCUNITASSIGNMENT((#2));\n"
        "#4=IFCPROJECT(" + g("0Project") + ",#1,'P',$,#3);\n"
        "#5=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#6=IFCAXIS2PLACEMENT3D(#5,$,$);\n"
        "#7=IFCLOCALPLACEMENT($,#6);\n"
        "#8=IFCSITE(" + g("0Site") + ",#1,'Site',$,#7,$,$);\n"
        "#9=IFCRELAGGREGATES(" + g("0RelProject") + ",#1,$,$,#4,(#8));\n"
        "#10=IFCCARTESIANPOINT((1.,0.,0.));\n"
        "#11=IFCAXIS2PLACEMENT3D(#10,$,$);\n"
        "#12=IFCLOCALPLACEMENT(#7,#11);\n"
        "#13=IFCWALL(" + g("0Wall1") + ",#1,'W1',$,#12,.STANDARD.);\n"
        "#14=IFCCARTESIANPOINT((2.,0.,0.));\n"
        "#15=IFCAXIS2PLACEMENT3D(#14,$,$);\n"
        "#16=IFCLOCALPLACEMENT(#7,#15);\n"
        "#17=IFCWALL(" + g("0Wall2") + ",#1,'W2',$,#16,$);\n"
        "#18=IFCRELAGGREGATES(" + g("0RelSite") + ",#1,$,$,#8,(#13,#17));\n"
        "#19=IFCRELAGGREGATES(" + g("0RelOnlyW1") + ",#1,$,$,#8,(#13));\n"
        "#20=IFCCARTESIANPOINT((3.,0.,0.));\n"
        "#21=IFCAXIS2PLACEMENT3D(#20,$,$);\n"
        "#22=IFCLOCALPLACEMENT(#7,#21);\n"
        "#23=IFCWALL(" + g("0Wall3") + ",#1,'W3',$,#22,$);\n"
        "#24=IFCRELAGGREGATES(" + g("0RelProjectW3") + ",#1,$,$,#4,(#23));\n";
    return text;
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A STEP file of `schema` holding `data`.
inline std::string StepFile(const std::string& schema, const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A temporary folder per test, with XDG_DATA_HOME pointing into it, and the
// core's process-wide state put back to its start.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        FIXTURE::RegisterFixtureSchema();
        // One folder of its own: a parameterised test's names hold a '/',
        // which would leave a parent folder behind.
        std::string leaf = "brevant_plugin_" + std::to_string(::getpid()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(leaf.begin(), leaf.end(), '/', '_');
        dir = fs::temp_directory_path() / leaf;
        fs::remove_all(dir);
        testsupport::RemoveWhenTheProgramEnds(dir);
        fs::create_directories(dir);
        xdg = dir / "xdg";
        dataHome.emplace("XDG_DATA_HOME", xdg.string());
        userFolder = xdg / "Tarnwick" / "plugins" / "brevant";
        boxes = std::make_shared<platform::ScriptedMessageBoxes>();
        platform::SetMessageBoxes(boxes);
        frontEnd = std::make_shared<ui::ScriptedOptionsFrontEnd>();
        ui::SetOptionsFrontEnd(frontEnd);
        launcher = std::make_shared<ui::RecordingLauncher>();
        ui::SetLauncher(launcher);
        ResetCore();
    }
    void TearDown() override {
        Log::Instance()->CloseStream();
        platform::SetMessageBoxes(static_cast<platform::MessageBoxes*>(nullptr));
        ui::SetOptionsFrontEnd(nullptr);
        ui::SetLauncher(nullptr);
        dataHome.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    static void ResetCore() {
        quietLevel = 0;
        messagesReported = notesLogged = false;
        collectedMessages.clear();
        guidAnswer = -1;
        ProgressState::Reset();
        Log::Instance()->CloseStream();
        Log::Instance()->muted = false;
    }

    fs::path Write(const std::string& name, const std::string& data) {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << kHeader << data << kTrailer;
        return path;
    }

    fs::path dir, xdg, userFolder;
    // The user's own, given back at the end.
    std::optional<testsupport::ScopedSetting> dataHome;
    std::shared_ptr<platform::ScriptedMessageBoxes> boxes;
    std::shared_ptr<ui::ScriptedOptionsFrontEnd> frontEnd;
    std::shared_ptr<ui::RecordingLauncher> launcher;
};

// The plugin module loaded by this program as its host, over a fresh viewer.
class HostedPluginTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ResetViewer();
        viewer().echoBoxes = false;
    }
    void TearDown() override {
        if (HasFailure()) {
            // What the user would have seen, to tell why.
            for (const auto& box : viewer().boxes)
                std::fprintf(stderr, "host box [%d] %s: %s\n", box.flags, WideToUtf8(box.caption).c_str(),
                             WideToUtf8(box.text).c_str());
            for (const auto& box : boxes->shown)
                std::fprintf(stderr, "system box %s: %s\n", WideToUtf8(box.caption).c_str(),
                             WideToUtf8(box.text).c_str());
        }
        plugin.Unload();
        ResetViewer();
        TempFolderTest::TearDown();
    }
    static void ResetViewer() {
        tarnwick::Viewer& v = tarnwick::TheViewer();
        v.Clear();
        v.buttons.clear();
        v.groups.clear();
        v.modelLoadHandlers.clear();
        v.hostButtonHandlers.clear();
        v.texts.clear();
        v.boxes.clear();
        v.errorBoxes = 0;
        v.lastError.clear();
        v.scriptedSaveAnswer.reset();
        v.cancelSaveDialog = false;
        v.saveDialogAnswered = false;
        v.chosenPath.clear();
        v.progressShown = false;
        v.progressUpdates = 0;
        v.cancelAtUpdate = 0;
        v.interruptsTaken = 0;
        v.stopRequested = false;
        v.cancelledOnRequest = false;
        v.drawProgress = false;
        v.language = L"en";
        v.projectCentre = {0, 0, 0};
        v.coordinateCentre = {0, 0, 0};
    }
    static tarnwick::Viewer& viewer() { return tarnwick::TheViewer(); }

    void LoadPlugin() {
        std::string error;
        ASSERT_TRUE(plugin.Load(std::string(BREVANT_BIN_DIR) + "/plugins/brevant.so", 0x1234, error)) << error;
    }
    // Loads the files as projects, the plugin, and fires the model load.
    void Open(const std::vector<fs::path>& files) {
        for (const fs::path& file : files) {
            std::wstring error;
            ASSERT_TRUE(viewer().LoadFile(file.wstring(), error)) << file;
        }
        LoadPlugin();
        viewer().FireModelLoad();
    }
    tarnwick::RibbonButton* Button(const char* key) { return viewer().FindButtonByCaptionKey(key); }
    void ClickMerge(const char* key = "merge_visible") {
        tarnwick::RibbonButton* button = Button(key);
        ASSERT_NE(button, nullptr) << key;
        ASSERT_TRUE(viewer().Click(button->id));
    }
    std::wstring Text(const char* key) {
        const wchar_t* text = viewer().Text(key);
        return text ? text : L"";
    }
    // The host boxes with the error icon.
    std::vector<std::wstring> ErrorBoxes() {
        std::vector<std::wstring> texts;
        for (const auto& box : viewer().boxes)
            if ((box.flags & 0x70) == HostBoxErrorIcon) texts.push_back(box.text);
        return texts;
    }
    tarnwick::HostObject* Object(size_t project, int32_t number) {
        for (auto& object : viewer().objects)
            if (object.projectId == viewer().projects[project].id && object.entityNumber == number) return &object;
        return nullptr;
    }
    // The merged file read back.
    std::unique_ptr<IfcModel> ReadBack(const fs::path& path) {
        auto model = std::make_unique<IfcModel>(false);
        EXPECT_TRUE(model->LoadFile(path.wstring(), 1)) << path;
        return model;
    }

    tarnwick::LoadedPlugin plugin;
};

// A stop signal (Ctrl-C, SIGTERM and the others a run's watch catches) that
// came while a run of tarnwick inside this program ran stopped that run
// only, and every later run would take it as its own and stop at once: the
// program ends by it once the run is over, as outside the watch it would
// have at once, with the signal's own status.
inline void EndByAStopCaughtSince(const platform::StopRequestMark& since) {
    if (!since.Passed()) return;
    const int signal = platform::TerminationRequested() ? platform::TerminationSignal() : SIGINT;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A case table's row as a test name: the letters and digits of what it is.
inline std::string CaseName(const char* what) {
    std::string name;
    for (const char* c = what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

}  // namespace plugintest
