/*
 * Gives the shared game variables the values they hold at process start: attract mode on, level 1,
 * five ships and five bombs. Other code assigns them directly, so a value lasts until something
 * overwrites it.
 */
#include "game/state.h"

std::uint32_t Score = 0;
std::uint32_t Kills = 0;
std::int32_t Lives = 5;
std::int32_t Bombs = 5;
std::int32_t Level = 1;
std::int32_t BasePoints = 50;

float DroneSpeed = 10.0f;
std::int32_t MaxDrones = 2;
float SpawnInterval = 5.0f;
float SpawnTimer = 0.0f;
std::int32_t ActiveDrones = 0;
std::int32_t AttractDroneIndex = 0;
std::uint32_t BonusCounter = 0;

float FireCooldown = 0.1f;
float BombCooldown = 0.0f;
float RespawnTimer = 3.0f;
bool LevelBanner = false;
float BannerTimer = 4.0f;

bool AttractMode = true;
bool NameEntry = false;
std::int32_t NameLength = 0;

std::int32_t ScrollTop = 0;
float ScrollTimer = 0.0f;
std::int32_t NextRank = 0;
float LastRankShown = 0.0f;

float TickAccumulator = 0.0f;

std::uint32_t KeyTable[256] = {};
