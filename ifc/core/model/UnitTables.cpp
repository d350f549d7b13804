/*
 * Builds, once per process, a table of SI units with their prefixed forms and three derived units,
 * each row carrying ready-made display, upper-case and narrow texts. Two fixed arrays supply the
 * names and symbols, and a unit or prefix is known everywhere by its position in its array. The
 * lookups at the end turn such a position into text and also feed the table while it is being
 * built. The keyword list and the quantity map stand beside it as constants, the map keyed by the
 * same unit positions.
 */
#include "ifc/core/model/UnitTables.h"

#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"

namespace {

// An entry's position is its value: METRE is the sixteenth unit, so unit value 15. Inserting or
// reordering entries would shift the table rows and the keys of QuantityMap.
struct NameAndSymbol {
    const wchar_t* name;
    const wchar_t* symbol;
};

// IfcSIUnitName in enumeration (alphabetical) order.
const NameAndSymbol unitNames[] = {
    {L"AMPERE", L"A"},       {L"BECQUEREL", L"Bq"},      {L"CANDELA", L"cd"},       {L"COULOMB", L"C"},
    {L"CUBIC_METRE", L"m3"}, {L"DEGREE_CELSIUS", L"°C"}, {L"FARAD", L"F"},          {L"GRAM", L"g"},
    {L"GRAY", L"Gy"},        {L"HENRY", L"H"},           {L"HERTZ", L"Hz"},         {L"JOULE", L"J"},
    {L"KELVIN", L"K"},       {L"LUMEN", L"lm"},          {L"LUX", L"lx"},           {L"METRE", L"m"},
    {L"MOLE", L"mo"},        {L"NEWTON", L"N"},          {L"OHM", L"Ω"},            {L"PASCAL", L"Pa"},
    {L"RADIAN", L"rad"},     {L"SECOND", L"s"},          {L"SIEMENS", L"S"},        {L"SIEVERT", L"Sv"},
    {L"SQUARE_METRE", L"m2"}, {L"STERADIAN", L"sr"},     {L"TESLA", L"T"},          {L"VOLT", L"V"},
    {L"WATT", L"W"},         {L"WEBER", L"Wb"},
};
// Bounds the text lookups, so WEBER (29) still has a name and a symbol though the table gives it
// no row.
constexpr int unitCount = sizeof unitNames / sizeof unitNames[0];

// IfcSIPrefix in enumeration order.
const NameAndSymbol prefixNames[] = {
    {L"EXA", L"E"},   {L"PETA", L"P"},  {L"TERA", L"T"},  {L"GIGA", L"G"},  {L"MEGA", L"M"},   {L"KILO", L"k"},
    {L"HECTO", L"h"}, {L"DECA", L"da"}, {L"DECI", L"d"},  {L"CENTI", L"c"}, {L"MILLI", L"m"},  {L"MICRO", L"μ"},
    {L"NANO", L"n"},  {L"PICO", L"p"},  {L"FEMTO", L"f"}, {L"ATTO", L"a"},
};
constexpr int prefixCount = sizeof prefixNames / sizeof prefixNames[0];

// The table has rows for the units before WEBER and the prefixes before ATTO.
constexpr int tableUnits = 29;
constexpr int tablePrefixes = 15;

// Lowers A to Z after the first character and leaves the rest, so CUBIC_METRE becomes Cubic_metre
// with its underscore.
std::wstring Capitalised(const std::wstring& name) {
    std::wstring result = name;
    for (size_t i = 1; i < result.size(); ++i)
        if (result[i] >= L'A' && result[i] <= L'Z') result[i] = static_cast<wchar_t>(result[i] - L'A' + L'a');
    return result;
}

// Needs the names and symbols set first, since the other texts derive from them. MILLI with METRE
// gives "mm (MilliMetre)". The two narrow fields hold the unit without its prefix.
void Complete(SIUnitRecord& row) {
    row.unitNameNarrow = WideToMultiByte(row.unitName, CodePageAnsi);
    row.unitSymbolNarrow = WideToMultiByte(row.unitSymbol, CodePageAnsi);
    const std::wstring symbols = row.prefixSymbol + row.unitSymbol;
    const std::wstring names = row.prefixName + row.unitName;
    row.displayName = symbols + L" (" + names + L")";
    row.displayNameUpper = UpperAscii(row.displayName);
    row.symbolsUpper = UpperAscii(symbols);
    row.namesUpper = UpperAscii(names);
    row.symbolsUtf8 = WideToUtf8(symbols);
}

SIUnitRecord UnitRow(int prefix, int unit) {
    SIUnitRecord row;
    // A prefix of -1 means none. The lookup is skipped because SIPrefixNameText answers "$" for
    // it, which would end up in the display name.
    if (prefix >= 0) {
        row.prefixName = SIPrefixNameText(prefix);
        row.prefixSymbol = SIPrefixSymbol(prefix);
    }
    row.unitName = SIUnitNameText(unit);
    row.unitSymbol = SIUnitSymbol(unit);
    row.unitValue = unit;
    row.prefixValue = prefix;
    Complete(row);
    return row;
}

enum class DerivedKind { MassDensity, VolumetricFlowRate, ThermalTransmittance };

// Sets neither unitValue nor prefixValue, which keep the record's defaults; derived is what marks
// these rows.
SIUnitRecord DerivedRow(DerivedKind kind) {
    SIUnitRecord row;
    row.derived = 1;
    switch (kind) {
    case DerivedKind::MassDensity: row.unitName = L"MassDensityUnit"; row.unitSymbol = L"kg/m3"; break;
    case DerivedKind::VolumetricFlowRate: row.unitName = L"VolumetricFlowRateUnit"; row.unitSymbol = L"m3/h"; break;
    case DerivedKind::ThermalTransmittance: row.unitName = L"ThermalTransmittanceUnit"; row.unitSymbol = L"W/m2K"; break;
    default: ShowErrorBox(L"Unknown derived unit type"); break;
    }
    row.unitNameNarrow = WideToMultiByte(row.unitName, CodePageAnsi);
    row.unitSymbolNarrow = WideToMultiByte(row.unitSymbol, CodePageAnsi);
    row.displayName = row.unitSymbol + L" (" + row.unitName + L")";
    row.displayNameUpper = UpperAscii(row.displayName);
    row.symbolsUpper = UpperAscii(row.unitSymbol);
    row.namesUpper = UpperAscii(row.unitName);
    row.symbolsUtf8 = WideToUtf8(row.unitSymbol);
    return row;
}

}  // namespace

