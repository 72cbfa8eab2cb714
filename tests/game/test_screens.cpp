// The screens' lines of text, the next rank, the table's scrolling, the ticker and the
// take-over of an online table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/gamepad.h"
#include "game/hiscore.h"
#include "game/screens.h"
#include "game/settings.h"
#include "game/state.h"
#include "online_scores/online_scores.h"
#include "platform/input/virtual_pad.h"
#include "platform/win32/win32.h"
#include "tests/game/pad_teardown.h"
#include "tests/game/start_state.h"
#include "tests/support/scratch_dir.h"

namespace {

// Checks the screens by their text before it is drawn. The screen functions read global state and
// queue lines on the game they are given; LineGame overrides QueueText and keeps each line
// formatted, so a test sets the globals, calls one function and compares Lines(). Rank cues are
// caught in the same way, by pointing PlayRankCue at NoteCue. The scrolling tests feed keys or a
// virtual pad into ScrollTable and watch ScrollTop, and the ticker tests step DrawTicker by hand.
// The globals outlive a test, so the fixture resets them before and after each one.
struct Line {
    float x, y, scale;
    std::uint32_t colour;
    bool burst;
    std::string text;
};

// Notes every queued line, formatted, instead of drawing it.
class LineGame : public Game {
  public:
    // Stands in for the real text queue, so whatever that does to a text, such as upper-casing,
    // does not happen here and the tests see names as they are stored.
    void QueueText(float x, float y, float scale, std::uint32_t color, bool burst,
                   const char* format, ...) override {
        char text[256];
        va_list args;
        va_start(args, format);
        // The formatting is done here so that the tests compare finished strings. A text beyond
        // 255 characters would be cut, far above the length of the screens' lines.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        lines.push_back({x, y, scale, color, burst, text});
    }
    // Grows with every queued line until a test clears it, so a test that calls a screen function
    // again clears it first when it counts or indexes from 0.
    std::vector<Line> lines;
};

// At file level because NoteCue is a plain function and has no object to store the cues in.
std::vector<SoundCue> Cues;
void NoteCue(SoundCue cue) {
    Cues.push_back(cue);
}

// Colours are ARGB with the alpha byte on top, FF for opaque.
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kPaleCyan = 0xFF80FFFFu;

// Gives each test a fresh LineGame, empty tables and the start values of the globals.
class ScreensTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        ResetState();
        PlayRankCue = NoteCue;
        game_ = new LineGame;
    }
    void TearDown() override {
        delete game_;
        // Puts the game's own cue function back, so that nothing later calls NoteCue through the
        // global.
        PlayRankCue = PlayCue;
        ResetState();
        ScratchDirTest::TearDown();
    }
    static void ResetState() {
        ResetToStartValues();
        std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
        std::memset(OnlineStatusText, 0, sizeof OnlineStatusText);
        std::memset(ServerMessageText, 0, sizeof ServerMessageText);
        // The ticker's window has 69 columns, 0 to 68, so the text waits at the last one and the
        // first step takes it to 67.
        TickerTimer = 0, TickerPosition = 68;
        std::memset(TickerWindow, 0, sizeof TickerWindow);
        // Lies outside the ids from 1000 up that FillOnline hands out, so no online row is the
        // player's until a test makes it so.
        PlayerId = 777;
        Cues.clear();
    }
    // Local table with descending scores from `top`, `step` apart, over `count` entries.
    static void FillLocal(std::uint32_t top, std::uint32_t step, int count) {
        for (int i = 0; i < count; ++i) {
            // The score is unsigned, so `top` must be at least step * (count - 1), or the last
            // rows wrap round to huge scores. The usual 6000, 100, 60 ends at 100.
            LocalScoreTable[i].score = top - step * i;
            LocalScoreTable[i].kills = 10 + i;
            std::snprintf(LocalScoreTable[i].name, sizeof LocalScoreTable[i].name, "local%d", i);
        }
    }
    // The online counterpart of FillLocal. Kills start at 20 and names read "net", so a line shows
    // which table it came from. The rank is not written: it stays 0 in a cleared table, and a row
    // without a rank is numbered by its index.
    static void FillOnline(std::uint32_t top, std::uint32_t step, int count) {
        for (int i = 0; i < count; ++i) {
            OnlineScoreTable[i].entry.score = top - step * i;
            OnlineScoreTable[i].entry.kills = 20 + i;
            OnlineScoreTable[i].player_id = 1000 + i;
            std::snprintf(OnlineScoreTable[i].entry.name, sizeof OnlineScoreTable[i].entry.name,
                          "net%d", i);
        }
    }
    std::vector<Line>& Lines() { return game_->lines; }

    LineGame* game_ = nullptr;
};

