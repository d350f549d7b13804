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
    // on_plugin_unload, then the library is closed.
    void Unload();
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

// While it lives (and is on), the process's standard output goes nowhere:
// the plugin writes console lines there (its memory figures), which inside
// the viewer reach no one and which the log keeps as well. The host writes
// its own results once it has ended.
class QuietStandardOutput {
public:
    explicit QuietStandardOutput(bool on);
    ~QuietStandardOutput() { End(); }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;
    // Gives the standard output back.
    void End();

private:
    int saved = -1;
};

// The folder of the running program, with a trailing "/".
std::string ProgramFolder();

}  // namespace tarnwick
