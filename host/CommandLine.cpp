#include "host/CommandLine.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <set>

#include "host/HostBoxes.h"
#include "host/IfcScanner.h"
#include "host/OutputPath.h"
#include "host/PluginHost.h"
#include "host/Viewer.h"
#include "ifc/core/io/ReplacementFile.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/SchemaClasses.h"
#include "platform/MessageBoxes.h"
#include "platform/Terminal.h"
#include "plugin/ui/UserInterface.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The modes of the command line, and the selector flags with the modes whose
// merge reads what they set: the parser refuses a flag its mode ignores,
// and the help says the same from this table.
const char* const kModes[] = {"active", "visible", "selected"};

struct SelectorFlag {
    const char* flag;
    std::vector<ObjectSpec> Options::*given;
    const char* does;
    bool active, visible, selected;  // the modes it counts in
    bool CountsIn(const std::string& mode) const {
        return mode == "active" ? active : mode == "visible" ? visible : selected;
    }
};

// In mode active only what is inactive stays out; in mode selected a hidden
// or inactive part of a selected object stays out too.
const SelectorFlag kSelectorFlags[] = {
    {"--hide", &Options::hide, "hide objects, which stay out", false, true, true},
    {"--deactivate", &Options::deactivate, "make objects inactive, which stay out", true, true, true},
    {"--select", &Options::select, "select objects, which go in with their parts", false, false, true},
};

// "modes visible and selected", "mode selected", "every mode".
std::string ModesOf(const SelectorFlag& selector) {
    std::vector<std::string> modes;
    for (const char* mode : kModes)
        if (selector.CountsIn(mode)) modes.push_back(mode);
    if (modes.size() == std::size(kModes)) return "every mode";
    std::string text = modes.size() == 1 ? "mode " : "modes ";
    for (size_t i = 0; i < modes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == modes.size() ? " and " : ", ") + modes[i];
    return text;
}

const SelectorFlag* FindSelectorFlag(const std::string& flag) {
    for (const SelectorFlag& selector : kSelectorFlags)
        if (flag == selector.flag) return &selector;
    return nullptr;
}

// A positive whole number that fits an int; false for anything else (a
// number that would wrap names something the user never meant).
bool ParsePositive(const std::string& text, int& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

// "K:" before a selector or an offset: the K-th input project.
bool ParseProjectPrefix(std::string& rest, int& project, std::string& error) {
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) return true;
    if (!ParsePositive(rest.substr(0, colon), project)) {
        error = "the file number " + rest.substr(0, colon) + " is not a whole number from 1 to " +
                std::to_string(std::numeric_limits<int>::max());
        return false;
    }
    rest = rest.substr(colon + 1);
    return true;
}

