#include "game/settings.h"

std::uint8_t InvertLeftX = 0;
std::uint8_t InvertLeftY = 0;
std::uint8_t InvertRightX = 0;
std::uint8_t InvertRightY = 0;
float LeftDeadZone = 0.1f;
float RightDeadZone = 0.1f;
char PlayerName[32] = {};
std::uint32_t PlayerId = 0;

// Reading and writing the file arrive with the options file itself.
void LoadSettings() {}
void SaveSettings() {}
void ApplyStickSettings(float&, float&, float&, float&) {}
