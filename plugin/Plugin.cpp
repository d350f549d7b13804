// The plugin object: folders, language, ribbon, click dispatch, model events
// and the forwarders that turn host events into calls on the object.
#include "plugin/Plugin.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"

Plugin* pluginInstance = nullptr;
const wchar_t* overallProgressTitle = L"";
int32_t optionsButton = 0;
int32_t openLastFileButton = -1;

namespace cpp {

namespace {

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

}  // namespace

PluginFolders ComputeFolders(const std::wstring& modulePath, const std::wstring& userDataRoot) {
    PluginFolders folders;
    const size_t separator = LastSeparator(modulePath);
    std::wstring folder = separator == std::wstring::npos ? modulePath : modulePath.substr(0, separator);
    const std::wstring fileName = separator == std::wstring::npos ? modulePath : modulePath.substr(separator + 1);

    // A plugin installed in a folder named like "plugins_x64" shares the data
    // folder of its sibling "plugins". Only the folder's own name counts: a
    // "_x64" elsewhere in the path is part of some other folder's name.
    static const std::wstring suffix = L"_x64";
    const size_t nameStart = LastSeparator(folder) == std::wstring::npos ? 0 : LastSeparator(folder) + 1;
    if (folder.size() - nameStart > suffix.size() &&
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0)
        folder.erase(folder.size() - suffix.size());

    const size_t dot = fileName.find_last_of(L'.');
    folders.stem = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    folders.dataFolder = folder + L"/" + folders.stem + L"_data/";
    std::wstring root = userDataRoot;
    while (!root.empty() && (root.back() == L'/' || root.back() == L'\\')) root.pop_back();
    folders.userFolder = root + L"/Tarnwick/plugins/" + folders.stem + L"/";
    return folders;
}

namespace {

// The user's home folder as the password database gives it; empty when the
// user has no entry there, or one without an absolute home.
std::string HomeOfTheUser() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::string();
        return found->pw_dir;
    }
}

}  // namespace

std::wstring UserDataRoot() {
    // Relative paths are ignored (the data folder would move with the
    // current folder, and a file planted there would be obeyed): an
    // XDG_DATA_HOME of one is ignored as the XDG rule says, and a HOME of one
    // or none (cron, a service, env -i) leaves the home to the password
    // database.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return PathToWide(xdg);
    const char* home = std::getenv("HOME");
    const std::string root = home && home[0] == '/' ? std::string(home) : HomeOfTheUser();
    if (root.empty()) return std::wstring();
    return PathToWide(root) + L"/.local/share";
}

PluginBase::PluginBase(std::wstring modulePath_, std::wstring name_)
    : modulePath(std::move(modulePath_)), name(std::move(name_)) {
    const std::wstring root = UserDataRoot();
    PluginFolders folders = ComputeFolders(modulePath, root);
    dataFolder = folders.dataFolder;
    // Without a root there is nowhere to keep the user's data: no folder.
    userFolder = root.empty() ? std::wstring() : folders.userFolder;
}

void PluginBase::getPluginInfo(PluginInfo* record) {
    if (!record) return;
    record->displayName = name.c_str();
    record->makerName = makerName.c_str();
    record->makerWebPage = makerWebPage.c_str();
    record->makerEmail = makerEmail.c_str();
    record->displayName2 = nullptr;
    record->dataFolder = dataFolder.c_str();
}

void PluginBase::onPluginLoad(HostHandle handle, bool, void*) {
    hostHandle = handle;
    loadLanguage();
}

void PluginBase::onModelLoad() {
    if (hostFunctions.get_all_objects_id) rootObjectId = hostFunctions.get_all_objects_id(hostHandle);
}

void PluginBase::loadLanguage() {
    std::wstring code;
    if (hostFunctions.get_language) {
        const wchar_t* answer = hostFunctions.get_language(hostHandle);
        if (answer) code = answer;
    }
    bool loaded = false;
    if (hostFunctions.load_texts) {
        const std::wstring path = dataFolder + L"lang." + code;
        loaded = hostFunctions.load_texts(hostHandle, path.c_str());
    }
    if (!loaded && hostFunctions.load_texts) {
        const std::wstring fallback = dataFolder + L"lang.en";
        hostFunctions.load_texts(hostHandle, fallback.c_str());
    }
}

}  // namespace cpp

Plugin::Plugin(std::wstring modulePath, std::wstring name) : PluginBase(std::move(modulePath), std::move(name)) {}

Plugin::~Plugin() {
    disposal.Release();
    if (options) {
        delete options;
        options = nullptr;
    }
}