const std::vector<std::wstring>& UnitTypeKeywords() {
    static const std::vector<std::wstring> keywords = {
        L".LENGTHUNIT.", L".VOLUMEUNIT.", L".AREAUNIT.", L".MASSUNIT.", L".PLANEANGLEUNIT.",
    };
    return keywords;
}

// The keys are unit values: 15 metre, 24 square metre, 4 cubic metre, 7 gram, 21 second.
const std::unordered_map<int, std::string>& QuantityMap() {
    static const std::unordered_map<int, std::string> map = {
        {15, "IfcQuantityLength"}, {24, "IfcQuantityArea"}, {4, "IfcQuantityVolume"},
        {7, "IfcQuantityWeight"},  {21, "IfcQuantityTime"},
    };
    return map;
}

const std::vector<SIUnitRecord>& SIUnitTable() {
    static const std::vector<SIUnitRecord> table = [] {
        std::vector<SIUnitRecord> rows;
        // 29 units times 16 (no prefix, then 15 prefixes) plus 3 derived rows makes 467.
        rows.reserve(tableUnits * (tablePrefixes + 1) + 3);
        for (int unit = 0; unit < tableUnits; ++unit) rows.push_back(UnitRow(-1, unit));
        // With the unprefixed rows first, a row's index is 29 * (prefix + 1) + unit: millimetre
        // (prefix 10, unit 15) is at 334. The derived rows follow from 464.
        for (int prefix = 0; prefix < tablePrefixes; ++prefix)
            for (int unit = 0; unit < tableUnits; ++unit) rows.push_back(UnitRow(prefix, unit));
        rows.push_back(DerivedRow(DerivedKind::MassDensity));
        rows.push_back(DerivedRow(DerivedKind::VolumetricFlowRate));
        rows.push_back(DerivedRow(DerivedKind::ThermalTransmittance));
        return rows;
    }();
    return table;
}

// Out of range gives "$", the STEP notation for an unset attribute, while the symbol lookups give
// an empty string.
std::wstring SIUnitNameText(int unitValue) {
    if (unitValue < 0 || unitValue >= unitCount) return L"$";
    return Capitalised(unitNames[unitValue].name);
}

std::wstring SIUnitSymbol(int unitValue) {
    if (unitValue < 0 || unitValue >= unitCount) return std::wstring();
    return unitNames[unitValue].symbol;
}

std::wstring SIPrefixNameText(int prefixValue) {
    if (prefixValue < 0 || prefixValue >= prefixCount) return L"$";
    return Capitalised(prefixNames[prefixValue].name);
}

std::wstring SIPrefixSymbol(int prefixValue) {
    if (prefixValue < 0 || prefixValue >= prefixCount) return std::wstring();
    return prefixNames[prefixValue].symbol;
}