// Compares every field of a line and prints the text with each mismatch, to show which line
// failed. Positions must match exactly; the scale gets a float tolerance because values such as
// 0.7 are not exact.
void ExpectLine(const Line& line, float x, float y, float scale, std::uint32_t colour, bool burst,
                const std::string& text) {
    EXPECT_EQ(line.text, text);
    EXPECT_EQ(line.x, x) << text;
    EXPECT_EQ(line.y, y) << text;
    EXPECT_FLOAT_EQ(line.scale, scale) << text;
    EXPECT_EQ(line.colour, colour) << text;
    EXPECT_EQ(line.burst, burst) << text;
}

TEST_F(ScreensTest, HeadUpLinesShowZeroFiveZeroFiveBeforeAnyGame) {
    QueueHeadUpLines(*game_);
    ASSERT_EQ(Lines().size(), 4u);
    ExpectLine(Lines()[0], 5, 0, 1, kGreen, false, "0");
    ExpectLine(Lines()[1], 5, 15, 1, kGreen, false, "5");
    // Kills are padded to six characters and bombs to two, so the digits stay right-aligned as the
    // numbers grow.
    ExpectLine(Lines()[2], 445, 0, 1, kGreen, false, "     0");
    ExpectLine(Lines()[3], 485, 15, 1, kGreen, false, " 5");
}

TEST_F(ScreensTest, BombCountTurnsRedWhileTheBombCoolsDown) {
    // Each global gets a different value, which proves which line shows which: score, lives,
    // kills, then bombs.
    Score = 123456, Lives = 2, Kills = 1234, Bombs = 3, BombCooldown = 1.5f;
    QueueHeadUpLines(*game_);
    ASSERT_EQ(Lines().size(), 4u);
    EXPECT_EQ(Lines()[0].text, "123456");
    EXPECT_EQ(Lines()[1].text, "2");
    EXPECT_EQ(Lines()[2].text, "  1234");
    ExpectLine(Lines()[3], 485, 15, 1, kRed, false, " 3");
}

TEST_F(ScreensTest, BannerShowsTheLevelAsABurst) {
    Level = 7;
    QueueBannerLine(*game_);
    ASSERT_EQ(Lines().size(), 1u);
    ExpectLine(Lines()[0], -1, 100, 3, kGreen, true, "LEVEL 7");
}

// The answer is the index of the first row whose score the player's equals or beats, or 60 when
// there is none. With both tables filled, 45500 is below the online rows 50000 to 46000 and
// reaches 45000 at index 5; the local table, which it would top, is not asked.
TEST_F(ScreensTest, NextRankIndexPrefersAFilledOnlineTable) {
    struct Case {
        bool local, online;
        std::uint32_t score;
        std::int32_t expected;
    };
    // Local: 6000, 5900, ... 100 (60 entries); online: 50000, 49000, ... 41000, then empty.
    const Case cases[] = {
        {false, false, 99999, 0},  // both empty
        {true, false, 6000, 0},    // a tie counts
        {true, false, 5950, 1},
        {true, false, 100, 59},
        {true, false, 99, 60},  // below every entry
        {false, true, 49000, 1},
        {false, true, 0, 10},  // an empty row (score 0) is reached by any score
        {true, true, 45500, 5},
    };
    for (const Case& c : cases) {
        // Both tables are emptied for each case, because rows left from the case before would
        // change the answer.
        std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
        std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
        if (c.local) FillLocal(6000, 100, 60);
        if (c.online) FillOnline(50000, 1000, 10);
        Score = c.score;
        EXPECT_EQ(NextRankIndex(), c.expected)
            << "local " << c.local << " online " << c.online << " score " << c.score;
    }
}