void Plugin::getPluginInfo(PluginInfo* record) {
    PluginBase::getPluginInfo(record);
    if (!record) return;
    record->displayName = pluginTitle.c_str();
    record->displayName2 = pluginTitle.c_str();
}

namespace {

// One ribbon button: the keys of its caption and hint and its image files
// in the data folder (null: none).
struct ButtonSpec {
    const char* captionKey;
    const char* hintKey;
    const wchar_t* largeImage;
    const wchar_t* smallImage;
};

void SetupButton(HostHandle h, const std::wstring& dataFolder, int32_t id, const ButtonSpec& button,
                 int32_t dropDown, bool enabled) {
    const std::wstring caption = HostTextOf(h, button.captionKey);
    const std::wstring hint = HostTextOf(h, button.hintKey);
    if (hostFunctions.set_button_text) hostFunctions.set_button_text(h, id, caption.c_str(), hint.c_str());
    if (button.largeImage && hostFunctions.set_button_image) {
        const std::wstring path = dataFolder + button.largeImage;
        hostFunctions.set_button_image(h, id, path.c_str());
    }
    if (button.smallImage && hostFunctions.set_button_small_image) {
        const std::wstring path = dataFolder + button.smallImage;
        hostFunctions.set_button_small_image(h, id, path.c_str());
    }
    if (dropDown != 0 && hostFunctions.add_button) hostFunctions.add_button(h, dropDown, id);
    if (hostFunctions.enable_button) hostFunctions.enable_button(h, id, enabled);
}

int32_t SmallButton(HostHandle h, int32_t group, HostEventCallback click) {
    return hostFunctions.create_small_button ? hostFunctions.create_small_button(h, group, click) : 0;
}

}  // namespace

void Plugin::buildRibbon() {
    const HostHandle h = hostHandle;
    const std::wstring groupTitle = text("group.Brevant");
    const int32_t group = hostFunctions.create_group ? hostFunctions.create_group(h, 0, groupTitle.c_str()) : 0;

    mergeMenuButton = hostFunctions.create_sub_button ? hostFunctions.create_sub_button(h, group, true) : 0;
    SetupButton(h, dataFolder, mergeMenuButton, {"btn_merge", "btn_merge.hint", L"merge.png", L"merge_small.png"},
                0, false);

    mergeActiveButton = SmallButton(h, -1, clickCallback);
    SetupButton(h, dataFolder, mergeActiveButton,
                {"merge_active", "merge_active.hint", nullptr, L"combine_active.png"}, mergeMenuButton, false);
    mergeVisibleButton = SmallButton(h, -1, clickCallback);
    SetupButton(h, dataFolder, mergeVisibleButton,
                {"merge_visible", "merge_visible.hint", nullptr, L"combine_visible_small.png"}, mergeMenuButton,
                false);
    mergeSelectedButton = SmallButton(h, -1, clickCallback);
    SetupButton(h, dataFolder, mergeSelectedButton,
                {"merge_selected", "merge_selected.hint", nullptr, L"combine_selected.png"}, mergeMenuButton,
                false);

    optionsButton = SmallButton(h, group, clickCallback);
    SetupButton(h, dataFolder, optionsButton, {"options_window_name", "btn_options_description", nullptr,
                                               L"options.png"},
                0, true);
    openLastFileButton = SmallButton(h, group, clickCallback);
    SetupButton(h, dataFolder, openLastFileButton,
                {"open_recent_created_file_button_name", "open_recent_created_file_button_description",
                 L"open.png", L"open_small.png"},
                0, true);
}

void Plugin::onPluginLoad(HostHandle handle, bool flag, void* window) {
    PluginBase::onPluginLoad(handle, flag, window);
    reportingHostHandle = handle;

    // The host keeps its texts valid while the plugin is loaded; the pointer
    // itself is kept.
    const wchar_t* overall =
        hostFunctions.get_text ? hostFunctions.get_text(handle, "progress_bar_overall_progress") : nullptr;
    overallProgressTitle = overall ? overall : L"";

    localisationTexts.continueQuestion = text("continue_question");
    localisationTexts.cancelQuestion = text("progress_bar_cancel_message");
    localisationTexts.cancelCaption = text("btnCancelName");

    buildRibbon();

    if (hostFunctions.register_on_button_click) {
        for (const char* key : {"btn_set_coordinate_center", "btn_set_coordinates", "btn_reset_coordinate_center"}) {
            const std::wstring caption = text(key);
            hostFunctions.register_on_button_click(handle, caption.c_str(), forwarders::doNothing);
        }
    }

    delete options;
    options = new OptionsWindow(text("options_window_name"), text("option_guid_duplication_group_name"),
                                text("option_guid_duplication_generate"), text("option_guid_duplication_skip"),
                                text("option_guid_duplication_remember"), text("option_ignore_enume_errors"),
                                text("btn_ok"));
    readConfig();
}

