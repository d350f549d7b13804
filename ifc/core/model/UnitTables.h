// Constant unit tables: the unit types whose units must agree between merged
// models, and the SI unit name tables.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The STEP forms, without their trailing comma, of the unit types that decide
// whether two files have the same units, in the order differences are listed.
const std::vector<std::wstring>& UnitTypeKeywords();

// IfcSIUnitName value (alphabetical, AMPERE = 0 .. WEBER = 29) -> the quantity
// class that measures in that unit.
const std::unordered_map<int, std::string>& QuantityMap();

struct SIUnitRecord {
    std::wstring prefixName;    // "Kilo"; empty without prefix
    std::wstring prefixSymbol;  // "k"
    std::wstring unitName;      // "Metre"
    std::string unitNameNarrow;
    std::wstring unitSymbol;    // "m"
    std::string unitSymbolNarrow;
    std::wstring displayName;   // "km (KiloMetre)"
    std::wstring displayNameUpper;
    std::wstring symbolsUpper;  // "KM"
    std::wstring namesUpper;    // "KILOMETRE"
    std::string symbolsUtf8;    // "km"
    int32_t unitValue = -1;     // IfcSIUnitName value
    int32_t prefixValue = -1;   // IfcSIPrefix value, -1 without prefix
    uint8_t derived = 0;        // 1 for the derived-unit rows
};

// The SI unit display table (467 rows).
const std::vector<SIUnitRecord>& SIUnitTable();

// Names and symbols of the two enumerations; "$" and empty outside them.
std::wstring SIUnitNameText(int unitValue);
std::wstring SIUnitSymbol(int unitValue);
std::wstring SIPrefixNameText(int prefixValue);
std::wstring SIPrefixSymbol(int prefixValue);
