// The high-score records that leave the process: the 40-byte entry of a score table (the
// game's file, the server's file, every message) and the 60-byte message of the online
// exchange, each with its one little-endian encoding. Shared by the game, the exchange and
// the high-score server; it needs nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// One row of a score table, also sent to the high-score server as it stands.
struct HighScoreEntry {
    std::uint32_t score;
    std::uint32_t kills;
    char name[32];  // text and its terminating zero
};
#pragma pack(pop)
static_assert(sizeof(HighScoreEntry) == 40, "a score row is 40 bytes in files and messages");
constexpr std::size_t kHighScoreEntrySize = 40;

// An entry's 40 bytes, little-endian: score, kills, the 32 name bytes.
void WriteHighScoreEntry(const HighScoreEntry& entry, std::uint8_t* out);
// The name is taken as it stands; it may lack its zero.
HighScoreEntry ReadHighScoreEntry(const std::uint8_t* in);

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

// The message's 60 bytes, little-endian: the five words, then the entry.
void WriteHighScoreMessage(const HighScoreMessage& message, std::uint8_t* out);
// Taken as it stands: the name or text field may lack its zero.
HighScoreMessage ReadHighScoreMessage(const std::uint8_t* in);
