// GlobalIds: 22 characters that encode a 128-bit GUID in the IFC base-64
// alphabet.
#pragma once

#include <cstdint>
#include <string>

#include "platform/GuidSource.h"

using GUID = platform::Guid;

// The IFC GlobalId alphabet, digit 0 to 63.
inline constexpr char GlobalIdAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";
constexpr int GlobalIdLength = 22;

// Writes the 22-character GlobalId of guid and a terminating zero into buffer
// (at least 23 bytes) and returns buffer.
char* CreateCompressedGuid(const GUID& guid, char* buffer);
// A new GlobalId into buffer (at least 23 bytes); null, buffer untouched,
// when the platform gave no GUID.
char* CreateGUID(char* buffer);
