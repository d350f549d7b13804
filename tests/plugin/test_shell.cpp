// The plugin as the host sees it: its exports, version and information, the
// ribbon, the model-load event, its folders and the host function table.
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/InstanceArena.h"
#include "plugin/HostFunctions.h"
#include "plugin/Plugin.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace plugintest;

namespace {

class ShellTest : public HostedPluginTest {};

TEST_F(ShellTest, ExportsExactlyTheElevenEntryPoints) {
    const std::string command = "nm -D --defined-only " + std::string(BREVANT_BIN_DIR) + "/plugins/brevant.so 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const size_t last = text.find_last_of(' ');
        std::string name = text.substr(last + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        const char kind = last >= 1 ? text[last - 1] : ' ';
        if (kind == 'T' || kind == 'W' || kind == 'D' || kind == 'B' || kind == 'V' || kind == 'u' || kind == 'i')
            names.insert(name);
    }
    const int status = pclose(pipe);
    if (status != 0 && names.empty()) GTEST_SKIP() << "nm is not available";
    const std::set<std::string> expected = {"get_api_verion",  "get_plugin_info",  "on_plugin_load",
                                            "on_plugin_unload", "on_gui_colors_change", "on_drag_enter",
                                            "on_drag_over",    "on_drop",          "on_model_load_v2",
                                            "on_model_save_v2", "on_undo_redo_action"};
    EXPECT_EQ(names, expected);
}

TEST_F(ShellTest, LoadsWithVersionInformationAndRibbon) {
    LoadPlugin();
    EXPECT_EQ(plugin.apiMajor, 5);
    EXPECT_EQ(plugin.apiMinor, 52);
    ASSERT_NE(plugin.info.displayName, nullptr);
    EXPECT_STREQ(plugin.info.displayName, L"Brevant");
    ASSERT_NE(plugin.info.displayName2, nullptr);
    EXPECT_STREQ(plugin.info.displayName2, L"Brevant");
    ASSERT_NE(plugin.info.dataFolder, nullptr);
    EXPECT_EQ(std::wstring(plugin.info.dataFolder), fs::path(BREVANT_BIN_DIR).wstring() + L"/plugins/brevant_data/");
    EXPECT_EQ(plugin.onDragEnter(0, 1, 2), 0);
    EXPECT_EQ(plugin.onDragOver(0, 1, 2), 0);
    EXPECT_EQ(plugin.onDrop(0, 1, 2, 3), 0);
    EXPECT_FALSE(plugin.onModelLoadV2(true));

    // The texts of lang.en were loaded through the host.
    EXPECT_EQ(Text("btn_merge"), L"Merge");
    ASSERT_EQ(viewer().groups.size(), 1u);
    EXPECT_EQ(viewer().groups.begin()->second, L"Brevant");

    // Drop-down, its three entries, options, open-last, in this order.
    auto& buttons = viewer().buttons;
    ASSERT_EQ(buttons.size(), 6u);
    EXPECT_TRUE(buttons[0].isDropDown);
    EXPECT_EQ(buttons[0].caption, Text("btn_merge"));
    EXPECT_FALSE(buttons[0].enabled);
    const char* entries[] = {"merge_active", "merge_visible", "merge_selected"};
    for (int i = 0; i < 3; ++i) {
        const auto& entry = buttons[static_cast<size_t>(i) + 1];
        EXPECT_EQ(entry.caption, Text(entries[i]));
        EXPECT_EQ(entry.dropDown, buttons[0].id);
        EXPECT_FALSE(entry.enabled) << entries[i];
        EXPECT_NE(entry.click, nullptr);
    }
    EXPECT_EQ(buttons[4].caption, Text("options_window_name"));
    EXPECT_TRUE(buttons[4].enabled);
    EXPECT_EQ(buttons[5].caption, Text("open_recent_created_file_button_name"));
    EXPECT_TRUE(buttons[5].enabled);
    EXPECT_EQ(buttons[5].image, std::wstring(plugin.info.dataFolder) + L"open.png");
    EXPECT_EQ(viewer().hostButtonHandlers.size(), 3u);
    // The model-load handler is registered after the load, once.
    EXPECT_EQ(viewer().modelLoadHandlers.size(), 1u);
}

TEST_F(ShellTest, ModelLoadEnablesTheMergeButtonsOnlyWithObjects) {
    Open({Write("a.ifc", Building('A')), Write("b.ifc", Building('B'))});
    for (const auto& button : viewer().buttons) EXPECT_TRUE(button.enabled) << WideToUtf8(button.caption);

    // A model without objects disables all but the options button.
    viewer().objects.clear();
    viewer().FireModelLoad();
    for (const auto& button : viewer().buttons)
        EXPECT_EQ(button.enabled, button.caption == Text("options_window_name")) << WideToUtf8(button.caption);
}

TEST_F(ShellTest, EveryTextKeyTheSourcesUseHasAnEnglishText) {
    LoadPlugin();
    // The keys are gathered from the plugin's and the toolkit's sources.
    std::set<std::string> keys;
    for (const char* folder : {"plugin", "ifc/core"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(BREVANT_EXAMPLES_DIR).parent_path() / folder)) {
            const std::string text = ReadAll(entry.path());
            for (const char* call : {"text(\"", "HostText(\"", "HostTextOf(h, \"", "reportMessage(\"",
                                     "messageCallback(\"", "T(\""}) {
                for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                    const size_t start = at + std::string(call).size();
                    const size_t end = text.find('"', start);
                    const std::string key = text.substr(start, end - start);
                    if (!key.empty() && key.find(' ') == std::string::npos) keys.insert(key);
                }
            }
        }
    }
    EXPECT_GT(keys.size(), 30u);
    for (const std::string& key : keys) EXPECT_NE(viewer().Text(key.c_str()), nullptr) << key;
    // The keys of the ribbon table and the verdict.
    for (const char* key : {"btn_merge.hint", "merge_selected.hint", "open_recent_created_file_button_description",
                            "option_guid_duplication_remember", "projects_that_will_be_merged", "merged",
                            "could_not_open_file"})
        EXPECT_NE(viewer().Text(key), nullptr) << key;
}

