// The plugin object: cpp::PluginBase knows the host's calling conventions,
// the plugin's folders and its language texts and answers every host event
// with a default; Plugin adds the ribbon buttons, the list of loaded projects
// and the merge.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/core/model/IfcModel.h"
#include "plugin/HostFunctions.h"
#include "plugin/ModelDisposal.h"
#include "plugin/OptionsWindow.h"

namespace IFC {
class IfcEntity;
}

namespace cpp {

// The plugin's two folders, both ending with "/".
struct PluginFolders {
    std::wstring dataFolder;
    std::wstring userFolder;
    std::wstring stem;
};

// dataFolder: the module's folder (a trailing "_x64" of that folder's own name
// dropped) + "/" + stem + "_data/"; userFolder: userDataRoot +
// "/Tarnwick/plugins/" + stem + "/".
PluginFolders ComputeFolders(const std::wstring& modulePath, const std::wstring& userDataRoot);
// $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share, the
// home being $HOME when it is an absolute path, else the user's home in the
// password database; empty when there is none.
std::wstring UserDataRoot();

class PluginBase {
public:
    PluginBase(std::wstring modulePath, std::wstring name);
    virtual ~PluginBase() = default;

    virtual int32_t getApiVersionMajor() { return 5; }
    virtual int32_t getApiVersionMinor() { return 52; }
    virtual void onGetApiVersion(uint64_t) {}
    virtual void getPluginInfo(PluginInfo* record);
    virtual int32_t onDragEnter(uint64_t, int32_t, int32_t) { return 0; }
    virtual int32_t onDragOver(int32_t, int32_t, int32_t) { return 0; }
    virtual int32_t onDrop(uint64_t, int32_t, int32_t, int32_t) { return 0; }
    virtual void onPluginLoad(HostHandle handle, bool flag, void* window);
    virtual void onPluginUnload() {}
    virtual void onGuiColorsChange() {}
    virtual void onMeasureChange() {}
    virtual bool canClearModel() { return true; }
    virtual void onModelClear() {}
    virtual void onMainFormClose() {}
    virtual void onSelectionChange() {}
    virtual void onHover() {}
    virtual void onDraw() {}
    virtual void onDrawObjectClick(int32_t) {}
    virtual void onContextMenu() {}
    virtual void onGalleryItemContextMenu(int32_t) {}
    virtual void onTabChange() {}
    virtual void onPropertyChange() {}
    virtual void onObjectListChanged() {}
    virtual void onButtonClick(int32_t) {}
    virtual void onTabSheetPlacement(uint64_t) {}
    virtual void onTabSheetChange(uint64_t) {}
    virtual void onPluginMessage(uint64_t, uint64_t) {}
    virtual bool onModelLoadV2(bool) { return false; }
    virtual void onModelSaveV2() {}
    virtual void onModelLoad();
    virtual void onSavePkz() {}

    // Loads "lang.<code>" of the host's language, else "lang.en".
    void loadLanguage();
    // The host text of a key (empty when the host has none).
    std::wstring text(const char* key) const { return HostTextOf(hostHandle, key); }

    std::wstring modulePath;
    HostEventCallback clickCallback = nullptr;
    HostHandle hostHandle = 0;
    std::wstring dataFolder;
    // Where the options and the last path are kept; empty when the user has
    // no data folder (see UserDataRoot): nothing is kept then.
    std::wstring userFolder;
    uint64_t rootObjectId = 0;
    std::wstring name;

protected:
    // The texts handed out by get_plugin_info stay valid while the plugin lives.
    std::wstring makerName = L"Brevant developers";
    std::wstring makerWebPage = L"https://brevant.invalid/";
    std::wstring makerEmail = L"brevant@brevant.invalid";
};

}  // namespace cpp

// One pair per object: its entity number and that of its related object.
using EntityPair = ObjectPair;

// Saving modes.
enum SavingMode : int { ModeActive = 0, ModeVisible = 1, ModeSelected = 2 };

class Plugin : public cpp::PluginBase {
public:
    Plugin(std::wstring modulePath, std::wstring name);
    ~Plugin() override;

    void getPluginInfo(PluginInfo* record) override;
    void onPluginLoad(HostHandle handle, bool flag, void* window) override;
    void onPluginUnload() override;
    void onMainFormClose() override;
    void onButtonClick(int32_t id) override;
    void onModelLoad() override;