namespace {

// What the plugin leaves to the process's end (its instance, a stopped
// run's models, a freeing still going on in its code) needs the library's
// code and data to the end: a host that unloads it all the same, its close
// called off, must not unmap them.
void HoldTheLibraryLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HoldTheLibraryLoaded), &info) == 0 || !info.dli_fname) return;
    // The handle is never closed: the library stays for the process's life.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void Plugin::onPluginUnload() {
    // A stopped run's models, kept so that the stop was answered at once,
    // go with the plugin; where the process ends with it, they go with the
    // process, which takes their memory back at once, and so do those of a
    // finished run that its freeing has not reached yet: freed one instance
    // after another they would hold the end of the program for up to
    // seconds, of a stop as of a signal once the merged file is in place.
    // A freeing that is over is joined all the same, so that no thread is
    // left unjoined at the end.
    if (endsWithTheProcess) {
        disposal.LeaveToTheProcessEnd();
        HoldTheLibraryLoaded();
    } else {
        disposal.Release();
    }
    writeConfig();
    leftToTheProcessEnd = endsWithTheProcess;
}

void Plugin::onMainFormClose() { endsWithTheProcess = true; }

void Plugin::onButtonClick(int32_t id) {
    endsWithTheProcess = false;  // the close, if one came, was called off
    if (id == openLastFileButton) {
        openLastCreatedFile(userFolder);
        return;
    }
    if (id == optionsButton) {
        ui::OptionsOutcome outcome;
        showOptionsWindow(false, &outcome);
        // The choices are written when the plugin unloads, into the per-user
        // folder; before the first merge that folder may not be there yet,
        // and choices made in the window must not be lost for it.
        if (outcome == ui::OptionsOutcome::Closed) makeRoomForOptions();
        return;
    }
    // A merge is not re-entrant: a click delivered while one runs (from the
    // nested loop of a window it opened) would start a second merge on the
    // same process-wide state.
    if (mergeRunning) return;

    const int32_t loadedFiles =
        hostFunctions.get_loaded_ifc_files_count ? hostFunctions.get_loaded_ifc_files_count(hostHandle) : 0;
    if (loadedFiles == 0) {
        if (hostFunctions.message_box) {
            const std::wstring caption = text("no_file_selected_caption");
            const std::wstring message = text("no_file_selected_message");
            hostFunctions.message_box(hostHandle, caption.c_str(), message.c_str(), HostBoxInformationIcon);
        }
        return;
    }

    std::set<uint64_t> chosen = collectInputFiles(ModeActive);
    if (chosen.empty()) return;

    int mode;
    if (id == mergeActiveButton) {
        mode = ModeActive;
    } else if (id == mergeVisibleButton) {
        // The active projects were looked at above, and a file of another
        // type among them named there: the chosen ones are among them.
        chosen = collectInputFiles(ModeVisible, false);
        mode = ModeVisible;
    } else if (id == mergeSelectedButton) {
        chosen = collectInputFiles(ModeSelected, false);
        mode = ModeSelected;
    } else {
        return;
    }
    mergeFiles(chosen, loadedProjects, mode, options);
}

void Plugin::onModelLoad() {
    endsWithTheProcess = false;  // the close, if one came, was called off
    const HostHandle h = hostHandle;
    rootObjectId = hostFunctions.get_all_objects_id ? hostFunctions.get_all_objects_id(h) : 0;
    const std::vector<uint64_t> children = HostChildren(h, rootObjectId);

    projectPaths.clear();
    loadedProjects.clear();
    for (uint64_t id : children) {
        bool known = false;
        for (uint64_t seen : loadedProjects) known = known || seen == id;
        if (!known) loadedProjects.push_back(id);
        const wchar_t* path = hostFunctions.get_project_path ? hostFunctions.get_project_path(h, id) : nullptr;
        projectPaths[id] = path ? path : L"";
    }
    if (children.size() == 1) IFC::MainContainer::ResetUniqueMarker();

    const int32_t objects = hostFunctions.get_all_objects ? hostFunctions.get_all_objects(h, nullptr, 0) : 0;
    const bool enabled = objects != 0;
    if (hostFunctions.enable_button) {
        for (int32_t id : {mergeMenuButton, mergeVisibleButton, mergeActiveButton, mergeSelectedButton,
                           openLastFileButton})
            hostFunctions.enable_button(h, id, enabled);
    }
}

