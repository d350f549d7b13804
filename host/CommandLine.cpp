#include "CommandLine.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "IfcScanner.h"
#include "PluginHost.h"
#include "Utilities.h"
#include "Viewer.h"
#include "platform/MessageBoxes.h"
#include "ui/UserInterface.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParseObjectSpec(const std::string& text, ObjectSpec& selector) {
    std::string rest = text;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        const std::string index = rest.substr(0, colon);
        if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return false;
        selector.project = std::atoi(index.c_str());
        if (selector.project < 1) return false;
        rest = rest.substr(colon + 1);
    }
    if (rest.empty()) return false;
    if (rest[0] == '#') rest = rest.substr(1);
    if (!rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos) {
        selector.number = std::atoi(rest.c_str());
        return selector.number > 0;
    }
    for (char c : rest)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    selector.type = rest;
    return true;
}

// Plain decimal notation, whatever the locale; finite values only (a
// coordinate of infinity or NaN cannot be written to a file).
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && std::isfinite(value);
}

bool ParseOffset(const std::string& text, Options::Offset& offset) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string index = text.substr(0, colon);
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return false;
    offset.project = std::atoi(index.c_str());
    if (offset.project < 1) return false;
    std::string values = text.substr(colon + 1);
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t comma = values.find(',');
        const std::string part = i < 2 ? values.substr(0, comma) : values;
        if ((i < 2 && comma == std::string::npos) || !ParseNumber(part, parts[i])) return false;
        if (i < 2) values = values.substr(comma + 1);
    }
    offset.x = parts[0];
    offset.y = parts[1];
    offset.z = parts[2];
    return true;
}

bool Matches(const ObjectSpec& selector, const HostObject& object, size_t projectIndex) {
    if (selector.project != 0 && static_cast<size_t>(selector.project) != projectIndex + 1) return false;
    if (selector.number != 0) return object.entityNumber == selector.number;
    return Lower(object.typeName) == Lower(selector.type);
}

template <typename Apply>
void ForMatching(Viewer& viewer, const std::vector<ObjectSpec>& specs, Apply apply) {
    for (HostObject& object : viewer.objects) {
        size_t index = 0;
        while (index < viewer.projects.size() && viewer.projects[index].id != object.projectId) ++index;
        for (const ObjectSpec& selector : specs)
            if (Matches(selector, object, index)) apply(object);
    }
}

// Forwards every system box to the terminal and counts the error boxes.
class CountingBoxes : public platform::MessageBoxes {
public:
    platform::BoxAnswer Show(const std::wstring& caption, const std::wstring& text, platform::BoxIcon icon,
                             platform::BoxButtons buttons) override {
        if (icon == platform::BoxIcon::Error) {
            ++errors;
            lastError = text;
        }
        return inner ? inner->Show(caption, text, icon, buttons) : terminal.Show(caption, text, icon, buttons);
    }
    platform::TerminalMessageBoxes terminal;
    std::shared_ptr<platform::MessageBoxes> inner;
    int errors = 0;
    std::wstring lastError;
};

void OnInterrupt(int) { TheViewer().cancelRequested = 1; }

std::wstring LanguageCode() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string code;
        for (const char* c = value; *c && std::isalpha(static_cast<unsigned char>(*c)) && code.size() < 3; ++c)
            code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
        if (code.size() == 2) return Utf8ToWide(code.c_str());
        return L"en";
    }
    return L"en";
}

const char* ButtonKey(const std::string& mode) {
    if (mode == "active") return "merge_active";
    if (mode == "selected") return "merge_selected";
    return "merge_visible";
}

}  // namespace

std::string UsageText() {
    return "Usage: tarnwick [options] FILE...\n"
           "Loads the IFC files (.ifc, .ifczip, or every IFC file of a .pkz container) as\n"
           "projects and merges them with the Brevant plugin into one IFC file.\n"
           "\n"
           "Options:\n"
           "  --mode active|visible|selected  which objects are merged (default visible)\n"
           "  --output FILE         the merged file (.ifc or .ifczip); default: the first\n"
           "                        file's name followed by the merged suffix, beside it\n"
           "  --guid new|keep       answer to the GlobalId question: give clashing objects\n"
           "                        a new GlobalId, or keep the existing object; without\n"
           "                        it the question is asked on the terminal (a choice\n"
           "                        remembered in the plugin's options is used unasked)\n"
           "  --remember            remember the --guid answer for later merges\n"
           "  --hide WHICH          hide objects (mode visible)\n"
           "  --deactivate WHICH    make objects inactive (modes active and visible)\n"
           "  --select WHICH        select objects (mode selected)\n"
           "                        WHICH: an entity number (12 or #12) or an IFC type\n"
           "                        (IfcWall), optionally preceded by K: for the K-th file\n"
           "  --offset K:X,Y,Z      offset of the K-th file's project, in millimetres\n"
           "  --help                this text\n"
           "\n"
           "Exit status: 0 when the merged file was written and no error was shown.\n";
}