// A rank of r shows the score of row r - 1, the one to beat next: rank 3 gives 6000 - 2 * 100 =
// 5800 locally and 50000 - 2 * 1000 = 48000 online. Rank 0 means that nobody is ahead, so the
// player's own score appears in red.
TEST_F(ScreensTest, TopLineInPlayShowsTheNextRankOrTheOwnScore) {
    AttractMode = false;
    FillLocal(6000, 100, 60);
    struct Case {
        std::int32_t rank;
        bool online;
        Line expected;
    };
    const Case cases[] = {
        {0, false, {-1, 0, 1, kRed, false, "4321"}},
        {3, false, {-1, 0, 0.7f, kBlue, false, "NEXT RANK 3 SCORE 5800"}},
        {60, false, {-1, 0, 0.7f, kBlue, false, "NEXT RANK 60 SCORE 100"}},
        {3, true, {-1, 0, 0.7f, kBlue, false, "NEXT RANK 3 SCORE 48000"}},
    };
    for (const Case& c : cases) {
        std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
        if (c.online) FillOnline(50000, 1000, 60);
        // LastRankShown is set to the same rank, so that the line sees no change and plays no cue.
        Score = 4321, NextRank = c.rank, LastRankShown = static_cast<float>(c.rank);
        Lines().clear();
        QueueTopLine(*game_, 0.02f);
        ASSERT_EQ(Lines().size(), 1u) << c.rank;
        const Line& e = c.expected;
        ExpectLine(Lines()[0], e.x, e.y, e.scale, e.colour, e.burst, e.text);
    }
    EXPECT_TRUE(Cues.empty());  // the rank never changed
}

TEST_F(ScreensTest, RankCuesPlayOnceAChangeAndOnlyWithAScore) {
    AttractMode = false;
    FillLocal(6000, 100, 60);

    // A game's start: the rank changes with nothing scored, so no cue, but it is noted.
    Score = 0, NextRank = 60;
    QueueTopLine(*game_, 0.02f);
    EXPECT_TRUE(Cues.empty());
    EXPECT_EQ(LastRankShown, 60.0f);

    // From rank 60 to 59 with a score on the board: a climb within the table gives CueSmartPrime,
    // while reaching rank 0 below gives CueGainBonus.
    Score = 100, NextRank = 59;
    QueueTopLine(*game_, 0.02f);
    QueueTopLine(*game_, 0.02f);  // the same rank again: no second cue
    ASSERT_EQ(Cues.size(), 1u);
    EXPECT_EQ(Cues[0], CueSmartPrime);
    EXPECT_EQ(LastRankShown, 59.0f);

    Score = 7000, NextRank = 0;  // the top of the table
    QueueTopLine(*game_, 0.02f);
    ASSERT_EQ(Cues.size(), 2u);
    EXPECT_EQ(Cues[1], CueGainBonus);
    EXPECT_EQ(LastRankShown, 0.0f);
}

TEST_F(ScreensTest, BothTablesEmptyShowTheOwnScoreAndNeverACue) {
    AttractMode = false;
    for (std::uint32_t score : {0u, 50u, 500u}) {
        Score = score;
        // With both tables empty the first row has score 0, which any score reaches, so the index
        // is 0 every time and the rank does not change while the score grows.
        NextRank = NextRankIndex();
        Lines().clear();
        QueueTopLine(*game_, 0.02f);
        ASSERT_EQ(Lines().size(), 1u);
        ExpectLine(Lines()[0], -1, 0, 1, kRed, false, std::to_string(score));
    }
    EXPECT_TRUE(Cues.empty());
}

