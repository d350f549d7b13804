// Loads a plugin library the way the viewer does: resolve its exports, ask
// for its API version and information, and hand it its handle.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/PluginExports.h"

namespace tarnwick {

class LoadedPlugin {
public:
    LoadedPlugin() = default;
    ~LoadedPlugin() { Unload(); }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // false with error set when the library cannot be loaded or lacks an export.
    bool Load(const std::string& path, HostHandle handle, std::string& error);
    // on_plugin_unload, then the library is closed. Where the program ends
    // with it, its window closes first, as a viewer's does, and the library
    // is left to the process's end: the plugin, told so, leaves to it what
    // it would take seconds to free, and what it holds is still held until
    // the process is gone.
    void Unload(bool programEnds = false);
    bool loaded() const { return library != nullptr; }

    int32_t apiMajor = 0;
    int32_t apiMinor = 0;
    PluginInfo info{};

    GetApiVersionFn getApiVersion = nullptr;
    GetPluginInfoFn getPluginInfo = nullptr;
    OnPluginLoadFn onPluginLoad = nullptr;
    VoidExportFn onPluginUnload = nullptr;
    VoidExportFn onGuiColorsChange = nullptr;
    OnDragEnterFn onDragEnter = nullptr;
    OnDragOverFn onDragOver = nullptr;
    OnDropFn onDrop = nullptr;
    OnModelLoadV2Fn onModelLoadV2 = nullptr;
    VoidExportFn onModelSaveV2 = nullptr;
    VoidExportFn onUndoRedoAction = nullptr;

private:
    void* library = nullptr;
};

// While it lives, the process's standard output goes nowhere (or, shown,
// to the standard error): the plugin writes console lines there (its memory
// figures), which inside the viewer reach no one and which the log keeps as
// well. The standard output carries the host's own result alone, written
// once this has ended, so that a script reads the output path first.
class PluginConsoleLines {
public:
    explicit PluginConsoleLines(bool shown);
    ~PluginConsoleLines() { End(); }
    PluginConsoleLines(const PluginConsoleLines&) = delete;
    PluginConsoleLines& operator=(const PluginConsoleLines&) = delete;
    // Gives the standard output back.
    void End();

private:
    int saved = -1;
};

// The folder of the running program, with a trailing "/".
std::string ProgramFolder();

}  // namespace tarnwick
