// The frame update and the game's modes: the order of a frame, the 60 Hz ticks, the start of a
// game, the respawn wait, game over with and without a place, name typing, Escape, and the
// stand-still of pause and options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/game.h"
#include "game/gamepad.h"
#include "game/hiscore.h"
#include "game/settings.h"
#include "game/state.h"
#include "online_scores/online_scores.h"
#include "platform/framework/framework.h"
#include "platform/input/virtual_pad.h"
#include "tests/game/modes_fixture.h"
#include "tests/game/pad_teardown.h"

namespace {

TEST_F(ModesTest, AFrameRunsTheUpdatesInTheirOrderAfterTheClockTheTicksAndTheTakeOver) {
    std::strcpy(OnlineStatusText, "CONNECTING");
    OnlineResultsReady = 1;
    TickAccumulator = 0.5f;
    game->Tick(kFrame);
    EXPECT_EQ(game->Updates(),
              (std::vector<std::string>{"ClearPool(TextPool)", "UpdatePlayer", "UpdateDrones",
                                        "UpdateParticles", "UpdateBullets", "FlushText"}));
    // Text queued before the clear can only be the status line of the exchange; nothing of the
    // updates comes before the clear.
    const auto clear = std::find(game->calls.begin(), game->calls.end(), "ClearPool(TextPool)");
    for (auto call = game->calls.begin(); call != clear; ++call)
        EXPECT_EQ(call->rfind("QueueText", 0), 0u) << *call;
    EXPECT_EQ(game->clockInUpdate, kFrame);
    EXPECT_EQ(game->ticksInUpdate, std::vector<int>{1});  // 0.5 + 0.9375
    EXPECT_EQ(game->resultsReadyInUpdate, 0);
    EXPECT_EQ(TickAccumulator, 0.4375f);
}

struct TickCase {
    float frameTime;
    int frames;
    int totalTicks;
    int fewestPerFrame, mostPerFrame;
};

class TickAccumulatorTest : public ModesTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickAccumulatorTest, GivesSixtyTicksASecondWhateverTheFrameRate) {
    const TickCase c = GetParam();
    Frames(c.frames, c.frameTime);
    ASSERT_EQ(game->ticksInUpdate.size(), static_cast<std::size_t>(c.frames));
    int total = 0;
    for (int ticks : game->ticksInUpdate) {
        EXPECT_GE(ticks, c.fewestPerFrame);
        EXPECT_LE(ticks, c.mostPerFrame);
        total += ticks;
    }
    EXPECT_EQ(total, c.totalTicks);
    EXPECT_GE(TickAccumulator, 0.0f);
    EXPECT_LT(TickAccumulator, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    FrameRates, TickAccumulatorTest,
    ::testing::Values(TickCase{1.0f / 16.0f, 16, 60, 3, 4},      // 16 frames a second
                      TickCase{1.0f / 32.0f, 32, 60, 1, 2},      // about 30
                      TickCase{1.0f / 64.0f, 64, 60, 0, 1},      // about 60
                      TickCase{1.0f / 128.0f, 128, 60, 0, 1},    // about 120: every other frame
                      TickCase{1.0f / 512.0f, 512, 60, 0, 1}));  // several hundred

TEST_F(ModesTest, TheFractionCarriesOverWhileTheGameStandsStillAndNoBacklogBuildsUp) {
    OptionsVisible = true;
    const float expected[] = {0.9375f, 0.875f, 0.8125f};  // 0.9375 × 1, 2, 3, fraction only
    for (float fraction : expected) {
        game->Tick(kFrame);
        EXPECT_EQ(TickAccumulator, fraction);
    }
    OptionsVisible = false;
    game->Tick(kFrame);
    EXPECT_EQ(game->ticksInUpdate, std::vector<int>{1});  // 0.8125 + 0.9375, not 3 frames' worth
}

// While the game stands still nothing of it moves, no text is queued for a later frame, and
// what the exchange hands over is still taken.
struct StandStill {
    const char* name;
    bool paused;
    bool optionsShown;
    float frameTime;  // the framework's: 0 while its time is paused
};

class StandStillTest : public ModesTest, public ::testing::WithParamInterface<StandStill> {};

TEST_P(StandStillTest, StopsEveryUpdateButNotTheHandOverOfTheExchange) {
    const StandStill c = GetParam();
    if (c.paused) FrameworkPause(true, false);
    OptionsVisible = c.optionsShown;
    std::strcpy(OnlineStatusText, "SENDING SCORE");
    KeyTable[VK_RETURN] = 1;  // would start a game if the player's update ran
    const float banner = BannerTimer;
    for (int i = 0; i < 10; ++i) {
        OnlineResultsReady = 1;
        game->Tick(c.frameTime);
        EXPECT_EQ(OnlineResultsReady, 0);
    }
    EXPECT_TRUE(game->calls.empty());  // no update, and no status line piling up
    EXPECT_TRUE(AttractMode);
    EXPECT_EQ(BannerTimer, banner);
    EXPECT_EQ(game->clock, 10 * c.frameTime);
    EXPECT_EQ(FrameworkIsTimePaused(), c.paused);

    // Once it runs again, so does the player's update, and the held Enter starts a game.
    FrameworkPause(false, false);
    OptionsVisible = false;
    game->Tick(kFrame);
    EXPECT_EQ(game->Count("UpdatePlayer"), 1);
    EXPECT_FALSE(AttractMode);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StandStillTest,
                         ::testing::Values(StandStill{"Paused", true, false, 0.0f},
                                           StandStill{"OptionsShown", false, true, kFrame},
                                           StandStill{"Both", true, true, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModesTest, WithoutAShipThePlayerUpdateDoesNothing) {
    SceneObject* ship = game->ship;
    game->ship = nullptr;
    KeyTable[VK_RETURN] = 1;
    Frames(3);
    EXPECT_TRUE(AttractMode);
    EXPECT_EQ(game->Count("UpdatePlayer"), 3);
    EXPECT_EQ(game->Count("UpdateDrones"), 3);  // the rest of the frame still runs
    for (const std::string& call : game->calls) EXPECT_NE(call.rfind("QueueText", 0), 0u) << call;
    game->ship = ship;
}

TEST_F(ModesTest, EnterHeldStartsAGameThatSetsEverythingItShould) {
    DroneSpeed = 7.0f, FireCooldown = 0.05f, BombCooldown = 1.0f, BannerTimer = 1.5f;
    LastRankShown = 3.0f, AttractDroneIndex = 4;
    Score = 1234, Kills = 99, Lives = 0, Bombs = 0, Level = 3, BasePoints = 70, BonusCounter = 9;
    MaxDrones = 2, SpawnInterval = 1.0f, ActiveDrones = 2, RespawnTimer = -1.0f;
    ScoreView = 1, ScrollTop = 30;
    game->KeyDown(VK_RETURN);
    Frames(1);

    EXPECT_FALSE(AttractMode);
    EXPECT_TRUE(LevelBanner);
    for (SceneObject* drone : DroneList) {
        EXPECT_FALSE(GetBool(drone, "ISV"));
        EXPECT_EQ(GetFloat(drone, "SPN"), 5.0f);
    }
    EXPECT_EQ(RespawnTimer, 3.0f);
    EXPECT_EQ(SpawnTimer, 5.0f);
    EXPECT_EQ(SpawnInterval, 5.0f);
    EXPECT_EQ(ActiveDrones, 0);
    EXPECT_EQ(Lives, 5);
    EXPECT_EQ(Bombs, 5);
    EXPECT_EQ(MaxDrones, 5);
    EXPECT_EQ(Kills, 0u);
    EXPECT_EQ(Score, 0u);
    EXPECT_EQ(BasePoints, 50);
    EXPECT_EQ(BonusCounter, 0u);
    EXPECT_EQ(Level, 1);
    EXPECT_EQ(CursorUsers, 0);  // the menu buttons went
    EXPECT_EQ(ScoreView, 0);
    EXPECT_EQ(ScrollTop, 0);
    EXPECT_EQ(KeyTable[VK_RETURN], 0u);
    // Kept from before.
    EXPECT_EQ(DroneSpeed, 7.0f);
    EXPECT_EQ(FireCooldown, 0.05f);
    EXPECT_EQ(BombCooldown, 1.0f);
    EXPECT_EQ(BannerTimer, 1.5f);
    EXPECT_EQ(LastRankShown, 3.0f);
    EXPECT_EQ(AttractDroneIndex, 4);
    EXPECT_FALSE(ShipVisible());
    float x, y, z;
    game->ship->GetPosition(x, y, z);
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(z, 50.0f);
}

TEST_F(ModesTest, TheShipEntersAtTheOriginAfterThreeSecondsAndThatCostsALife) {
    StartWithEnter();
    Frames(191);  // 3 s less one frame
    EXPECT_FALSE(ShipVisible());
    EXPECT_EQ(Lives, 5);
    Frames(1);
    EXPECT_TRUE(ShipVisible());
    EXPECT_EQ(Lives, 4);
    EXPECT_LE(RespawnTimer, 0.0f);  // until the ship is lost again
    float x, y, z;
    game->ship->GetPosition(x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    // Enter held in play does not start the game again.
    game->KeyDown(VK_RETURN);
    Frames(2);
    EXPECT_EQ(Lives, 4);
    EXPECT_FALSE(AttractMode);
}

TEST_F(ModesTest, TheBannerShowsForFourSecondsAndACutShortOneOnlyForItsRest) {
    StartWithEnter();  // the start frame's banner step ran before the start
    EXPECT_EQ(BannerTimer, 4.0f);
    Frames(255);
    EXPECT_TRUE(LevelBanner);
    Frames(1);
    EXPECT_FALSE(LevelBanner);
    EXPECT_EQ(BannerTimer, 4.0f);

    // Cut short by Escape after one second; the next game's banner shows the other three.
    OnEscape();
    game->KeyDown(VK_RETURN);
    Frames(1);
    ASSERT_TRUE(LevelBanner);
    Frames(64);
    OnEscape();
    EXPECT_EQ(BannerTimer, 3.0f);
    game->KeyDown(VK_RETURN);
    Frames(1);
    Frames(191);
    EXPECT_TRUE(LevelBanner);
    Frames(1);
    EXPECT_FALSE(LevelBanner);
}

TEST_F(ModesTest, GameOverWithAPlaceAsksForTheName) {
    LastShipLost();
    Score = 0;  // an empty table: even 0 takes a place
    Kills = 12;
    Level = 2;
    Bombs = 1;
    ScrollTop = 20;
    ScoreView = 1;
    BannerTimer = 2.0f;
    LevelBanner = true;
    const int usersInPlay = CursorUsers;
    Frames(1);

    EXPECT_TRUE(AttractMode);
    EXPECT_TRUE(NameEntry);
    EXPECT_EQ(NameLength, 3);  // "ACE"
    EXPECT_EQ(ScoreView, 0);
    EXPECT_EQ(CursorUsers, usersInPlay);  // the menu buttons stay hidden
    EXPECT_FALSE(LevelBanner);
    EXPECT_EQ(BannerTimer, 2.0f);  // the banner step is skipped in the frame the game ends
    EXPECT_EQ(DroneSpeed, 10.0f);
    EXPECT_EQ(MaxDrones, 2);
    EXPECT_EQ(AttractDroneIndex, 0);
    EXPECT_FALSE(ShipVisible());
    float x, y, z;
    game->ship->GetPosition(x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
    // The last game stays on show.
    EXPECT_EQ(Kills, 12u);
    EXPECT_EQ(Level, 2);
    EXPECT_EQ(Bombs, 1);
    EXPECT_EQ(Lives, 0);
    EXPECT_EQ(ScrollTop, 20);
}

TEST_F(ModesTest, GameOverWithoutAPlaceShowsTheMenuAndEnterHeldStartsAgainAtOnce) {
    FillTable(1000);
    LastShipLost();
    Score = 999;
    const int usersInPlay = CursorUsers;
    Frames(1);
    EXPECT_TRUE(AttractMode);
    EXPECT_FALSE(NameEntry);
    EXPECT_EQ(CursorUsers, usersInPlay + 1);
    EXPECT_EQ(MaxDrones, 2);

    // Enter held in the very frame the game ends starts the next one in that frame.
    LastShipLost();
    Score = 999;
    KeyTable[VK_RETURN] = 1;
    Frames(1);
    EXPECT_FALSE(AttractMode);
    EXPECT_EQ(Lives, 5);
    EXPECT_EQ(MaxDrones, 5);
    EXPECT_EQ(CursorUsers, usersInPlay);  // shown by the game over, hidden by the start
}

TEST_F(ModesTest, AnEqualScoreTakesAPlaceToo) {
    FillTable(1000);
    LastShipLost();
    Score = 1000;
    Frames(1);
    EXPECT_TRUE(NameEntry);
}

struct NameCase {
    const char* name;
    std::string before;
    std::vector<std::uint32_t> keys;
    std::string after;
};

class NameTypingTest : public ModesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTypingTest, TakesTheKeyCodeAsTheCharacter) {
    const NameCase& c = GetParam();
    std::strcpy(PlayerName, c.before.c_str());
    LastShipLost();
    Frames(1);
    ASSERT_TRUE(NameEntry);
    std::fill(std::begin(KeyTable), std::end(KeyTable), 0u);
    for (std::uint32_t key : c.keys) game->KeyDown(key);
    EXPECT_EQ(std::string(PlayerName), c.after);
    EXPECT_EQ(NameLength, static_cast<std::int32_t>(c.after.size()));
    EXPECT_TRUE(NameEntry);
    for (std::uint32_t held : KeyTable) ASSERT_EQ(held, 0u);  // typing holds no key
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NameTypingTest,
    ::testing::Values(
        NameCase{"LettersDigitsAndSpace", "", {'Z', 'A', VK_SPACE, '0', '9'}, "ZA 09"},
        NameCase{
            "KeypadDigitsAreLetters", "", {VK_NUMPAD1, VK_NUMPAD9, VK_NUMPAD0, VK_NUMPAD5}, "aie"},
        NameCase{"KeypadOperators",
                 "",
                 {VK_MULTIPLY, VK_ADD, VK_SUBTRACT, VK_DECIMAL, VK_DIVIDE},
                 "jkmno"},
        NameCase{"FunctionKeys", "", {VK_F3, VK_F11}, "rz"},
        NameCase{"TabAndClearAreWhiteSpace", "", {VK_TAB, VK_CLEAR}, "\t\f"},
        NameCase{"NoCharacter", "", {VK_SHIFT, 0xBA, 0xC0, 0xFF, 0}, ""},
        // A code beyond 255 is not taken modulo 256: 0x141 is no 'A'.
        NameCase{"CodesBeyondTheTable", "", {0x141, 0x130, 0x1000, 0xFFFFFFFFu}, ""},
        NameCase{"TheSeventeenthIsIgnored",
                 "",
                 {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                  'Q', 'R'},
                 "ABCDEFGHIJKLMNOP"},
        NameCase{"AfterABackspaceThereIsRoomAgain",
                 "ABCDEFGHIJKLMNOP",
                 {'Q', VK_BACK, 'Q'},
                 "ABCDEFGHIJKLMNOQ"},
        NameCase{"TheStoredNameIsTypedOn", "ACE", {VK_BACK, 'E', '1'}, "ACE1"},
        NameCase{"BackspaceOnAnEmptyNameDoesNothing", "A", {VK_BACK, VK_BACK, 'B'}, "B"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModesTest, EnterEndsTheNameEntryAndTheNameLandsInTheFile) {
    LastShipLost();
    Score = 0;
    Kills = 7;
    Frames(1);
    ASSERT_TRUE(NameEntry);
    for (UINT key : {VK_BACK, VK_BACK, VK_BACK, UINT{'Z'}, UINT{'O'}, UINT{'E'}})
        game->KeyDown(key);
    const int users = CursorUsers;
    game->KeyDown(VK_RETURN);
    EXPECT_FALSE(NameEntry);
    EXPECT_EQ(CursorUsers, users + 1);
    std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
    LoadScoreTable();
    EXPECT_STREQ(LocalScoreTable[LastInsertedIndex].name, "ZOE");
    EXPECT_EQ(LocalScoreTable[LastInsertedIndex].kills, 7u);
}

TEST_F(ModesTest, AnEmptyNameIsEnteredAsItStands) {
    PlayerName[0] = 0;
    FillTable(0);
    std::strcpy(LocalScoreTable[0].name, "FIRST");
    LocalScoreTable[0].score = 50;
    SaveScoreTable();
    LastShipLost();
    Score = 50;
    Kills = 3;
    Frames(1);
    ASSERT_TRUE(NameEntry);
    EXPECT_EQ(NameLength, 0);
    game->KeyDown(VK_RETURN);
    std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
    LoadScoreTable();
    EXPECT_EQ(LastInsertedIndex, 0);  // a tie goes above
    EXPECT_EQ(LocalScoreTable[0].score, 50u);
    EXPECT_STREQ(LocalScoreTable[0].name, "");
    EXPECT_STREQ(LocalScoreTable[1].name, "FIRST");
}

TEST_F(ModesTest, TheEnterThatEndsTheNameEntryNeverStartsAGame) {
    // Enter already held when the game ended (it sets off the bombs in play).
    LastShipLost();
    KeyTable[VK_RETURN] = 1;
    Frames(1);
    ASSERT_TRUE(NameEntry);
    game->KeyDown(VK_RETURN);  // an auto-repeat ends the entry
    ASSERT_FALSE(NameEntry);
    for (int repeat = 0; repeat < 5; ++repeat) {
        game->KeyDown(VK_RETURN);
        Frames(1);
        EXPECT_TRUE(AttractMode) << repeat;
        EXPECT_EQ(KeyTable[VK_RETURN], 0u);
    }
    // Released and pressed again, it starts one.
    game->KeyUp(VK_RETURN);
    Frames(1);
    EXPECT_TRUE(AttractMode);
    game->KeyDown(VK_RETURN);
    Frames(1);
    EXPECT_FALSE(AttractMode);
}

TEST_F(ModesTest, KeysOutsideTheTableAreIgnored) {
    game->KeyDown(0x100 + VK_RETURN);
    game->KeyDown(0xFFFFFFFFu);
    game->KeyUp(0xFFFFFFFFu);
    for (std::uint32_t held : KeyTable) ASSERT_EQ(held, 0u);
    Frames(1);
    EXPECT_TRUE(AttractMode);
    game->KeyDown(0xFF);
    EXPECT_EQ(KeyTable[0xFF], 1u);
    game->KeyUp(0xFF);
    EXPECT_EQ(KeyTable[0xFF], 0u);
}

TEST_F(ModesTest, EscapeInPlayReturnsToTheAttractScreenWithTheScoreStillShown) {
    StartWithEnter();
    Frames(192);
    ASSERT_TRUE(ShipVisible());
    game->ship->SetPosition(40.0f, 0.0f, -30.0f);
    Score = 500, DroneSpeed = 30.0f, MaxDrones = 20, AttractDroneIndex = 9, LevelBanner = true;
    const int users = CursorUsers;
    game->calls.clear();
    OnEscape();
    EXPECT_TRUE(AttractMode);
    EXPECT_FALSE(NameEntry);
    EXPECT_FALSE(ShipVisible());
    EXPECT_EQ(game->calls, std::vector<std::string>{"SmartBomb"});
    EXPECT_EQ(CursorUsers, users + 1);
    EXPECT_EQ(DroneSpeed, 10.0f);
    EXPECT_EQ(MaxDrones, 2);
    EXPECT_EQ(AttractDroneIndex, 0);
    EXPECT_FALSE(LevelBanner);
    EXPECT_EQ(Score, 500u);
    EXPECT_EQ(Lives, 4);
    float x, y, z;
    game->ship->GetPosition(x, y, z);
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(z, -30.0f);
    Frames(3);
    EXPECT_FALSE(ShipVisible());  // it stays hidden on the attract screen
}

TEST_F(ModesTest, EscapeDuringNameEntryDoesNothing) {
    LastShipLost();
    Frames(1);
    ASSERT_TRUE(NameEntry);
    const int users = CursorUsers;
    OnEscape();
    EXPECT_TRUE(NameEntry);
    EXPECT_TRUE(AttractMode);
    EXPECT_EQ(CursorUsers, users);
}

// Pads made in software: SDL's virtual joystick, seen by the game's own poll in Game::Tick.
class ModesPadTest : public ModesTest {
  protected:
    void SetUp() override {
        ModesTest::SetUp();
        pad = VirtualPadAttach(VirtualPadKind::Mapped);
        ASSERT_GE(pad, 0);
        InitDirectInput();
        Frames(1);  // the first poll only acquires the pad
        ASSERT_TRUE(AttractMode);
        game->calls.clear();
    }
    void TearDown() override {
        UnplugPadsAtRest();
        ModesTest::TearDown();
    }
    void Press(PadButton button) {
        VirtualPadSetButton(pad, button, true);
        Frames(1);
    }
    void Release(PadButton button) {
        VirtualPadSetButton(pad, button, false);
        Frames(1);
    }
    int pad = -1;
};

TEST_F(ModesPadTest, ANewlyPressedButtonStartsAGameButOneHeldDoesNotStartTheNext) {
    Press(PadButton::A);
    EXPECT_FALSE(AttractMode);
    OnEscape();
    Frames(5);  // still held
    EXPECT_TRUE(AttractMode);
    Release(PadButton::A);
    Press(PadButton::Y);
    EXPECT_FALSE(AttractMode);
}

TEST_F(ModesPadTest, NoButtonStartsAGameWhileANameIsTyped) {
    LastShipLost();
    Frames(1);
    ASSERT_TRUE(NameEntry);
    Press(PadButton::A);
    EXPECT_TRUE(NameEntry);
    EXPECT_TRUE(AttractMode);
}

TEST_F(ModesPadTest, AButtonEndsATimePauseButNotTheOptions) {
    FrameworkPause(true, false);
    Frames(3, 0.0f);
    Press(PadButton::B);
    EXPECT_FALSE(FrameworkIsTimePaused());
    EXPECT_TRUE(game->calls.empty());  // that frame still stood still
    Release(PadButton::B);
    EXPECT_EQ(game->Count("UpdatePlayer"), 1);
    EXPECT_TRUE(AttractMode);  // the release started nothing

    OptionsVisible = true;
    game->calls.clear();
    Press(PadButton::B);
    Release(PadButton::B);
    EXPECT_TRUE(OptionsVisible);
    EXPECT_TRUE(game->calls.empty());
    EXPECT_FALSE(FrameworkIsTimePaused());
    EXPECT_FALSE(FrameworkIsRenderingPaused());
}

}  // namespace
