#include "game/hiscore.h"

#include "platform/win32/safe_file.h"
#include "score_format/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

HighScoreEntry LocalScoreTable[kLocalScoreCount] = {};
std::int32_t LastInsertedIndex = 0;
std::int32_t ScoreView = 0;
bool ScoreTableUnsaved = false;

namespace {

constexpr const char* kScoreFile = "hiscore.dat";
constexpr std::uint32_t kMarker = 0xFFFE;
constexpr std::uint32_t kChecksumStart = 0x51554152;  // "QUAR"
constexpr std::uint32_t kOlderCount = 10;
constexpr std::size_t kHeaderSize = 8;  // marker and count
constexpr std::size_t kChecksumSize = 4;
constexpr std::size_t kFileSize =
    kHeaderSize + kLocalScoreCount * kHighScoreEntrySize + kChecksumSize;  // 2,412
constexpr std::size_t kNameSize = sizeof(HighScoreEntry::name);

// The text of a name field, at most 31 characters, with zeros after it.
void CopyName(char (&to)[kNameSize], const char* from) {
    const std::size_t length = strnlen(from, kNameSize - 1);
    std::memmove(to, from, length);
    std::memset(to + length, 0, kNameSize - length);
}

void EmptyTable() {
    std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
}

int RankOf(std::uint32_t score) {
    for (int i = 0; i < kLocalScoreCount; ++i) {
        if (LocalScoreTable[i].score <= score) return i;
    }
    return -1;
}

}  // namespace

std::uint32_t ScoreChecksum(const std::uint8_t* bytes, int length) {
    std::uint32_t sum = kChecksumStart;
    for (int i = 0; i < length; ++i) {
        // Signed bytes: a byte of 0xFF adds -1.
        sum += static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int8_t>(bytes[i])));
    }
    return sum;
}

void LoadScoreTable() {
    // The file is older than the table then; reading it would drop the unsaved entry.
    if (ScoreTableUnsaved) return;
    std::FILE* file = std::fopen(kScoreFile, "rb");
    if (!file) return;
    // One byte more than the largest valid file, to see a file that is too long.
    std::uint8_t bytes[kFileSize + 1];
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return;  // unreadable is not damaged: keep what the table holds

    // Everything is checked before the table is touched.
    std::size_t at = 0;
    std::uint32_t count = kOlderCount;
    if (size >= 4 && GetU32(bytes) == kMarker) {
        if (size < kHeaderSize) return EmptyTable();
        count = GetU32(bytes + 4);
        at = kHeaderSize;
    }
    if (count > kLocalScoreCount) return EmptyTable();
    const std::size_t entryBytes = count * kHighScoreEntrySize;
    // The form ends at its checksum: bytes after it are not read.
    if (size < at + entryBytes + kChecksumSize) return EmptyTable();
    if (GetU32(bytes + at + entryBytes) != ScoreChecksum(bytes + at, static_cast<int>(entryBytes)))
        return EmptyTable();

    // Entries past the file's count keep what they held.
    for (std::uint32_t i = 0; i < count; ++i) {
        LocalScoreTable[i] = ReadHighScoreEntry(bytes + at + i * kHighScoreEntrySize);
        LocalScoreTable[i].name[kNameSize - 1] = 0;
    }
}

void SaveScoreTable() {
    std::uint8_t bytes[kFileSize];
    PutU32(bytes, kMarker);
    PutU32(bytes + 4, kLocalScoreCount);
    for (int i = 0; i < kLocalScoreCount; ++i)
        WriteHighScoreEntry(LocalScoreTable[i], bytes + kHeaderSize + i * kHighScoreEntrySize);
    const std::size_t entryBytes = kLocalScoreCount * kHighScoreEntrySize;
    PutU32(bytes + kHeaderSize + entryBytes,
           ScoreChecksum(bytes + kHeaderSize, static_cast<int>(entryBytes)));
    std::string reason;
    ScoreTableUnsaved = !SaveFileSafely(kScoreFile, bytes, sizeof bytes, &reason);
    if (ScoreTableUnsaved) std::fprintf(stderr, "%s not saved: %s\n", kScoreFile, reason.c_str());
}

void InsertScore(std::uint32_t score, std::uint32_t kills, const char* name) {
    LoadScoreTable();
    const int rank = RankOf(score);
    if (rank < 0) return;
    // The name may be one of the table's own, so take it before anything moves.
    char text[kNameSize];
    CopyName(text, name);
    for (int i = kLocalScoreCount - 1; i > rank; --i) {
        LocalScoreTable[i].score = LocalScoreTable[i - 1].score;
        LocalScoreTable[i].kills = LocalScoreTable[i - 1].kills;
        CopyName(LocalScoreTable[i].name, LocalScoreTable[i - 1].name);
    }
    LocalScoreTable[rank].score = score;
    LocalScoreTable[rank].kills = kills;
    CopyName(LocalScoreTable[rank].name, text);
    SaveScoreTable();
    LastInsertedIndex = rank;
}

std::int32_t FindScoreRank(std::uint32_t score) {
    LoadScoreTable();
    return RankOf(score);
}

const HighScoreEntry& LatestScoreEntry() {
    return LocalScoreTable[std::clamp<std::int32_t>(LastInsertedIndex, 0, kLocalScoreCount - 1)];
}

std::int32_t ToggleScoreView() {
    ScoreView = ScoreView == 0 ? 1 : 0;
    return ScoreView;
}
