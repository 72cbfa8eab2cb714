// The online high-score exchange: submits one entry to the high-score server and takes back
// its table and message, one step per frame.
#pragma once

#include <cstdint>

#include "score_format/score_format.h"

constexpr int OnlineScoreRows = 60;

// The server's built-in host name; "net.cfg" (or the library's default) gives the port.
constexpr const char* HighScoreServerHost = "localhost";

// Shared with the game; all zero at start. Rows are kept exactly as the server sent them, so
// a row's name may lack its zero.
extern HighScoreMessage OnlineScoreTable[OnlineScoreRows];
extern char OnlineStatusText[40];
extern char ServerMessageText[2048];
extern std::uint8_t OnlineResultsReady;

// "SUBMIT HIGH SCORE": abandons a running exchange and starts a new one.
void RequestOnlineSubmit();
// One step of the exchange; called first in every frame, also while the game's time is paused.
// `entry` is what the request carries once the connection stands; it is copied then.
void UpdateHighScoreClient(float dt, std::uint32_t gameTag, std::uint32_t clientVersion,
                           std::uint32_t playerId, const HighScoreEntry& entry,
                           std::int32_t rowsWanted, std::uint8_t abort);

// Appends the formatted text and a line end to "net.log" in the working directory; a log that
// cannot be opened loses the line.
void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
