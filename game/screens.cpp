// The lines of particle text on each screen: head-up lines, banner, top line, name prompt,
// title and score tables with their scrolling, the ticker and the exchange's status line.
#include "game/screens.h"

#include <cmath>
#include <cstring>

#include "game/game.h"
#include "game/gamepad.h"
#include "game/hiscore.h"
#include "game/settings.h"
#include "game/sounds.h"
#include "game/state.h"
#include "online_scores/online_scores.h"
#include "platform/win32/win32.h"

float TickerTimer = 0.0f;
std::int32_t TickerPosition = kTickerColumns - 1;
char TickerWindow[kTickerColumns + 1] = {};
void (*PlayRankCue)(SoundCue cue) = PlayCue;

namespace {

constexpr float kCentre = -1.0f;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kPaleCyan = 0xFF80FFFFu;

constexpr int kRowsShown = 10;
constexpr int kTableRows = 60;
constexpr int kLastTop = kTableRows - kRowsShown;
constexpr float kScrollStep = 0.2f;
constexpr float kTickerStep = 0.1f;

// The online table counts once the server has sent a first row with a score.
bool OnlineTableHeld() {
    return OnlineScoreTable[0].entry.score != 0;
}

// The place that `score` would take in a table of 60: the first entry it equals or beats.
template <typename ScoreOf>
std::int32_t PlaceIn(ScoreOf scoreOf) {
    for (std::int32_t i = 0; i < kTableRows; ++i)
        if (Score >= scoreOf(i)) return i;
    return kTableRows;
}

// Score and name of a table's best entry, in red. A name field may lack its zero.
void QueueBestEntry(Game& game, const HighScoreEntry& entry) {
    game.QueueText(kCentre, 0, 1, kRed, false, "%u", entry.score);
    game.QueueText(kCentre, 15, 1, kRed, false, "%.32s", entry.name);
}

std::int32_t ClampTop(std::int32_t top) {
    if (top < 0) return 0;
    if (top > kLastTop) return kLastTop;
    return top;
}

}  // namespace

std::int32_t NextRankIndex() {
    if (OnlineTableHeld()) return PlaceIn([](int i) { return OnlineScoreTable[i].entry.score; });
    if (LocalScoreTable[0].score != 0)
        return PlaceIn([](int i) { return LocalScoreTable[i].score; });
    return 0;
}

void QueueStatusLine(Game& game) {
    // The exchange keeps its own text; copy it bounded in case it ever lacks its zero.
    char status[sizeof OnlineStatusText + 1] = {};
    std::memcpy(status, OnlineStatusText, sizeof OnlineStatusText);
    if (status[0] == '\0') return;
    game.QueueText(kCentre, 385, 0.8f, kGreen, false, "%s", status);
}

void TakeOverOnlineTable(Game&) {
    if (Score != 0) {
        for (std::int32_t i = 0; i < OnlineScoreRows; ++i) {
            const HighScoreMessage& row = OnlineScoreTable[i];
            if (row.player_id == PlayerId && row.entry.score == Score) {
                // The player's row five below the top of the view, where the table allows.
                ScrollTop = ClampTop(i - 5);
                break;
            }
        }
    }
    ScoreView = 1;
}

void QueueBannerLine(Game& game) {
    game.QueueText(kCentre, 100, 3, kGreen, true, "LEVEL %d", Level);
}

void QueueHeadUpLines(Game& game) {
    game.QueueText(5, 0, 1, kGreen, false, "%u", Score);
    game.QueueText(5, 15, 1, kGreen, false, "%u", static_cast<unsigned>(Lives));
    game.QueueText(445, 0, 1, kGreen, false, "%6u", Kills);
    game.QueueText(485, 15, 1, BombCooldown > 0 ? kRed : kGreen, false, "%2u",
                   static_cast<unsigned>(Bombs));
}

void QueueTopLine(Game& game, float dt) {
    if (AttractMode) {
        if (ScoreView == 0) {
            if (LocalScoreTable[0].score != 0) QueueBestEntry(game, LocalScoreTable[0]);
        } else {
            if (OnlineTableHeld()) QueueBestEntry(game, OnlineScoreTable[0].entry);
            DrawTicker(dt);
        }
        return;
    }

    const std::int32_t r = NextRank;
    if (r <= 0) {
        game.QueueText(kCentre, 0, 1, kRed, false, "%u", Score);
    } else {
        // Rank 60 (below every entry) shows the last entry's score.
        const int above = (r > kTableRows ? kTableRows : r) - 1;
        const std::uint32_t target =
            OnlineTableHeld() ? OnlineScoreTable[above].entry.score : LocalScoreTable[above].score;
        game.QueueText(kCentre, 0, 0.7f, kBlue, false, "NEXT RANK %d SCORE %u", r, target);
    }
    if (static_cast<float>(r) != LastRankShown) {
        // No cue for the change that a game's start makes, with nothing scored yet.
        if (Score != 0) PlayRankCue(r == 0 ? CueGainBonus : CueSmartPrime);
        LastRankShown = static_cast<float>(r);
    }
}