TEST_F(ScreensTest, AttractTopLineShowsTheBestEntryOfTheTableInView) {
    // An empty local table shows nothing.
    QueueTopLine(*game_, 0.02f);
    EXPECT_TRUE(Lines().empty());

    FillLocal(6000, 100, 5);
    QueueTopLine(*game_, 0.02f);
    ASSERT_EQ(Lines().size(), 2u);
    ExpectLine(Lines()[0], -1, 0, 1, kRed, false, "6000");
    ExpectLine(Lines()[1], -1, 15, 1, kRed, false, "local0");  // upper-cased by the text queue

    // The online view: its own best row, then the ticker.
    FillOnline(50000, 1000, 5);
    // The ticker queues a line only when there is a message, so the third line expected below
    // depends on this.
    std::strcpy(ServerMessageText, "HELLO");
    ScoreView = 1;
    Lines().clear();
    QueueTopLine(*game_, 0.02f);
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Lines()[0].text, "50000");
    EXPECT_EQ(Lines()[1].text, "net0");
    EXPECT_EQ(Lines()[2].y, 120.0f);

    // An empty online table still runs the ticker.
    std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
    Lines().clear();
    QueueTopLine(*game_, 0.02f);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].y, 120.0f);
}

TEST_F(ScreensTest, NamesWithoutTheirZeroArePrintedToThirtyTwoCharacters) {
    LocalScoreTable[0].score = 10;
    // Fills the field to its last byte and leaves no terminating zero, so the printing has to stop
    // by count.
    std::memset(LocalScoreTable[0].name, 'Q', sizeof LocalScoreTable[0].name);
    LocalScoreTable[1].score = 0x41414141u;  // what would follow an unbounded read
    QueueTopLine(*game_, 0.02f);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1].text, std::string(32, 'Q'));

    std::memset(PlayerName, 'Z', sizeof PlayerName);
    Lines().clear();
    QueueNamePrompt(*game_);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1].text, std::string(32, 'Z'));
}

TEST_F(ScreensTest, NamePromptAsksForTheName) {
    std::strcpy(PlayerName, "ace");
    QueueNamePrompt(*game_);
    ASSERT_EQ(Lines().size(), 2u);
    ExpectLine(Lines()[0], -1, 170, 1, kGreen, false, "TYPE YOUR NAME");
    ExpectLine(Lines()[1], -1, 200, 2.5f, kWhite, true, "ace");  // the text queue upper-cases
}

TEST_F(ScreensTest, TitlePulsesBetweenScalesTwoAndFour) {
    game_->clock = 0;
    QueueTitleAndTable(*game_);
    ASSERT_FALSE(Lines().empty());
    ExpectLine(Lines()[0], -1, 70, 4, kWhite, true, "QUARVENNIX 3D");

    // The pulse follows the game's clock, which is set by hand here: the scale is at its largest
    // at clock 0 and at its smallest a quarter of a sine period later.
    game_->clock = static_cast<float>(M_PI / 2);
    Lines().clear();
    QueueTitleAndTable(*game_);
    EXPECT_NEAR(Lines()[0].scale, 2.0f, 1e-5);
}

TEST_F(ScreensTest, LocalTableShowsTenRowsFromTheTopWithTheirShimmer) {
    FillLocal(6000, 100, 60);
    game_->clock = 0;
    QueueTitleAndTable(*game_);
    // Title, table name and column heads, then ten rows, then the page-down line.
    ASSERT_EQ(Lines().size(), 3u + 10u + 1u);
    ExpectLine(Lines()[1], -1, 140, 1, kRed, false, "LOCAL HIGH SCORES");
    ExpectLine(Lines()[2], -1, 170, 1, kRed, false, "  RANK     N A M E         SCORE  KILLS");
    for (int k = 0; k < 10; ++k) {
        const Line& row = Lines()[3 + k];
        char text[64];
        std::snprintf(text, sizeof text, "%6d %-16.16s %9u %5u", k + 1,
                      ("local" + std::to_string(k)).c_str(), 6000u - 100u * k, 10u + k);
        // The expected colour at clock 0: red is the absolute sine of 0.1 * k scaled to 255 and
        // truncated, green falls by 25 a row, and blue stays full. Row k = 1 has red 25 and green
        // 230, which makes 0xFF19E6FF.
        const std::uint32_t red = static_cast<std::uint32_t>(std::fabs(std::sin(0.1f * k)) * 255);
        const std::uint32_t shimmer = 0xFF0000FFu | red << 16 | (255u - 25u * k) << 8;
        ExpectLine(row, -1, 192.0f + 15 * k, 1, shimmer, false, text);
    }
    ExpectLine(Lines()[13], -1, 350, 0.7f, kGreen, false, "PAGE DOWN FOR MORE SCORES");
}

