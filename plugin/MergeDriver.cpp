// One merge, from the click on a merge button to the written file and the
// question about the log.
#include <filesystem>
#include <map>
#include <new>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"
#include "platform/MessageBoxes.h"
#include "plugin/OptionsWindow.h"
#include "plugin/Plugin.h"

namespace {

void LogLine(const std::wstring& text) { Log::Instance()->WriteLine(text, false); }

void OpenStage(int32_t weight) {
    ProgressState::completedPercent += ProgressState::stageWeight;
    ProgressState::stageWeight = weight;
    ProgressState::stageOpen = false;
}

void ResetProgressRecord() {
    ProgressState::stageWeight = 0;
    ProgressState::completedPercent = 0;
    ProgressState::overallText = L"Overall progress";
    ProgressState::currentText = L"Current progress";
    ProgressState::stageOpen = false;
}

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

}  // namespace

// A name as every message shows it: escaped, so that it can neither break
// a line nor drive the terminal.
std::wstring displayFileName(const std::wstring& path) { return ShownPath(GetFileName(path)); }

void appendFileToProgressText(const std::wstring& path) {
    ProgressState::currentText += L": ";
    ProgressState::currentText += displayFileName(path);
}

std::pair<std::wstring, std::wstring> Plugin::makeOutputName(const std::wstring& path, const char* key) {
    std::wstring filePart;
    // The path is split as the reader splits it, whole: cut short first, it
    // could name another file.
    const size_t bar = ContainerBar(path);
    if (bar != std::wstring::npos) {
        // An entry reached by its place ("name|#N", one of several of its
        // name) is named after its name.
        std::wstring entry = path.substr(bar + 1);
        const size_t mark = entry.rfind(L"|#");
        if (mark != std::wstring::npos && mark + 2 < entry.size() &&
            entry.find_first_not_of(L"0123456789", mark + 2) == std::wstring::npos)
            entry.erase(mark);
        // Beside the container, by the entry's last component only: its
        // folders ("Architecture/", "../../", "/home/...") are the archive's
        // data, never a place to write.
        filePart = EntryFileName(entry);
    } else {
        const size_t separator = LastSeparator(path);
        filePart = separator == std::wstring::npos ? path : path.substr(separator + 1);
    }
    const size_t dot = filePart.find_last_of(L'.');
    const std::wstring stem = dot == std::wstring::npos ? filePart : filePart.substr(0, dot);

    // For a file inside a container the dialog opens in the container's folder.
    const std::wstring outer = GetContainerPath(path);
    const size_t separator = LastSeparator(outer);
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : outer.substr(0, separator + 1);
    return {stem + text(key), folder};
}

bool Plugin::askOutputFile(uint64_t projectId, const char* key) {
    const auto found = projectPaths.find(projectId);
    const std::wstring path = found == projectPaths.end() ? std::wstring() : found->second;
    const auto [defaultName, folder] = makeOutputName(path, key);
    if (hostFunctions.set_save_dialog_params) {
        const std::wstring filter = text("filter_caption");
        hostFunctions.set_save_dialog_params(hostHandle, filter.c_str(), folder.c_str(), defaultName.c_str());
    }
    // The merged file is written as plain or zipped IFC; a container's own
    // extension would name a file the writer refuses.
    std::wstring extension = GetLowerExtension(path);
    if (extension != L".ifc" && extension != L".ifczip") extension = L".ifc";
    if (hostFunctions.set_save_dialog_default_extension)
        hostFunctions.set_save_dialog_default_extension(hostHandle, extension.c_str());
    if (!hostFunctions.save_dialog) return false;
    return hostFunctions.save_dialog(hostHandle, 0);
}

namespace {

// For each model merged in, the earlier one merged in that it is a copy of
// (the same file with the same objects left out and its project at the same
// place), or null, read before any of them is merged: a merge takes its
// model's instances. Each pair is read only as deep as it stays alike.
// False when stopped while a model was read.
bool EarlierCopies(const std::vector<IfcModel*>& models, std::vector<IfcModel*>& copyOf) {
    using Depth = IfcModel::FingerprintDepth;
    copyOf.assign(models.size(), nullptr);
    // Each model's fingerprints, read as deep as a comparison has needed.
    std::vector<std::map<Depth, IfcModel::Fingerprint>> prints(models.size());
    bool stopped = false;
    auto print = [&](size_t k, Depth depth) -> const IfcModel::Fingerprint& {
        auto [slot, fresh] = prints[k].try_emplace(depth);
        if (fresh) {
            const IfcModel::StopScope polls(*models[k]);
            slot->second = models[k]->ContentFingerprint(depth);
            stopped = stopped || models[k]->Stops().Stopped();
        }
        return slot->second;
    };
    for (size_t i = 2; i < models.size(); ++i) {
        if (!models[i]->mergeMe) continue;
        for (size_t j = 1; j < i && !copyOf[i] && !stopped; ++j) {
            if (!models[j]->mergeMe) continue;
            bool same = true;
            for (Depth depth : {Depth::Counts, Depth::Identities, Depth::Whole})
                same = same && print(i, depth) == print(j, depth) && !stopped;
            if (same) copyOf[i] = copyOf[j] ? copyOf[j] : models[j];
        }
    }
    return !stopped;
}

}  // namespace

