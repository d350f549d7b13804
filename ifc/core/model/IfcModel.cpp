// Loading a model, its header and special instances, creation by type name,
// the unit comparison and writing.
#include "ifc/core/model/IfcModel.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <exception>
#include <memory>
#include <string_view>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/NotWhole.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/StepTokens.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/model/UnitTables.h"
#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/ClassCache.h"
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
    questionTexts = &localisationTexts;
}

IfcModel::StopScope::StopScope(IfcModel& model) : StopScope(model, model.progressCallback, model.questionTexts, {model.container}) {}

IfcModel::StopScope::StopScope(IfcModel& model, ProgressCallback progress, const LocalisationTexts* texts,
                               std::initializer_list<IFC::MainContainer*> walked)
    : model(model), outerBar(model.stops.Shown()) {
    model.stops.Begin(progress, texts);
    for (IFC::MainContainer* container : walked)
        if (container) {
            attached.emplace_back(container, container->stops);
            container->stops = &model.stops;
        }
}

IfcModel::StopScope::~StopScope() {
    for (auto& [container, before] : attached) container->stops = before;
    model.stops.ShowAt(outerBar);
    model.stops.End();
}

bool IfcModel::PollForStop() {
    const StopScope scope(*this);
    return stops.Poll();
}

bool IfcModel::LoadFile(const std::wstring& path, int fileCount) {
    std::wstring identifier;
    parser->filePath = path;  // named by every message about the file, a refused one too
    if (!readSchemaIdentifier(path, identifier)) {
        // Nothing of it can be a model: the reading failed, as for a file
        // cut inside its data.
        parser->state = kParserFailed;
        return false;
    }
    if (!parser->SelectSchema(identifier)) {
        messageCallback("unknown_schema_identifier", L": " + ShownName(identifier) + L" in \"" + ShownPath(path) + L"\"", 0);
        return false;
    }
    bool parsed = parser->Parse(path, fileCount);
    container = parser->container;
    return parsed;
}

