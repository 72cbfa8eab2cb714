/*
 * Packs a high-score message into a flat byte buffer and unpacks it again; both functions use the
 * same offsets, so that one reads what the other wrote.
 */
#include <cstring>

#include "game/byte_order.h"
#include "online_scores/online_scores.h"

void WriteHighScoreMessage(const HighScoreMessage& message, std::uint8_t* out) {
    PutU32(out + 0, message.game_tag);
    PutU32(out + 4, message.type);
    PutU32(out + 8, message.version);
    PutU32(out + 12, message.rank);
    PutU32(out + 16, message.player_id);
    PutU32(out + 20, message.entry.score);
    PutU32(out + 24, message.entry.kills);
    // Seven 4-byte fields end at 28. The name goes out as raw bytes, with no zero added.
    std::memcpy(out + 28, message.entry.name, sizeof message.entry.name);
}

HighScoreMessage ReadHighScoreMessage(const std::uint8_t* in) {
    HighScoreMessage message{};
    message.game_tag = GetU32(in + 0);
    message.type = GetU32(in + 4);
    message.version = GetU32(in + 8);
    message.rank = GetU32(in + 12);
    message.player_id = GetU32(in + 16);
    message.entry.score = GetU32(in + 20);
    message.entry.kills = GetU32(in + 24);
    std::memcpy(message.entry.name, in + 28, sizeof message.entry.name);
    return message;
}
