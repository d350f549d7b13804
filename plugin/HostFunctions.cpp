#include "plugin/HostFunctions.h"

#include <dlfcn.h>

#include <algorithm>

HostFunctionTable hostFunctions;

namespace {

bool tableLoaded = false;
bool centreLoaded = false;

void* MainProgramSymbol(const char* name) {
    static void* mainProgram = dlopen(nullptr, RTLD_NOW);
    return mainProgram ? dlsym(mainProgram, name) : nullptr;
}

template <typename F>
void Resolve(HostSymbolLookup lookup, F& slot, const char* name) {
    slot = reinterpret_cast<F>(lookup(name));
}

int32_t NonNegative(int32_t count) { return count < 0 ? 0 : count; }

}  // namespace

void loadHostApi(HostSymbolLookup lookup) {
    if (tableLoaded) return;
    tableLoaded = true;
    if (!lookup) lookup = MainProgramSymbol;
    HostFunctionTable& t = hostFunctions;
#define BREVANT_RESOLVE(name) Resolve(lookup, t.name, #name)
    BREVANT_RESOLVE(on_measure_change);
    BREVANT_RESOLVE(can_clear_model);
    BREVANT_RESOLVE(on_model_clear);
    BREVANT_RESOLVE(on_main_form_close);
    BREVANT_RESOLVE(on_selection_change);
    BREVANT_RESOLVE(on_hover);
    BREVANT_RESOLVE(on_draw);
    BREVANT_RESOLVE(on_draw_object_click);
    BREVANT_RESOLVE(on_context_menu);
    BREVANT_RESOLVE(on_gallery_item_context_menu);
    BREVANT_RESOLVE(on_tab_change);
    BREVANT_RESOLVE(on_tab_sheet_placement);
    BREVANT_RESOLVE(on_tab_sheet_change);
    BREVANT_RESOLVE(on_plugin_message);
    BREVANT_RESOLVE(on_property_change);
    BREVANT_RESOLVE(on_object_list_changed);
    BREVANT_RESOLVE(on_model_load);
    BREVANT_RESOLVE(on_save_pkz);
    BREVANT_RESOLVE(register_on_button_click);
    BREVANT_RESOLVE(clicked_button);
    BREVANT_RESOLVE(get_draw_object_id);
    BREVANT_RESOLVE(create_group);
    BREVANT_RESOLVE(create_sub_button);
    BREVANT_RESOLVE(create_small_button);
    BREVANT_RESOLVE(add_button);
    BREVANT_RESOLVE(set_button_text);
    BREVANT_RESOLVE(set_button_image);
    BREVANT_RESOLVE(set_button_small_image);
    BREVANT_RESOLVE(enable_button);
    BREVANT_RESOLVE(get_all_objects_id);
    BREVANT_RESOLVE(get_childs);
    BREVANT_RESOLVE(get_project_path);
    BREVANT_RESOLVE(get_loaded_ifc_files_count);
    BREVANT_RESOLVE(get_all_objects);
    BREVANT_RESOLVE(get_object_state);
    BREVANT_RESOLVE(get_object_info);
    BREVANT_RESOLVE(get_object_info2);
    BREVANT_RESOLVE(set_visible);
    BREVANT_RESOLVE(invalidate);
    BREVANT_RESOLVE(get_projects_offsets);
    BREVANT_RESOLVE(get_language);
    BREVANT_RESOLVE(load_texts);
    BREVANT_RESOLVE(get_text);
    BREVANT_RESOLVE(message_box);
    BREVANT_RESOLVE(set_save_dialog_params);
    BREVANT_RESOLVE(set_save_dialog_default_extension);
    BREVANT_RESOLVE(save_dialog);
    BREVANT_RESOLVE(get_save_dialog_name);
    BREVANT_RESOLVE(show_progress_bar);
    BREVANT_RESOLVE(update_progress_bar);
#undef BREVANT_RESOLVE

    // The toolkit reports and shows progress through the same four functions.
    hostApi.get_text = t.get_text;
    hostApi.message_box = t.message_box;
    hostApi.show_progress_bar = t.show_progress_bar;
    hostApi.update_progress_bar = t.update_progress_bar;
}

