// The host application's functions as the plugin sees them: the records that
// cross the boundary, the function types, and the table the plugin fills once
// by name from the host executable. Any entry may stay null (a host that does
// not offer the function); every call site then skips the call and takes its
// result as 0, false, null or an empty text.
//
// The host program of this project includes this header as well, so both
// sides agree on the record layouts; the static_asserts pin them down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ifc/core/services/HostApi.h"

extern "C" {

// One per object, filled by get_object_state.
struct HostObjectState {
    int32_t visibility;  // 1 visible, 0 hidden
    uint8_t active;
    uint8_t selected;
    uint8_t reserved[2];
};

// One per object, filled by get_object_info.
struct HostObjectInfo {
    uint8_t reserved0[24];
    const char* typeName;  // the IFC type name, NUL-terminated
    int32_t entityNumber;  // the number in the object's IFC file; 0 when none
    uint8_t reserved1[4];
    uint64_t relatedId;    // the object above it; for an opening the element it voids
};

// One per object, filled by get_object_info2.
struct HostObjectInfo2 {
    uint64_t projectId;
    uint8_t reserved[40];
};

// One per loaded project, filled by get_projects_offsets.
struct HostProjectOffset {
    uint64_t projectId;
    double x;
    double y;
    double z;
};

struct HostPoint {
    double x;
    double y;
    double z;
};

// Filled by the plugin for the host's get_plugin_info.
struct PluginInfo {
    const wchar_t* displayName;
    const wchar_t* makerName;
    const wchar_t* makerWebPage;
    const wchar_t* makerEmail;
    const wchar_t* displayName2;
    const wchar_t* dataFolder;
};

}  // extern "C"

static_assert(sizeof(HostObjectState) == 8);
static_assert(offsetof(HostObjectState, active) == 4 && offsetof(HostObjectState, selected) == 5);
static_assert(sizeof(HostObjectInfo) == 48);
static_assert(offsetof(HostObjectInfo, typeName) == 24 && offsetof(HostObjectInfo, entityNumber) == 32 &&
              offsetof(HostObjectInfo, relatedId) == 40);
static_assert(sizeof(HostObjectInfo2) == 48 && offsetof(HostObjectInfo2, projectId) == 0);
static_assert(sizeof(HostProjectOffset) == 32 && offsetof(HostProjectOffset, x) == 8 &&
              offsetof(HostProjectOffset, z) == 24);
static_assert(sizeof(HostPoint) == 24);
static_assert(sizeof(PluginInfo) == 6 * sizeof(void*));
static_assert(sizeof(bool) == 1, "host booleans are one byte");

// Callbacks the plugin hands to the host.
using HostEventCallback = void (*)();
using HostQueryCallback = bool (*)();
using HostValueCallback = void (*)(uint64_t value);
using HostMessageCallback = bool (*)(uint64_t first, uint64_t second);

// Function types, each with the host handle first.
using HostRegisterEventFn = int (*)(HostHandle, HostEventCallback);
using HostRegisterQueryFn = int (*)(HostHandle, HostQueryCallback);
using HostRegisterValueFn = int (*)(HostHandle, HostValueCallback);
using HostRegisterMessageFn = int (*)(HostHandle, HostMessageCallback);
using HostRegisterButtonClickFn = int (*)(HostHandle, const wchar_t* buttonText, HostEventCallback);
using HostIntQueryFn = int32_t (*)(HostHandle);
using HostCreateGroupFn = int32_t (*)(HostHandle, int32_t, const wchar_t* title);
using HostCreateSubButtonFn = int32_t (*)(HostHandle, int32_t group, bool);
using HostCreateSmallButtonFn = int32_t (*)(HostHandle, int32_t group, HostEventCallback click);
using HostAddButtonFn = int (*)(HostHandle, int32_t dropDown, int32_t button);
using HostSetButtonTextFn = int (*)(HostHandle, int32_t button, const wchar_t* caption, const wchar_t* hint);
using HostSetButtonImageFn = int (*)(HostHandle, int32_t button, const wchar_t* path);
using HostEnableButtonFn = int (*)(HostHandle, int32_t button, bool enabled);
using HostGetAllObjectsIdFn = uint64_t (*)(HostHandle);
using HostGetChildsFn = int32_t (*)(HostHandle, uint64_t parent, uint64_t* buffer, int32_t capacity);
using HostGetProjectPathFn = const wchar_t* (*)(HostHandle, uint64_t project);
using HostGetAllObjectsFn = int32_t (*)(HostHandle, uint64_t* buffer, int32_t capacity);
using HostGetObjectStateFn = int (*)(HostHandle, const uint64_t* ids, HostObjectState* states, int32_t count);
using HostGetObjectInfoFn = int (*)(HostHandle, const uint64_t* ids, HostObjectInfo* infos, int32_t count);
using HostGetObjectInfo2Fn = int (*)(HostHandle, const uint64_t* ids, HostObjectInfo2* infos, int32_t count);
using HostSetVisibleFn = int (*)(HostHandle, uint64_t object, int32_t visibility);
using HostInvalidateFn = int (*)(HostHandle);
using HostGetProjectsOffsetsFn = int32_t (*)(HostHandle, HostProjectOffset* records, int32_t capacity);
using HostGetCentreFn = void (*)(HostHandle, HostPoint* projectCentre, HostPoint* coordinateCentre);
using HostGetLanguageFn = const wchar_t* (*)(HostHandle);
using HostLoadTextsFn = bool (*)(HostHandle, const wchar_t* path);
using HostSetSaveDialogParamsFn = int (*)(HostHandle, const wchar_t* filter, const wchar_t* folder,
                                         const wchar_t* defaultName);
