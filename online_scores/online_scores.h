// The online high-score exchange: submits one local entry to the high-score server and takes
// back its table and message, one step per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/hiscore.h"

// Tags are the 32-bit numbers whose bytes, from the most significant down, are the tag's
// letters; written little-endian they travel last letter first.
constexpr std::uint32_t GameTagQUAR = 0x51554152u;
constexpr std::uint32_t MessageTypeSCOR = 0x53434F52u;  // the request, and each score row
constexpr std::uint32_t MessageTypeMSG = 0x004D5347u;   // a piece of the server's message
constexpr std::uint32_t MessageTypeEND = 0x00454E44u;   // the closing reply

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
constexpr std::size_t HighScoreMessageSize = 60;

// The message's 60 bytes, little-endian, field by field.
void WriteHighScoreMessage(const HighScoreMessage& message, std::uint8_t* out);
// Taken as it stands: the name or text field may lack its zero.
HighScoreMessage ReadHighScoreMessage(const std::uint8_t* in);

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
void UpdateHighScoreClient(float dt, std::uint32_t gameTag, std::uint32_t clientVersion,
                           std::uint32_t playerId, std::int32_t entryIndex, std::int32_t rowsWanted,
                           std::uint8_t abort);

// Appends the formatted text and a line end to "net.log" in the working directory; a log that
// cannot be opened loses the line.
void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