void loadCentreFunction(HostSymbolLookup lookup) {
    if (centreLoaded) return;
    centreLoaded = true;
    if (!lookup) lookup = MainProgramSymbol;
    Resolve(lookup, hostFunctions.get_project_and_coordinate_center, "get_project_and_coordinate_center");
}

void resetHostApiForTests() {
    tableLoaded = false;
    centreLoaded = false;
    hostFunctions = HostFunctionTable();
    ResetHostApi();
}

std::wstring HostTextOf(HostHandle h, const char* key) {
    if (!hostFunctions.get_text) return std::wstring();
    const wchar_t* text = hostFunctions.get_text(h, key);
    return text ? std::wstring(text) : std::wstring();
}

namespace {

// Count first, then a buffer of that size; what the second call answers is
// never trusted beyond the buffer.
template <typename Fill>
std::vector<uint64_t> CountThenFill(Fill fill) {
    const int32_t count = NonNegative(fill(nullptr, 0));
    std::vector<uint64_t> ids(static_cast<size_t>(count), 0);
    if (count == 0) return ids;
    const int32_t filled = NonNegative(fill(ids.data(), count));
    ids.resize(static_cast<size_t>(std::min(filled, count)));
    return ids;
}

int32_t Count(size_t size) { return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)); }

}  // namespace

std::vector<uint64_t> HostChildren(HostHandle h, uint64_t parent) {
    if (!hostFunctions.get_childs) return {};
    return CountThenFill([&](uint64_t* buffer, int32_t capacity) {
        return hostFunctions.get_childs(h, parent, buffer, capacity);
    });
}

std::vector<uint64_t> HostAllObjects(HostHandle h) {
    if (!hostFunctions.get_all_objects) return {};
    return CountThenFill(
        [&](uint64_t* buffer, int32_t capacity) { return hostFunctions.get_all_objects(h, buffer, capacity); });
}

std::vector<HostObjectState> HostStates(HostHandle h, const std::vector<uint64_t>& ids) {
    std::vector<HostObjectState> states(ids.size(), HostObjectState{});
    if (hostFunctions.get_object_state && !ids.empty())
        hostFunctions.get_object_state(h, ids.data(), states.data(), Count(ids.size()));
    return states;
}

std::vector<HostObjectInfo> HostInfos(HostHandle h, const std::vector<uint64_t>& ids) {
    std::vector<HostObjectInfo> infos(ids.size(), HostObjectInfo{});
    if (hostFunctions.get_object_info && !ids.empty())
        hostFunctions.get_object_info(h, ids.data(), infos.data(), Count(ids.size()));
    return infos;
}

std::vector<HostObjectInfo2> HostInfos2(HostHandle h, const std::vector<uint64_t>& ids) {
    std::vector<HostObjectInfo2> infos(ids.size(), HostObjectInfo2{});
    if (hostFunctions.get_object_info2 && !ids.empty())
        hostFunctions.get_object_info2(h, ids.data(), infos.data(), Count(ids.size()));
    return infos;
}

std::vector<HostProjectOffset> HostOffsets(HostHandle h) {
    if (!hostFunctions.get_projects_offsets) return {};
    const int32_t count = NonNegative(hostFunctions.get_projects_offsets(h, nullptr, 0));
    std::vector<HostProjectOffset> records(static_cast<size_t>(count), HostProjectOffset{});
    if (count == 0) return records;
    const int32_t filled = NonNegative(hostFunctions.get_projects_offsets(h, records.data(), count));
    records.resize(static_cast<size_t>(std::min(filled, count)));
    return records;
}
