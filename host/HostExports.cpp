// The host functions that plugins find by name in this program. Each works
// on the one Viewer; an unknown id gives an empty answer.
#include <algorithm>
#include <cstring>

#include "host/Viewer.h"
#include "plugin/HostFunctions.h"

using tarnwick::TheViewer;
using tarnwick::Viewer;

namespace {

// Drops the callback and reports success, so a plugin that registers one of these events carries
// on as if it were hooked up, but its function is not called through this registration.
int Register(HostEventCallback) { return 1; }

// Returns the full number of ids, not the number copied, so a caller can ask for the size with a
// null buffer or zero capacity and call again with enough room. With 5 ids and a capacity of 3,
// the first 3 are written and 5 is returned; a result above the capacity tells the caller that the
// list was cut.
int32_t CopyIds(const std::vector<uint64_t>& ids, uint64_t* buffer, int32_t capacity) {
    if (buffer && capacity > 0) {
        const size_t n = std::min(ids.size(), static_cast<size_t>(capacity));
        std::copy(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    }
    return static_cast<int32_t>(ids.size());
}

}  // namespace

// C linkage keeps each name unmangled, and default visibility keeps it exported even in a build
// that hides symbols; a lookup by plain name needs both.
#define HOST_API extern "C" __attribute__((visibility("default")))

// Events the viewer never raises are accepted and kept nowhere.
HOST_API int on_measure_change(HostHandle, HostEventCallback cb) { return Register(cb); }
// The query callback is not kept: the answer is a constant 1 and the plugin is not consulted here.
HOST_API int can_clear_model(HostHandle, HostQueryCallback) { return 1; }
HOST_API int on_model_clear(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_selection_change(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_hover(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_draw(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_draw_object_click(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_context_menu(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_gallery_item_context_menu(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_tab_change(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_tab_sheet_placement(HostHandle, HostValueCallback) { return 1; }
HOST_API int on_tab_sheet_change(HostHandle, HostValueCallback) { return 1; }
HOST_API int on_plugin_message(HostHandle, HostMessageCallback) { return 1; }
HOST_API int on_property_change(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_object_list_changed(HostHandle, HostEventCallback cb) { return Register(cb); }
HOST_API int on_save_pkz(HostHandle, HostEventCallback cb) { return Register(cb); }
// Handlers are kept in the order they register, and one registered twice is stored twice. A null
// is skipped, so this function adds no null entry to the list.
HOST_API int on_main_form_close(HostHandle, HostEventCallback cb) {
    if (cb) TheViewer().mainFormCloseHandlers.push_back(cb);
    return 1;
}
HOST_API int on_model_load(HostHandle, HostEventCallback cb) {
    if (cb) TheViewer().modelLoadHandlers.push_back(cb);
    return 1;
}
// The entry is stored even when the callback is null, unlike in the two lists above, so an entry
// here does not prove there is something to call.
HOST_API int register_on_button_click(HostHandle, const wchar_t* text, HostEventCallback cb) {
    TheViewer().hostButtonHandlers.emplace_back(text ? text : L"", cb);
    return 1;
}

HOST_API int32_t clicked_button(HostHandle) { return TheViewer().clickedButton; }
HOST_API int32_t get_draw_object_id(HostHandle) { return 0; }

// Groups and buttons draw their ids from the same counter, so a group made here does not share its
// id with a button made below.
HOST_API int32_t create_group(HostHandle, int32_t, const wchar_t* title) {
    Viewer& v = TheViewer();
    const int32_t id = v.nextId++;
    v.groups[id] = title ? title : L"";
    return id;
}
// Starts without a click callback, caption or images; the setters below fill in the texts and
// images later by the id returned here.
HOST_API int32_t create_sub_button(HostHandle, int32_t group, bool) {
    Viewer& v = TheViewer();
    tarnwick::RibbonButton button;
    button.id = v.nextId++;
    button.group = group;
    button.isDropDown = true;
    v.buttons.push_back(button);
    return button.id;
}
HOST_API int32_t create_small_button(HostHandle, int32_t group, HostEventCallback click) {
    Viewer& v = TheViewer();
    tarnwick::RibbonButton button;
    button.id = v.nextId++;
    button.group = group;
    button.click = click;
    v.buttons.push_back(button);
    return button.id;
}
// Only the button being placed is looked up. The drop-down's id is recorded as given, and an
// unknown button id changes nothing yet still returns 1, as in the setters that follow.
HOST_API int add_button(HostHandle, int32_t dropDown, int32_t id) {
    if (auto* button = TheViewer().FindButton(id)) button->dropDown = dropDown;
    return 1;
}
// Both texts are replaced on each call: passing null for the hint clears an earlier hint rather
// than keeping it.
HOST_API int set_button_text(HostHandle, int32_t id, const wchar_t* caption, const wchar_t* hint) {
    if (auto* button = TheViewer().FindButton(id)) {
        button->caption = caption ? caption : L"";
        button->hint = hint ? hint : L"";
    }
    return 1;
}
HOST_API int set_button_image(HostHandle, int32_t id, const wchar_t* path) {
    if (auto* button = TheViewer().FindButton(id)) button->image = path ? path : L"";
    return 1;
}
HOST_API int set_button_small_image(HostHandle, int32_t id, const wchar_t* path) {
    if (auto* button = TheViewer().FindButton(id)) button->smallImage = path ? path : L"";
    return 1;
}
HOST_API int enable_button(HostHandle, int32_t id, bool enabled) {
    if (auto* button = TheViewer().FindButton(id)) button->enabled = enabled;
    return 1;
}

HOST_API uint64_t get_all_objects_id(HostHandle) { return Viewer::kRootId; }
// The tree has a single level here: the root's children are the projects, and any other parent, a
// project included, has none and gives 0.
HOST_API int32_t get_childs(HostHandle, uint64_t parent, uint64_t* buffer, int32_t capacity) {
    std::vector<uint64_t> ids;
    if (parent == Viewer::kRootId)
        for (const auto& project : TheViewer().projects) ids.push_back(project.id);
    return CopyIds(ids, buffer, capacity);
}
// The pointer leads into the project's own string, so it holds only while that project exists and
// its path is unchanged. Null marks an unknown id.
HOST_API const wchar_t* get_project_path(HostHandle, uint64_t id) {
    const auto* project = TheViewer().FindProject(id);
    return project ? project->path.c_str() : nullptr;
}
HOST_API int32_t get_loaded_ifc_files_count(HostHandle) {
    return static_cast<int32_t>(TheViewer().projects.size());
}
HOST_API int32_t get_all_objects(HostHandle, uint64_t* buffer, int32_t capacity) {
    std::vector<uint64_t> ids;
    for (const auto& object : TheViewer().objects) ids.push_back(object.id);
    return CopyIds(ids, buffer, capacity);
}
// Results line up with the ids by index: an unknown id gets a default state instead of being
// skipped, so states[i] belongs to ids[i]. A null array or a count of zero or less writes nothing
// and still returns 1.
HOST_API int get_object_state(HostHandle, const uint64_t* ids, HostObjectState* states, int32_t count) {
    for (int32_t i = 0; ids && states && i < count; ++i) {
        HostObjectState state{};
        if (const auto* object = TheViewer().FindObject(ids[i])) {
            state.visibility = object->visibility;
            state.active = object->active ? 1 : 0;
            state.selected = object->selected ? 1 : 0;
        }
        states[i] = state;
    }
    return 1;
}
HOST_API int get_object_info(HostHandle, const uint64_t* ids, HostObjectInfo* infos, int32_t count) {
    for (int32_t i = 0; ids && infos && i < count; ++i) {
        HostObjectInfo info{};
        if (const auto* object = TheViewer().FindObject(ids[i])) {
            // Borrowed from the object's own string, not copied for the caller: it must not be
            // used after the object goes or its type name changes.
            info.typeName = object->typeName.c_str();
            info.entityNumber = object->entityNumber;
            info.relatedId = object->relatedId;
        }
        infos[i] = info;
    }
    return 1;
}
HOST_API int get_object_info2(HostHandle, const uint64_t* ids, HostObjectInfo2* infos, int32_t count) {
    for (int32_t i = 0; ids && infos && i < count; ++i) {
        HostObjectInfo2 info{};
        if (const auto* object = TheViewer().FindObject(ids[i])) info.projectId = object->projectId;
        infos[i] = info;
    }
    return 1;
}
// The value is stored without a range check, and get_object_state hands the same number back.
HOST_API int set_visible(HostHandle, uint64_t id, int32_t visibility) {
    if (auto* object = TheViewer().FindObject(id)) object->visibility = visibility;
    return 1;
}
HOST_API int invalidate(HostHandle) { return 1; }
// Follows the same contract as CopyIds: fills at most capacity records, in project order, and
// returns the number of projects, so null records only ask for the count.
HOST_API int32_t get_projects_offsets(HostHandle, HostProjectOffset* records, int32_t capacity) {
    const auto& projects = TheViewer().projects;
    for (int32_t i = 0; records && i < capacity && static_cast<size_t>(i) < projects.size(); ++i)
        records[i] = projects[static_cast<size_t>(i)].offset;
    return static_cast<int32_t>(projects.size());
}
HOST_API void get_project_and_coordinate_center(HostHandle, HostPoint* projectCentre, HostPoint* coordinateCentre) {
    if (projectCentre) *projectCentre = TheViewer().projectCentre;
    if (coordinateCentre) *coordinateCentre = TheViewer().coordinateCentre;
}

HOST_API const wchar_t* get_language(HostHandle) { return TheViewer().language.c_str(); }
// A null path gives false without reaching LoadTexts.
HOST_API bool load_texts(HostHandle, const wchar_t* path) { return path && TheViewer().LoadTexts(path); }
HOST_API const wchar_t* get_text(HostHandle, const char* key) { return TheViewer().Text(key); }
// Returns 1 however the box ends, so a plugin cannot learn the user's choice from it.
HOST_API int message_box(HostHandle, const wchar_t* caption, const wchar_t* text, int flags) {
    TheViewer().MessageBox(caption ? caption : L"", text ? text : L"", flags);
    return 1;
}
// Replaces all three values at once, null meaning empty. The default extension is set separately
// and is left as it was.
HOST_API int set_save_dialog_params(HostHandle, const wchar_t* filter, const wchar_t* folder, const wchar_t* name) {
    Viewer& v = TheViewer();
    v.dialogFilter = filter ? filter : L"";
    v.dialogFolder = folder ? folder : L"";
    v.dialogName = name ? name : L"";
    return 1;
}
HOST_API int set_save_dialog_default_extension(HostHandle, const wchar_t* extension) {
    TheViewer().dialogExtension = extension ? extension : L"";
    return 1;
}
HOST_API bool save_dialog(HostHandle, int32_t) { return TheViewer().SaveDialog(); }
// Null means that no answered dialog is on record. Otherwise the pointer leads into the viewer's
// stored path and holds only until that path changes.
HOST_API const wchar_t* get_save_dialog_name(HostHandle) {
    const Viewer& v = TheViewer();
    return v.saveDialogAnswered ? v.chosenPath.c_str() : nullptr;
}
HOST_API int show_progress_bar(HostHandle, bool show, int, const wchar_t* title) {
    TheViewer().ShowProgress(show, title ? title : L"");
    return 1;
}
// Unlike show_progress_bar, which returns a constant, this passes the viewer's own answer back to
// the plugin. Null texts reach the viewer as empty ones.
HOST_API bool update_progress_bar(HostHandle, int overall, const wchar_t* overallText, int current,
                                  const wchar_t* currentText) {
    return TheViewer().UpdateProgress(overall, overallText ? overallText : L"", current,
                                      currentText ? currentText : L"");
}
