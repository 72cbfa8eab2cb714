// The local high-score table: the 60 best games played here, best first, kept in
// "hiscore.dat" in the working directory, and the switch between showing it and the
// online table.
#pragma once

#include <cstdint>

#include "score_format/score_format.h"

constexpr int kLocalScoreCount = 60;

// Best first; among equal scores the newer entry stands above. A score of 0 is an empty
// place. All zero at start.
extern HighScoreEntry LocalScoreTable[kLocalScoreCount];
// The entry that this run's latest successful InsertScore placed; 0 before any.
extern std::int32_t LastInsertedIndex;
// True while the table holds an insertion that the file lacks (its save failed): loads then
// keep the table, so the next save writes that insertion too.
extern bool ScoreTableUnsaved;
// 0: the attract screen shows the local table; 1: the online one.
extern std::int32_t ScoreView;

// A fixed start plus every byte taken as signed (-128..127), modulo 2^32; a length below 1
// gives the start.
std::uint32_t ScoreChecksum(const std::uint8_t* bytes, int length);

// Reads "hiscore.dat" (the 60-entry form or the older 10-entry one), up to its checksum. No
// file, one that cannot be read, or an unsaved table, leaves the table as it is; a damaged
// file (wrong checksum, ending before its checksum, more than 60 entries) empties it. A name
// without its zero is cut to 31 characters.
void LoadScoreTable();
// Writes all 60 entries; a save that fails leaves the old file as it was, sets
// ScoreTableUnsaved and says so in one line on standard error.
void SaveScoreTable();
// Reloads the file, places the score above the first entry that it equals or beats, saves,
// and records the place in LastInsertedIndex. A score below all 60 changes nothing.
void InsertScore(std::uint32_t score, std::uint32_t kills, const char* name);
// Reloads the file; the place 0..59 that the score would take, or -1.
std::int32_t FindScoreRank(std::uint32_t score);
// The entry that an online submission sends: the one at LastInsertedIndex (kept inside the
// table whatever it holds).
const HighScoreEntry& LatestScoreEntry();
// Flips ScoreView and returns its new value.
std::int32_t ToggleScoreView();