bool ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--mode") {
            if (!value(v)) return false;
            if (v != "active" && v != "visible" && v != "selected") {
                error = "--mode must be active, visible or selected, not " + v;
                return false;
            }
            options.mode = v;
        } else if (arg == "--output") {
            if (!value(v)) return false;
            options.output = Utf8ToWide(v.c_str());
        } else if (arg == "--guid") {
            if (!value(v)) return false;
            if (v != "new" && v != "keep") {
                error = "--guid must be new or keep, not " + v;
                return false;
            }
            options.newGuid = v == "new";
        } else if (arg == "--remember") {
            options.remember = true;
        } else if (arg == "--hide" || arg == "--select" || arg == "--deactivate") {
            if (!value(v)) return false;
            ObjectSpec selector;
            if (!ParseObjectSpec(v, selector)) {
                error = "bad object for " + arg + ": " + v;
                return false;
            }
            (arg == "--hide" ? options.hide : arg == "--select" ? options.select : options.deactivate).push_back(selector);
        } else if (arg == "--offset") {
            if (!value(v)) return false;
            Options::Offset offset;
            if (!ParseOffset(v, offset)) {
                error = "bad --offset (K:X,Y,Z of finite numbers expected): " + v;
                return false;
            }
            options.offsets.push_back(offset);
        } else if (arg == "--") {
            for (++i; i < args.size(); ++i) options.files.push_back(Utf8ToWide(args[i].c_str()));
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            options.files.push_back(Utf8ToWide(arg.c_str()));
        }
    }
    if (options.help) return true;
    if (options.remember && !options.newGuid) {
        error = "--remember needs --guid new or --guid keep";
        return false;
    }
    if (options.files.empty()) {
        error = "no input files";
        return false;
    }
    for (const Options::Offset& offset : options.offsets)
        if (static_cast<size_t>(offset.project) > options.files.size()) {
            error = "--offset names file " + std::to_string(offset.project) + " of " +
                    std::to_string(options.files.size());
            return false;
        }
    return true;
}

