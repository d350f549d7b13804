// The plugin library's face towards the host: what runs when the library is
// loaded and unloaded, and the exported functions.
#include <dlfcn.h>

#include "ifc/core/services/Utilities.h"
#include "plugin/Plugin.h"
#include "plugin/PluginExports.h"

namespace {

std::wstring OwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&get_api_verion), &info) == 0 || !info.dli_fname) return std::wstring();
    return PathToWide(info.dli_fname);
}

__attribute__((constructor)) void OnLibraryLoad() {
    loadHostApi();
    loadCentreFunction();
    pluginInstance = new Plugin(OwnModulePath(), L"Brevant plugin");
}

__attribute__((destructor)) void OnLibraryUnload() {
    // Where the process ends with the plugin, the instance is left to the
    // end with what it holds (a stopped run's models), as nothing of it is
    // to be freed that the end takes back, nor lost while the process lives.
    if (pluginInstance && pluginInstance->endsWithTheProcess) return;
    // The configuration was written by on_plugin_unload.
    delete pluginInstance;
    pluginInstance = nullptr;
}

}  // namespace

extern "C" {

void get_api_verion(uint64_t value, int32_t* version) {
    Plugin* plugin = pluginOfALoad();
    if (version) {
        version[0] = plugin->getApiVersionMajor();
        version[1] = plugin->getApiVersionMinor();
    }
    plugin->onGetApiVersion(value);
}

void get_plugin_info(PluginInfo* record) { pluginOfALoad()->getPluginInfo(record); }

void on_plugin_load(HostHandle handle, bool flag, void* window) { registerAndLoad(handle, flag, window); }

void on_plugin_unload() { pluginInstance->onPluginUnload(); }

void on_gui_colors_change() { pluginInstance->onGuiColorsChange(); }

int32_t on_drag_enter(uint64_t value, int32_t x, int32_t y) {
    pluginInstance->onDragEnter(value, x, y);
    return 0;
}

int32_t on_drag_over(int32_t a, int32_t b, int32_t c) {
    pluginInstance->onDragOver(a, b, c);
    return 0;
}

int32_t on_drop(uint64_t value, int32_t a, int32_t b, int32_t c) {
    pluginInstance->onDrop(value, a, b, c);
    return 0;
}

bool on_model_load_v2(bool flag) {
    pluginInstance->onModelLoadV2(flag);
    return false;
}

void on_model_save_v2() { pluginInstance->onModelSaveV2(); }

void on_undo_redo_action() {}

}  // extern "C"