    // Configuration and last-path files.
    void readConfig();
    void writeConfig();
    // Set when config.txt is there but could not be read (its permissions):
    // the run is told, and the file is left as it is.
    bool configUnreadable = false;
    // A failed write of the options has been told: it is told once a run.
    bool configWriteWarned = false;
    // config.txt as the run would write it from what it last read or
    // wrote there (empty: nothing): a file the user may not write is left
    // unsaid while it holds the options still.
    std::string configAsRead;
    // Makes the folder the options chosen in the window are kept in, and
    // warns when they cannot be kept there.
    void makeRoomForOptions();

    // Input collection and object selection.
    // The projects the mode merges; a file of a type that cannot be merged
    // is left out, and named when tellLeftOut.
    std::set<uint64_t> collectInputFiles(int mode, bool tellLeftOut = true);
    // The loaded projects in which the host shows no object at all: a file
    // that is damaged, or whole and empty of objects. The merge reads them
    // to tell which.
    std::set<uint64_t> collectProjectsWithoutObjects();
    void checkInputSize(const std::set<uint64_t>& projects);
    // A project's objects, in the host's order. The host answers for every
    // object at once, so the objects of all projects are sorted out in one
    // pass a run and kept until the run ends: asked per project, a merge of
    // many models would cost the square of their number.
    std::vector<uint64_t> collectProjectObjects(uint64_t projectId);
    // Empty until a run first asks.
    std::optional<std::unordered_map<uint64_t, std::vector<uint64_t>>> objectsByProject;
    void forgetProjectObjects();
    std::vector<uint64_t> collectObjectsToSave(int mode, uint64_t projectId);
    void showOpeningElements(const std::vector<HostObjectInfo>& infos, const std::vector<uint64_t>& ids);
    void getObjectsID(int mode, uint64_t projectId, std::vector<uint64_t>& keep, std::vector<uint64_t>& remove);
    std::vector<uint64_t> collectExcludedObjects(int mode, uint64_t projectId);
    ObjectList toEntityNumbers(const std::vector<uint64_t>& ids);

    // The merge.
    void mergeFiles(const std::set<uint64_t>& projects, const std::vector<uint64_t>& loaded, int mode,
                    OptionsWindow* record);
    int compareUnits(std::vector<IfcModel*>& models);
    void showMergeVerdict(std::vector<IfcModel*>& models);
    // The parts of the verdict; each true when it listed a model.
    bool showSchemaVerdict(std::vector<IfcModel*>& models);
    bool showUnitVerdict(std::vector<IfcModel*>& models, bool afterSchemas);
    // "LENGTHUNIT(#12) - MILLIMETRE".
    std::wstring describeUnit(const std::wstring& unitType, int32_t number, const std::wstring& name) const;
    // The log's notes: each merged model whose schema identifier differs
    // from the first's, and each unit type a merged model lacks with the
    // unit the merged file holds for it.
    void noteSchemaIdentifiers(std::vector<IfcModel*>& models);
    void noteMissingUnits(std::vector<IfcModel*>& models, const HeldUnits& held);
    // True when the model was changed (a placement put under its products).
    bool applyProjectOffsets(IfcModel& model);
    // The model whose length unit the merged file holds (set by the unit
    // check): a model without one is placed in that unit.
    IfcModel* lengthUnitModel = nullptr;
    std::pair<std::wstring, std::wstring> makeOutputName(const std::wstring& path, const char* key);
    bool askOutputFile(uint64_t projectId, const char* key);
    IfcModel* mergeStep(std::vector<IfcModel*>& models);
    void finishMerge();
    // The log's last word of a run the user stopped: the step it stopped
    // in ("deleting objects from ...").
    void logStopped(const std::wstring& step);

    int32_t mergeMenuButton = 0;
    int32_t mergeVisibleButton = 0;
    int32_t mergeActiveButton = 0;
    int32_t mergeSelectedButton = 0;
    bool deleteOpenings = false;
    std::vector<uint64_t> loadedProjects;
    std::unordered_map<uint64_t, std::wstring> projectPaths;

