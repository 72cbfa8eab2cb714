// The online high-score exchange: submits one local entry to the high-score server and takes
// back its table and message, one step per frame.
#pragma once

#include <cstdint>

#include "game/hiscore.h"

// Tags are the 32-bit numbers whose bytes, from the most significant down, are the tag's
// letters; written little-endian they travel last letter first.
constexpr std::uint32_t GameTagQUAR = 0x51554152u;

// Every message of the exchange, in both directions: 60 bytes on the wire.
struct HighScoreMessage {
    std::uint32_t game_tag;
    std::uint32_t type;       // "SCOR", "MSG" or "END"
    std::uint32_t version;    // request: the client version; otherwise unused
    std::uint32_t rank;       // request: rows wanted; score row: its rank on the server
    std::uint32_t player_id;  // request: ours; score row: the row's owner
    HighScoreEntry entry;     // "MSG": the name field carries the text
};

static_assert(sizeof(HighScoreMessage) == 60, "every message is 60 bytes on the wire");

constexpr int OnlineScoreRows = 60;

// Shared with the game; all zero at start.
extern HighScoreMessage OnlineScoreTable[OnlineScoreRows];
extern char OnlineStatusText[40];
extern char ServerMessageText[2048];
extern std::uint8_t OnlineResultsReady;

// "SUBMIT HIGH SCORE": abandons a running exchange and starts a new one.
void RequestOnlineSubmit();
// One step of the exchange; called first in every frame, also while the game's time is paused.
void UpdateHighScoreClient(float dt, std::uint32_t gameTag, std::uint32_t clientVersion,
                           std::uint32_t playerId, std::int32_t entryIndex, std::int32_t rowsWanted,
                           std::uint8_t abort);
