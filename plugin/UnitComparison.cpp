// Which read models may be merged: the same schema identifier and the same
// units as the first one, whether SI or converted (a foot is no metre); the
// verdict box tells the user which are left out.
#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "plugin/Plugin.h"

namespace {

void LogLine(const std::wstring& text) { Log::Instance()->WriteLine(text, false); }

void Collect(const std::wstring& line) { reportMessage(std::string(), line, 1); }

std::wstring WithoutTrailingComma(const std::wstring& text) {
    return !text.empty() && text.back() == L',' ? text.substr(0, text.size() - 1) : text;
}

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
    LogLine(L"Check Units for: " + first.GetFilePath());
    first.unitsOk = first.schemaOk = first.mergeMe = true;
    first.isFirst = true;
    const std::wstring firstSchema = first.GetSchemaIdentifier();

    for (size_t i = 1; i < models.size(); ++i) {
        IfcModel& model = *models[i];
        LogLine(L"Check Units for: " + model.GetFilePath());
        model.unitComparisons = first.CheckUnits(model);
        model.unitsOk = model.unitComparisons.empty();
        model.schemaOk = model.GetSchemaIdentifier() == firstSchema;
        model.mergeMe = model.unitsOk && model.schemaOk;
    }
    showMergeVerdict(models);
    Log::Instance()->Unindent();
    LogLine(L"Done.");

    if (quietLevel == 0) quietLevel = remembered;
    int count = 0;
    for (IfcModel* model : models)
        if (model->unitsOk && model->schemaOk) ++count;
    return count;
}

void Plugin::showMergeVerdict(std::vector<IfcModel*>& models) {
    bool anyLeftOut = false;
    for (IfcModel* model : models) anyLeftOut = anyLeftOut || !model->unitsOk || !model->schemaOk;
    if (!anyLeftOut || models.empty()) return;

    IfcModel& first = *models.front();
    const std::wstring firstName = displayFileName(first.GetFilePath());

    std::wstring schemaList;
    for (size_t i = 1; i < models.size(); ++i)
        if (!models[i]->schemaOk)
            schemaList += displayFileName(models[i]->GetFilePath()) + L"(" + models[i]->GetSchemaIdentifier() + L")\n";
    if (!schemaList.empty()) {
        Collect(text("not_all_projects_merge") + L" \"" + firstName + L"\"(" + first.GetSchemaIdentifier() + L")");
        Collect(text("due_to_invalid_schema") + L".");
        Collect(text("projects_that_will_not_be_merged"));
        Collect(schemaList);
    }

    std::wstring unitList;
    std::set<std::wstring> unitTypes;
    for (size_t i = 1; i < models.size(); ++i) {
        IfcModel& model = *models[i];
        if (model.unitsOk || model.unitComparisons.empty()) continue;
        unitList += L"\n  " + displayFileName(model.GetFilePath()) + L":";
        for (const UnitComparison& record : model.unitComparisons) {
            unitList += L"\n    " + TrimDotsAndCommas(record.unitType) + L"(#" +
                        IntToWString(record.otherUnitNumber) + L") - " + record.otherUnitName;
            unitTypes.insert(record.unitType);
        }
        unitList += L"\n";
    }
    if (!unitList.empty()) {
        if (!schemaList.empty()) Collect(L"\n");
        Collect(text("not_all_projects_merge") + L" \"" + firstName + L"\"");
        Collect(text("due_to_invalid_units") + L":\n");
        describeUnitDifferences(first, unitTypes);
        Collect(L"\n" + text("projects_that_will_not_be_merged"));
        Collect(unitList);
    }

    if (!schemaList.empty() || !unitList.empty()) {
        std::wstring mergeList;
        for (size_t i = 1; i < models.size(); ++i)
            if (models[i]->mergeMe) mergeList += L"\"" + displayFileName(models[i]->GetFilePath()) + L"\"\n";
        if (!mergeList.empty()) Collect(L"\n" + text("projects_that_will_be_merged") + L"\n" + mergeList);
    }
    reportMessage(std::string(), L"", 0);
}

void Plugin::describeUnitDifferences(IfcModel& first, const std::set<std::wstring>& unitTypes) {
    IFC::VirtualIfcUnitAssignment* assignment = first.GetUnitAssignment();
    if (!assignment) return;
    IFC::ReferenceQueue queue;
    assignment->CollectReferences(queue);
    // The units the comparison compares: SI units and those converted from one.
    std::vector<IFC::VIfcNamedUnit*> units;
    for (auto it = queue.rbegin(); it != queue.rend(); ++it)
        if (dynamic_cast<IFC::VIfcSIUnit*>(it->entity) || dynamic_cast<IFC::VIfcConversionBasedUnit*>(it->entity))
            units.push_back(dynamic_cast<IFC::VIfcNamedUnit*>(it->entity));

    for (const std::wstring& type : unitTypes) {
        for (IFC::VIfcNamedUnit* unit : units) {
            const std::wstring unitType = WithoutTrailingComma(unit->GetUnitTypeText());
            if (unitType != type) continue;
            const std::wstring bare = unitType.size() >= 2 ? unitType.substr(1, unitType.size() - 2) : unitType;
            Collect(L"  " + bare + L"(#" + IntToWString(unit->IFC::IfcUnit::entityNumber) + L") - " +
                    UnitDisplayName(unit) + L"\n");
            break;
        }
    }
}
