// The eleven functions a plugin exports for its host, with C linkage. The
// host program resolves them by these names.
#pragma once

#include <cstdint>

#include "plugin/HostFunctions.h"

#define BREVANT_EXPORT __attribute__((visibility("default")))

extern "C" {
BREVANT_EXPORT void get_api_verion(uint64_t value, int32_t* version);
BREVANT_EXPORT void get_plugin_info(PluginInfo* record);
BREVANT_EXPORT void on_plugin_load(HostHandle handle, bool flag, void* window);
BREVANT_EXPORT void on_plugin_unload();
BREVANT_EXPORT void on_gui_colors_change();
BREVANT_EXPORT int32_t on_drag_enter(uint64_t value, int32_t x, int32_t y);
BREVANT_EXPORT int32_t on_drag_over(int32_t a, int32_t b, int32_t c);
BREVANT_EXPORT int32_t on_drop(uint64_t value, int32_t a, int32_t b, int32_t c);
BREVANT_EXPORT bool on_model_load_v2(bool flag);
BREVANT_EXPORT void on_model_save_v2();
BREVANT_EXPORT void on_undo_redo_action();
}

// The host's view of the same functions.
using GetApiVersionFn = void (*)(uint64_t, int32_t*);
using GetPluginInfoFn = void (*)(PluginInfo*);
using OnPluginLoadFn = void (*)(HostHandle, bool, void*);
using VoidExportFn = void (*)();
using OnDragEnterFn = int32_t (*)(uint64_t, int32_t, int32_t);
using OnDragOverFn = int32_t (*)(int32_t, int32_t, int32_t);
using OnDropFn = int32_t (*)(uint64_t, int32_t, int32_t, int32_t);
using OnModelLoadV2Fn = bool (*)(bool);
