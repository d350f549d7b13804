// Which read models may be merged: those read in the first one's schema
// (whatever variant of its identifier they name) whose units agree with the
// first one's, whether SI or converted (a foot is no metre). A unit type the
// first model lacks is held to the first later merged model's unit of it; a
// type a model lacks is no difference. The verdict box tells the user which
// are left out, and the log notes what each merged model lacks.
#include <map>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/UnitTables.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "plugin/Plugin.h"

namespace {

void LogLine(const std::wstring& text) { Log::Instance()->WriteLine(text, false); }

void Collect(const std::wstring& line) { reportMessage(std::string(), line, 1); }

void Note(const std::wstring& line) { reportMessage(std::string(), line, kNoteSeverity); }

std::wstring Quoted(IfcModel& model) { return L"\"" + displayFileName(model.GetFilePath()) + L"\""; }

}  // namespace

int Plugin::compareUnits(std::vector<IfcModel*>& models) {
    const int remembered = quietLevel;
    if (quietLevel == 1) quietLevel = 0;

    LogLine(L"Comparing units in files...");
    if (models.size() < 2) {
        LogLine(L"No files to compare.");
        return 0;
    }
    IfcModel& first = *models.front();
    LogLine(L"Check Units for: " + ShownPath(first.GetFilePath()));
    first.unitsOk = first.schemaOk = first.mergeMe = true;
    first.isFirst = true;
    first.completingUnits.clear();
    const std::wstring firstSchema = first.GetSchemaName();
    HeldUnits held(first);
    // A stop polled for ends the run in this step, its log naming it.
    auto stoppedIn = [this](IfcModel& model) {
        if (!model.PollForStop()) return false;
        logStopped(L"checking units");
        quietLevel = 2;
        return true;
    };

    for (size_t i = 1; i < models.size(); ++i) {
        IfcModel& model = *models[i];
        LogLine(L"Check Units for: " + ShownPath(model.GetFilePath()));
        // The check is short, but a stop asked meanwhile ends the run here,
        // not in the deletion step after it.
        if (stoppedIn(model)) return 0;
        model.unitComparisons = held.Differences(model);
        model.unitsOk = model.unitComparisons.empty();
        model.schemaOk = model.GetSchemaName() == firstSchema;
        model.mergeMe = model.unitsOk && model.schemaOk;
        // Only a model that is merged brings its units into the merged file.
        model.completingUnits.clear();
        if (model.mergeMe) model.completingUnits = held.CompleteFrom(model);
    }
    lengthUnitModel = nullptr;
    for (size_t k = 0; k < UnitTypeKeywords().size(); ++k)
        if (UnitTypeKeywords()[k] == L".LENGTHUNIT.") lengthUnitModel = held.Of(k).model;
    showMergeVerdict(models);
    noteSchemaIdentifiers(models);
    noteMissingUnits(models, held);
    Log::Instance()->Unindent();
    // A stop asked while the verdict was shown (a file refused for its
    // units or schema) ends the run in this step, and its log says so.
    if (stoppedIn(first)) return 0;
    LogLine(L"Done.");

    if (quietLevel == 0) quietLevel = remembered;
    int count = 0;
    for (IfcModel* model : models)
        if (model->unitsOk && model->schemaOk) ++count;
    return count;
}

void Plugin::noteSchemaIdentifiers(std::vector<IfcModel*>& models) {
    IfcModel& first = *models.front();
    const std::wstring identifier = first.GetSchemaIdentifier();
    for (size_t i = 1; i < models.size(); ++i) {
        IfcModel& model = *models[i];
        if (!model.schemaOk || model.GetSchemaIdentifier() == identifier) continue;
        Note(Quoted(model) + L" names schema " + ShownName(model.GetSchemaIdentifier()) + L" and " + Quoted(first) + L" " +
             ShownName(identifier) + L": both are read as " + first.GetSchemaName() + L" and merge.\n");
    }
}