TEST_F(ScreensTest, BottomOfTheTableHidesThePageDownLine) {
    FillLocal(6000, 100, 60);
    // 50 is the lowest scroll position, since 60 rows shown ten at a time leave the indices 50 to
    // 59 on the screen, numbered 51 to 60. Rows are placed by their place on the screen, so the
    // first still stands at 192.
    ScrollTop = 50;
    QueueTitleAndTable(*game_);
    ASSERT_EQ(Lines().size(), 3u + 10u);
    EXPECT_EQ(Lines()[3].text.substr(0, 6), "    51");
    EXPECT_EQ(Lines()[12].text.substr(0, 6), "    60");
    EXPECT_EQ(Lines()[3].y, 192.0f);
}

TEST_F(ScreensTest, LocalRowOfTheLastNameEntryIsHighlighted) {
    FillLocal(6000, 100, 60);
    // Index 2 is the entry with 6000 - 2 * 100 = 5800 points, and three heading lines put it at
    // Lines()[5].
    LastInsertedIndex = 2;
    game_->clock = 0;
    struct Case {
        std::uint32_t score;
        bool highlighted;
    };
    // Only while the last game's score is the entry's own.
    for (const Case& c : {Case{5800, true}, Case{5900, false}, Case{0, false}}) {
        Score = c.score;
        Lines().clear();
        QueueTitleAndTable(*game_);
        ASSERT_GE(Lines().size(), 6u);
        const std::uint32_t shimmerRed =
            static_cast<std::uint32_t>(std::fabs(std::sin(0.2f)) * 255);
        // The highlight raises red alone to 255. Without it, red is the shimmer's sine of 0.2
        // times 255, truncated to 50.
        EXPECT_EQ((Lines()[5].colour >> 16) & 0xFF, c.highlighted ? 0xFFu : shimmerRed) << c.score;
        EXPECT_EQ((Lines()[5].colour >> 8) & 0xFF, 255u - 50u);  // green stays the shimmer's
    }
}

TEST_F(ScreensTest, OnlineRowsShowTheServersRankAndThePlayersRows) {
    FillOnline(50000, 1000, 10);
    ScoreView = 1;
    // 50000 - 3 * 1000 = 47000, the score of row 3. Both rows 3 and 4 get the player's id below,
    // but only row 3 also has this score, so it turns green and row 4 pale cyan.
    Score = 47000;
    OnlineScoreTable[0].rank = 0;              // no rank given: the row's index
    OnlineScoreTable[1].rank = 41;             // the server's own count from 0
    OnlineScoreTable[2].rank = 0xFFFFFFFFu;    // one more than the largest 32-bit rank
    OnlineScoreTable[3].player_id = PlayerId;  // ours, with the last game's score
    OnlineScoreTable[4].player_id = PlayerId;  // ours, another game
    QueueTitleAndTable(*game_);
    ASSERT_EQ(Lines().size(), 3u + 10u + 1u);
    EXPECT_EQ(Lines()[1].text, "ONLINE HIGH SCORES");
    EXPECT_EQ(Lines()[3].text, "     1 net0                 50000    20");
    EXPECT_EQ(Lines()[4].text.substr(0, 6), "    42");
    // The shown rank is the server's plus one, which no longer fits 32 bits here, so the sum has
    // to be wider. The ten digits also outgrow the six columns and push the name to the right.
    EXPECT_EQ(Lines()[5].text.substr(0, 11), "4294967296 ");
    EXPECT_EQ(Lines()[6].colour, kGreen);
    EXPECT_EQ(Lines()[7].colour, kPaleCyan);
    EXPECT_EQ(Lines()[8].colour & 0xFF0000FFu, 0xFF0000FFu);  // the shimmer again
}

