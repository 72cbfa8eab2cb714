/*
 * Moves the stick options, the name and the identifier between global variables and a fixed
 * 48-byte record, and bends raw stick axes by those options. Loading overwrites a variable only
 * when the record holds its whole field, so the initial values here serve as defaults for a
 * missing or short file. Saving fills the same offsets from the same variables.
 */
#include "game/settings.h"

#include "platform/win32/safe_file.h"
#include "score_format/byte_order.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

std::uint8_t InvertLeftX = 0;
std::uint8_t InvertLeftY = 0;
std::uint8_t InvertRightX = 0;
std::uint8_t InvertRightY = 0;
float LeftDeadZone = 0.1f;
float RightDeadZone = 0.1f;
char PlayerName[32] = {};
std::uint32_t PlayerId = 0;

namespace {

constexpr const char* kSettingsFile = "settings.dat";
constexpr float kDefaultDeadZone = 0.1f;

// Layout of the file; the older form stops before the identifier.
constexpr std::size_t kFlagsAt = 0;
constexpr std::size_t kLeftDeadZoneAt = 4;
constexpr std::size_t kRightDeadZoneAt = 8;
constexpr std::size_t kNameAt = 12;
constexpr std::size_t kPlayerIdAt = 44;
constexpr std::size_t kFileSize = 48;

// What no slider can show, or no comparison can use, falls back; a finite value above 1 is
// kept (its slider shows 100).
float CheckedDeadZone(float value) {
    // The finite test has to be there: a NaN fails every comparison, so the sign test alone would
    // let it through and DeadZone would then never zero an axis.
    if (!std::isfinite(value) || value < 0.0f) return kDefaultDeadZone;
    return value;
}

void DeadZone(float& value, float deadZone) {
    // Values outside the zone are not rescaled: with 0.1, an axis at 0.1 reads 0 and one at 0.11
    // stays 0.11.
    if (-deadZone <= value && value <= deadZone) value = 0.0f;
}

}  // namespace

void LoadSettings() {
    std::FILE* file = std::fopen(kSettingsFile, "rb");
    if (!file) return;
    std::uint8_t bytes[kFileSize];
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A read error leaves every variable untouched, even if some bytes arrived.
    if (failed) return;

    // Each field is taken only when the file holds it whole.
    std::uint8_t* const flags[] = {&InvertLeftX, &InvertLeftY, &InvertRightX, &InvertRightY};
    for (std::size_t i = 0; i < 4; ++i) {
        if (size >= kFlagsAt + i + 1) *flags[i] = bytes[kFlagsAt + i];
    }
    if (size >= kLeftDeadZoneAt + 4)
        LeftDeadZone = CheckedDeadZone(GetF32(bytes + kLeftDeadZoneAt));
    if (size >= kRightDeadZoneAt + 4)
        RightDeadZone = CheckedDeadZone(GetF32(bytes + kRightDeadZoneAt));
    // The name ends at 12 + 32 = 44, so a 44-byte file passes here, fails the next test and leaves
    // PlayerId alone.
    if (size >= kNameAt + sizeof PlayerName) {
        std::memcpy(PlayerName, bytes + kNameAt, sizeof PlayerName);
        PlayerName[sizeof PlayerName - 1] = 0;  // a name without its zero keeps 31 characters
    }
    if (size >= kPlayerIdAt + 4) PlayerId = GetU32(bytes + kPlayerIdAt);
}

void SaveSettings() {
    std::uint8_t bytes[kFileSize];
    bytes[kFlagsAt + 0] = InvertLeftX;
    bytes[kFlagsAt + 1] = InvertLeftY;
    bytes[kFlagsAt + 2] = InvertRightX;
    bytes[kFlagsAt + 3] = InvertRightY;
    PutF32(bytes + kLeftDeadZoneAt, LeftDeadZone);
    PutF32(bytes + kRightDeadZoneAt, RightDeadZone);
    // All 32 bytes go out, whatever the length of the name, which leaves no byte of the record
    // unset.
    std::memcpy(bytes + kNameAt, PlayerName, sizeof PlayerName);
    PutU32(bytes + kPlayerIdAt, PlayerId);
    std::string reason;
    if (!SaveFileSafely(kSettingsFile, bytes, sizeof bytes, &reason))
        std::fprintf(stderr, "%s not saved: %s\n", kSettingsFile, reason.c_str());
}

void ApplyStickSettings(float& leftX, float& leftY, float& rightX, float& rightY) {
    if (InvertLeftX) leftX = -leftX;
    if (InvertLeftY) leftY = -leftY;
    DeadZone(leftX, LeftDeadZone);
    DeadZone(leftY, LeftDeadZone);
    if (InvertRightX) rightX = -rightX;
    if (InvertRightY) rightY = -rightY;
    DeadZone(rightX, RightDeadZone);
    DeadZone(rightY, RightDeadZone);
}