void QueueNamePrompt(Game& game) {
    game.QueueText(kCentre, 170, 1, kGreen, false, "TYPE YOUR NAME");
    game.QueueText(kCentre, 200, 2.5f, kWhite, true, "%.32s", PlayerName);
}

void QueueTitleAndTable(Game& game) {
    const float clock = game.clock;
    game.QueueText(kCentre, 70, 3 + std::cos(2 * clock), kWhite, true, "QUARVENNIX 3D");
    game.QueueText(kCentre, 140, 1, kRed, false,
                   ScoreView == 0 ? "LOCAL HIGH SCORES" : "ONLINE HIGH SCORES");
    game.QueueText(kCentre, 170, 1, kRed, false, "  RANK     N A M E         SCORE  KILLS");

    int k = 0;
    for (std::int32_t i = 0; i < kTableRows; ++i) {
        if (i < ScrollTop || i >= ScrollTop + kRowsShown) continue;
        const std::uint32_t red =
            static_cast<std::uint32_t>(std::fabs(std::sin(0.1f * k + clock)) * 255) & 0xFFu;
        const std::uint32_t green = static_cast<std::uint32_t>(255 - 25 * k) & 0xFFu;
        std::uint32_t colour = 0xFF0000FFu | (red << 16) | (green << 8);
        const float y = 192.0f + 15.0f * k;
        if (ScoreView == 0) {
            const HighScoreEntry& entry = LocalScoreTable[i];
            // The entry that the last game's name entry made.
            if (Score != 0 && i == LastInsertedIndex && entry.score == Score) colour |= 0x00FF0000u;
            game.QueueText(kCentre, y, 1, colour, false, "%6lld %-16.16s %9u %5u",
                           static_cast<long long>(i) + 1, entry.name, entry.score, entry.kills);
        } else {
            const HighScoreMessage& row = OnlineScoreTable[i];
            if (row.player_id == PlayerId) colour = row.entry.score == Score ? kGreen : kPaleCyan;
            // The server's rank may be any 32-bit value; widen before adding one.
            const long long rank = static_cast<long long>(row.rank != 0 ? row.rank : i) + 1;
            game.QueueText(kCentre, y, 1, colour, false, "%6lld %-16.16s %9u %5u", rank,
                           row.entry.name, row.entry.score, row.entry.kills);
        }
        ++k;
    }

    if (ScrollTop < kLastTop)
        game.QueueText(kCentre, 200.0f + 15.0f * k, 0.7f, kGreen, false,
                       "PAGE DOWN FOR MORE SCORES");
}

void ScrollTable(Game&, float dt) {
    ScrollTimer += dt;
    if (ScrollTimer > kScrollStep) {
        // Every step, pushed or not; stick down scrolls toward the lower ranks.
        float lx = 0, ly = 0, rx = 0, ry = 0;
        GetStickAxes(0, lx, ly, rx, ry);
        ApplyStickSettings(lx, ly, rx, ry);
        ScrollTop = static_cast<std::int32_t>(std::trunc(static_cast<float>(ScrollTop) + 5 * ly));
        ScrollTimer -= kScrollStep;
    } else {
        // One press (or one key repeat) moves once: the key that acts is let go here.
        struct ScrollKey {
            UINT key;
            std::int32_t by;
            bool absolute;
        };
        static constexpr ScrollKey keys[] = {
            {VK_DOWN, 1, false},   {VK_UP, -1, false},       {VK_NEXT, 9, false},
            {VK_PRIOR, -9, false}, {VK_END, kLastTop, true}, {VK_HOME, 0, true},
        };
        for (const ScrollKey& k : keys) {
            if (KeyTable[k.key] == 0) continue;
            KeyTable[k.key] = 0;
            ScrollTop = k.absolute ? k.by : ScrollTop + k.by;
            break;
        }
    }
    if (ScrollTop < 0)
        ScrollTop = 0;
    else if (ScrollTop + kRowsShown > kTableRows)
        ScrollTop = kLastTop;
}

void DrawTicker(float dt) {
    const std::int32_t n =
        static_cast<std::int32_t>(strnlen(ServerMessageText, sizeof ServerMessageText));
    if (n == 0) return;
    TickerTimer += dt;
    if (TickerTimer > kTickerStep) {
        TickerPosition -= 1;
        TickerTimer -= kTickerStep;
        std::memset(TickerWindow, ' ', kTickerColumns);
        TickerWindow[kTickerColumns] = '\0';
        if (TickerPosition + n < 0) {
            // The whole text has left on the left: it enters again at the right edge.
            TickerPosition = kTickerColumns - 1;
        } else {
            for (std::int32_t c = TickerPosition; c < TickerPosition + n; ++c)
                if (c >= 0 && c < kTickerColumns)
                    TickerWindow[c] = ServerMessageText[c - TickerPosition];
        }
    }
    // The offset glides the window left between steps, so the text moves smoothly.
    if (Game::Instance)
        Game::Instance->QueueText(15 - 70 * TickerTimer, 120, 0.7f, kGreen, false, "%s",
                                  TickerWindow);
}