bool ParseObjectSpec(const std::string& text, ObjectSpec& selector, std::string& error) {
    std::string rest = text;
    if (!ParseProjectPrefix(rest, selector.project, error)) return false;
    // "#12" and "12" are entity numbers; anything else is a type name, which
    // starts with a letter.
    const bool numbered = !rest.empty() && (rest[0] == '#' || std::isdigit(static_cast<unsigned char>(rest[0])));
    if (numbered) {
        const std::string digits = rest[0] == '#' ? rest.substr(1) : rest;
        if (!ParsePositive(digits, selector.number)) {
            error = rest + " is not an entity number (a whole number from 1 to " +
                    std::to_string(std::numeric_limits<int>::max()) + ")";
            return false;
        }
        return true;
    }
    bool name = !rest.empty() && std::isalpha(static_cast<unsigned char>(rest[0]));
    for (char c : rest)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') name = false;
    if (!name) {
        error = "an entity number (12 or #12) or an IFC type name (IfcWall) was expected";
        return false;
    }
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

bool ParseOffset(const std::string& text, Options::Offset& offset, std::string& error) {
    std::string values = text;
    if (values.find(':') == std::string::npos) {
        error = "K:X,Y,Z expected";
        return false;
    }
    if (!ParseProjectPrefix(values, offset.project, error)) return false;
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t comma = values.find(',');
        const std::string part = i < 2 ? values.substr(0, comma) : values;
        if ((i < 2 && comma == std::string::npos) || !ParseNumber(part, parts[i])) {
            error = "K:X,Y,Z of finite numbers expected";
            return false;
        }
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

// The files a selector looks in that the scan could not read to their end
// (cut short, or with another end): the ids of their projects.
std::set<uint64_t> CutFilesInScope(const Viewer& viewer, const ObjectSpec& selector) {
    std::set<uint64_t> cut;
    for (size_t index = 0; index < viewer.projects.size(); ++index)
        if ((selector.project == 0 || static_cast<size_t>(selector.project) == index + 1) &&
            !viewer.projects[index].whole)
            cut.insert(viewer.projects[index].id);
    return cut;
}

// A class name as a schema spells it ("IFCTASK" -> "IfcTask"); a name no
// schema has as it is written.
std::string SchemaSpelling(const std::string& upper) {
    for (const IFC::SchemaClassTable* table : IFC::ClassTables())
        for (size_t i = 0; i < table->count; ++i) {
            const std::string name = WideToUtf8(table->classes[i].name);
            if (name.size() == upper.size() && Lower(name) == Lower(upper)) return name;
        }
    return upper;
}

// Where a selector names no object the scan listed: the first file in its
// scope that holds an instance under its entity number, or of its class,
// and that instance's number and class (a task, a group, a system, a type,
// a port, a resource: none of them an object the selectors act on). False
// where no file holds one.
bool InstanceNotListed(const Viewer& viewer, const ObjectSpec& selector, std::string& file, int32_t& number,
                       std::string& type) {
    for (size_t index = 0; index < viewer.projects.size(); ++index) {
        if (selector.project != 0 && static_cast<size_t>(selector.project) != index + 1) continue;
        number = selector.number;
        type = selector.number != 0 ? std::string() : selector.type;
        if (!ScannedInstance(viewer.projects[index].model, number, type)) continue;
        file = PathFromWide(viewer.projects[index].path);
        type = SchemaSpelling(type);
        return true;
    }
    return false;
}

// Every selector and offset names a file the inputs hold and something in
// it: one that names nothing would leave the merge as it was without a word.
// One that names nothing the scan found, where a file it looks in is cut
// short, is no fault of the command line: the file may have held it past
// the cut. The projects of those files go to `cutFiles`, for the merge to
// read and refuse for their own fault.
bool EveryNameFindsSomething(const Options& options, Viewer& viewer, std::string& error,
                             std::set<uint64_t>& cutFiles) {
    const size_t projects = viewer.projects.size();
    auto noSuchFile = [&](const std::string& given, int project) {
        error = given + " names file " + std::to_string(project) + ", but the inputs hold " +
                std::to_string(projects) + " IFC file" + (projects == 1 ? "" : "s");
    };
    for (const Options::Offset& offset : options.offsets)
        if (static_cast<size_t>(offset.project) > projects) {
            noSuchFile("--offset " + offset.written, offset.project);
            return false;
        }
    for (const SelectorFlag& flag : kSelectorFlags)
        for (const ObjectSpec& selector : options.*flag.given) {
            const std::string given = std::string(flag.flag) + " " + selector.written;
            if (static_cast<size_t>(selector.project) > projects) {
                noSuchFile(given, selector.project);
                return false;
            }
            bool found = false;
            const HostObject* opening = nullptr;
            ForMatching(viewer, {selector}, [&](HostObject& object) {
                found = true;
                if (object.isOpening && !opening) opening = &object;
            });
            // As given: the refusal shows the whole line escaped.
            const std::string where =
                selector.project == 0
                    ? "the input files"
                    : PathFromWide(viewer.projects[static_cast<size_t>(selector.project - 1)].path);
            if (opening) {
                // The merge decides an opening by the element it voids.
                const HostObject* element = viewer.FindObject(opening->relatedId);
                error = given + ": #" + std::to_string(opening->entityNumber) + " of " +
                        (selector.project == 0 ? "an input file" : where) +
                        " is an opening, which goes with the element it voids: name that element" +
                        (element && element != opening ? " (#" + std::to_string(element->entityNumber) + ")" : "") +
                        " instead";
                return false;
            }
            if (found) continue;
            if (const std::set<uint64_t> cut = CutFilesInScope(viewer, selector); !cut.empty()) {
                cutFiles.insert(cut.begin(), cut.end());
                continue;
            }
            std::string file, type;
            if (int32_t number = 0; InstanceNotListed(viewer, selector, file, number, type)) {
                error = given + ": #" + std::to_string(number) + " of " + file + " is an " + type +
                        ", not an object the selectors act on (those the host lists: what a file's spatial "
                        "structure contains, aggregates, nests or voids)";
                return false;
            }
            error = given + ": no object of " + where +
                    (selector.number != 0 ? " has entity number " + std::to_string(selector.number)
                                          : " is of type " + selector.type);
            return false;
        }
    return true;
}

// The objects of the files cut short that a selector looked in for nothing
// are not offered to the merge: those the scan found stand before the cut,
// and a file without objects is one the merge reads all the same, in every
// mode (a file none of whose objects is selected it would not read), and
// refuses, naming where it is cut, as it does without the selector.
void LeaveToTheReader(const std::set<uint64_t>& cutFiles, Viewer& viewer) {
    if (cutFiles.empty()) return;
    std::erase_if(viewer.objects, [&](const HostObject& object) { return cutFiles.count(object.projectId) != 0; });
    for (HostProject& project : viewer.projects)
        if (cutFiles.count(project.id) && project.unread.empty())
            project.unread = "it does not end with \"END-ISO-10303-21;\": it is cut short or damaged";
}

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

// A line of the help: the option padded to the description's column.
std::string HelpLine(const std::string& option, const std::string& text) {
    constexpr size_t kColumn = 24;
    const std::string padded = "  " + option;
    return padded + std::string(padded.size() < kColumn ? kColumn - padded.size() : 1, ' ') + text + "\n";
}

std::string SelectorHelp() {
    std::string text;
    for (const SelectorFlag& selector : kSelectorFlags)
        text += HelpLine(std::string(selector.flag) + " WHICH", selector.does) +
                HelpLine("", "(" + ModesOf(selector) + ")");
    return text;
}

// Names the save would turn into another file than the one meant: "-"
// stands for the standard output on most command lines, and a bare
// extension names no file (".ifc" would become ".ifc.ifc").
std::string OutputNameProblem(const std::string& given) {
    const std::string prefix = "cannot write the merged file to " + ShownPath(given) + ": ";
    if (given == "-") return prefix + "the merged file is written to a file, not to the standard output";
    const std::string name = Lower(fs::path(given).filename().string());
    if (name == ".ifc" || name == ".ifczip") return prefix + "it is an extension without a file name";
    return std::string();
}

const char* ButtonKey(const std::string& mode) {
    if (mode == "active") return "merge_active";
    if (mode == "selected") return "merge_selected";
    return "merge_visible";
}

}  // namespace

int RefuseCommandLine(const std::string& error) {
    // The error and where to read more: the whole usage would push the
    // error off a small terminal. What the user typed is shown escaped.
    std::fprintf(stderr, "tarnwick: %s\nRun 'tarnwick --help' for the options.\n", ShownPath(error).c_str());
    return 2;
}

std::string UsageText() {
    return "Usage: tarnwick [options] FILE...\n"
           "Loads the IFC files (.ifc, .ifczip, or every IFC file of a .pkz container or\n"
           "of an .ifczip holding several) as projects and merges them with the Brevant\n"
           "plugin into one IFC file. An input that is empty, no STEP file or cut short\n"
           "stops the merge with an error naming it; one without objects is left out\n"
           "with a warning naming it.\n"
           "\n"
           "Options:\n"
           "  --mode active|visible|selected  which objects are merged (default visible)\n"
           "  --output FILE         the merged file (.ifc or .ifczip; a name without an\n"
           "                        extension gets .ifc; - and a bare .ifc are refused);\n"
           "                        default: the first file's name followed by the merged\n"
           "                        suffix, beside it. Checked before anything is read:\n"
           "                        its folder must exist and be writable, and a file\n"
           "                        there writable by the user\n"
           "  --guid new|keep       answer to the GlobalId question: give clashing objects\n"
           "                        a new GlobalId, or keep the existing object; it holds\n"
           "                        for this run whatever answer is remembered, and is\n"
           "                        not remembered itself; without it the question is\n"
           "                        asked on the terminal (a remembered answer is used\n"
           "                        unasked)\n"
           "  --remember            also remember the --guid answer for later merges\n" +
           SelectorHelp() +
           "                        WHICH: an entity number (12 or #12) or an IFC type\n"
           "                        (IfcWall), optionally preceded by K: for the K-th file;\n"
           "                        without K: in every file, so that --hide 46 hides\n"
           "                        #46 of each file that has one; each must find an\n"
           "                        object, and only in its modes; an opening is\n"
           "                        refused, as it goes with the element it voids\n"
           "  --offset K:X,Y,Z      offset of the K-th file's project, in millimetres\n"
           "  --verbose             show the plugin's console lines (its memory figures)\n"
           "                        on the standard error\n"
           "  --help                this text\n"
           "\n"
           "The plugin's other buttons, clicked instead of a merge (no input files):\n"
           "  --options             the merge options, asked on the terminal and kept\n"
           "  --open-last           open the last merged file with the desktop's program\n"
           "\n"
           "Ctrl-C cancels a merge (on a terminal after asking). Questions are asked\n"
           "when standard input and output are a terminal; otherwise each takes No.\n"
           "\n"
           "The standard output's first line is the merged file's path.\n"
           "\n"
           "Exit status: 0 when the merged file was written (or the button did its work)\n"
           "and no error was shown; 130 when the merge was cancelled by Ctrl-C, 143 when\n"
           "it was stopped by SIGTERM (129 SIGHUP, 131 SIGQUIT, 141 SIGPIPE); 2 for a bad\n"
           "command line (a selector or offset that names nothing included); 1 otherwise\n"
           "(a refused output path included).\n";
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
            // An empty name names no file; made absolute, it would name the
            // current folder's ".ifc".
            if (v.empty()) {
                error = "--output is empty: it must name the merged file (.ifc or .ifczip)";
                return false;
            }
            options.output = PathToWide(v);
        } else if (arg == "--guid") {
            if (!value(v)) return false;
            if (v != "new" && v != "keep") {
                error = "--guid must be new or keep, not " + v;
                return false;
            }
            options.newGuid = v == "new";
        } else if (arg == "--remember") {
            options.remember = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--options" || arg == "--open-last") {
            const Options::Click click = arg == "--options" ? Options::Click::Options : Options::Click::OpenLast;
            if (options.click != Options::Click::Merge && options.click != click) {
                error = "--options and --open-last are two clicks: choose one";
                return false;
            }
            options.click = click;
        } else if (const SelectorFlag* selectorFlag = FindSelectorFlag(arg)) {
            if (!value(v)) return false;
            ObjectSpec selector;
            selector.written = v;
            std::string why;
            if (!ParseObjectSpec(v, selector, why)) {
                error = "bad object for " + arg + " " + v + ": " + why;
                return false;
            }
            (options.*selectorFlag->given).push_back(selector);
        } else if (arg == "--offset") {
            if (!value(v)) return false;
            Options::Offset offset;
            offset.written = v;
            std::string why;
            if (!ParseOffset(v, offset, why)) {
                error = "bad --offset " + v + ": " + why;
                return false;
            }
            options.offsets.push_back(offset);
        } else if (arg == "--") {
            for (++i; i < args.size(); ++i) options.files.push_back(PathToWide(args[i]));
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            options.files.push_back(PathToWide(arg));
        }
    }
    if (options.help) return true;
    if (options.click != Options::Click::Merge) {
        if (!options.files.empty()) {
            error = "--options and --open-last take no input files";
            return false;
        }
        return true;
    }
    if (options.remember && !options.newGuid) {
        error = "--remember needs --guid new or --guid keep";
        return false;
    }
    if (options.files.empty()) {
        error = "no input files";
        return false;
    }
    // A flag the chosen mode does not read would be ignored without a word.
    for (const SelectorFlag& selector : kSelectorFlags) {
        const std::vector<ObjectSpec>& given = options.*selector.given;
        if (given.empty() || selector.CountsIn(options.mode)) continue;
        std::string modes;
        for (const SelectorFlag& each : kSelectorFlags)
            modes += std::string(modes.empty() ? "" : ", ") + each.flag + " is for " + ModesOf(each);
        error = std::string(selector.flag) + " " + given.front().written + " has no effect with --mode " +
                options.mode + " (" + modes + ")";
        return false;
    }
    return true;
}

