/*
 * Checks how a GUID becomes a 22-character GlobalId, from the bare compression up to the string
 * helper. Fixed GUIDs go straight to the compressor, while scripted sources feed the generating
 * functions known answers, including the zero GUID that counts as failure. The last test installs
 * no script and checks only layout and uniqueness.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ifc/core/services/Guid.h"
#include "ifc/core/services/Utilities.h"
#include "tests/support/TestDoubles.h"

namespace {

GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4) {
    GUID g;
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    int i = 0;
    // The list must hold exactly eight bytes: Data4 has no room for more, and fewer would leave
    // its tail unset.
    for (uint8_t b : d4) g.Data4[i++] = b;
    return g;
}

bool InAlphabet(const std::string& text) {
    // An empty text passes too, so callers check the length separately.
    return text.find_first_not_of(GlobalIdAlphabet) == std::string::npos;
}

}  // namespace

TEST(GlobalId, CompressionOfKnownGuids) {
    // Reference values: the GUID's 128 bits read as one big-endian number and
    // written in base 64 with 22 digits.
    struct Case {
        GUID guid;
        const char* expected;
    } cases[] = {
        {MakeGuid(0x3F2504E0, 0x4F89, 0x11D3, {0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01}),
         "0$9GJWJuaHqveC0mNeB3C1"},
        {MakeGuid(0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}), "0000000000000000000000"},
        {MakeGuid(0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         "3$$$$$$$$$$$$$$$$$$$$$"},
        {MakeGuid(0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 63}), "000000000000000000000$"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        // The filler makes the terminator, and any byte written after it, visible to the checks
        // below.
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(CreateCompressedGuid(c.guid, buffer), buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[22], '\0');
        EXPECT_EQ(buffer[23], 'x');  // nothing written past the terminator
    }
}

TEST(GlobalId, AlphabetIsTheIfcOne) {
    EXPECT_STREQ(GlobalIdAlphabet, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$");
}

TEST(GlobalId, CreateGuidUsesThePlatformSourceAndRefusesTheZeroGuid) {
    platform::ScriptedGuidSource source;
    source.answers.push_back(MakeGuid(0x3F2504E0, 0x4F89, 0x11D3, {0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01}));
    source.answers.push_back(GUID());  // the platform gives no GUID
    platform::ScopedInstall install(&source);

    // Exactly 22 digits and the terminator.
    char buffer[23];
    ASSERT_NE(CreateGUID(buffer), nullptr);
    EXPECT_STREQ(buffer, "0$9GJWJuaHqveC0mNeB3C1");

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(CreateGUID(buffer), nullptr);
    // A refused GUID leaves the buffer untouched; the explicit size is needed because no
    // terminator was written.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(23, 'x'));
    // One request for each CreateGUID call: the zero GUID is not retried.
    EXPECT_EQ(source.calls, 2);
}

TEST(GlobalId, CreateGuidStringReportsAFailedGenerator) {
    platform::ScriptedGuidSource source;
    source.answers.push_back(GUID());
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall installSource(&source);
    platform::ScopedInstall installBoxes(&boxes);

    EXPECT_EQ(CreateGuidString(), "");
    // Must stop the test on failure, since the lines below index the first box.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, L"Utils");
    EXPECT_EQ(boxes.shown[0].text, L"CreateGUID function returned NULL");
    EXPECT_EQ(boxes.shown[0].buttons, platform::BoxButtons::OkCancel);
}

TEST(GlobalId, RandomGlobalIdsHaveTheLayoutAndDoNotRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = CreateGuidString();
        ASSERT_EQ(id.size(), 22u);
        ASSERT_TRUE(InAlphabet(id)) << id;
        // 22 digits could carry 132 bits; 21 of them take 126 of the 128, leaving two for the
        // first, so it stays within 0 to 3.
        ASSERT_NE(std::string("0123").find(id[0]), std::string::npos) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so one repeat would give 1999.
    EXPECT_EQ(seen.size(), 2000u);
}