IfcModel* Plugin::mergeStep(std::vector<IfcModel*>& models) {
    if (models.empty()) return nullptr;
    IfcModel* target = models.front();
    // Answered keep, a copy of a model merged in already says nothing the
    // merged file does not: it adds nothing, also where its model relates
    // an object twice in a role held once, which every further copy would
    // otherwise add again.
    // Answered new beforehand, every model is merged whole: nothing is
    // compared.
    std::vector<IfcModel*> copyOf(models.size(), nullptr);
    if (!newGlobalIdsAnsweredBeforehand() && !EarlierCopies(models, copyOf)) {
        logStopped(L"merging files");
        return nullptr;
    }
    for (size_t i = 1; i < models.size(); ++i) {
        IfcModel* source = models[i];
        if (!source->mergeMe) continue;
        if (copyOf[i]) {
            if (!IfcModel::AskTheGuidQuestion(askGuidDuplication)) {
                logStopped(L"merging " + displayFileName(source->GetFilePath()));
                return nullptr;
            }
            if (guidAnswer == 0) {
                LogLine(L"Merging " + displayFileName(source->GetFilePath()) + L": a copy of " +
                        displayFileName(copyOf[i]->GetFilePath()) +
                        L" with the same objects left out, which adds nothing");
                continue;
            }
        }
        const std::wstring name = displayFileName(source->GetFilePath());
        ProgressState::currentText = text("btn_merge") + L": " + name;
        LogLine(L"Merging " + name);
        // A step that stopped (the cancel question answered Yes, a signal)
        // ends the merge: the result of an earlier step does not hold for it.
        const bool merged = target->Merge(*source, stepProgress, askGuidDuplication, &localisationTexts, 0, false);
        if (!merged && quietLevel == 2) {
            logStopped(L"merging " + name);
            return nullptr;
        }
        if (!merged || target->mergeResult != 1) {
            LogLine(L"Merging result: False ");
            return nullptr;
        }
    }
    if (target->mergeResult != 1) {
        LogLine(L"Merging result: False ");
        return nullptr;
    }
    return target;
}

void Plugin::logStopped(const std::wstring& step) {
    LogLine(L"Merge stopped while " + step + L": no merged file is written.");
}

void Plugin::finishMerge() {
    ResetProgressRecord();
    HostUpdateProgressBar(100, ProgressState::overallText, 100, ProgressState::currentText);
    HostShowProgressBar(false, ProgressState::title);
    ProgressState::title.clear();

    Log* log = Log::Instance();
    log->CloseStream();
    const std::wstring logPath = log->GetPath();
    // A log kept under another name than its usual one (that one held by
    // another run or taken by something else, or in another folder) is
    // named, unless an error has named it: only warnings or notes name none.
    if ((messagesReported || notesLogged) && !logPath.empty() && !log->AtItsFirstName() && !log->named) {
        std::wstring named = text("merge_combine_log");
        while (!named.empty() && named.front() == L'\n') named.erase(0, 1);
        platform::Boxes().Show(L"Brevant", named + L" " + ShownPath(logPath), platform::BoxIcon::Information,
                               platform::BoxButtons::Ok);
        log->named = true;
    }
    if (messagesReported && !logPath.empty()) {
        const platform::BoxAnswer answer =
            platform::Boxes().Show(L"Brevant", text("show_log_question"), platform::BoxIcon::Information,
                                   platform::BoxButtons::YesNo);
        if (answer == platform::BoxAnswer::Yes) {
            messagesReported = false;
            // Without a program to open it the user is at least told where
            // the log is.
            if (!ui::OpenWithDesktop(PathFromWide(logPath)))
                platform::Boxes().Show(L"Brevant", text("log_not_opened") + L"\n" + ShownPath(logPath),
                                       platform::BoxIcon::Information, platform::BoxButtons::Ok);
        }
    } else if (!notesLogged) {
        // A log that holds only notes stays for the user to read, unasked.
        log->RemoveOwnFile();
    }
    // The run is over: a later run may now replace its log as an old one.
    log->LetGo();
    quietLevel = 0;
}