TEST_F(ShellTest, UnknownLanguageFallsBackToEnglish) {
    viewer().language = L"xx";
    LoadPlugin();
    EXPECT_EQ(Text("btn_ok"), L"OK");
}

TEST_F(ShellTest, ClickWithoutLoadedFilesShowsTheInformationBox) {
    LoadPlugin();
    // Enabled by hand: the host would not let the user click it.
    for (auto& button : viewer().buttons) button.enabled = true;
    ClickMerge();
    ASSERT_EQ(viewer().boxes.size(), 1u);
    EXPECT_EQ(viewer().boxes[0].flags, HostBoxInformationIcon);
    EXPECT_EQ(viewer().boxes[0].text, Text("no_file_selected_message"));
}

TEST(PluginFolders, DataAndUserFolders) {
    struct Case {
        const wchar_t* module;
        const wchar_t* data;
    } cases[] = {
        {L"/App/plugins_x64/brevant.so", L"/App/plugins/brevant_data/"},
        {L"/App/plugins/brevant.so", L"/App/plugins/brevant_data/"},
        // A "_x64" elsewhere in the path belongs to another folder's name.
        {L"/home/me_x64/plugins/brevant.so", L"/home/me_x64/plugins/brevant_data/"},
        {L"/opt/a_x64b/brevant.so", L"/opt/a_x64b/brevant_data/"},
        {L"C:\\App\\plugins_x64\\brevant.dll", L"C:\\App\\plugins/brevant_data/"},
        {L"brevant", L"brevant/brevant_data/"},
    };
    for (const Case& c : cases) {
        const cpp::PluginFolders folders = cpp::ComputeFolders(c.module, L"/home/me/.local/share");
        EXPECT_EQ(folders.dataFolder, c.data) << WideToUtf8(c.module);
    }
    EXPECT_EQ(cpp::ComputeFolders(L"/x/brevant.so", L"/data/").userFolder, L"/data/Tarnwick/plugins/brevant/");

    // Only absolute paths count: a relative one would make the data folder
    // move with the current folder. The home falls back on the password
    // database.
    testsupport::ScopedSetting dataHome("XDG_DATA_HOME"), home("HOME");
    const passwd* user = getpwuid(geteuid());
    const std::wstring database =
        user && user->pw_dir && user->pw_dir[0] == '/' ? PathToWide(user->pw_dir) + L"/.local/share" : L"";
    struct RootCase {
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        std::wstring root;
    } roots[] = {
        {"/xdg/here", "/home/someone", L"/xdg/here"},
        {"relative/ignored", "/home/someone", L"/home/someone/.local/share"},
        {"", "/home/someone", L"/home/someone/.local/share"},
        {nullptr, nullptr, database},
        {nullptr, "relative", database},
        {nullptr, "", database},
    };
    for (const RootCase& c : roots) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + ", " + (c.home ? c.home : "(unset)"));
        dataHome.Set(c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        home.Set(c.home ? std::optional<std::string>(c.home) : std::nullopt);
        EXPECT_EQ(cpp::UserDataRoot(), c.root);
    }
}

