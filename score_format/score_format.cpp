/*
 * Converts score rows and messages to and from fixed little-endian bytes, field by field; the
 * message functions leave the row at their end to the entry functions.
 */
#include "score_format/score_format.h"

#include <cstring>

#include "score_format/byte_order.h"

void WriteHighScoreEntry(const HighScoreEntry& entry, std::uint8_t* out) {
    PutU32(out, entry.score);
    PutU32(out + 4, entry.kills);
    // Copies all 32 bytes, so whatever follows the terminating zero travels too.
    std::memcpy(out + 8, entry.name, sizeof entry.name);
}

HighScoreEntry ReadHighScoreEntry(const std::uint8_t* in) {
    HighScoreEntry entry;
    entry.score = GetU32(in);
    entry.kills = GetU32(in + 4);
    std::memcpy(entry.name, in + 8, sizeof entry.name);
    return entry;
}

// Needs room for 60 bytes: the five words fill 0 to 19, the entry 20 to 59.
void WriteHighScoreMessage(const HighScoreMessage& message, std::uint8_t* out) {
    PutU32(out + 0, message.game_tag);
    PutU32(out + 4, message.type);
    PutU32(out + 8, message.version);
    PutU32(out + 12, message.rank);
    PutU32(out + 16, message.player_id);
    WriteHighScoreEntry(message.entry, out + 20);
}

// Needs 60 readable bytes; tag, type and version come back unchecked.
HighScoreMessage ReadHighScoreMessage(const std::uint8_t* in) {
    HighScoreMessage message{};
    message.game_tag = GetU32(in + 0);
    message.type = GetU32(in + 4);
    message.version = GetU32(in + 8);
    message.rank = GetU32(in + 12);
    message.player_id = GetU32(in + 16);
    message.entry = ReadHighScoreEntry(in + 20);
    return message;
}