void Plugin::mergeFiles(const std::set<uint64_t>& projects, const std::vector<uint64_t>& loaded, int mode,
                        OptionsWindow* record) {
    if (mergeRunning) return;
    mergeRunning = true;
    // The previous merge's models are gone before this one reads a file.
    disposal.Release();
    std::vector<IfcModel*> models;
    IfcModel* pending = nullptr;
    try {
        runMerge(projects, loaded, mode, record, models, pending);
    } catch (const std::bad_alloc&) {
        // The models go first, the one being read last (its path names it in
        // the message): the message needs some of the memory they hold.
        for (IfcModel* model : models) delete model;
        models.clear();
        std::wstring reading;
        try {
            if (pending) reading = pending->GetFilePath();
        } catch (const std::bad_alloc&) {
            // Named without its file, then.
        }
        delete pending;
        pending = nullptr;
        reportMessage(std::string(),
                      L"Not enough memory to merge the files" +
                          (reading.empty() ? std::wstring() : L" (while reading " + ShownPath(reading) + L")") +
                          L". The merge is stopped.",
                      0);
        finishMerge();
    } catch (const std::exception& error) {
        reportMessage(std::string(), L"Error occurred while merging files: " + Utf8ToWide(error.what()), 0);
        for (IfcModel* model : models) delete model;
        delete pending;
        finishMerge();
    }
    mergeRunning = false;
}

void Plugin::showTooFewProjects(const std::vector<uint64_t>& loaded) {
    if (!hostFunctions.message_box) return;
    const std::wstring caption = text("error_caption");
    std::wstring message = text("combining_failed") + L" Files read:";
    for (uint64_t id : loaded) {
        const auto path = projectPaths.find(id);
        if (path != projectPaths.end()) message += L"\n  " + ShownPath(path->second);
    }
    hostFunctions.message_box(hostHandle, caption.c_str(), message.c_str(), HostBoxErrorIcon);
}

void Plugin::runMerge(const std::set<uint64_t>& projects, const std::vector<uint64_t>& loaded, int mode,
                      OptionsWindow* record, std::vector<IfcModel*>& models, IfcModel*& pending) {
    // Each run asks about its own log only, and about the objects the host
    // lists now.
    messagesReported = notesLogged = false;
    forgetProjectObjects();
    if (record) record->questionRefused = false;

    // A project without objects may still be a damaged file, which the user
    // must hear of: it is read as well before the count is decided.
    const std::set<uint64_t> withoutObjects = collectProjectsWithoutObjects();
    if (projects.size() < 2 && withoutObjects.empty()) return showTooFewProjects(loaded);
    checkInputSize(projects);

    auto finish = [&]() {
        lengthUnitModel = nullptr;
        forgetProjectObjects();
        if (pending) models.push_back(pending);
        pending = nullptr;
        // A stopped run frees nothing now, so that the stop is answered
        // without the seconds that freeing millions of instances takes; the
        // next merge frees them, or the plugin's unloading.
        if (quietLevel == 2)
            disposal.Keep(models);
        else
            disposal.Dispose(models);
        finishMerge();
    };
    MergeTarget target;
    if (!startRun(projects, loaded, target)) return finish();
    const bool lenient = record ? record->ignoreEnumErrors : false;
    if (!readInputs(projects, withoutObjects, loaded, target.folder, lenient, models, pending)) return finish();
    if (models.size() < 2) {
        showTooFewProjects(loaded);
        return finish();
    }
    const int mergeable = compareUnits(models);
    if (mergeable < 2) return finish();
    if (!deleteLeftOutObjects(models, mode, mergeable, static_cast<int>(loaded.size()))) return finish();
    IfcModel* merged = mergeModels(models, record);
    if (merged) saveMerged(*merged, target.path);
    finish();
}