TEST_F(ScreensTest, StatusLineIsTheTextItself) {
    QueueStatusLine(*game_);
    EXPECT_TRUE(Lines().empty());  // nothing while the exchange is silent

    // LineGame formats what it receives, so a status handed over as the format itself would come
    // out altered.
    std::strcpy(OnlineStatusText, "PACKET%d 50%s");  // never taken as a format
    QueueStatusLine(*game_);
    ASSERT_EQ(Lines().size(), 1u);
    ExpectLine(Lines()[0], -1, 385, 0.8f, kGreen, false, "PACKET%d 50%s");
}

// The player's row is placed five below the top of the view, held within 0 and 50: row 30 gives
// 25, row 3 would give -2 and stops at 0, and row 57 would give 52 and stops at 50. Without a
// matching row or without a score the position stays, but the view switches to the online table
// either way.
TEST_F(ScreensTest, TakeOverScrollsToThePlayersRow) {
    struct Case {
        std::uint32_t score;
        int playerRow;  // -1: none
        std::int32_t topBefore, topAfter;
    };
    const Case cases[] = {
        {30000, 30, 0, 25}, {30000, 48, 0, 43},  {30000, 3, 20, 0},
        {30000, 57, 0, 50}, {30000, -1, 17, 17}, {0, 30, 17, 17},  // nothing scored: the view stays
    };
    for (const Case& c : cases) {
        std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
        FillOnline(60000, 100, 60);
        Score = c.score;
        if (c.playerRow >= 0) {
            OnlineScoreTable[c.playerRow].player_id = PlayerId;
            // The row must carry both the player's id and the last game's score to be found.
            OnlineScoreTable[c.playerRow].entry.score = c.score;
        }
        // A row of ours with another score, above, is passed over.
        OnlineScoreTable[1].player_id = PlayerId;
        ScrollTop = c.topBefore, ScoreView = 0;
        TakeOverOnlineTable(*game_);
        EXPECT_EQ(ScrollTop, c.topAfter) << c.playerRow;
        EXPECT_EQ(ScoreView, 1);
    }
}

// Scrolling by the keys, which act between the stick's 0.2 s steps.
struct KeyCase {
    // Scroll position before, key pressed, and scroll position after.
    std::int32_t top;
    UINT key;
    std::int32_t expected;
};

class ScrollKeyTest : public ScreensTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ScrollKeyTest, MovesOnceAndClamps) {
    const KeyCase& c = GetParam();
    ScrollTop = c.top;
    // A nonzero entry means that the key is down. ScrollTable sets it back to 0 when it acts on
    // it, so one press moves the table once.
    KeyTable[c.key] = 1;
    ScrollTable(*game_, 0.02f);
    EXPECT_EQ(ScrollTop, c.expected);
    EXPECT_EQ(KeyTable[c.key], 0u);  // the press is used up
    // The two calls add up to 0.04 s, below the stick's 0.2 s step, so both run the part that
    // looks at keys; the second finds none.
    ScrollTable(*game_, 0.02f);
    EXPECT_EQ(ScrollTop, c.expected);
}

// An arrow moves one row and a page key nine, which keeps one row of the old page in view: 10
// becomes 19 and 30 becomes 21. Near the ends the result is clamped, so 45 + 9 stops at 50 and 4 -
// 9 at 0.
INSTANTIATE_TEST_SUITE_P(Keys, ScrollKeyTest,
                         ::testing::Values(KeyCase{0, VK_DOWN, 1}, KeyCase{50, VK_DOWN, 50},
                                           KeyCase{7, VK_UP, 6}, KeyCase{0, VK_UP, 0},
                                           KeyCase{45, VK_NEXT, 50}, KeyCase{10, VK_NEXT, 19},
                                           KeyCase{4, VK_PRIOR, 0}, KeyCase{30, VK_PRIOR, 21},
                                           KeyCase{12, VK_END, 50}, KeyCase{33, VK_HOME, 0}));

TEST_F(ScreensTest, OnlyTheFirstHeldScrollKeyActsInAFrame) {
    ScrollTop = 20;
    KeyTable[VK_HOME] = 1;
    KeyTable[VK_UP] = 1;
    ScrollTable(*game_, 0.02f);
    EXPECT_EQ(ScrollTop, 19);  // Up comes before Home
    // The key that lost is not used up, so it acts in the next frame and takes the table from 19
    // to 0.
    EXPECT_EQ(KeyTable[VK_HOME], 1u);
    ScrollTable(*game_, 0.02f);
    EXPECT_EQ(ScrollTop, 0);
}