namespace {

// A merge stopped by a signal ends with the status a shell gives a process
// that signal ended.
constexpr int kCancelledStatus = 128 + SIGINT;

// What a run installs in the process goes when it ends.
struct InstalledForTheRun {
    ~InstalledForTheRun() {
        platform::SetMessageBoxes(static_cast<platform::MessageBoxes*>(nullptr));
        platform::SetInteractiveQuestions(false);
        ui::SetOptionsFrontEnd(nullptr);
    }
};

// The GlobalId answer of the command line: this run's answer whatever is
// remembered, and kept for later merges only with --remember.
class CommandLineGuidAnswer : public ui::OptionsFrontEnd {
public:
    CommandLineGuidAnswer(bool newGuid, bool remember) : newGuid(newGuid), remember(remember) {}
    std::optional<bool> GivenGlobalIdAnswer() override { return newGuid; }
    // The options window opens only when the host clicks it open to keep the
    // answer (--remember), as a user would: the answer and "remember" are
    // set, nothing else changes. It is shut with its close box: OK would
    // confirm every choice it shows, and so write the default of a damaged
    // line the user never answered in place of the line as it stands.
    ui::OptionsOutcome Run(const ui::OptionsView&, const std::function<void(ui::OptionsControl)>& press,
                           const std::function<ui::OptionsView()>& current) override {
        press(newGuid ? ui::OptionsControl::GenerateRadio : ui::OptionsControl::SkipRadio);
        if (remember && !current().rememberChoice) press(ui::OptionsControl::RememberCheck);
        press(ui::OptionsControl::Close);
        return ui::OptionsOutcome::Closed;
    }
    bool DesktopSize(int& width, int& height) override { return console.DesktopSize(width, height); }

private:
    bool newGuid;
    bool remember;
    ui::ConsoleOptionsFrontEnd console;
};

void AnswerTheGuidQuestion(const Options& options) {
    if (!options.newGuid) return;
    ui::SetOptionsFrontEnd(std::make_shared<CommandLineGuidAnswer>(*options.newGuid, options.remember));
}

// The input files are the projects of the model; relative paths are made
// absolute so the plugin's log and default output land beside them. The
// current folder is joined with the path as typed, never tidied by its
// text: "models/../a.ifc" through a link "models" names the file beside
// the link's target, as it does for every other program.
bool LoadProjects(const Options& options, Viewer& viewer) {
    for (const std::wstring& file : options.files) {
        std::wstring error;
        std::error_code ignored;
        const std::string narrow = PathFromWide(file);
        // The path is split once, as typed; what the host builds from it is
        // never split again.
        ModelName model = TypedModelName(file);
        const std::string typedFile = PathFromWide(model.file);
        const std::string outerAbsolute = fs::absolute(fs::path(typedFile), ignored).string();
        model.file = PathToWide(outerAbsolute);
        bool loaded = false;
        // The file is read by its whole path, as the output is written: one
        // the system cannot open is told as the output's is.
        if (const std::string tooLong = PathTooLong(outerAbsolute, typedFile); !tooLong.empty()) {
            error = Utf8ToWide(tooLong.c_str());
        } else {
            try {
                loaded = viewer.LoadFile(model, error);
            } catch (const std::bad_alloc&) {
                error = L"not enough memory to read it";
            }
        }
        if (!loaded) {
            std::fprintf(stderr, "tarnwick: cannot load %s: %s\n", ShownPath(narrow).c_str(),
                         platform::ShownText(error).c_str());
            return false;
        }
    }
    return true;
}

// The offsets, once every one is known to name a loaded project.
void PlaceProjects(const Options& options, Viewer& viewer) {
    for (const Options::Offset& offset : options.offsets) {
        HostProject& project = viewer.projects[static_cast<size_t>(offset.project - 1)];
        project.offset.x = offset.x;
        project.offset.y = offset.y;
        project.offset.z = offset.z;
    }
}

// The projects the merge can take: a file without objects is left out.
size_t ProjectsWithObjects(const Viewer& viewer) {
    std::set<uint64_t> projects;
    for (const HostObject& object : viewer.objects) projects.insert(object.projectId);
    return projects.size();
}

// SIGPIPE ignored for as long as it lives: a line written to an output whose
// reader went away fails with EPIPE instead of ending the program by the
// signal where it stands, without the status the run ends with.
class PipeSignalIgnored {
public:
    PipeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ignored = sigaction(SIGPIPE, &ignore, &previous) == 0;
    }
    ~PipeSignalIgnored() {
        if (ignored) sigaction(SIGPIPE, &previous, nullptr);
    }
    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

private:
    struct sigaction previous {};
    bool ignored = false;
};