void Plugin::noteMissingUnits(std::vector<IfcModel*>& models, const HeldUnits& held) {
    const std::vector<std::wstring>& keywords = UnitTypeKeywords();
    for (IfcModel* model : models) {
        if (!model->mergeMe) continue;
        const std::vector<IFC::VIfcNamedUnit*> own = model->UnitsByKeyword();
        for (size_t k = 0; k < keywords.size(); ++k) {
            // A type no merged model assigns is as each file has it.
            const HeldUnits::Held& unit = held.Of(k);
            if (!unit.unit || own[k]) continue;
            Note(Quoted(*model) + L" assigns no " + TrimDotsAndCommas(keywords[k]) + L"; the merged file holds " +
                 describeUnit(keywords[k], unit.unit->IFC::IfcUnit::entityNumber, UnitDisplayName(unit.unit)) +
                 L" of " + Quoted(*unit.model) + L"\n");
        }
    }
}

void Plugin::showMergeVerdict(std::vector<IfcModel*>& models) {
    bool anyLeftOut = false;
    for (IfcModel* model : models) anyLeftOut = anyLeftOut || !model->unitsOk || !model->schemaOk;
    if (!anyLeftOut || models.empty()) return;

    const bool schemasDiffer = showSchemaVerdict(models);
    const bool unitsDiffer = showUnitVerdict(models, schemasDiffer);
    if (schemasDiffer || unitsDiffer) {
        std::wstring mergeList;
        for (size_t i = 1; i < models.size(); ++i)
            if (models[i]->mergeMe) mergeList += L"\"" + displayFileName(models[i]->GetFilePath()) + L"\"\n";
        if (!mergeList.empty()) Collect(L"\n" + text("projects_that_will_be_merged") + L"\n" + mergeList);
    }
    reportMessage(std::string(), L"", 0);
}

bool Plugin::showSchemaVerdict(std::vector<IfcModel*>& models) {
    IfcModel& first = *models.front();
    std::wstring schemaList;
    for (size_t i = 1; i < models.size(); ++i)
        if (!models[i]->schemaOk)
            schemaList += displayFileName(models[i]->GetFilePath()) + L"(" + ShownName(models[i]->GetSchemaIdentifier()) + L")\n";
    if (schemaList.empty()) return false;
    Collect(text("not_all_projects_merge") + L" \"" + displayFileName(first.GetFilePath()) + L"\"(" +
            ShownName(first.GetSchemaIdentifier()) + L")");
    Collect(text("due_to_invalid_schema") + L".");
    Collect(text("projects_that_will_not_be_merged"));
    Collect(schemaList);
    return true;
}

bool Plugin::showUnitVerdict(std::vector<IfcModel*>& models, bool afterSchemas) {
    // The first model's unit of each type that differs, as the comparisons
    // saw it, and each left-out model's.
    std::map<std::wstring, const UnitComparison*> firstUnits;
    std::wstring unitList;
    for (size_t i = 1; i < models.size(); ++i) {
        IfcModel& model = *models[i];
        if (model.unitsOk || model.unitComparisons.empty()) continue;
        unitList += L"\n  " + displayFileName(model.GetFilePath()) + L":";
        for (const UnitComparison& record : model.unitComparisons) {
            unitList += L"\n    " + describeUnit(record.unitType, record.otherUnitNumber, record.otherUnitName);
            firstUnits.emplace(record.unitType, &record);
        }
        unitList += L"\n";
    }
    if (unitList.empty()) return false;
    if (afterSchemas) Collect(L"\n");
    Collect(text("not_all_projects_merge") + L" \"" + displayFileName(models.front()->GetFilePath()) + L"\"");
    Collect(text("due_to_invalid_units") + L":\n");
    // A unit the first model lacks is a later model's, which is named.
    const std::wstring firstPath = models.front()->GetFilePath();
    for (const auto& [type, record] : firstUnits)
        Collect(L"  " + describeUnit(type, record->unitNumber, record->unitName) +
                (record->unitFilePath == firstPath ? L"" : L" (" + displayFileName(record->unitFilePath) + L")") +
                L"\n");
    Collect(L"\n" + text("projects_that_will_not_be_merged"));
    Collect(unitList);
    return true;
}

std::wstring Plugin::describeUnit(const std::wstring& unitType, int32_t number, const std::wstring& name) const {
    // A unit's name may be the file's own (a conversion-based unit's): shown
    // escaped, as every name from a file is.
    return TrimDotsAndCommas(unitType) + L"(#" + IntToWString(number) + L") - " + ShownName(name);
}
