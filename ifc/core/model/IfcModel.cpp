// Loading a model, its header and special instances, creation by type name,
// the unit comparison and writing.
#include "ifc/core/model/IfcModel.h"

#include <cctype>
#include <cwctype>
#include <exception>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/StepTokens.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/UnitTables.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"

IfcModel::IfcModel(bool lenient)
    : messageCallback(reportMessage), progressCallback(stepProgress), parser(new StepParser(lenient)) {}

IfcModel::~IfcModel() {
    delete parser;
    delete container;
    for (IFC::MainContainer* taken : takenContainers) delete taken;
}

void IfcModel::SetLocalization() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized. Unable to use localization.", 0);
        return;
    }
    parser->localisedTexts = &localisationTexts;
    activeLocalisation = &localisationTexts;
}

bool IfcModel::LoadFile(const std::wstring& path, int fileCount) {
    std::wstring identifier = readSchemaIdentifier(path);
    parser->filePath = path;  // named by every message about the file, a refused one too
    if (!parser->SelectSchema(identifier)) {
        messageCallback("unknown_schema_identifier", L": " + identifier + L" in \"" + path + L"\"", 0);
        return false;
    }
    bool parsed = parser->Parse(path, fileCount);
    container = parser->container;
    return parsed;
}

std::wstring IfcModel::readSchemaIdentifier(const std::wstring& path) {
    std::wstring identifier;
    StepTokenizer tokenizer(path, 1048576, messageCallback);
    if (!tokenizer.IsOpen()) return identifier;
    const StepTokenizer::Opening opening = tokenizer.ReadOpening();
    if (opening.inOrder) {
        identifier = opening.header->schemaIdentifier;
    } else {
        messageCallback("", L"Unable to read header token. No schema identifier can be read.", 0);
    }
    return identifier;
}

bool IfcModel::IsParsed() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized.", 0);
        return false;
    }
    return parser->state == 1;
}

bool IfcModel::IsStopped() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized.", 0);
        return false;
    }
    // A reading that ended (or never began) has no tokenizer any more; only a
    // failed or cancelled one counts as stopped.
    return parser->state == kParserFailed || parser->state == kParserCancelled ||
           (parser->tokenizer && parser->tokenizer->aborted);
}

std::wstring IfcModel::GetFilePath() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized. Unable to get file path", 0);
        return L"";
    }
    return parser->filePath;
}

HeaderToken* IfcModel::GetHeader() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized. Unable to get header info.", 0);
        return nullptr;
    }
    return parser->headerToken;
}

IFC::VirtualIfcUnitAssignment* IfcModel::GetUnitAssignment() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized. Unable to get IfcUnitAssignment.", 0);
        return nullptr;
    }
    return parser->unitAssignment;
}

IFC::IfcProjectVirtual* IfcModel::GetProject() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized. Unable to get IfcProject.", 0);
        return nullptr;
    }
    return parser->project;
}

std::wstring IfcModel::GetSchemaIdentifier() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized. Unable to get SchemaIdentifier.", 0);
        return L"";
    }
    if (!parser->headerToken) {
        // No header was read: the file is named, so that the user knows
        // which input lacks it.
        const std::wstring& path = parser->filePath;
        messageCallback("", path.empty() ? L"HeaderToken is NULL." : L"HeaderToken is NULL in \"" + path + L"\".", 0);
        return L"";
    }
    return parser->headerToken->schemaIdentifier;
}

std::wstring IfcModel::GetIso() {
    if (!parser) {
        messageCallback("", L"Parser is not initialized. Unable to get ISO.", 0);
        return L"";
    }
    return parser->isoText;
}

IFC::IfcEntity* IfcModel::CreateEntity(const std::string& typeName) {
    std::string upper = typeName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto found = parser ? parser->creatorMap.find(upper) : decltype(parser->creatorMap)::iterator{};
    if (!parser || found == parser->creatorMap.end() || !container) {
        messageCallback("", L"Creating eSet error. No eSet called: " + Utf8ToWide(upper.c_str()) +
                                L" exists in map of functions.",
                        0);
        return nullptr;
    }
    IFC::IfcEntity* instance = found->second(&container->pool);
    if (instance) container->AddEntity(instance);
    return instance;
}