int RunTarnwick(const Options& options) {
    Viewer& viewer = TheViewer();
    viewer.drawProgress = isatty(STDERR_FILENO) != 0;
    viewer.language = LanguageCode();

    auto boxes = std::make_shared<CountingBoxes>();
    boxes->inner = options.systemBoxes;
    platform::SetMessageBoxes(boxes);
    if (options.newGuid) {
        auto scripted = std::make_shared<ui::ScriptedOptionsFrontEnd>();
        std::vector<ui::OptionsControl> answer = {*options.newGuid ? ui::OptionsControl::GenerateRadio
                                                                   : ui::OptionsControl::SkipRadio};
        if (options.remember) answer.push_back(ui::OptionsControl::RememberCheck);
        answer.push_back(ui::OptionsControl::Ok);
        scripted->script.push_back(answer);
        // Later openings in the same run keep the answer already given.
        scripted->whenExhausted = ui::OptionsOutcome::Closed;
        ui::SetOptionsFrontEnd(scripted);
    }
    if (options.output) {
        // Relative to the current folder, as on any command line.
        std::error_code ignored;
        const fs::path output = fs::absolute(fs::path(WideToUtf8(*options.output)), ignored).lexically_normal();
        viewer.scriptedSaveAnswer = Utf8ToWide(output.string().c_str());
    }

    // The input files are the projects of the model; relative paths are made
    // absolute so the plugin's log and default output land beside them.
    for (const std::wstring& file : options.files) {
        std::wstring error;
        std::error_code ignored;
        std::string narrow = WideToUtf8(file);
        const size_t bar = narrow.find('|');
        const std::string outer = bar == std::string::npos ? narrow : narrow.substr(0, bar);
        std::string absolute = fs::absolute(fs::path(outer), ignored).lexically_normal().string();
        if (bar != std::string::npos) absolute += narrow.substr(bar);
        bool loaded = false;
        try {
            loaded = viewer.LoadFile(Utf8ToWide(absolute.c_str()), error);
        } catch (const std::bad_alloc&) {
            error = L"not enough memory to read it";
        }
        if (!loaded) {
            std::fprintf(stderr, "tarnwick: cannot load %s: %s\n", narrow.c_str(), WideToUtf8(error).c_str());
            return 1;
        }
    }
    for (const Options::Offset& offset : options.offsets) {
        HostProject& project = viewer.projects[static_cast<size_t>(offset.project - 1)];
        project.offset.x = offset.x;
        project.offset.y = offset.y;
        project.offset.z = offset.z;
    }

    const std::string pluginPath =
        options.pluginPath.empty() ? ProgramFolder() + "plugins/brevant.so" : options.pluginPath;
    LoadedPlugin plugin;
    std::string loadError;
    if (!plugin.Load(pluginPath, 0x7A4E00000001ull, loadError)) {
        std::fprintf(stderr, "tarnwick: cannot load the plugin %s: %s\n", pluginPath.c_str(), loadError.c_str());
        return 1;
    }

    viewer.FireModelLoad();
    ForMatching(viewer, options.hide, [](HostObject& object) { object.visibility = 0; });
    ForMatching(viewer, options.deactivate, [](HostObject& object) { object.active = false; });
    ForMatching(viewer, options.select, [](HostObject& object) { object.selected = true; });

    RibbonButton* button = viewer.FindButtonByCaptionKey(ButtonKey(options.mode));
    if (!button) {
        std::fprintf(stderr, "tarnwick: the plugin offers no button to merge the %s objects\n", options.mode.c_str());
        return 1;
    }
    if (!button->enabled) {
        std::fprintf(stderr, "tarnwick: the merge button is disabled: the model holds no objects\n");
        return 1;
    }

    const auto started = fs::file_time_type::clock::now();
    void (*previousHandler)(int) = std::signal(SIGINT, OnInterrupt);
    viewer.Click(button->id);
    std::signal(SIGINT, previousHandler);

    int status = 0;
    std::string reason;
    const std::string output = viewer.saveDialogAnswered ? WideToUtf8(viewer.chosenPath) : std::string();
    std::error_code ignored;
    const bool written = !output.empty() && fs::exists(output, ignored) &&
                         fs::last_write_time(output, ignored) >= started - std::chrono::seconds(2);
    if (!viewer.saveDialogAnswered) {
        reason = viewer.errorBoxes > 0 ? "the merge did not start: " + WideToUtf8(viewer.lastError)
                                       : "the merge did not start (no projects with objects to merge)";
    } else if (!written) {
        reason = "no merged file was written";
        if (viewer.errorBoxes > 0) reason += ": " + WideToUtf8(viewer.lastError);
        else if (boxes->errors > 0) reason += ": " + WideToUtf8(boxes->lastError);
        else reason += " (cancelled)";
    } else if (viewer.errorBoxes > 0 || boxes->errors > 0) {
        reason = "errors were reported while merging (see above); the file " + output + " was written";
    }
    if (!reason.empty()) {
        std::fprintf(stderr, "tarnwick: %s\n", reason.c_str());
        status = 1;
    } else {
        // The written file is read back where it stands: a run that writes
        // the same path later replaces it whole, never in part.
        std::vector<ScannedProduct> products;
        std::wstring error;
        bool counted = false;
        try {
            counted = ScanFile(viewer.chosenPath, products, error);
        } catch (const std::bad_alloc&) {
            error = L"not enough memory";
        }
        std::printf("%s\n", output.c_str());
        if (counted)
            std::printf("tarnwick: merged %zu files into %s (%zu products)\n", viewer.projects.size(), output.c_str(),
                        products.size());
        else
            std::printf("tarnwick: merged %zu files into %s (products not counted: %s)\n", viewer.projects.size(),
                        output.c_str(), WideToUtf8(error).c_str());
    }
    plugin.Unload();
    platform::SetMessageBoxes(static_cast<platform::MessageBoxes*>(nullptr));
    ui::SetOptionsFrontEnd(nullptr);
    return status;
}

}  // namespace tarnwick