namespace forwarders {

void buttonClick() {
    if (!pluginInstance) return;
    const int32_t id =
        hostFunctions.clicked_button ? hostFunctions.clicked_button(pluginInstance->hostHandle) : 0;
    pluginInstance->onButtonClick(id);
}
void measureChange() { if (pluginInstance) pluginInstance->onMeasureChange(); }
bool clearModel() { return pluginInstance ? pluginInstance->canClearModel() : true; }
void modelClear() { if (pluginInstance) pluginInstance->onModelClear(); }
void mainFormClose() { if (pluginInstance) pluginInstance->onMainFormClose(); }
void selectionChange() { if (pluginInstance) pluginInstance->onSelectionChange(); }
void hover() { if (pluginInstance) pluginInstance->onHover(); }
void draw() { if (pluginInstance) pluginInstance->onDraw(); }
void drawObjectClick() {
    if (!pluginInstance) return;
    const int32_t id =
        hostFunctions.get_draw_object_id ? hostFunctions.get_draw_object_id(pluginInstance->hostHandle) : 0;
    pluginInstance->onDrawObjectClick(id);
}
void contextMenu() { if (pluginInstance) pluginInstance->onContextMenu(); }
void galleryItemContextMenu() {
    if (!pluginInstance) return;
    const int32_t id = hostFunctions.clicked_button ? hostFunctions.clicked_button(pluginInstance->hostHandle) : 0;
    pluginInstance->onGalleryItemContextMenu(id);
}
void tabChange() { if (pluginInstance) pluginInstance->onTabChange(); }
void tabSheetPlacement(uint64_t value) { if (pluginInstance) pluginInstance->onTabSheetPlacement(value); }
void tabSheetChange(uint64_t value) { if (pluginInstance) pluginInstance->onTabSheetChange(value); }
bool pluginMessage(uint64_t first, uint64_t second) {
    if (pluginInstance) pluginInstance->onPluginMessage(first, second);
    return true;
}
void propertyChange() { if (pluginInstance) pluginInstance->onPropertyChange(); }
void objectListChanged() { if (pluginInstance) pluginInstance->onObjectListChanged(); }
void modelLoad() { if (pluginInstance) pluginInstance->onModelLoad(); }
void savePkz() { if (pluginInstance) pluginInstance->onSavePkz(); }
void doNothing() {}

}  // namespace forwarders

Plugin* pluginOfALoad() {
    if (pluginInstance && pluginInstance->leftToTheProcessEnd) {
        Plugin* fresh = new Plugin(pluginInstance->modulePath, pluginInstance->name);
        fresh->disposal.Keep(pluginInstance->disposal);
        delete pluginInstance;
        pluginInstance = fresh;
    }
    return pluginInstance;
}

void registerAndLoad(HostHandle handle, bool flag, void* window) {
    if (!pluginOfALoad()) return;
    pluginInstance->clickCallback = forwarders::buttonClick;
    HostFunctionTable& t = hostFunctions;
    auto event = [handle](HostRegisterEventFn fn, HostEventCallback callback) {
        if (fn) fn(handle, callback);
    };
    event(t.on_measure_change, forwarders::measureChange);
    if (t.can_clear_model) t.can_clear_model(handle, forwarders::clearModel);
    event(t.on_model_clear, forwarders::modelClear);
    event(t.on_main_form_close, forwarders::mainFormClose);
    event(t.on_selection_change, forwarders::selectionChange);
    event(t.on_hover, forwarders::hover);
    event(t.on_draw, forwarders::draw);
    event(t.on_draw_object_click, forwarders::drawObjectClick);
    event(t.on_context_menu, forwarders::contextMenu);
    event(t.on_gallery_item_context_menu, forwarders::galleryItemContextMenu);
    event(t.on_tab_change, forwarders::tabChange);
    if (t.on_tab_sheet_placement) t.on_tab_sheet_placement(handle, forwarders::tabSheetPlacement);
    if (t.on_tab_sheet_change) t.on_tab_sheet_change(handle, forwarders::tabSheetChange);
    if (t.on_plugin_message) t.on_plugin_message(handle, forwarders::pluginMessage);
    event(t.on_property_change, forwarders::propertyChange);
    event(t.on_object_list_changed, forwarders::objectListChanged);

    pluginInstance->onPluginLoad(handle, flag, window);

    event(t.on_model_load, forwarders::modelLoad);
    event(t.on_save_pkz, forwarders::savePkz);
}
