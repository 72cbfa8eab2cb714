// The game's process-wide state as the program starts, put back before and after a test so that
// no test sees what another left behind.
#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/dialogs.h"
#include "game/drones.h"
#include "game/hiscore.h"
#include "game/settings.h"
#include "game/state.h"
#include "online_scores/online_scores.h"
#include "platform/framework/framework.h"

// Assigns the values straight to the globals, without a game object, so a fixture can call it
// before it makes a game and again after destroying it. Tests count on these numbers, such as a
// base of 50 points for the first kill. The closing loop repeats until neither time nor rendering
// is paused, so that several pauses left outstanding are all undone.
inline void ResetToStartValues() {
    Score = 0, Kills = 0, Lives = 5, Bombs = 5, Level = 1, BasePoints = 50;
    DroneSpeed = 10.0f, MaxDrones = 2, SpawnInterval = 5.0f, SpawnTimer = 0.0f;
    ActiveDrones = 0, AttractDroneIndex = 0, BonusCounter = 0;
    FireCooldown = 0.1f, BombCooldown = 0.0f, RespawnTimer = 3.0f;
    LevelBanner = false, BannerTimer = 4.0f;
    AttractMode = true, NameEntry = false, NameLength = 0;
    ScrollTop = 0, ScrollTimer = 0.0f, NextRank = 0, LastRankShown = 0.0f;
    TickAccumulator = 0.0f;
    std::fill(std::begin(KeyTable), std::end(KeyTable), 0u);
    BurstCount = 0, BurstDelay = 0.0f;
    CameraEye = {};
    std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
    LastInsertedIndex = 0, ScoreView = 0;
    std::memset(PlayerName, 0, sizeof PlayerName);
    OptionsVisible = false, CursorUsers = 0;
    OnlineStatusText[0] = 0, OnlineResultsReady = 0;
    while (FrameworkIsTimePaused() || FrameworkIsRenderingPaused()) FrameworkPause(false, false);
}
