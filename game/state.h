// The game's process-wide state: score, lives, difficulty, timers and the mode flags. Every
// part of the game reads and writes these directly; the comments say who changes what.
#pragma once

#include <cstdint>

// The game in play; Score and Kills are kept after it ends, for the table and the top line.
extern std::uint32_t Score;
extern std::uint32_t Kills;
extern std::int32_t Lives;       // ships in reserve
extern std::int32_t Bombs;       // smart bombs left
extern std::int32_t Level;       // shown by the banner
extern std::int32_t BasePoints;  // points of a kill before its tier bonus

// Difficulty, raised by every kill.
extern float DroneSpeed;                // speed a drone gets when it spawns
extern std::int32_t MaxDrones;          // visible drones below which more may spawn
extern float SpawnInterval;             // reload value of SpawnTimer
extern float SpawnTimer;                // time to the next regular spawn
extern std::int32_t ActiveDrones;       // visible drones
extern std::int32_t AttractDroneIndex;  // the drone that may wander in next on the attract screen
extern std::uint32_t BonusCounter;      // points towards the next big-bonus sound

// Cool-downs and timers, in seconds.
extern float FireCooldown;  // until the ship may fire; never reset by a game start
extern float BombCooldown;  // until the next smart bomb; never reset by a game start
extern float RespawnTimer;  // wait of a hidden ship before it reappears or the game ends
extern bool LevelBanner;    // the level banner shows; no drone spawns meanwhile
extern float BannerTimer;   // time the banner still shows

// Modes.
extern bool AttractMode;         // no game in play: title, score table, wandering drones
extern bool NameEntry;           // the player is typing a name for the local table
extern std::int32_t NameLength;  // characters of PlayerName while a name is typed

// The score table's view.
extern std::int32_t ScrollTop;  // first of the ten rows shown, 0..50
extern float ScrollTimer;       // time towards the next stick step of the scroll
extern std::int32_t NextRank;   // NextRankIndex of Score
extern float LastRankShown;     // NextRank as the top line last saw it

// 60 Hz ticks: per-tick effects repeat trunc(TickAccumulator) times in an updated frame.
extern float TickAccumulator;

// Held flag per virtual-key code (non-zero = held).
extern std::uint32_t KeyTable[256];