bool Plugin::startRun(const std::set<uint64_t>& projects, const std::vector<uint64_t>& loaded, MergeTarget& target) {
    Log* log = Log::Instance();
    log->CloseStream();
    // The previous run's log, kept or removed, is no concern of this one.
    log->path.clear();

    ProgressState::initProgressBar(text("btn_merge"));
    ProgressState::overallText = overallProgressTitle ? overallProgressTitle : L"";
    ProgressState::currentText = text("checking_files");

    // The output is named after the first project that takes part.
    uint64_t firstChosen = loaded.empty() ? 0 : loaded.front();
    for (uint64_t id : loaded)
        if (projects.count(id)) {
            firstChosen = id;
            break;
        }
    if (!askOutputFile(firstChosen, "merged")) return false;
    if (hostFunctions.get_save_dialog_name) {
        const wchar_t* chosen = hostFunctions.get_save_dialog_name(hostHandle);
        if (chosen) target.path = chosen;
    }
    // The log and the readers' temporary copies go beside the inputs; where
    // that folder cannot take them (a read-only one) they go beside the
    // output or to the user's temporary folder, so that any input the user
    // can read can be merged.
    const size_t outputSeparator = LastSeparator(target.path);
    target.folder = outputSeparator == std::wstring::npos ? std::wstring() : target.path.substr(0, outputSeparator + 1);
    const std::wstring firstLoadedPath =
        loaded.empty() ? std::wstring() : (projectPaths.count(loaded[0]) ? projectPaths[loaded[0]] : std::wstring());
    log->Open(GetContainerPath(firstLoadedPath), FallbackWorkFolders(target.folder));
    return true;
}

bool Plugin::readInputs(const std::set<uint64_t>& projects, const std::set<uint64_t>& withoutObjects,
                        const std::vector<uint64_t>& loaded, const std::wstring& outputFolder, bool lenient,
                        std::vector<IfcModel*>& models, IfcModel*& pending) {
    const int fileCount = static_cast<int>(loaded.size());
    const int32_t readWeight = fileCount > 0 ? 30 / fileCount : 0;
    auto read = [&](uint64_t id) {
        pending = new IfcModel(lenient);
        return readProject(id, fileCount, readWeight, outputFolder, *pending);
    };
    // The projects without objects first: a damaged one stops the merge
    // before the others are read; a whole one is left out, by name.
    for (uint64_t id : loaded) {
        if (!withoutObjects.count(id)) continue;
        if (!read(id)) return false;
        const std::wstring leftOut = text("file_without_objects") + L" " + ShownPath(pending->GetFilePath());
        LogLine(leftOut);
        if (hostFunctions.message_box)
            hostFunctions.message_box(hostHandle, L"Brevant", leftOut.c_str(), HostBoxWarningIcon);
        delete pending;
        pending = nullptr;
    }
    for (uint64_t id : loaded) {
        if (!projects.count(id)) continue;
        if (!read(id)) return false;
        models.push_back(pending);
        pending = nullptr;
    }
    return true;
}

bool Plugin::readProject(uint64_t id, int fileCount, int32_t readWeight, const std::wstring& outputFolder,
                         IfcModel& model) {
    Log* log = Log::Instance();
    const std::wstring path = projectPaths[id];
    ProgressState::stageOpen = false;
    ProgressState::currentText = text("checking_files") + L": " + displayFileName(path);
    log->muted = false;
    LogLine(L"Reading file: " + ShownPath(path));
    model.SetLocalization();
    model.parser->outputFolder = outputFolder;
    LogLine(L"ParseFile: " + ShownPath(path));
    OpenStage(readWeight);
    ProgressState::currentText = text("reading_file");
    appendFileToProgressText(path);
    ProgressState::overallText = text("progress_bar_overall_progress");
    log->muted = false;
    LogLine(L"Reading file: " + ShownPath(path));
    model.LoadFile(path, fileCount);
    model.hostProjectId = id;
    // A parsed model is never a stopped one; asking IsParsed first keeps
    // that true even where the reader has already let go of its input.
    if (model.IsParsed()) return true;
    if (model.IsStopped()) {
        // The reader has said why, naming the file, unless the user
        // cancelled it.
        if (model.parser->state == kParserCancelled)
            logStopped(L"reading " + ShownPath(path));
        else
            LogLine(L"Reading file failed.");
        return false;
    }
    // The reader only learns the path when it starts reading.
    std::wstring shownPath = model.GetFilePath();
    if (shownPath.empty()) shownPath = path;
    reportMessage(std::string(), text("unable_to_continue") + ShownPath(shownPath) + text("merging_terminate"), 0);
    return false;
}

bool Plugin::deleteLeftOutObjects(std::vector<IfcModel*>& models, int mode, int mergeable, int fileCount) {
    for (IfcModel* model : models) {
        if (!model->mergeMe) continue;
        if (!deleteFromModel(*model, mode, mergeable, fileCount)) return false;
    }
    return true;
}