// Clicks the merge button of the chosen mode; what the run ends with goes to
// result, for the standard output. `told` marks the stops the result tells
// of: those that come later are the caller's to say.
int ClickMerge(const Options& options, const HostBoxes& boxes, std::string& result, std::string& writtenPath,
               platform::StopRequestMark& told) {
    Viewer& viewer = TheViewer();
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
        // A file that could not be read says why, as the plugin would have
        // told it had it been merged beside another.
        std::string files;
        for (const HostProject& project : viewer.projects) {
            files += "\n  " + ShownPath(PathFromWide(project.path));
            if (!project.unread.empty()) files += " (not read: " + project.unread + ")";
        }
        std::fprintf(stderr, "tarnwick: the merge button is disabled: no input file holds an object to merge:%s\n",
                     files.c_str());
        return 1;
    }

    viewer.stopRequested = false;
    viewer.cancelledOnRequest = false;
    {
        // Ctrl-C and the termination requests (SIGTERM, SIGHUP, SIGPIPE,
        // SIGQUIT) become the cancel of the progress bar while the merge
        // runs, so that its files are removed; before and after, they end
        // the program as usual (no file of the merge is open then).
        platform::StopSignalWatch watch;
        viewer.interruptsTaken = platform::InterruptCount();
        viewer.Click(button->id);
    }

    const std::string output = viewer.saveDialogAnswered ? PathFromWide(viewer.chosenPath) : std::string();
    const std::string shownOutput = ShownPath(output);
    // Written when the merge's own file took the path. A merge that failed
    // leaves what stood there as it was; what took the path meanwhile is no
    // merged file of this run, however new: another run's file written
    // there, a folder made there over which the merged file could not be
    // put.
    const bool written =
        viewer.saveDialogAnswered && ReplacementFile::CommitsTo(viewer.chosenPath) > viewer.commitsBefore;
    std::string reason;
    int status = 1;
    if (!viewer.saveDialogAnswered) {
        reason = !viewer.refusedOutput.empty() ? viewer.refusedOutput
                 : viewer.errorBoxes > 0       ? "the merge did not start (see the error above)"
                                               : "the merge did not start (no projects with objects to merge)";
    } else if (!written && platform::TerminationRequested()) {
        reason = std::string("the merge was stopped (") + TerminationWords(platform::TerminationSignal()) +
                 "); no merged file was written";
        status = 128 + platform::TerminationSignal();
    } else if (!written && viewer.cancelledOnRequest) {
        reason = "the merge was cancelled; no merged file was written";
        status = kCancelledStatus;
    } else if (!written) {
        // The error itself was shown as it happened; it is not repeated.
        reason = "no merged file was written to " + shownOutput;
        reason += viewer.errorBoxes > 0 || boxes.errors > 0 ? " (see the error above)" : " (cancelled)";
    } else if (viewer.errorBoxes > 0 || boxes.errors > 0) {
        reason = "errors were reported while merging (see above); the file " + shownOutput + " was written";
    }
    if (!reason.empty()) {
        // The merge's watch is over: a stream whose reader went away (the
        // one a SIGPIPE stopped the merge on, `2>&1 | head`) would end the
        // program by the signal at this line, not with the status that says
        // how the merge ended. The line is only its word.
        const PipeSignalIgnored closedStreamFails;
        std::fprintf(stderr, "tarnwick: %s\n", reason.c_str());
        return status;
    }
    // The written file is read back where it stands: a run that writes the
    // same path later replaces it whole, never in part.
    std::vector<ScannedProduct> products;
    std::wstring error;
    bool counted = false;
    try {
        counted = ScanFile(viewer.chosenPath, products, error);
    } catch (const std::bad_alloc&) {
        error = L"not enough memory";
    }
    writtenPath = shownOutput;
    // A stop that came once the merged file was in place found nothing left
    // to stop: the file stays, and the run ends with the stop's status, as
    // a moment later the signal itself would have ended it, saying so. A
    // Ctrl-C counts whether it is still to be asked about or its cancel was
    // confirmed too late to stop anything (one answered No goes on).
    told = platform::StopRequestMark();
    int late = 0;
    if (platform::TerminationRequested()) late = platform::TerminationSignal();
    else if (platform::InterruptCount() > viewer.interruptsTaken || viewer.stopRequested || viewer.cancelledOnRequest)
        late = SIGINT;
    const std::string lateNote =
        late == 0 ? std::string()
                  : std::string("; the stop (") + StopWords(late) + ") came after the merged file was in place";
    result = shownOutput + "\ntarnwick: merged " + std::to_string(ProjectsWithObjects(viewer)) + " files into " +
             shownOutput +
             (counted ? " (" + std::to_string(products.size()) + " products)"
                      : " (products not counted: " + platform::ShownText(error) + ")") +
             lateNote + "\n";
    return late == 0 ? 0 : 128 + late;
}