namespace {

// The first bytes of a file that opens wrongly are quoted this far.
constexpr size_t kShownStart = 64;

// The first bytes of the file or archive entry at path, one more than are
// shown (which tells that there are more), read afresh: the reading that
// found the opening wrong has taken them as tokens.
std::string FirstBytes(const std::wstring& path) {
    StepTokenizer probe(path, 4096, nullptr);
    std::string bytes(kShownStart + 1, '\0');
    const uint64_t got = probe.IsOpen() ? probe.stream->Read(bytes.data(), bytes.size()) : 0;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

// Why the opening of a file shows it cannot be a STEP file, or not a whole
// one; empty when it opens as one: "ISO-10303-21;", its header, and
// something after it. Another opening line (another part of the standard, a
// damaged byte) is no file this reader reads. `wrongOpening` tells a file
// that begins wrongly from one that ends too soon.
std::wstring OpeningFault(const std::wstring& path, StepTokenizer& tokenizer, const StepTokenizer::Opening& opening,
                          bool empty, bool& wrongOpening) {
    wrongOpening = false;
    if (empty) return L"it is empty";
    wrongOpening = true;
    std::wstring_view iso = opening.iso;
    while (!iso.empty() && (iso.back() == L' ' || iso.back() == L'\t' || iso.back() == L'\r' || iso.back() == L'\n'))
        iso.remove_suffix(1);
    if (!opening.header && iso == L"ISO-10303-21" && tokenizer.PeekToken()->TypeCode() == kEndOfFileToken) {
        // The opening line and nothing after it: a file cut short, not one
        // that opens wrongly.
        wrongOpening = false;
        return L"it ends before its HEADER section";
    }
    const std::wstring begins = L"it begins with \"" + ShownBytes(FirstBytes(path), kShownStart) + L"\"";
    if (!opening.header) return begins + L" where \"ISO-10303-21;\" and its HEADER belong";
    if (!opening.inOrder) return begins + L", without its opening line \"ISO-10303-21;\"";
    if (iso != L"ISO-10303-21") {
        // The line as read (its start), a byte outside printable ASCII
        // shown as \xNN.
        std::string line(iso.size(), '\0');
        for (size_t i = 0; i < iso.size(); ++i) line[i] = static_cast<char>(iso[i]);
        return L"it begins with \"" + ShownBytes(line, kShownStart) + L";\" where \"ISO-10303-21;\" belongs";
    }
    wrongOpening = false;
    if (tokenizer.PeekToken()->TypeCode() == kEndOfFileToken) return L"it ends before its DATA section";
    return std::wstring();
}

}  // namespace

bool IfcModel::readSchemaIdentifier(const std::wstring& path, std::wstring& identifier) {
    identifier.clear();
    StepTokenizer tokenizer(path, 1048576, messageCallback);
    // A file that cannot be opened has been reported by its stream.
    if (!tokenizer.IsOpen()) return false;
    const StepTokenizer::Opening opening = tokenizer.ReadOpening();
    // A refused archive entry has been named with its fault by its stream:
    // what the reading saw of it before says nothing more.
    if (tokenizer.stream && tokenizer.stream->ReadFailureTold()) return false;
    bool wrongOpening = false;
    std::wstring fault = OpeningFault(path, tokenizer, opening, opening.empty, wrongOpening);
    // A read error has been reported; its file is named here.
    if (fault.empty() && tokenizer.aborted) fault = L"its header could not be read";
    if (!fault.empty()) {
        messageCallback("", wrongOpening ? WrongOpeningMessage(path, fault) : NotWholeMessage(path, fault), 0);
        return false;
    }
    if (opening.byteOrderMark)
        messageCallback("",
                        L"The file \"" + ShownPath(path) +
                            L"\" begins with a UTF-8 byte-order mark before its opening line; the mark is passed over "
                            L"and the file is read.\n",
                        kWarningSeverity);
    identifier = opening.header->schemaIdentifier;
    const std::vector<std::wstring>& named = opening.header->schemaIdentifiers;
    if (named.size() > 1) {
        std::wstring list;
        for (const std::wstring& schema : named) list += (list.empty() ? L"" : L", ") + ShownName(schema);
        messageCallback("",
                        L"FILE_SCHEMA of \"" + ShownPath(path) + L"\" names " + std::to_wstring(named.size()) + L" schemas (" +
                            list + L"): the file is read in the first, " + ShownName(identifier) + L".\n",
                        kWarningSeverity);
    }
    return true;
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
        messageCallback("", path.empty() ? L"HeaderToken is NULL." : L"HeaderToken is NULL in \"" + ShownPath(path) + L"\".", 0);
        return L"";
    }
    return parser->headerToken->schemaIdentifier;
}

