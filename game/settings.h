// The options file "settings.dat": stick settings, the player's name and the installation's
// identifier, carried from one run to the next.
#pragma once

#include <cstdint>

// The stick settings, edited in the options dialog: non-zero flags negate an axis, and each
// axis of a stick reads 0 while it stays within its dead zone (0 to 1).
extern std::uint8_t InvertLeftX;
extern std::uint8_t InvertLeftY;
extern std::uint8_t InvertRightX;
extern std::uint8_t InvertRightY;
extern float LeftDeadZone;
extern float RightDeadZone;
// The name typed at the last name entry (at most 16 characters typed), zero-terminated.
extern char PlayerName[32];
// Identifies the installation to the high-score server; 0 means none yet, and the game
// then takes one from the tick count.
extern std::uint32_t PlayerId;

// Reads the file in the working directory; the values that it does not hold whole keep
// what they had. A dead zone that is negative, infinite or not a number becomes 0.1.
void LoadSettings();
// Writes the 48-byte form; a save that fails leaves the old file as it was and says so in
// one line on standard error.
void SaveSettings();
// Inversion, then the square dead zone (both bounds inside), per stick, in place.
void ApplyStickSettings(float& leftX, float& leftY, float& rightX, float& rightY);