// A host whose counts misbehave: negative, or larger on the second call.
int32_t fakeCount = 0;
int32_t fakeSecondCount = 0;
int fakeCalls = 0;
int32_t FakeGetAllObjects(HostHandle, uint64_t* buffer, int32_t capacity) {
    ++fakeCalls;
    if (!buffer) return fakeCount;
    for (int32_t i = 0; i < capacity; ++i) buffer[i] = 100 + static_cast<uint64_t>(i);
    return fakeSecondCount;
}
void* FakeLookup(const char* name) {
    return std::string(name) == "get_all_objects" ? reinterpret_cast<void*>(&FakeGetAllObjects) : nullptr;
}

TEST(HostFunctionTable, CountsAreClampedToTheBuffer) {
    resetHostApiForTests();
    loadHostApi(FakeLookup);
    EXPECT_EQ(hostFunctions.get_text, nullptr);
    ASSERT_NE(hostFunctions.get_all_objects, nullptr);

    fakeCount = -4;
    EXPECT_TRUE(HostAllObjects(0).empty());
    fakeCount = 3;
    fakeSecondCount = 50;  // the model grew between the two calls
    EXPECT_EQ(HostAllObjects(0), (std::vector<uint64_t>{100, 101, 102}));
    fakeSecondCount = -1;
    EXPECT_TRUE(HostAllObjects(0).empty());

    // Only the first call fills the table.
    loadHostApi(nullptr);
    EXPECT_EQ(hostFunctions.get_text, nullptr);
    // A missing function is skipped: the answers are empty.
    EXPECT_TRUE(HostChildren(0, 1).empty());
    EXPECT_TRUE(HostOffsets(0).empty());
    EXPECT_EQ(HostTextOf(0, "btn_ok"), L"");
    resetHostApiForTests();
}

TEST_F(ShellTest, AHostWithoutFunctionsStillLoadsThePlugin) {
    // The plugin object on its own, with an empty table: nothing is called.
    resetHostApiForTests();
    loadHostApi([](const char*) -> void* { return nullptr; });
    Plugin object(L"/nowhere/plugins/brevant.so", L"Brevant plugin");
    pluginInstance = &object;
    registerAndLoad(7, false, nullptr);
    EXPECT_NE(options, nullptr);
    EXPECT_TRUE(viewer().buttons.empty());
    object.onModelLoad();
    EXPECT_TRUE(object.loadedProjects.empty());
    object.onButtonClick(0);
    object.onPluginUnload();
    EXPECT_TRUE(fs::exists(userFolder / "config.txt") == false);
    pluginInstance = nullptr;
    resetHostApiForTests();
    ResetHostApi();
}

