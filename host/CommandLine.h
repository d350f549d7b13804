// The command line of the host program: load the files as projects, set the
// objects' states, answer the plugin's questions, click one merge button;
// or click the plugin's options button or its open-last-file button.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class MessageBoxes;
}

namespace tarnwick {

// Objects named on the command line: by entity number or by IFC type, in
// every project or (with "K:") in the K-th file only.
struct ObjectSpec {
    int project = 0;       // 1-based; 0 = every project
    int number = 0;        // entity number, or 0
    std::string type;      // type name, compared without regard to case
    std::string written;   // as given on the command line, for messages
};

struct Options {
    // The plugin button the run clicks.
    enum class Click { Merge, Options, OpenLast };
    Click click = Click::Merge;
    std::vector<std::wstring> files;
    std::string mode = "visible";
    std::optional<std::wstring> output;
    std::optional<bool> newGuid;
    bool remember = false;
    std::vector<ObjectSpec> hide, select, deactivate;
    struct Offset {
        int project = 0;
        double x = 0, y = 0, z = 0;
        std::string written;  // as given on the command line, for messages
    };
    std::vector<Offset> offsets;
    bool help = false;
    bool verbose = false;  // the plugin's console lines reach the terminal
    // Not on the command line: where the plugin is (empty: plugins/brevant.so
    // beside the program) and the system boxes the run shows its boxes
    // through (null: the terminal); a program embedding the run sets them.
    std::string pluginPath;
    std::shared_ptr<platform::MessageBoxes> systemBoxes;
};

// false with error set for a bad command line.
bool ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error);
std::string UsageText();
// Tells why the command line is refused, and where the options are told;
// the exit status of a refused command line.
int RefuseCommandLine(const std::string& error);
// Runs the whole job; the process's exit status.
int RunTarnwick(const Options& options);
// Writes text to the standard output and flushes it: 0, or the system's
// error when the output did not take all of it.
int WriteStandardOutput(const std::string& text);

}  // namespace tarnwick
