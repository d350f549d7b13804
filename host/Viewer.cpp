#include "host/Viewer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "host/IfcScanner.h"
#include "host/OutputPath.h"
#include "ifc/core/io/ReplacementFile.h"
#include "ifc/core/services/Utilities.h"
#include "platform/Terminal.h"

namespace tarnwick {

Viewer& TheViewer() {
    static Viewer viewer;
    return viewer;
}

HostObject* Viewer::FindObject(uint64_t id) {
    const auto found = objectIndex.find(id);
    if (found != objectIndex.end() && found->second < objects.size() && objects[found->second].id == id)
        return &objects[found->second];
    // Not where the index says, or not there at all: the list may have
    // changed since the index was made. The first object with the id is the
    // answer, as the index gives it once made again.
    for (HostObject& object : objects) {
        if (object.id != id) continue;
        objectIndex.clear();
        for (size_t i = objects.size(); i-- > 0;) objectIndex[objects[i].id] = i;
        return &object;
    }
    return nullptr;
}

HostProject* Viewer::FindProject(uint64_t id) {
    // Ids are given in load order (see LoadFile): the project is where its
    // id puts it, unless the list has changed since.
    if (id > kRootId && id - kRootId - 1 < projects.size() && projects[id - kRootId - 1].id == id)
        return &projects[id - kRootId - 1];
    for (HostProject& project : projects)
        if (project.id == id) return &project;
    return nullptr;
}

void Viewer::Clear() {
    projects.clear();
    ForgetBuiltEntryPaths();
    objects.clear();
}

namespace {

// The projects a file gives: every IFC file of a .pkz container, and of an
// .ifczip that holds more than its one model (none is left out); an entry
// as NamedModel names it; else the file itself.
// An archive that cannot be opened gives none, with the error.
std::vector<ModelName> ProjectsOf(const ModelName& input, std::wstring& error) {
    if (!input.entry.empty()) return {NamedModel(input)};
    const std::wstring extension = GetLowerExtension(input.file);
    if (extension != L".pkz" && extension != L".ifczip") return {input};
    const std::string container = PathFromWide(input.file);
    std::vector<std::string> entries, archives;
    if (!ContainerIfcEntries(container, entries, error, &archives)) return {};
    // The host reads the models a container or an .ifczip holds, not those
    // of an archive inside it: the user hears of each such archive, as it
    // is not merged.
    for (const std::string& archive : archives)
        std::fprintf(stderr,
                     "tarnwick: warning: %s holds the archive %s, which is not read (only the IFC files a container "
                     "holds are)\n",
                     ShownPath(container).c_str(), ShownPath(archive).c_str());
    if (extension == L".ifczip" && entries.size() < 2) return {input};
    std::vector<ModelName> models;
    for (const std::string& entry : entries) models.push_back({input.file, PathToWide(entry)});
    return models;
}

}  // namespace

std::wstring Viewer::SharedPathProblem(const ModelName& model) const {
    const std::wstring path = model.Path();
    for (const HostProject& project : projects) {
        if (project.path != path || project.model == model) continue;
        // The one whose file's name holds the other's is the one to rename.
        const ModelName& longer = project.model.file.size() > model.file.size() ? project.model : model;
        auto described = [](const ModelName& named) {
            return named.entry.empty() ? L"the file " + ShownPath(named.file)
                                       : L"the entry " + ShownPath(named.entry) + L" of " + ShownPath(named.file);
        };
        return ShownPath(path) + L" names both " + described(project.model) + L" and " + described(model) +
               L", which the plugin could not tell apart: rename or move " + ShownPath(longer.file);
    }
    return std::wstring();
}

bool Viewer::LoadFile(const ModelName& input, std::wstring& error) {
    // The plugin is handed each model as one path, read as the host built
    // it (see RecordBuiltEntryPath); one path for two models is refused
    // before anything is read, a file first (its name would be read as an
    // entry's path).
    error = SharedPathProblem(input);
    if (!error.empty()) return false;
    const std::vector<ModelName> models = ProjectsOf(input, error);
    if (!error.empty()) return false;
    if (models.empty()) {
        error = L"no IFC file found in " + ShownPath(input.Path());
        return false;
    }
    for (const ModelName& model : models) {
        error = SharedPathProblem(model);
        if (!error.empty()) return false;
    }

    for (const ModelName& model : models) {
        std::vector<ScannedProduct> products;
        std::string unread;
        bool whole = true;
        if (!ScanFile(model, products, error, &unread, &whole)) return false;
        HostProject project;
        project.unread = std::move(unread);
        project.whole = whole;
        // Project ids follow the root's; object ids follow all projects'.
        project.id = kRootId + 1 + projects.size();
        project.path = model.Path();
        project.model = model;
        if (!model.entry.empty()) RecordBuiltEntryPath(project.path, model.file.size());
        project.offset.projectId = project.id;
        projects.push_back(project);

        const uint64_t base = (project.id << 32);
        auto idOf = [base](int32_t number) { return base | static_cast<uint32_t>(number); };
        std::unordered_map<int32_t, bool> isObject;
        for (const ScannedProduct& product : products) isObject[product.number] = true;
        for (const ScannedProduct& product : products) {
            HostObject object;
            object.id = idOf(product.number);
            object.projectId = project.id;
            object.entityNumber = product.number;
            object.typeName = DisplayTypeName(product.type);
            object.isOpening = product.isOpening;
            // The object above it in the tree; an object at the top is its own.
            object.relatedId = product.parent != 0 && isObject.count(product.parent) ? idOf(product.parent) : object.id;
            objects.push_back(object);
        }
    }
    return true;
}

RibbonButton* Viewer::FindButton(int32_t id) {
    for (RibbonButton& button : buttons)
        if (button.id == id) return &button;
    return nullptr;
}

RibbonButton* Viewer::FindButtonByCaptionKey(const char* key) {
    const wchar_t* caption = Text(key);
    if (!caption) return nullptr;
    for (RibbonButton& button : buttons)
        if (!button.isDropDown && button.caption == caption) return &button;
    return nullptr;
}

bool Viewer::Click(int32_t id) {
    RibbonButton* button = FindButton(id);
    if (!button || !button->click || !button->enabled) return false;
    const int32_t previous = clickedButton;
    clickedButton = id;
    button->click();
    clickedButton = previous;
    return true;
}

void Viewer::FireModelLoad() {
    for (HostEventCallback handler : modelLoadHandlers)
        if (handler) handler();
}

namespace {

// "\n" and "\\" in a text of a language file.
std::wstring Unescape(const std::wstring& text) {
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            const wchar_t next = text[++i];
            result.push_back(next == L'n' ? L'\n' : next == L't' ? L'\t' : next);
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

}  // namespace

bool Viewer::LoadTexts(const std::wstring& path) {
    std::ifstream file(PathFromWide(path), std::ios::binary);
    if (!file.is_open()) return false;
    std::unordered_map<std::string, std::wstring> loaded;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // The text is everything after "=", blanks included.
        loaded[key] = Unescape(Utf8ToWide(line.substr(equals + 1).c_str()));
    }
    texts = std::move(loaded);
    return true;
}

const wchar_t* Viewer::Text(const char* key) const {
    if (!key) return nullptr;
    const auto found = texts.find(key);
    return found == texts.end() ? nullptr : found->second.c_str();
}

std::string Viewer::InputNamed(const std::wstring& output) const {
    const std::string path = PathFromWide(output);
    for (const HostProject& project : projects) {
        if (NameOneFile(path, PathFromWide(project.model.file)))
            return "cannot write the merged file to " + ShownPath(path) +
                   " (the default name): it is one of the inputs; name the merged file with --output";
    }
    return std::string();
}

bool Viewer::SaveDialog() {
    saveDialogAnswered = false;
    refusedOutput.clear();
    if (cancelSaveDialog) return false;
    if (scriptedSaveAnswer) {
        chosenPath = *scriptedSaveAnswer;
        // A name without a folder is saved where the dialog opened, as a
        // dialog does; without an extension it gets the default one.
        const std::wstring name = GetFileName(chosenPath);
        if (chosenPath.find_first_of(L"/\\") == std::wstring::npos) chosenPath = dialogFolder + chosenPath;
        if (name.find(L'.') == std::wstring::npos) chosenPath += dialogExtension;
    } else {
        chosenPath = dialogFolder + dialogName + dialogExtension;
        // The default name is made from the first input's: another input
        // may bear it already (site.ifc site_merged.ifc), which the merged
        // file would replace. Only a path the user typed may name an input.
        refusedOutput = InputNamed(chosenPath);
        if (!refusedOutput.empty()) return false;
    }
    // As a save dialog does, a path the file cannot be written to is not
    // handed back; the merge then reads nothing.
    refusedOutput = OutputPathProblem(PathFromWide(chosenPath), !scriptedSaveAnswer);
    if (!refusedOutput.empty()) return false;
    commitsBefore = ReplacementFile::CommitsTo(chosenPath);
    saveDialogAnswered = true;
    return true;
}

void Viewer::EndProgressLine() {
    if (!progressDrawn) return;
    std::fputc('\n', stderr);
    progressDrawn = false;
}

void Viewer::ShowProgress(bool show, const std::wstring& title) {
    if (!show) EndProgressLine();
    progressShown = show;
    if (show) progressTitle = title;
}

namespace {

// The terminal's width; a common one when it cannot be told.
size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The text in exactly `columns` screen columns: cut between two characters
// (with "..." where it was cut) or filled with blanks, so that a shorter line
// wipes out what a longer one left. A wide character counts two columns; a
// control character in a file name is shown as "?", never sent to the
// terminal.
std::string InColumns(const std::wstring& text, size_t columns) {
    std::wstring shown;
    size_t width = 0;
    for (wchar_t c : text) {
        const int columnsOfC = platform::ScreenColumns(c);
        shown.push_back(columnsOfC < 0 ? L'?' : c);
        width += columnsOfC < 0 ? 1 : static_cast<size_t>(columnsOfC);
    }
    if (width <= columns) return WideToUtf8(shown) + std::string(columns - width, ' ');
    // Cut after the last character that ends before the room for "...".
    const size_t kept = columns > 3 ? columns - 3 : 0;
    size_t end = 0, used = 0;
    for (; end < shown.size(); ++end) {
        const size_t columnsOfC = static_cast<size_t>(std::max(0, platform::ScreenColumns(shown[end])));
        if (used + columnsOfC > kept) break;
        used += columnsOfC;
    }
    return WideToUtf8(shown.substr(0, end)) + std::string(columns - used, '.');
}

}  // namespace

// One line on the terminal, narrower than it (a line as wide as the
// terminal wraps on some), drawn again only when what it shows changed.
void Viewer::DrawProgress(int overall, const std::wstring& currentText) {
    const size_t columns = TerminalColumns() - 1;
    const size_t barWidth = std::min<size_t>(30, std::max<size_t>(10, columns / 3));
    const int percent = overall < 0 ? 0 : overall > 100 ? 100 : overall;
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    std::string line;
    if (columns >= barWidth + 8) {
        std::string bar(barWidth * static_cast<size_t>(percent) / 100, '#');
        bar.resize(barWidth, '.');
        line = "[" + bar + "] " + figure + " " + InColumns(currentText, columns - barWidth - 8);
    } else {
        line = InColumns(Utf8ToWide(figure), columns);
    }
    if (progressDrawn && line == drawnProgress) return;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawnProgress = line;
    progressDrawn = true;
}

bool Viewer::UpdateProgress(int overall, const std::wstring& overallText, int current,
                            const std::wstring& currentText) {
    ++progressUpdates;
    if (drawProgress && progressShown) DrawProgress(overall, currentText);
    (void)overallText;
    (void)current;
    if (cancelAtUpdate > 0 && progressUpdates == cancelAtUpdate) return false;
    if (platform::InterruptCount() > interruptsTaken) {
        interruptsTaken = platform::InterruptCount();
        stopRequested = true;
    }
    // A request stands until its question has been asked: some updates
    // (the first of a written file, the last of a merge) are made by callers
    // that do not read the answer, and must not swallow it.
    return !stopRequested && !platform::TerminationRequested();
    return true;
}

void Viewer::MessageBox(const std::wstring& caption, const std::wstring& text, int flags) {
    boxes.push_back({caption, text, flags});
    if (whileBoxShown) whileBoxShown(boxes.back());
    const int icon = flags & 0x70;
    if (icon == HostBoxErrorIcon) {
        ++errorBoxes;
        lastError = text;
    }
    if (echoBoxes) {
        EndProgressLine();
        const char* kind = icon == HostBoxErrorIcon     ? "error"
                           : icon == HostBoxWarningIcon ? "warning"
                                                        : "information";
        std::fprintf(stderr, "[%s] %s: %s\n", kind, platform::ShownText(caption).c_str(),
                     platform::ShownText(text).c_str());
    }
}

}  // namespace tarnwick