TEST_F(ScreensTest, StickStepWaitsForTheTimerAndKeysWaitForTheStep) {
    ScrollTop = 20;
    ScrollTimer = 0.19f;
    KeyTable[VK_DOWN] = 1;
    ScrollTable(*game_, 0.02f);  // the timer passes 0.2: the stick's step, resting
    EXPECT_EQ(ScrollTop, 20);
    // 0.19 + 0.02 = 0.21, and the step takes 0.2 of it. The remainder is kept, so steps do not
    // drift with the frame rate.
    EXPECT_NEAR(ScrollTimer, 0.01f, 1e-5);
    EXPECT_EQ(KeyTable[VK_DOWN], 1u);  // the key waits for the next frame
    ScrollTable(*game_, 0.02f);
    EXPECT_EQ(ScrollTop, 21);

    ScrollTop = 70;  // out of range however it came: clamped on the next step
    // No key is down and the timer stands near 0.05, so the clamp happens even in a call that
    // moves nothing.
    ScrollTable(*game_, 0.02f);
    EXPECT_EQ(ScrollTop, 50);
}

// Scrolls with the left stick of a virtual pad, through the same polling that the game uses.
class StickScrollTest : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // The pad is attached before InitDirectInput, so that it is there to be found when the
        // input starts.
        pad_ = VirtualPadAttach(VirtualPadKind::Mapped);
        ASSERT_GE(pad_, 0);
        InitDirectInput();
        UpdateInputState();  // acquires only
        InvertLeftY = 0;
        // A tenth of the stick's full travel; smaller deflections count as rest.
        LeftDeadZone = 0.1f;
    }
    void TearDown() override {
        UnplugPadsAtRest();
        InvertLeftY = 0;
        ScreensTest::TearDown();
    }
    // Moves the stick and polls once, since a new axis value reaches the game only through
    // UpdateInputState. A positive y is a push down.
    void Push(int y) {
        ASSERT_TRUE(VirtualPadSetAxis(pad_, PadAxis::LeftY, y));
        UpdateInputState();
    }
    int pad_ = -1;
};

TEST_F(StickScrollTest, StickHeldDownScrollsFiveRowsEveryStep) {
    Push(32767);
    ScrollTop = 0;
    ScrollTable(*game_, 0.05f);
    EXPECT_EQ(ScrollTop, 0);  // no step before 0.2 s
    // Zeroed so that the next 0.21 s holds exactly one step, whatever the calls before left in the
    // timer.
    ScrollTimer = 0;
    ScrollTable(*game_, 0.21f);
    EXPECT_EQ(ScrollTop, 5);
    ScrollTimer = 0;
    // The timer is zeroed after every call for the same reason. Twenty steps of five rows would be
    // 100, twice the range, so the clamp has to hold.
    for (int step = 0; step < 20; ++step) ScrollTable(*game_, 0.21f), ScrollTimer = 0;
    EXPECT_EQ(ScrollTop, 50);  // held at the bottom

    Push(-32768);
    ScrollTable(*game_, 0.21f);
    EXPECT_EQ(ScrollTop, 45);
    ScrollTop = 3;
    ScrollTimer = 0;
    ScrollTable(*game_, 0.21f);
    EXPECT_EQ(ScrollTop, 0);  // trunc(3 - 5) = -2, clamped
}

// Half a push is worth 2.5 rows. The new position is truncated, not the step: 12 - 2.5 = 9.5 gives
// 9, where truncating the step to 2 first would have given 10.
TEST_F(StickScrollTest, HalfPushTruncatesTowardZeroAndInversionTurnsIt) {
    Push(16384);  // about half way down
    ScrollTop = 10;
    ScrollTable(*game_, 0.21f);
    EXPECT_EQ(ScrollTop, 12);  // 10 + 2.5
    InvertLeftY = 1;
    ScrollTimer = 0;
    ScrollTable(*game_, 0.21f);
    EXPECT_EQ(ScrollTop, 9);  // trunc(12 - 2.5)
    // 2000 of 32767 is about 0.06, below the dead zone of 0.1.
    Push(2000);               // within the dead zone: a step, but no movement
    ScrollTimer = 0;
    ScrollTable(*game_, 0.21f);
    EXPECT_EQ(ScrollTop, 9);
}