namespace {

// The units of an assignment, in the order they are taken from the back of
// the queue the assignment collects them into.
std::vector<IFC::IfcEntity*> UnitsOf(IFC::VirtualIfcUnitAssignment* assignment) {
    return IFC::ReferencesOf(assignment);
}

std::wstring WithoutLastCharacter(const std::wstring& text) {
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

int32_t NumberOf(IFC::VIfcNamedUnit* unit) { return unit->IFC::IfcUnit::entityNumber; }

// What the comparison holds of a unit: an SI unit's prefix and name texts,
// a conversion-based unit's name.
std::wstring UnitText(IFC::VIfcNamedUnit* unit) {
    if (auto* si = dynamic_cast<IFC::VIfcSIUnit*>(unit)) return si->GetPrefixText() + si->GetNameText();
    if (auto* converted = dynamic_cast<IFC::VIfcConversionBasedUnit*>(unit)) return converted->GetName();
    return std::wstring();
}

// Conversion-based units are known by their names, which exporters write in
// either case ("FOOT", "foot"): one name is one unit.
bool SameConversionName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i]))) return false;
    return true;
}

// The status of two units of one type: 0 equal, 2 the names differ (or one
// is an SI unit and the other converted from one), 3 the prefixes differ.
// A foot and a metre are both lengths, yet a model in feet merged into one
// in metres would come out at the wrong scale.
int32_t CompareNamedUnits(IFC::VIfcNamedUnit* mine, IFC::VIfcNamedUnit* theirs) {
    auto* mineSI = dynamic_cast<IFC::VIfcSIUnit*>(mine);
    auto* theirsSI = dynamic_cast<IFC::VIfcSIUnit*>(theirs);
    if (mineSI && theirsSI) {
        if (theirsSI->GetNameText() != mineSI->GetNameText()) return 2;
        return theirsSI->GetPrefixText() != mineSI->GetPrefixText() ? 3 : 0;
    }
    if (mineSI || theirsSI) return 2;
    return SameConversionName(UnitText(mine), UnitText(theirs)) ? 0 : 2;
}

}  // namespace

std::wstring UnitDisplayName(IFC::VIfcNamedUnit* unit) {
    if (auto* si = dynamic_cast<IFC::VIfcSIUnit*>(unit))
        return TrimDotsAndCommas(si->GetPrefixText()) + TrimDotsAndCommas(si->GetNameText());
    return UnitText(unit);
}

std::vector<UnitComparison> IfcModel::CompareUnitAssignments(IfcModel& other) {
    std::vector<UnitComparison> result;
    IFC::VirtualIfcUnitAssignment* mine = parser ? parser->unitAssignment : nullptr;
    IFC::VirtualIfcUnitAssignment* theirs = other.parser ? other.parser->unitAssignment : nullptr;
    if (!mine || !theirs) return result;
    for (IFC::IfcEntity* entity : UnitsOf(mine)) {
        // SI and conversion-based units; derived and monetary units carry no
        // unit type of the five the check compares.
        auto* unit = dynamic_cast<IFC::VIfcNamedUnit*>(entity);
        if (!unit || !(dynamic_cast<IFC::VIfcSIUnit*>(entity) || dynamic_cast<IFC::VIfcConversionBasedUnit*>(entity)))
            continue;
        const std::wstring unitTypeText = unit->GetUnitTypeText();
        std::wstring type = WithoutLastCharacter(unitTypeText);
        if (type.empty()) continue;

        UnitComparison record;
        record.unitType = type;
        record.unitText = UnitText(unit);
        record.unitNumber = NumberOf(unit);
        record.otherFilePath = other.GetFilePath();
        record.status = 4;
        record.equal = true;
        if (!record.unitText.empty()) {
            for (IFC::IfcEntity* candidate : UnitsOf(theirs)) {
                auto* match = dynamic_cast<IFC::VIfcNamedUnit*>(candidate);
                if (!match || UnitText(match).empty() || match->GetUnitTypeText() != unitTypeText) continue;
                record.status = CompareNamedUnits(unit, match);
                record.equal = record.status == 0;
                record.otherUnitText = UnitText(match);
                record.otherUnitNumber = NumberOf(match);
                record.otherUnitName = UnitDisplayName(match);
                break;
            }
        }
        result.push_back(record);
    }
    return result;
}

std::vector<UnitComparison> IfcModel::CheckUnits(IfcModel& other) {
    std::vector<UnitComparison> all = CompareUnitAssignments(other);
    std::vector<UnitComparison> result;
    for (const std::wstring& keyword : UnitTypeKeywords()) {
        for (const UnitComparison& record : all)
            if (record.unitType == keyword) {
                if (!record.equal) result.push_back(record);
                break;
            }
    }
    return result;
}

int IfcModel::WriteFile(const std::wstring& path) {
    int result = 0;
    StepWriter* writer = nullptr;
    try {
        writer = new StepWriter(path, container, GetHeader(), GetIso(), GetUnitAssignment(), messageCallback);
        writer->withdrawnMembers = &withdrawnMembers;
        writer->localisation = activeLocalisation;
        result = writer->WriteFile(stepProgress);
    } catch (...) {
        result = 0;
    }
    if (writer) {
        delete writer->stream;
        writer->stream = nullptr;
        delete writer;
    }
    return result;
}
