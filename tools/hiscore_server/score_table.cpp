/*
 * Keeps the ranked score rows in memory, answers one wire request at a time, and loads and saves
 * the rows as a small binary file. Both requests and file rows enter through Submit, so cleaning,
 * duplicate detection, order and the capacity limit hold whichever way a row arrives. Rows stay
 * sorted by falling score, and a row's index is its rank from 0. Answer submits first and builds
 * its replies afterwards, so the rows it sends already include the new entry.
 */
#include "tools/hiscore_server/score_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/win32/safe_file.h"
#include "score_format/byte_order.h"

namespace {

constexpr std::uint8_t kFileMagic[4] = {'Q', 'H', 'S', '1'};
constexpr std::size_t kRowSize = 4 + kHighScoreEntrySize;  // owner, then the entry

// Compares the whole name field, which works because CleanName fills everything after the text
// with zeros. Both names must have been cleaned first.
bool SameRow(const ServerRow& row, std::uint32_t playerId, const HighScoreEntry& entry) {
    return row.player_id == playerId && row.entry.score == entry.score &&
           row.entry.kills == entry.kills &&
           std::memcmp(row.entry.name, entry.name, sizeof entry.name) == 0;
}

WireMessage Encode(const HighScoreMessage& message) {
    WireMessage bytes{};
    WriteHighScoreMessage(message, bytes.data());
    return bytes;
}

}  // namespace

void CleanName(const char* raw, char (&name)[32]) {
    // The target is cleared before the source is read, so raw must not point into name. The loop
    // stops one short of the size, which leaves the last byte zero even for a source with no
    // terminator.
    std::memset(name, 0, sizeof name);
    for (std::size_t i = 0; i + 1 < sizeof name && raw[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        name[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
}

int ServerScoreTable::Submit(std::uint32_t playerId, const HighScoreEntry& submitted,
                             bool* inserted) {
    if (inserted) *inserted = false;
    HighScoreEntry entry = submitted;
    CleanName(submitted.name, entry.name);
    // A zero score is never stored. Clients can send one to read the table without entering it,
    // and Answer has a text of its own for that case.
    if (entry.score == 0) return -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (SameRow(rows_[i], playerId, entry)) return static_cast<int>(i);
    }
    // Looks for the first row with a strictly lower score, so ties go behind earlier entries. With
    // scores 900, 700, 700 and 500, a new 700 gets index 3, and the 500 moves to index 4.
    const auto place = std::find_if(rows_.begin(), rows_.end(), [&](const ServerRow& row) {
        return row.entry.score < entry.score;
    });
    const int rank = static_cast<int>(place - rows_.begin());
    // Equal to the capacity means that a full table has no lower row. Past this check the rank is
    // at most 59, so the row dropped after the insert, at index 60, is never the new one.
    if (rank >= kCapacity) return -1;
    rows_.insert(place, ServerRow{playerId, entry});
    if (inserted) *inserted = true;
    if (rows_.size() > static_cast<std::size_t>(kCapacity)) rows_.pop_back();
    return rank;
}

std::vector<WireMessage> ServerScoreTable::Answer(const std::uint8_t* request, int size,
                                                  bool* changed) {
    if (changed) *changed = false;
    // The size is checked before decoding because ReadHighScoreMessage gets only a pointer and
    // cannot know how many bytes stand behind it.
    if (!request || size != static_cast<int>(HighScoreMessageSize)) return {};
    const HighScoreMessage asked = ReadHighScoreMessage(request);
    if (asked.game_tag != GameTagQUAR || asked.type != MessageTypeSCOR) return {};

    const int rank = Submit(asked.player_id, asked.entry, changed);

    std::vector<WireMessage> replies;
    // In a request the rank field carries the number of rows wanted; in a reply it is the row's
    // own rank. A request for 1000 rows is cut to 60, then to the rows that exist.
    const std::size_t wanted = std::min<std::uint32_t>(asked.rank, kCapacity);
    for (std::size_t i = 0; i < wanted && i < rows_.size(); ++i) {
        HighScoreMessage row{};
        row.game_tag = GameTagQUAR;
        row.type = MessageTypeSCOR;
        row.rank = static_cast<std::uint32_t>(i);
        row.player_id = rows_[i].player_id;
        row.entry = rows_[i].entry;
        replies.push_back(Encode(row));
    }

    HighScoreMessage text{};
    text.game_tag = GameTagQUAR;
    text.type = MessageTypeMSG;
    const int count = static_cast<int>(rows_.size());
    char words[64];
    if (rank >= 0) {
        std::snprintf(words, sizeof words, "YOUR SCORE RANKS %d OF %d", rank + 1, count);
    } else if (asked.entry.score == 0) {
        std::snprintf(words, sizeof words, "%d SCORES ON THE SERVER", count);
    } else {
        std::snprintf(words, sizeof words, "NOT IN THE TOP %d THIS TIME", kCapacity);
    }
    // Copies at most 31 characters into a field that starts zeroed, so the text stays terminated.
    std::memcpy(text.entry.name, words, std::min(std::strlen(words), sizeof text.entry.name - 1));
    replies.push_back(Encode(text));

    HighScoreMessage end{};
    end.game_tag = GameTagQUAR;
    end.type = MessageTypeEND;
    end.version = kServerVersion;
    replies.push_back(Encode(end));
    return replies;
}

bool ServerScoreTable::Load(const std::string& path, std::string* error) {
    rows_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // Every failure empties the table, so a caller never goes on with part of a file.
    auto fail = [&](const char* why) {
        if (error) *error = why;
        rows_.clear();
        return false;
    };
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kFileMagic, 4) != 0) {
        return fail("not a high-score server table");
    }
    const std::uint32_t count = GetU32(bytes.data() + 4);
    if (count > static_cast<std::uint32_t>(kCapacity))
        return fail("more rows than the table holds");
    // An exact length keeps the loop below inside the buffer: two rows need 8 + 2 * kRowSize
    // bytes, no more and no fewer. The count was limited first, so the product stays small.
    if (bytes.size() != 8 + count * kRowSize) return fail("length does not match its row count");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = bytes.data() + 8 + i * kRowSize;
        // Submit cleans the name and keeps the order whatever the file says.
        Submit(GetU32(at), ReadHighScoreEntry(at + 4), nullptr);
    }
    return true;
}

bool ServerScoreTable::Save(const std::string& path) const {
    // Eight header bytes, the magic and the row count, come before the rows. Load expects this
    // same layout, so the two have to change together.
    std::vector<std::uint8_t> bytes(8 + rows_.size() * kRowSize);
    std::memcpy(bytes.data(), kFileMagic, 4);
    PutU32(bytes.data() + 4, static_cast<std::uint32_t>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::uint8_t* at = bytes.data() + 8 + i * kRowSize;
        PutU32(at, rows_[i].player_id);
        WriteHighScoreEntry(rows_[i].entry, at + 4);
    }
    return SaveFileSafely(path.c_str(), bytes.data(), bytes.size());
}