// Of the host's events after its window's close, a click and a model load
// call the close off: the unloading is an ordinary one again. The others
// may come while the window closes, and leave the unloading the process
// end's.
TEST_F(ShellTest, OnlyAClickOrAModelLoadCallsTheCloseOff) {
    resetHostApiForTests();
    loadHostApi([](const char*) -> void* { return nullptr; });
    Plugin object(L"/nowhere/plugins/brevant.so", L"Brevant plugin");
    pluginInstance = &object;
    registerAndLoad(7, false, nullptr);
    const struct {
        const char* what;
        std::function<void()> event;
        bool callsOff;
    } cases[] = {
        {"a click", [&] { object.onButtonClick(0); }, true},
        {"a model load", [&] { object.onModelLoad(); }, true},
        {"a redraw", [&] { object.onDraw(); }, false},
        {"a selection", [&] { object.onSelectionChange(); }, false},
        {"a hover", [&] { object.onHover(); }, false},
        {"a drag", [&] { object.onDragEnter(0, 0, 0); }, false},
        {"a change of colours", [&] { object.onGuiColorsChange(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        object.onMainFormClose();
        c.event();
        EXPECT_EQ(object.endsWithTheProcess, !c.callsOff);
    }
    object.endsWithTheProcess = false;
    object.onPluginUnload();
    pluginInstance = nullptr;
    resetHostApiForTests();
    ResetHostApi();
}

// After the host's window closed, what a stopped run kept is left to the
// process's end, the library with it; a host that loads the plugin again
// all the same gets a fresh one (its folders as the environment names them
// now), which frees those models at its next ordinary unloading.
TEST_F(ShellTest, ALoadAfterTheWindowClosedStartsAFreshPluginThatFreesWhatAStopKept) {
    resetHostApiForTests();
    loadHostApi([](const char*) -> void* { return nullptr; });
    auto* model = new IfcModel(false);
    ASSERT_TRUE(model->LoadFile(Write("a.ifc", Building('A')).wstring(), 1));
    const void* instance = model->GetProject();
    ASSERT_TRUE(IFC::InstanceArena::Owns(instance));
    pluginInstance = new Plugin(L"/nowhere/plugins/brevant.so", L"Brevant plugin");
    registerAndLoad(7, false, nullptr);
    std::vector<IfcModel*> stopped = {model};
    pluginInstance->disposal.Keep(stopped);
    pluginInstance->onMainFormClose();
    pluginInstance->onPluginUnload();
    EXPECT_TRUE(IFC::InstanceArena::Owns(instance));  // left to the process's end

    setenv("XDG_DATA_HOME", (dir / "later").c_str(), 1);
    registerAndLoad(7, false, nullptr);
    EXPECT_FALSE(pluginInstance->endsWithTheProcess);
    EXPECT_EQ(pluginInstance->userFolder, (dir / "later" / "Tarnwick" / "plugins" / "brevant").wstring() + L"/");
    EXPECT_TRUE(IFC::InstanceArena::Owns(instance));  // not freed by the load
    pluginInstance->onPluginUnload();
    EXPECT_FALSE(IFC::InstanceArena::Owns(instance));
    delete pluginInstance;
    pluginInstance = nullptr;
    resetHostApiForTests();
    ResetHostApi();
}

// The end of the process waits for no freeing of a finished run's models,
// so that a signal once the merged file is in place ends the program at
// once: the freeing still going on is let run to the end.
TEST_F(ShellTest, TheProcessEndWaitsForNoFreeingOfAFinishedRunsModels) {
    resetHostApiForTests();
    loadHostApi([](const char*) -> void* { return nullptr; });
    pluginInstance = new Plugin(L"/nowhere/plugins/brevant.so", L"Brevant plugin");
    registerAndLoad(7, false, nullptr);
    // The freeing is held until the test lets it go, or for 5 s: an end that
    // waited for it would return only once it is over.
    struct Hold {
        std::mutex lock;
        std::condition_variable changed;
        bool letGo = false, freed = false;
    };
    auto hold = std::make_shared<Hold>();
    pluginInstance->disposal.FreeWith([hold](IfcModel* model) {
        std::unique_lock<std::mutex> lock(hold->lock);
        hold->changed.wait_for(lock, std::chrono::seconds(5), [&] { return hold->letGo; });
        delete model;
        hold->freed = true;
        hold->changed.notify_all();
    });
    std::vector<IfcModel*> finished = {new IfcModel(false)};
    pluginInstance->disposal.Dispose(finished);
    pluginInstance->onMainFormClose();
    pluginInstance->onPluginUnload();
    std::unique_lock<std::mutex> lock(hold->lock);
    EXPECT_FALSE(hold->freed);
    hold->letGo = true;
    hold->changed.notify_all();
    EXPECT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(5), [&] { return hold->freed; }));
    lock.unlock();
    delete pluginInstance;
    pluginInstance = nullptr;
    resetHostApiForTests();
    ResetHostApi();
}

}  // namespace
