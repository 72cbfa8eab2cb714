// The high-score server's table: the best 60 entries that clients have sent, and the answer
// to one request. Everything a request carries is taken as untrusted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score_format/score_format.h"

struct ServerRow {
    std::uint32_t player_id;
    HighScoreEntry entry;  // the name always zero-terminated and printable
};

using WireMessage = std::array<std::uint8_t, HighScoreMessageSize>;

class ServerScoreTable {
  public:
    static constexpr int kCapacity = 60;
    static constexpr std::uint32_t kServerVersion = 1;

    // Places an entry below the rows that score as much or more; an entry that the table holds
    // already (same owner, score, kills and name) keeps its place. Its rank from 0, or -1 when
    // it scores 0 or below every row of a full table. `inserted` tells whether a row was added.
    int Submit(std::uint32_t playerId, const HighScoreEntry& entry, bool* inserted = nullptr);

    // The answer to one request: up to the rows wanted, one "MSG" and "END". Empty for what
    // is no request of this game: wrong size, game tag or type. `changed` tells whether the
    // table took the entry.
    std::vector<WireMessage> Answer(const std::uint8_t* request, int size, bool* changed);

    const std::vector<ServerRow>& rows() const { return rows_; }

    // A missing file leaves the table empty and succeeds; a damaged one fails with the reason.
    bool Load(const std::string& path, std::string* error);
    // Writes a temporary beside the file and renames it over, so a failed save keeps the old.
    bool Save(const std::string& path) const;

  private:
    std::vector<ServerRow> rows_;
};

// A name field from outside: at most 31 characters up to its first zero, anything but
// printable ASCII made '?', zeros after it.
void CleanName(const char* raw, char (&name)[32]);
