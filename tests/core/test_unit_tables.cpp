#include <gtest/gtest.h>

#include "ifc/core/model/UnitTables.h"

TEST(UnitTables, UnitTypeKeywordsInComparisonOrder) {
    const std::vector<std::wstring> expected = {L".LENGTHUNIT.", L".VOLUMEUNIT.", L".AREAUNIT.", L".MASSUNIT.",
                                                L".PLANEANGLEUNIT."};
    EXPECT_EQ(UnitTypeKeywords(), expected);
}

TEST(UnitTables, QuantityMapKeysAreSIUnitNameValues) {
    const auto& map = QuantityMap();
    EXPECT_EQ(map.size(), 5u);
    EXPECT_EQ(map.at(15), "IfcQuantityLength");
    EXPECT_EQ(map.at(24), "IfcQuantityArea");
    EXPECT_EQ(map.at(4), "IfcQuantityVolume");
    EXPECT_EQ(map.at(7), "IfcQuantityWeight");
    EXPECT_EQ(map.at(21), "IfcQuantityTime");
    EXPECT_EQ(SIUnitNameText(15), L"Metre");
    EXPECT_EQ(SIUnitNameText(29), L"Weber");
    EXPECT_EQ(SIUnitNameText(30), L"$");
    EXPECT_EQ(SIUnitSymbol(-1), L"");
    EXPECT_EQ(SIPrefixNameText(16), L"$");
}

TEST(UnitTables, DisplayTableRows) {
    const auto& table = SIUnitTable();
    ASSERT_EQ(table.size(), 467u);
    EXPECT_EQ(table[0].displayName, L"A (Ampere)");
    EXPECT_EQ(table[28].displayName, L"W (Watt)");
    EXPECT_EQ(table[29].displayName, L"EA (ExaAmpere)");
    EXPECT_EQ(table[463].displayName, L"fW (FemtoWatt)");
    // KILO is prefix 5, METRE unit 15.
    const SIUnitRecord& km = table[29 + 5 * 29 + 15];
    EXPECT_EQ(km.displayName, L"km (KiloMetre)");
    EXPECT_EQ(km.symbolsUpper, L"KM");
    EXPECT_EQ(km.namesUpper, L"KILOMETRE");
    EXPECT_EQ(km.prefixValue, 5);
    EXPECT_EQ(km.unitValue, 15);
    const SIUnitRecord& microOhm = table[29 + 11 * 29 + 18];
    EXPECT_EQ(microOhm.displayName, L"\u03BC\u03A9 (MicroOhm)");
    EXPECT_EQ(microOhm.symbolsUtf8, "\xCE\xBC\xCE\xA9");
    EXPECT_EQ(table[464].displayName, L"kg/m3 (MassDensityUnit)");
    EXPECT_EQ(table[465].displayName, L"m3/h (VolumetricFlowRateUnit)");
    EXPECT_EQ(table[466].displayName, L"W/m2K (ThermalTransmittanceUnit)");
    EXPECT_EQ(table[466].derived, 1);
    EXPECT_EQ(table[0].derived, 0);
}