using HostSetSaveDialogExtensionFn = int (*)(HostHandle, const wchar_t* extension);
using HostSaveDialogFn = bool (*)(HostHandle, int32_t);
using HostGetSaveDialogNameFn = const wchar_t* (*)(HostHandle);

// The table: one pointer per host function, null when the host lacks it.
struct HostFunctionTable {
    HostRegisterEventFn on_measure_change = nullptr;
    HostRegisterQueryFn can_clear_model = nullptr;
    HostRegisterEventFn on_model_clear = nullptr;
    HostRegisterEventFn on_main_form_close = nullptr;
    HostRegisterEventFn on_selection_change = nullptr;
    HostRegisterEventFn on_hover = nullptr;
    HostRegisterEventFn on_draw = nullptr;
    HostRegisterEventFn on_draw_object_click = nullptr;
    HostRegisterEventFn on_context_menu = nullptr;
    HostRegisterEventFn on_gallery_item_context_menu = nullptr;
    HostRegisterEventFn on_tab_change = nullptr;
    HostRegisterValueFn on_tab_sheet_placement = nullptr;
    HostRegisterValueFn on_tab_sheet_change = nullptr;
    HostRegisterMessageFn on_plugin_message = nullptr;
    HostRegisterEventFn on_property_change = nullptr;
    HostRegisterEventFn on_object_list_changed = nullptr;
    HostRegisterEventFn on_model_load = nullptr;
    HostRegisterEventFn on_save_pkz = nullptr;
    HostRegisterButtonClickFn register_on_button_click = nullptr;

    HostIntQueryFn clicked_button = nullptr;
    HostIntQueryFn get_draw_object_id = nullptr;

    HostCreateGroupFn create_group = nullptr;
    HostCreateSubButtonFn create_sub_button = nullptr;
    HostCreateSmallButtonFn create_small_button = nullptr;
    HostAddButtonFn add_button = nullptr;
    HostSetButtonTextFn set_button_text = nullptr;
    HostSetButtonImageFn set_button_image = nullptr;
    HostSetButtonImageFn set_button_small_image = nullptr;
    HostEnableButtonFn enable_button = nullptr;

    HostGetAllObjectsIdFn get_all_objects_id = nullptr;
    HostGetChildsFn get_childs = nullptr;
    HostGetProjectPathFn get_project_path = nullptr;
    HostIntQueryFn get_loaded_ifc_files_count = nullptr;
    HostGetAllObjectsFn get_all_objects = nullptr;
    HostGetObjectStateFn get_object_state = nullptr;
    HostGetObjectInfoFn get_object_info = nullptr;
    HostGetObjectInfo2Fn get_object_info2 = nullptr;
    HostSetVisibleFn set_visible = nullptr;
    HostInvalidateFn invalidate = nullptr;
    HostGetProjectsOffsetsFn get_projects_offsets = nullptr;
    HostGetCentreFn get_project_and_coordinate_center = nullptr;

    HostGetLanguageFn get_language = nullptr;
    HostLoadTextsFn load_texts = nullptr;
    HostGetTextFn get_text = nullptr;
    HostMessageBoxFn message_box = nullptr;
    HostSetSaveDialogParamsFn set_save_dialog_params = nullptr;
    HostSetSaveDialogExtensionFn set_save_dialog_default_extension = nullptr;
    HostSaveDialogFn save_dialog = nullptr;
    HostGetSaveDialogNameFn get_save_dialog_name = nullptr;
    HostShowProgressBarFn show_progress_bar = nullptr;
    HostUpdateProgressBarFn update_progress_bar = nullptr;
};

extern HostFunctionTable hostFunctions;

// Looks a name up in the host program; null when it does not export it.
using HostSymbolLookup = void* (*)(const char* name);

// Fills the table (and the toolkit's own table of the four functions it
// calls) once per process; later calls change nothing. lookup null: the
// symbols of the main program.
void loadHostApi(HostSymbolLookup lookup = nullptr);
// Looks get_project_and_coordinate_center up once per process.
void loadCentreFunction(HostSymbolLookup lookup = nullptr);
// Forgets the table so that the next loadHostApi fills it again (tests).
void resetHostApiForTests();

// Calls that follow the calling rule. Texts are copied; a null text is empty.
std::wstring HostTextOf(HostHandle h, const char* key);

// The list queries ask for a count first and then fill a buffer of that
// size. A negative count is taken as 0, and a host that answers a larger
// count the second time never makes the plugin read past its buffer.
std::vector<uint64_t> HostChildren(HostHandle h, uint64_t parent);
std::vector<uint64_t> HostAllObjects(HostHandle h);
std::vector<HostObjectState> HostStates(HostHandle h, const std::vector<uint64_t>& ids);
std::vector<HostObjectInfo> HostInfos(HostHandle h, const std::vector<uint64_t>& ids);
std::vector<HostObjectInfo2> HostInfos2(HostHandle h, const std::vector<uint64_t>& ids);
std::vector<HostProjectOffset> HostOffsets(HostHandle h);