TEST_F(ScreensTest, TickerEntersAtTheRightAndComesBackAfterTwoBlankSteps) {
    std::strcpy(ServerMessageText, "abcdefghij");
    std::vector<std::string> windows;
    std::vector<float> xs;
    // 0.125 s a frame: one step in every frame.
    for (int step = 0; step < 82; ++step) {
        Lines().clear();
        // DrawTicker takes no game as an argument, yet its line arrives in this fixture's
        // LineGame, so the ticker finds the game through shared state.
        DrawTicker(0.125f);
        ASSERT_EQ(Lines().size(), 1u);
        windows.push_back(Lines()[0].text);
        xs.push_back(Lines()[0].x);
        EXPECT_EQ(Lines()[0].y, 120.0f);
        EXPECT_FLOAT_EQ(Lines()[0].scale, 0.7f);
        EXPECT_EQ(Lines()[0].colour, kGreen);
    }
    const std::string blank(69, ' ');
    // After the first step the text starts at column 67, so two of its characters fit before the
    // window's edge. Each step moves it one column left: window i starts it at 67 - i, which is
    // column 0 at i = 67, and -9 at i = 76, where only the "j" is left.
    EXPECT_EQ(windows[0], std::string(67, ' ') + "ab");
    EXPECT_EQ(windows[1], std::string(66, ' ') + "abc");
    EXPECT_EQ(windows[67], std::string("abcdefghij").append(59, ' '));
    EXPECT_EQ(windows[76], std::string("j").append(68, ' '));
    EXPECT_EQ(windows[77], blank);  // the last character has left column 0
    EXPECT_EQ(windows[78], blank);  // and the text starts again at the right
    // A round for these ten characters takes 79 steps. Windows 79, 80 and 81 then stand at 67, 66
    // and 65, which is the position checked next.
    EXPECT_EQ(windows[79], windows[0]);
    EXPECT_EQ(TickerPosition, 65);
    // The step uses 0.1 s of the first 0.125 s, and the 0.025 s left over shift the line by 70 a
    // second: 15 - 1.75 = 13.25.
    EXPECT_NEAR(xs[0], 15.0f - 70.0f * 0.025f, 1e-4);
}

TEST_F(ScreensTest, TickerWithoutAMessageQueuesNothingAndStandsStill) {
    DrawTicker(0.5f);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(TickerTimer, 0.0f);
    EXPECT_EQ(TickerPosition, 68);

    // Between steps the window stays and glides left with the timer.
    std::strcpy(ServerMessageText, "X");
    // One step of 0.1 s leaves 0.05 s in the timer. The 0.03 s that follow bring it to 0.08 s,
    // short of a second step, so the position stays at 67 and only x moves, by 2.1.
    DrawTicker(0.15f);
    DrawTicker(0.03f);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0].text, Lines()[1].text);
    EXPECT_NEAR(Lines()[0].x - Lines()[1].x, 70.0f * 0.03f, 1e-4);
    EXPECT_EQ(TickerPosition, 67);
}

TEST_F(ScreensTest, TickerKeepsItsPositionForANewMessage) {
    std::strcpy(ServerMessageText, "FIRST");
    for (int i = 0; i < 10; ++i) DrawTicker(0.125f);
    // Ten steps from 68. The new message below does not start again at the right edge: it takes
    // over at the next position, 57, and fills columns 57 to 62.
    EXPECT_EQ(TickerPosition, 58);
    std::strcpy(ServerMessageText, "SECOND");
    Lines().clear();
    DrawTicker(0.125f);
    EXPECT_EQ(TickerPosition, 57);
    EXPECT_EQ(Lines()[0].text.substr(57, 6), "SECOND");
}

}  // namespace
