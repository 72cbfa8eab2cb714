// The frame update and the game's modes: attract screen, play, the respawn wait, game over and
// name entry, with the keys that drive them.
#include <cmath>
#include <cstring>
#include <iterator>
#include <locale>

#include "game/dialogs.h"
#include "game/drones.h"
#include "game/game.h"
#include "game/gamepad.h"
#include "game/hiscore.h"
#include "game/particles.h"
#include "game/screens.h"
#include "game/settings.h"
#include "game/ship.h"
#include "game/sounds.h"
#include "game/state.h"
#include "object_model/scene_object.h"
#include "online_scores/online_scores.h"
#include "platform/framework/framework.h"

namespace {

constexpr std::uint32_t kClientVersion = 290;
constexpr std::int32_t kOnlineRowsWanted = 60;
constexpr int kMaxNameLength = 16;

// Set by the Enter that ends a name entry and kept until that key comes up: its auto-repeats
// must not count as Enter held, or they would start a game at once.
bool EnterEndedNameEntry = false;

// The game does not stand still: neither the time pause nor the options dialog holds it.
bool GameRuns() {
    return !FrameworkIsTimePaused() && !OptionsVisible;
}

void StartNewGame() {
    for (SceneObject* drone : DroneList) {
        SetBool(drone, "ISV", false);
        SetFloat(drone, "SPN", 5.0f);
    }
    RespawnTimer = 3.0f;
    SpawnTimer = 5.0f;
    SpawnInterval = 5.0f;
    ActiveDrones = 0;
    PlayCue(CueLevelDefender);
    Lives = 5;
    Bombs = 5;
    MaxDrones = 5;
    Kills = 0;
    Score = 0;
    BasePoints = 50;
    BonusCounter = 0;
    Level = 1;
    ShowMenuButtons(false);
    ScoreView = 0;
    ScrollTop = 0;
    NextRank = NextRankIndex();
    KeyTable[VK_RETURN] = 0;
    LevelBanner = true;
    AttractMode = false;
}

// The drones go back to wandering; shared by game over and Escape in play.
void ReturnToAttractMode() {
    LevelBanner = false;
    DroneSpeed = 10.0f;
    MaxDrones = 2;
    AttractDroneIndex = 0;
    AttractMode = true;
}

void EndGame() {
    if (FindScoreRank(Score) != -1) {
        ScoreView = 0;
        NameLength = static_cast<std::int32_t>(strnlen(PlayerName, sizeof PlayerName - 1));
        NameEntry = true;
    } else {
        ShowMenuButtons(true);
    }
    PlayCue(CueGameOverRobot);
    ReturnToAttractMode();
}

// The hidden ship's wait in play. True when it ended the game.
bool RespawnStep(SceneObject* ship, float dt) {
    RespawnTimer -= dt;
    if (RespawnTimer > 0.0f) return false;
    ship->SetPosition(0.0f, 0.0f, 0.0f);  // its rotation stays
    if (Lives > 0) {
        PlayCue(CueEnterArena);
        SetBool(ship, "ISV", true);
        Lives -= 1;
        return false;
    }
    EndGame();
    return true;
}

bool IsNameCharacter(std::uint32_t key) {
    const char c = static_cast<char>(static_cast<unsigned char>(key));
    const std::locale& classic = std::locale::classic();
    return std::isalnum(c, classic) || std::isspace(c, classic);
}

void TypeName(std::uint32_t key) {
    if (key == VK_RETURN) {
        InsertScore(Score, Kills, PlayerName);
        ShowMenuButtons(true);
        NameEntry = false;
        // An Enter held since before the name entry must not count either.
        KeyTable[VK_RETURN] = 0;
        EnterEndedNameEntry = true;
    } else if (key == VK_BACK) {
        if (NameLength > 0) {
            PlayerName[NameLength - 1] = 0;
            NameLength -= 1;
        }
    } else if (IsNameCharacter(key) && NameLength < kMaxNameLength) {
        PlayerName[NameLength] = static_cast<char>(key);
        PlayerName[NameLength + 1] = 0;
        NameLength += 1;
    }
}

}  // namespace

void Game::Tick(float dt) {
    UpdateHighScoreClient(dt, GameTagQUAR, kClientVersion, PlayerId, LatestScoreEntry(),
                          kOnlineRowsWanted, 0);
    // While the game stands still nothing would turn the line into dots, so it is not queued.
    if (OnlineStatusText[0] != 0 && dt > 0.0f && GameRuns()) QueueStatusLine(*this);
    if (OnlineResultsReady) {
        TakeOverOnlineTable(*this);
        OnlineResultsReady = 0;
    }
    Application::Tick(dt);
    TickAccumulator += 60.0f * dt;
    UpdateInputState();
    if (GameRuns()) {
        ClearPool(TextPool);
        UpdatePlayer(dt);
        UpdateDrones(dt);
        UpdateParticles(dt);
        UpdateBullets(dt);
        FlushText();
    } else if (FirstPressedButton(0) != 0) {
        FrameworkPause(false, false);
    }
    // Only the fraction carries over, so a stand-still builds no backlog of ticks.
    TickAccumulator -= std::trunc(TickAccumulator);
}

void Game::UpdatePlayer(float dt) {
    if (!ship) return;

    bool gameEnded = false;
    if (GetBool(ship, "ISV"))
        UpdateShip(*this, dt);
    else if (AttractMode)
        SetBool(ship, "ISV", false);
    else
        gameEnded = RespawnStep(ship, dt);

    if (LevelBanner && !gameEnded) {
        QueueBannerLine(*this);
        BannerTimer -= dt;
        if (BannerTimer <= 0.0f) {
            BannerTimer = 4.0f;
            LevelBanner = false;
        }
    }

    QueueHeadUpLines(*this);
    QueueTopLine(*this, dt);

    if (AttractMode) {
        if (NameEntry) {
            QueueNamePrompt(*this);
        } else {
            QueueTitleAndTable(*this);
            ScrollTable(*this, dt);
            if (FirstPressedButton(0) != 0 || KeyTable[VK_RETURN] != 0) StartNewGame();
        }
    }

    UpdateCamera(*this, dt);
}

void Game::KeyDown(std::uint32_t key) {
    // Codes beyond the table are no keys of ours, and no characters either.
    if (key >= std::size(KeyTable)) return;
    if (NameEntry) {
        TypeName(key);
        return;
    }
    if (key == VK_RETURN && EnterEndedNameEntry) return;
    KeyTable[key] = 1;
}

void Game::KeyUp(std::uint32_t key) {
    if (key >= std::size(KeyTable)) return;
    KeyTable[key] = 0;
    if (key == VK_RETURN) EnterEndedNameEntry = false;
}

void OnEscape() {
    Game* game = Game::Instance;
    if (!game) return;
    if (!AttractMode) {
        ShowMenuButtons(true);
        if (game->ship) SetBool(game->ship, "ISV", false);
        game->SmartBomb();
        ReturnToAttractMode();
    } else if (!NameEntry) {
        SendMessageW(FrameworkGetWindow(), WM_CLOSE, 0, 0);
    }
}
