/*
 * Runs a plugin library through its life in the host, from opening it and resolving its exports to
 * dropping what the shared Viewer holds of it. A load first unloads the previous plugin, and a
 * null library handle marks the object as empty, so a repeated unload does nothing. Separately,
 * standard output can be diverted at descriptor level and given back later, and the running
 * program's folder is found.
 */
#include "host/PluginHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>

#include "host/Viewer.h"

namespace tarnwick {

namespace {

template <typename F>
bool Resolve(void* library, F& slot, const char* name, std::string& error) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    if (!slot) error = std::string("the plugin does not export ") + name;
    return slot != nullptr;
}

}  // namespace

bool LoadedPlugin::Load(const std::string& path, HostHandle handle, std::string& error) {
    Unload();
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = reason ? reason : "cannot load " + path;
        return false;
    }
    // The chain stops at the first missing export, so error names that one and the slots after it
    // keep their earlier values.
    const bool ok = Resolve(library, getApiVersion, "get_api_verion", error) &&
                    Resolve(library, getPluginInfo, "get_plugin_info", error) &&
                    Resolve(library, onPluginLoad, "on_plugin_load", error) &&
                    Resolve(library, onPluginUnload, "on_plugin_unload", error) &&
                    Resolve(library, onGuiColorsChange, "on_gui_colors_change", error) &&
                    Resolve(library, onDragEnter, "on_drag_enter", error) &&
                    Resolve(library, onDragOver, "on_drag_over", error) &&
                    Resolve(library, onDrop, "on_drop", error) &&
                    Resolve(library, onModelLoadV2, "on_model_load_v2", error) &&
                    Resolve(library, onModelSaveV2, "on_model_save_v2", error) &&
                    Resolve(library, onUndoRedoAction, "on_undo_redo_action", error);
    if (!ok) {
        dlclose(library);
        library = nullptr;
        return false;
    }
    int32_t version[2] = {0, 0};
    getApiVersion(0, version);
    apiMajor = version[0];
    apiMinor = version[1];
    getPluginInfo(&info);
    onPluginLoad(handle, false, nullptr);
    return true;
}

void LoadedPlugin::Unload(bool programEnds) {
    if (!library) return;
    Viewer& viewer = TheViewer();
    if (programEnds)
        for (HostEventCallback handler : viewer.mainFormCloseHandlers)
            if (handler) handler();
    onPluginUnload();
    // The plugin's callbacks and buttons go with it.
    viewer.buttons.clear();
    viewer.groups.clear();
    viewer.modelLoadHandlers.clear();
    viewer.mainFormCloseHandlers.clear();
    viewer.hostButtonHandlers.clear();
    // At program end the library stays mapped, but the handle is still cleared, so the
    // destructor's Unload returns at once.
    if (!programEnds) dlclose(library);
    library = nullptr;
    info = PluginInfo{};
}

PluginConsoleLines::PluginConsoleLines(bool shown) {
    // Standard error is duplicated so that closing target below closes only the copy.
    const int target = shown ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0) return;
    // Text already buffered must reach the old output before the descriptor changes.
    std::fflush(stdout);
    saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved >= 0) dup2(target, STDOUT_FILENO);
    close(target);
}

void PluginConsoleLines::End() {
    if (saved < 0) return;
    // Text buffered during the diversion goes to its target, not to the restored output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    saved = -1;
}

std::string ProgramFolder() {
    char buffer[PATH_MAX + 1];
    // readlink adds no terminating NUL, so the string is built from the returned length;
    // "/opt/app/host" gives "/opt/app/".
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace tarnwick