    // True while a merge runs: a merge click that arrives meanwhile (from a
    // window's nested loop) is refused.
    bool mergeRunning = false;
    // Frees each merge's models once the merge is over.
    ModelDisposal disposal;
    // The host's window closed: the process ends with the plugin, which
    // leaves to its end what a stopped run kept and what the freeing of a
    // finished run's models has not reached. A host that calls the close
    // off goes on, and says so by a click or a model load: the plugin's
    // unloading is an ordinary one again. Its other events (a redraw, a
    // selection, a drag) may come while the window closes, and say nothing.
    bool endsWithTheProcess = false;
    // Unloaded so: the library stays loaded for the process's end, whatever
    // unloading the host does.
    bool leftToTheProcessEnd = false;

private:
    // Where a merge writes: the chosen output and its folder.
    struct MergeTarget {
        std::wstring path;
        std::wstring folder;
    };

    void buildRibbon();
    // One merge, step by step; each step that fails has said why.
    void runMerge(const std::set<uint64_t>& projects, const std::vector<uint64_t>& loaded, int mode,
                  OptionsWindow* record, std::vector<IfcModel*>& models, IfcModel*& pending);
    // Names the files read, so that the user sees which ones held nothing to merge.
    void showTooFewProjects(const std::vector<uint64_t>& loaded);
    // The progress bar, the output (asked for) and the log; false when the
    // user cancelled the dialog.
    bool startRun(const std::set<uint64_t>& projects, const std::vector<uint64_t>& loaded, MergeTarget& target);
    // Reads the chosen projects into models, in the order loaded; projects
    // without objects are read to be judged and left out by name.
    bool readInputs(const std::set<uint64_t>& projects, const std::set<uint64_t>& withoutObjects,
                    const std::vector<uint64_t>& loaded, const std::wstring& outputFolder, bool lenient,
                    std::vector<IfcModel*>& models, IfcModel*& pending);
    bool readProject(uint64_t id, int fileCount, int32_t readWeight, const std::wstring& outputFolder,
                     IfcModel& model);
    // Offsets and the deletion of what the mode leaves out, model by model;
    // false when the user cancelled.
    bool deleteLeftOutObjects(std::vector<IfcModel*>& models, int mode, int mergeable, int fileCount);
    bool deleteFromModel(IfcModel& model, int mode, int mergeable, int fileCount);
    IfcModel* mergeModels(std::vector<IfcModel*>& models, OptionsWindow* record);
    void saveMerged(IfcModel& merged, const std::wstring& outputPath);
    std::wstring pluginTitle = L"Brevant";
};

// The one plugin object.
extern Plugin* pluginInstance;

// Process-wide values set when the plugin loads.
extern const wchar_t* overallProgressTitle;
extern int32_t optionsButton;
extern int32_t openLastFileButton;

// Last-path file.
void saveLastPath(std::wstring folder, const std::wstring& path);
void openLastCreatedFile(std::wstring folder);

// Length units and offsets.
double lengthUnitFactor(IFC::IfcEntity* unitAssignment);
double lengthUnitFactorOther(IFC::IfcEntity* unitAssignment);
bool unitTextEquals(const std::wstring& a, const std::wstring& b);

// The file name shown for a path (after the "|" of a container path).
std::wstring displayFileName(const std::wstring& path);
void appendFileToProgressText(const std::wstring& path);
// The host executable's file name, lower-cased.
std::wstring getHostExeName();

// The event forwarders and the click callback handed to the host.
namespace forwarders {
void buttonClick();
void measureChange();
bool clearModel();
void modelClear();
void mainFormClose();
void selectionChange();
void hover();
void draw();
void drawObjectClick();
void contextMenu();
void galleryItemContextMenu();
void tabChange();
void tabSheetPlacement(uint64_t value);
void tabSheetChange(uint64_t value);
bool pluginMessage(uint64_t first, uint64_t second);
void propertyChange();
void objectListChanged();
void modelLoad();
void savePkz();
void doNothing();
}  // namespace forwarders

// The plugin the calls that begin a load (the version, the information,
// on_plugin_load) ask. Where the host loads the library again after an
// unloading that left it loaded for the process's end (a host run again in
// the same process), that load starts on a fresh plugin, as the library's
// own load makes, which takes over what a stopped run kept, to be freed at
// its next ordinary unloading.
Plugin* pluginOfALoad();
// The load sequence of on_plugin_load: events registered, the plugin's own
// load, then the model-load and project-save handlers.
void registerAndLoad(HostHandle handle, bool flag, void* window);