bool Plugin::deleteFromModel(IfcModel& model, int mode, int mergeable, int fileCount) {
    // Every pass of the step, the driver's own before the deletion among
    // them, polls for a stop.
    const IfcModel::StopScope polls(model);
    auto stopped = [&] {
        if (!model.Stops().Stopped() && !model.PollForStop()) return false;
        logStopped(L"deleting objects from " + ShownPath(model.GetFilePath()));
        return true;
    };
    // The step's lines come first: a stop in its first pass is one in it.
    LogLine(L"Procesing AdjustUnit");
    LogLine(L"Applying projects offsets to file: " + ShownPath(model.GetFilePath()));
    if (model.container) model.container->ResetAllMarkers();
    if (stopped()) return false;
    const bool moved = applyProjectOffsets(model);
    LogLine(L"Done.");
    LogLine(L"getObjectsToSaveAndDelete");
    std::vector<uint64_t> keepIds, deleteIds;
    getObjectsID(mode, model.hostProjectId, keepIds, deleteIds);
    ObjectList keepPairs = toEntityNumbers(keepIds);
    ObjectList deletePairs = toEntityNumbers(deleteIds);
    // The host lists the parts of an object (an alignment's layouts and
    // segments) as objects of their own, which a selection of the whole
    // leaves unselected; they stay with it all the same. In the active
    // and visible modes every part has been decided on its own state.
    if (mode == ModeSelected && model.container) {
        const ObjectList excluded = toEntityNumbers(collectExcludedObjects(mode, model.hostProjectId));
        model.KeepPartsOfKeptObjects(keepPairs, deletePairs, excluded);
    }
    if (stopped()) return false;
    OpenStage(10 / (mergeable + 1));
    ProgressState::currentText = text("deleting_entities_from") + L": " + displayFileName(model.GetFilePath());
    LogLine(L"Deleting objects from: " + ShownPath(model.GetFilePath()));
    ProgressState::stageOpen = false;
    // The deletion decides by markers (0 undecided): whatever the offset
    // step did, every marker is cleared right before it. When it did
    // nothing they are clear already.
    if (model.container && moved) model.container->ResetAllMarkers();
    const bool deleted = model.DeleteObjects(deletePairs, keepPairs, false, deleteOpenings, fileCount);
    if ((!deleted && quietLevel == 2) || model.Stops().Stopped()) {
        logStopped(L"deleting objects from " + ShownPath(model.GetFilePath()));
        return false;
    }
    LogLine(L"Done.");
    return true;
}

IfcModel* Plugin::mergeModels(std::vector<IfcModel*>& models, OptionsWindow* record) {
    ProgressState::currentText = text("btn_merge");
    OpenStage(15);
    LogLine(L"Processing ResetGenerateNewGuidMarker");
    guidAnswer = -1;
    LogLine(L"Merging files...");

    IfcModel* merged = mergeStep(models);
    if (!merged) {
        if (quietLevel != 2)
            reportMessage(std::string(), L"Error occurred while merging files. Merging will be terminated.", 0);
        return nullptr;
    }
    if (record && record->questionRefused) {
        // Nobody could answer the GlobalId question: the result would rest on
        // an answer the user never gave.
        reportMessage("guid_question_refused", L"", 0);
        return nullptr;
    }
    return merged;
}

void Plugin::saveMerged(IfcModel& merged, const std::wstring& outputPath) {
    Log* log = Log::Instance();
    log->Unindent();
    writeConfig();
    LogLine(L"Done.");

    ProgressState::currentText = text("exporting_file_as");
    appendFileToProgressText(outputPath);
    OpenStage(100 - (ProgressState::completedPercent + ProgressState::stageWeight));

    LogLine(L"Saving to output file ...");
    const int written = merged.WriteFile(outputPath);
    if (written != StepWriter::kWritten) {
        // The writer has removed what it had written; the run failed, and the
        // last-path file keeps naming the last file that really exists.
        // The writer has reported why, with the path: that is the one message.
        if (written == StepWriter::kCancelled)
            logStopped(L"saving to " + ShownPath(outputPath));
        else
            LogLine(L"Saving FAILED");
        return;
    }
    LogLine(L"Saving DONE");
    saveLastPath(userFolder, outputPath);

    log->CloseStream();
    ProgressState::currentText = text("finalizing");
    if (hostFunctions.enable_button) hostFunctions.enable_button(hostHandle, openLastFileButton, true);
    ResetProgressRecord();
}
