// The host program's model of what a viewer shows: the loaded projects (one
// per IFC file), their objects (one per product instance, openings included)
// with their states, the plugin's ribbon buttons, the save dialog, the
// progress window and the message boxes. The exported host functions work on
// the one Viewer of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/IfcScanner.h"
#include "ifc/core/services/Utilities.h"
#include "plugin/HostFunctions.h"

namespace tarnwick {

struct HostObject {
    uint64_t id = 0;
    uint64_t projectId = 0;
    int32_t entityNumber = 0;
    std::string typeName;  // as the type is spelled in IFC ("IfcWall")
    uint64_t relatedId = 0;  // for an opening, the element it voids
    bool isOpening = false;
    int32_t visibility = 1;
    bool active = true;
    bool selected = false;
};

struct HostProject {
    uint64_t id = 0;
    std::wstring path;  // for a file inside a .pkz container: "container|entry"
    // The file the system opens for it (the input as given, or for an entry
    // the container) and the entry: known from the input, never by cutting
    // path at a "|", which a file or folder name may hold.
    ModelName model;
    HostProjectOffset offset{};
    // Why the scan could not read it whole (an archive entry encrypted, of
    // a method not read, damaged): the reader's reason; empty when it could.
    std::string unread;
    // Whether the scan read it to its end marker: one cut short, which the
    // reader refuses, may have held more objects than the scan found.
    bool whole = true;
};

struct RibbonButton {
    int32_t id = 0;
    int32_t group = 0;
    int32_t dropDown = 0;  // the drop-down it was added to
    bool isDropDown = false;
    std::wstring caption, hint, image, smallImage;
    bool enabled = true;
    HostEventCallback click = nullptr;
};

struct BoxRecord {
    std::wstring caption;
    std::wstring text;
    int flags = 0;
};

class Viewer {
public:
    // Model.
    static constexpr uint64_t kRootId = 1;
    std::vector<HostProject> projects;
    std::vector<HostObject> objects;  // in the order the host lists them
    // By id: the plugin asks for every object of a model in turn.
    HostObject* FindObject(uint64_t id);
    HostProject* FindProject(uint64_t id);
    // Loads one file as a project (a .pkz container gives one project per
    // IFC file inside it); false with error set when it cannot be read, or
    // when the path the plugin would be handed for a model is another
    // project's, of another model (see SharedPathProblem).
    bool LoadFile(const ModelName& input, std::wstring& error);
    // The same, of a path as a user types it.
    bool LoadFile(const std::wstring& path, std::wstring& error) { return LoadFile(TypedModelName(path), error); }
    void Clear();

    // Ribbon and events.
    std::vector<RibbonButton> buttons;
    std::map<int32_t, std::wstring> groups;
    int32_t nextId = 100;
    int32_t clickedButton = 0;
    std::vector<HostEventCallback> modelLoadHandlers;
    std::vector<HostEventCallback> mainFormCloseHandlers;
    std::vector<std::pair<std::wstring, HostEventCallback>> hostButtonHandlers;
    RibbonButton* FindButton(int32_t id);
    // The plugin button whose caption is the text of the key.
    RibbonButton* FindButtonByCaptionKey(const char* key);
    // Clicks a plugin button: its callback runs with clicked_button answering its id.
    bool Click(int32_t id);
    void FireModelLoad();

    // Texts.
    std::wstring language = L"en";
    std::unordered_map<std::string, std::wstring> texts;
    bool LoadTexts(const std::wstring& path);
    const wchar_t* Text(const char* key) const;

    // Save dialog.
    std::wstring dialogFilter, dialogFolder, dialogName, dialogExtension;
    std::optional<std::wstring> scriptedSaveAnswer;  // the path the "user" types
    bool cancelSaveDialog = false;
    bool saveDialogAnswered = false;
    std::wstring chosenPath;
    // Why the merged file may not be written to `output`: it is one of the
    // inputs (empty when it is none).
    std::string InputNamed(const std::wstring& output) const;
    bool SaveDialog();
    // The files this process had put at chosenPath when the dialog was
    // answered (ReplacementFile::CommitsTo): one more after the merge is
    // the merge's own.
    uint64_t commitsBefore = 0;
    // Why the dialog refused the path it was to answer (empty: it did not).
    std::string refusedOutput;

    // Progress window.
    std::wstring progressTitle;
    bool progressShown = false;
    bool progressDrawn = false;
    int progressUpdates = 0;
    int cancelAtUpdate = 0;       // the n-th update answers "cancel" (0: never)
    // Stop requests (Ctrl-C, SIGTERM) are the user's cancel on the bar: the
    // updates answer "cancel" from each until the cancel question comes,
    // and that question is the one the request answers.
    int interruptsTaken = 0;          // Ctrl-C presses taken as requests
    bool stopRequested = false;       // a request's question is still to come
    bool cancelledOnRequest = false;  // a request's question was answered Yes
    bool drawProgress = false;    // draw the bar on the terminal
    void ShowProgress(bool show, const std::wstring& title);
    bool UpdateProgress(int overall, const std::wstring& overallText, int current, const std::wstring& currentText);
    // Ends the line the bar is drawn on, so that what follows starts a line.
    void EndProgressLine();
    void DrawProgress(int overall, const std::wstring& currentText);
    std::string drawnProgress;  // the line as last drawn

    // Message boxes.
    std::vector<BoxRecord> boxes;
    bool echoBoxes = true;
    int errorBoxes = 0;
    std::wstring lastError;
    void MessageBox(const std::wstring& caption, const std::wstring& text, int flags);
    // What the user does while a box is up (a Ctrl-C as it shows, in a
    // test): called with each box as it is shown.
    std::function<void(const BoxRecord&)> whileBoxShown;

    // Centre points reported to the plugin.
    HostPoint projectCentre{0, 0, 0};
    HostPoint coordinateCentre{0, 0, 0};

private:
    // Why the path the plugin is handed for a model (one text) is another
    // project's, of another model: a file "p.pkz|site.ifc" and the entry
    // "site.ifc" of a container "p.pkz" both given. Empty when it is not.
    std::wstring SharedPathProblem(const ModelName& model) const;
    // Positions in objects by id, rebuilt whenever an answer from it does
    // not fit the list as it stands (the list is open to change).
    std::unordered_map<uint64_t, size_t> objectIndex;
};

Viewer& TheViewer();

}  // namespace tarnwick
