#include "ifc/core/services/Guid.h"

namespace {

// Writes value as digits base-64 digits, most significant first; false when
// the value does not fit.
bool ToBase64(uint32_t value, int digits, char* out) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = GlobalIdAlphabet[value % 64];
        value /= 64;
    }
    return value == 0;
}

}  // namespace

char* CreateCompressedGuid(const GUID& guid, char* buffer) {
    const uint32_t numbers[6] = {
        guid.Data1 >> 24,
        guid.Data1 & 0xFFFFFFu,
        (static_cast<uint32_t>(guid.Data2) << 8) | (guid.Data3 >> 8),
        (static_cast<uint32_t>(guid.Data3 & 0xFFu) << 16) | (static_cast<uint32_t>(guid.Data4[0]) << 8) |
            guid.Data4[1],
        (static_cast<uint32_t>(guid.Data4[2]) << 16) | (static_cast<uint32_t>(guid.Data4[3]) << 8) | guid.Data4[4],
        (static_cast<uint32_t>(guid.Data4[5]) << 16) | (static_cast<uint32_t>(guid.Data4[6]) << 8) | guid.Data4[7],
    };
    char text[GlobalIdLength];
    int position = 0;
    for (int i = 0; i < 6; ++i) {
        const int digits = i == 0 ? 2 : 4;
        if (!ToBase64(numbers[i], digits, text + position)) return nullptr;
        position += digits;
    }
    for (int i = 0; i < GlobalIdLength; ++i) buffer[i] = text[i];
    buffer[GlobalIdLength] = '\0';
    return buffer;
}

char* CreateGUID(char* buffer) {
    GUID guid;
    platform::Guids().NewGuid(guid);
    if (platform::IsZeroGuid(guid)) return nullptr;
    return CreateCompressedGuid(guid, buffer);
}