// Clicks one of the plugin's other buttons, whose work is all the plugin's.
int ClickButton(const char* captionKey, const char* what, const HostBoxes& boxes) {
    Viewer& viewer = TheViewer();
    RibbonButton* button = viewer.FindButtonByCaptionKey(captionKey);
    if (!button || !viewer.Click(button->id)) {
        std::fprintf(stderr, "tarnwick: the plugin offers no button to %s\n", what);
        return 1;
    }
    return viewer.errorBoxes > 0 || boxes.errors > 0 ? 1 : 0;
}

}  // namespace

int RunTarnwick(const Options& options) {
    Viewer& viewer = TheViewer();
    viewer.drawProgress = isatty(STDERR_FILENO) != 0;
    viewer.language = LanguageCode();
    // Questions are asked only where a user can both read and answer them.
    const bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (options.click == Options::Click::Options && !interactive) {
        std::fprintf(stderr, "tarnwick: the merge options are asked on a terminal: run tarnwick --options in one\n");
        return 1;
    }

    InstalledForTheRun installed;
    platform::SetInteractiveQuestions(interactive);
    auto boxes = std::make_shared<HostBoxes>();
    boxes->inner = options.systemBoxes;
    platform::SetMessageBoxes(boxes);
    AnswerTheGuidQuestion(options);
    if (options.output) {
        // Relative to the current folder, as on any command line; refused
        // before anything is read when the file cannot be written there.
        const std::string given = PathFromWide(*options.output);
        std::string note, problem = OutputNameProblem(given);
        const std::string output = problem.empty() ? ChosenOutputPath(given, note, problem) : std::string();
        if (output.empty()) {
            std::fprintf(stderr, "tarnwick: %s\n", problem.c_str());
            return 1;
        }
        if (!note.empty()) std::fprintf(stderr, "tarnwick: note: %s\n", note.c_str());
        viewer.scriptedSaveAnswer = PathToWide(output);
    }
    if (!LoadProjects(options, viewer)) return 1;
    std::string unnamed;
    std::set<uint64_t> cutFiles;
    if (!EveryNameFindsSomething(options, viewer, unnamed, cutFiles)) return RefuseCommandLine(unnamed);
    LeaveToTheReader(cutFiles, viewer);
    PlaceProjects(options, viewer);

    const std::string pluginPath =
        options.pluginPath.empty() ? ProgramFolder() + "plugins/brevant.so" : options.pluginPath;
    int status = 0;
    std::string result, writtenPath;
    // From the merge on, a stop is caught until the run's last word: one
    // that comes once the merged file is in place (as the plugin unloads,
    // as the result is written) is said, with its status, rather than
    // ending the program with nothing said, or not at all.
    std::optional<platform::StopSignalWatch> fromTheMerge;
    platform::StopRequestMark told;
    {
        PluginConsoleLines consoleLines(options.verbose);
        LoadedPlugin plugin;
        std::string loadError;
        if (!plugin.Load(pluginPath, 0x7A4E00000001ull, loadError)) {
            std::fprintf(stderr, "tarnwick: cannot load the plugin %s: %s\n", ShownPath(pluginPath).c_str(),
                         loadError.c_str());
            return 1;
        }
        switch (options.click) {
        case Options::Click::Merge:
            // --remember keeps the answer through the options window before
            // the merge, so that it is kept whether or not the merge asks.
            if (options.remember) ClickButton("options_window_name", "keep the --guid answer", *boxes);
            fromTheMerge.emplace();
            status = ClickMerge(options, *boxes, result, writtenPath, told);
            break;
        case Options::Click::Options: status = ClickButton("options_window_name", "show the options", *boxes); break;
        case Options::Click::OpenLast:
            status = ClickButton("open_recent_created_file_button_name", "open the last merged file", *boxes);
            break;
        }
        // The options are kept when the plugin unloads. The program ends
        // with it: a stopped run's models are left to the process's end.
        plugin.Unload(true);
    }
    if (result.empty()) return status;
    // A script reads the merged file's path from the standard output: an
    // output that cannot take it (a full device) fails the run, whose file
    // is there all the same. A reader that went away ends it as SIGPIPE does,
    // with its status and a word of it: the merge's watch is over, and the
    // signal, which the last question about the log may have met already,
    // would end the program where it stands, without either. Ignored here,
    // the closed output is an EPIPE of this write.
    const PipeSignalIgnored closedOutputFails;
    if (const int error = WriteStandardOutput(result); error != 0) {
        std::fprintf(stderr,
                     "tarnwick: cannot write the result to the standard output (%s); the merged file %s was written\n",
                     std::strerror(error), writtenPath.c_str());
        status = error == EPIPE ? 128 + SIGPIPE : 1;
    }
    if (status == 0 && told.Passed()) {
        const int late = platform::TerminationRequested() ? platform::TerminationSignal() : SIGINT;
        std::fprintf(stderr, "tarnwick: the stop (%s) came after the merged file was in place\n", StopWords(late));
        status = 128 + late;
    }
    return status;
}

int WriteStandardOutput(const std::string& text) {
    int error = 0;
    if (std::fputs(text.c_str(), stdout) < 0) error = errno;
    if (std::fflush(stdout) != 0 && error == 0) error = errno;
    // A stream that failed without saying why failed all the same.
    if (error == 0 && std::ferror(stdout)) error = EIO;
    return error;
}

}  // namespace tarnwick