std::wstring IfcModel::GetSchemaName() {
    if (parser && !parser->selectedSchema.empty()) return parser->selectedSchema;
    return GetSchemaIdentifier();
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

namespace {

// The units of an assignment that the check compares, in the order they are
// taken: SI units and those converted from one, whose texts tell them apart.
// Derived and monetary units carry no unit type of the five compared.
std::vector<IFC::VIfcNamedUnit*> ComparableUnits(IFC::VirtualIfcUnitAssignment* assignment) {
    std::vector<IFC::VIfcNamedUnit*> units;
    if (!assignment) return units;
    for (IFC::IfcEntity* entity : UnitsOf(assignment)) {
        auto* unit = dynamic_cast<IFC::VIfcNamedUnit*>(entity);
        if (!unit || !(dynamic_cast<IFC::VIfcSIUnit*>(entity) || dynamic_cast<IFC::VIfcConversionBasedUnit*>(entity)))
            continue;
        if (UnitText(unit).empty() || WithoutLastCharacter(unit->GetUnitTypeText()).empty()) continue;
        units.push_back(unit);
    }
    return units;
}

// The assignment whose units are compared: the one the project names (none
// when its UnitsInContext is "$", whatever other assignment the file holds),
// or the file's first in a file without a project.
IFC::VirtualIfcUnitAssignment* ComparedAssignment(StepParser* parser) {
    if (!parser) return nullptr;
    if (!parser->project) return parser->unitAssignment;
    for (IFC::IfcEntity* reference : IFC::ReferencesOf(parser->project))
        if (auto* assignment = IFC::ClassCast<IFC::VirtualIfcUnitAssignment>(reference)) return assignment;
    return nullptr;
}

// The first of units whose unit type text is typeText, or null.
IFC::VIfcNamedUnit* FirstOfType(const std::vector<IFC::VIfcNamedUnit*>& units, const std::wstring& typeText) {
    for (IFC::VIfcNamedUnit* unit : units)
        if (unit->GetUnitTypeText() == typeText) return unit;
    return nullptr;
}

// The comparison of one model's unit of a type with the other's.
UnitComparison Compared(IFC::VIfcNamedUnit* mine, IFC::VIfcNamedUnit* theirs) {
    UnitComparison record;
    record.unitType = WithoutLastCharacter(mine->GetUnitTypeText());
    record.unitText = UnitText(mine);
    record.unitNumber = NumberOf(mine);
    record.unitName = UnitDisplayName(mine);
    record.otherUnitText = UnitText(theirs);
    record.otherUnitNumber = NumberOf(theirs);
    record.otherUnitName = UnitDisplayName(theirs);
    record.status = CompareNamedUnits(mine, theirs);
    record.equal = record.status == 0;
    return record;
}

}  // namespace

std::vector<UnitComparison> IfcModel::CheckUnits(IfcModel& other) { return HeldUnits(*this).Differences(other); }

IFC::VIfcNamedUnit* IfcModel::UnitOfType(const std::wstring& unitType) {
    return FirstOfType(ComparableUnits(ComparedAssignment(parser)), unitType + L",");
}

std::vector<IFC::VIfcNamedUnit*> IfcModel::UnitsByKeyword() {
    const std::vector<IFC::VIfcNamedUnit*> units = ComparableUnits(ComparedAssignment(parser));
    std::vector<IFC::VIfcNamedUnit*> byKeyword;
    for (const std::wstring& keyword : UnitTypeKeywords()) byKeyword.push_back(FirstOfType(units, keyword + L","));
    return byKeyword;
}

HeldUnits::HeldUnits(IfcModel& first) : held(UnitTypeKeywords().size()) {
    const std::vector<IFC::VIfcNamedUnit*> units = first.UnitsByKeyword();
    for (size_t k = 0; k < held.size(); ++k)
        if (units[k]) held[k] = {units[k], &first};
}

std::vector<UnitComparison> HeldUnits::Differences(IfcModel& model) const {
    std::vector<UnitComparison> result;
    const std::vector<IFC::VIfcNamedUnit*> units = model.UnitsByKeyword();
    for (size_t k = 0; k < held.size(); ++k) {
        IFC::VIfcNamedUnit* theirs = units[k];
        if (!held[k].unit || !theirs) continue;
        UnitComparison record = Compared(held[k].unit, theirs);
        if (record.equal) continue;
        record.unitFilePath = held[k].model->GetFilePath();
        record.otherFilePath = model.GetFilePath();
        result.push_back(std::move(record));
    }
    return result;
}

void IfcModel::GainUnits(const std::vector<IFC::VIfcNamedUnit*>& units) {
    if (units.empty() || !parser) return;
    IFC::VirtualIfcUnitAssignment* assignment = ComparedAssignment(parser);
    if (!assignment) {
        // A project without units gets an assignment of those the merged
        // models bring; a file without a project has nothing to hold them.
        if (!parser->project) return;
        assignment = dynamic_cast<IFC::VirtualIfcUnitAssignment*>(CreateEntity("IFCUNITASSIGNMENT"));
        if (!assignment) return;
        parser->project->SetUnitsInContext(assignment);
        mergedTarget->Link(parser->project, assignment);
    }
    for (IFC::VIfcNamedUnit* unit : units) {
        auto* entity = dynamic_cast<IFC::IfcEntity*>(unit);
        if (!entity || entity->marker == IFC::MarkerDeleted) continue;
        assignment->AddUnit(dynamic_cast<IFC::IfcUnit*>(unit));
        // Used by the assignment, the unit stays when the merge drops what
        // only the merged project used.
        mergedTarget->Link(assignment, entity);
    }
}

void IfcModel::GainTheCurrenciesOfItsRates(IFC::IfcEntity* sourceProject) {
    // A later project's currencies go with it, but where an exchange rate
    // (a relationship among resources) relates them and the merged file's
    // units hold no currency: there the merged file's units gain them, as
    // they gain a unit type a later model completes, so that the rate and
    // the values priced in them keep their currencies. A merged file that
    // holds a currency keeps its own.
    IFC::VirtualIfcUnitAssignment* merged = ComparedAssignment(parser);
    if (!sourceProject || !merged) return;
    auto* mergedEntity = dynamic_cast<IFC::IfcEntity*>(merged);
    auto isCurrency = [](IFC::IfcEntity* x) { return IFC::ClassCast<IFC::VIfcMonetaryUnit>(x) != nullptr; };
    const std::vector<IFC::IfcEntity*>& held = IFC::ReferencesOf(mergedEntity);
    if (std::any_of(held.begin(), held.end(), isCurrency)) return;
    std::vector<IFC::IfcEntity*> gained;
    for (IFC::IfcEntity* units : IFC::ReferencesOf(sourceProject)) {
        if (units == mergedEntity || !IFC::ClassCast<IFC::VirtualIfcUnitAssignment>(units)) continue;
        for (IFC::IfcEntity* unit : IFC::ReferencesOf(units))
            if (isCurrency(unit) && unit->marker != IFC::MarkerDeleted &&
                std::any_of(unit->parents.begin(), unit->parents.end(), [](IFC::IfcEntity* p) {
                    return p && p->marker != IFC::MarkerDeleted && IFC::IsResourceRelationship(p);
                }))
                gained.push_back(unit);
    }
    // In the order the later file gives them.
    std::sort(gained.begin(), gained.end(),
              [](const IFC::IfcEntity* a, const IFC::IfcEntity* b) { return a->serial < b->serial; });
    for (IFC::IfcEntity* unit : gained) {
        merged->AddUnit(dynamic_cast<IFC::IfcUnit*>(unit));
        mergedTarget->Link(mergedEntity, unit);
    }
}

std::vector<IFC::VIfcNamedUnit*> HeldUnits::CompleteFrom(IfcModel& model) {
    std::vector<IFC::VIfcNamedUnit*> completing;
    const std::vector<IFC::VIfcNamedUnit*> units = model.UnitsByKeyword();
    for (size_t k = 0; k < held.size(); ++k) {
        if (held[k].unit || !units[k]) continue;
        held[k] = {units[k], &model};
        completing.push_back(units[k]);
    }
    return completing;
}

int IfcModel::WriteFile(const std::wstring& path) {
    int result = 0;
    StepWriter* writer = nullptr;
    // The file names the schema its classes are: what other readers know
    // ("IFC2X3", never a variant of it such as "IFC2X3_TC1").
    HeaderToken* header = GetHeader();
    std::unique_ptr<HeaderToken> renamed;
    const std::wstring schema = header ? GetSchemaName() : std::wstring();
    if (header && header->schemaIdentifier != schema) {
        renamed = std::make_unique<HeaderToken>(*header);
        renamed->schemaIdentifier = schema;
        renamed->schemaIdentifiers = {schema};
    }
    try {
        writer = new StepWriter(path, container, renamed ? renamed.get() : header, GetUnitAssignment(), messageCallback);
        writer->withdrawnMembers = &withdrawnMembers;
        writer->localisation = questionTexts;
        // The write polls as every step does, with the bar where it stands.
        const StopScope polls(*this, stepProgress, questionTexts ? questionTexts : &localisationTexts, {container});
        result = writer->WriteFile(stepProgress);
        if (renamed && result == StepWriter::kWritten)
            messageCallback("",
                            L"\"" + ShownPath(path) + L"\" is written with FILE_SCHEMA(('" + schema + L"')): \"" + ShownPath(GetFilePath()) +
                                L"\" names " + ShownName(header->schemaIdentifier) + L", read as " + schema + L".\n",
                            kNoteSeverity);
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
