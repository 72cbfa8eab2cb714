// The options file "settings.dat": stick settings, the player's name and the installation's
// identifier, carried from one run to the next.
#pragma once

#include <cstdint>

extern std::uint8_t InvertLeftX;
extern std::uint8_t InvertLeftY;
extern std::uint8_t InvertRightX;
extern std::uint8_t InvertRightY;
extern float LeftDeadZone;
extern float RightDeadZone;
extern char PlayerName[32];
extern std::uint32_t PlayerId;

void LoadSettings();
void SaveSettings();
void ApplyStickSettings(float& leftX, float& leftY, float& rightX, float& rightY);
