// The local high-score table and "hiscore.dat".
#include "game/hiscore.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct Row {
    std::uint32_t score;
    std::uint32_t kills;
    std::string name;  // up to 32 bytes; without a zero when 32 long
};

void PutLE(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    // The lowest byte goes first, so 0xFFFE becomes FE FF 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t Start() {
    // The sum over no bytes is the value that the checksum starts from. Taking it from the
    // function keeps that number out of the tests.
    return ScoreChecksum(nullptr, 0);
}

// The checksum as the file keeps it, worked out here on its own: signed bytes.
std::uint32_t SignedSum(const std::uint8_t* bytes, size_t length) {
    // The cast through int8_t extends the sign, and the sum wraps at 32 bits: a byte of 0xFF adds
    // 0xFFFFFFFF, which is the same as taking 1 away.
    std::uint32_t sum = Start();
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<std::uint32_t>(static_cast<std::int8_t>(bytes[i]));
    return sum;
}

std::vector<std::uint8_t> EntryBytes(const std::vector<Row>& rows) {
    std::vector<std::uint8_t> bytes;
    for (const Row& row : rows) {
        PutLE(bytes, row.score);
        PutLE(bytes, row.kills);
        // An entry takes 40 bytes: score, kills and 32 bytes of name. Shorter names are filled up
        // with zeros, and one of 32 bytes leaves no room for a closing zero.
        std::uint8_t name[32] = {};
        std::memcpy(name, row.name.data(), std::min<size_t>(row.name.size(), 32));
        bytes.insert(bytes.end(), name, name + 32);
    }
    return bytes;
}

// A file in the current form; count is what the header claims.
std::vector<std::uint8_t> CurrentFile(const std::vector<Row>& rows, std::uint32_t count) {
    std::vector<std::uint8_t> bytes;
    PutLE(bytes, 0xFFFE);
    PutLE(bytes, count);
    const std::vector<std::uint8_t> entries = EntryBytes(rows);
    bytes.insert(bytes.end(), entries.begin(), entries.end());
    PutLE(bytes, SignedSum(entries.data(), entries.size()));
    return bytes;
}

std::vector<std::uint8_t> CurrentFile(const std::vector<Row>& rows) {
    return CurrentFile(rows, static_cast<std::uint32_t>(rows.size()));
}

// The older form: ten entries and the checksum, nothing else.
std::vector<std::uint8_t> OlderFile(const std::vector<Row>& rows) {
    std::vector<std::uint8_t> bytes = EntryBytes(rows);
    PutLE(bytes, SignedSum(bytes.data(), bytes.size()));
    return bytes;
}

// 60 rows scoring 6000, 5900, ... 100.
std::vector<Row> FullTable() {
    std::vector<Row> rows;
    // Row 59 scores 6000 - 5900 = 100, the lowest score in the table. The steps of 100 leave room
    // to insert between two rows.
    for (int i = 0; i < 60; ++i) {
        std::string name = "P";
        name += std::to_string(i);
        rows.push_back(
            {static_cast<std::uint32_t>(6000 - 100 * i), static_cast<std::uint32_t>(i), name});
    }
    return rows;
}

class HiscoreTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        Reset();
    }
    void TearDown() override {
        Reset();
        ScratchDirTest::TearDown();
    }
    static void Reset() {
        // These globals outlive a test, so they are cleared before and after each one. Tests also
        // call this in the middle, so that a following load must get the rows from the file and
        // not from memory.
        std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
        LastInsertedIndex = 0;
        ScoreView = 0;
        ScoreTableUnsaved = false;
    }
    static void ExpectRow(int i, const Row& row) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LocalScoreTable[i].score, row.score);
        EXPECT_EQ(LocalScoreTable[i].kills, row.kills);
        // Building a string reads up to the first zero, so this needs a name that ends within its
        // 32 bytes.
        EXPECT_EQ(std::string(LocalScoreTable[i].name), row.name);
    }
    static bool TableIsEmpty() {
        for (const HighScoreEntry& e : LocalScoreTable) {
            const HighScoreEntry zero{};
            // Whole entries are compared, so a name that was emptied only by zeroing its first
            // byte doesn't count as wiped.
            if (std::memcmp(&e, &zero, sizeof e) != 0) return false;
        }
        return true;
    }
    // Something in memory that a load must either keep or wipe.
    static void FillMemory() {
        // The nines and "OLD" differ from the rows in the files, so a test can tell an entry that
        // was kept from one that was loaded or wiped.
        for (int i = 0; i < 60; ++i) {
            LocalScoreTable[i].score = 9;
            LocalScoreTable[i].kills = 9;
            std::strcpy(LocalScoreTable[i].name, "OLD");
        }
    }
};

TEST_F(HiscoreTest, FirstRunHasAnEmptyTableWhereScoreZeroTakesThePlace) {
    LoadScoreTable();
    EXPECT_TRUE(TableIsEmpty());
    // The empty table consists of entries with score 0, and an equal score goes above, so even 0
    // gets the first place.
    EXPECT_EQ(FindScoreRank(0), 0);
    EXPECT_TRUE(Listing().empty());  // asking writes nothing
}

TEST_F(HiscoreTest, SavedTableRoundTripsInTheCurrentForm) {
    InsertScore(300, 3, "CAROL");
    InsertScore(500, 5, "ALICE");
    InsertScore(400, 4, "BOB");
    // The last insertion was BOB with 400, which lands between 500 and 300. The index is where
    // that entry went, not how many there are.
    EXPECT_EQ(LastInsertedIndex, 1);

    const std::vector<std::uint8_t> file = ReadBytes("hiscore.dat");
    std::vector<Row> rows = {{500, 5, "ALICE"}, {400, 4, "BOB"}, {300, 3, "CAROL"}};
    rows.resize(60, Row{0, 0, ""});
    // The marker and count take 8 bytes, the 60 entries 2400 and the checksum 4. All 60 are
    // written, the empty ones too.
    EXPECT_EQ(file.size(), 2412u);
    EXPECT_EQ(file, CurrentFile(rows));
    EXPECT_EQ(Listing(), std::vector<std::string>{"hiscore.dat"});

    Reset();
    LoadScoreTable();
    for (int i = 0; i < 3; ++i) ExpectRow(i, rows[i]);
    for (int i = 3; i < 60; ++i) ExpectRow(i, {0, 0, ""});

    // A file removed during the run leaves the table in memory as it is.
    std::remove("hiscore.dat");
    EXPECT_EQ(FindScoreRank(450), 1);
    ExpectRow(0, rows[0]);
}

TEST_F(HiscoreTest, EqualScoreGoesAboveAndTheOthersMoveDown) {
    std::vector<Row> rows = FullTable();
    WriteBytes("hiscore.dat", CurrentFile(rows));
    // The table in memory is still empty, so rank 3 shows that asking for a rank reads the file
    // first. Against the empty table 5700 would come first. Row 3 has the same 5700 and moves
    // down.
    EXPECT_EQ(FindScoreRank(5700), 3);
    InsertScore(5700, 77, "NEW");
    EXPECT_EQ(LastInsertedIndex, 3);
    for (int i = 0; i < 3; ++i) ExpectRow(i, rows[i]);
    ExpectRow(3, {5700, 77, "NEW"});
    for (int i = 4; i < 60; ++i) ExpectRow(i, rows[i - 1]);  // the old 59 falls off

    // The file holds the new table.
    Reset();
    LoadScoreTable();
    ExpectRow(3, {5700, 77, "NEW"});
    ExpectRow(4, rows[3]);
}

TEST_F(HiscoreTest, MovedNamesKeepOnlyTheirText) {
    std::vector<Row> rows = FullTable();
    std::vector<std::uint8_t> file = CurrentFile(rows);
    // Bytes after the first entry's zero carry junk; it must not travel with the entry.
    file[8 + 8 + 10] = 'J';
    file[8 + 8 + 31] = 'K';
    std::vector<std::uint8_t> entries(file.begin() + 8, file.end() - 4);
    // The junk bytes count in the checksum. Without a new sum the file would be taken as damaged
    // and the table emptied.
    const std::uint32_t sum = SignedSum(entries.data(), entries.size());
    for (int i = 0; i < 4; ++i)
        file[file.size() - 4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    WriteBytes("hiscore.dat", file);

    InsertScore(9999, 1, "TOP");
    EXPECT_STREQ(LocalScoreTable[1].name, "P0");
    for (int b = 2; b < 32; ++b) EXPECT_EQ(LocalScoreTable[1].name[b], 0) << b;
}

TEST_F(HiscoreTest, ScoreBelowAFullTableChangesNothing) {
    WriteBytes("hiscore.dat", CurrentFile(FullTable()));
    // A marker: when a score finds no place, the index of the earlier insertion has to stay.
    LastInsertedIndex = 17;
    EXPECT_EQ(FindScoreRank(99), -1);
    InsertScore(99, 1, "LOW");
    EXPECT_EQ(LastInsertedIndex, 17);
    EXPECT_EQ(ReadBytes("hiscore.dat"), CurrentFile(FullTable()));  // not written
    ExpectRow(59, FullTable()[59]);
}

TEST_F(HiscoreTest, InsertingAtTheBottomChangesOnlyTheLastEntry) {
    const std::vector<Row> rows = FullTable();
    WriteBytes("hiscore.dat", CurrentFile(rows));
    // The new entry takes the place of the equal one at the bottom. Nothing lies below it, so no
    // row moves and P59 is lost.
    InsertScore(100, 5, "LAST");  // equals entry 59
    EXPECT_EQ(LastInsertedIndex, 59);
    for (int i = 0; i < 59; ++i) ExpectRow(i, rows[i]);
    ExpectRow(59, {100, 5, "LAST"});
}

// An online submission sends the entry that the latest insertion placed; an index from
// elsewhere never reads outside the table.
TEST_F(HiscoreTest, TheLatestEntryIsTheOneTheLastInsertionPlaced) {
    WriteBytes("hiscore.dat", CurrentFile(FullTable()));
    InsertScore(100, 5, "LAST");
    EXPECT_EQ(&LatestScoreEntry(), &LocalScoreTable[59]);
    InsertScore(9999, 1, "TOP");
    EXPECT_EQ(&LatestScoreEntry(), &LocalScoreTable[0]);
    EXPECT_STREQ(LatestScoreEntry().name, "TOP");
    // An index out of range is brought to the nearest end: -1 gives entry 0, and 60 or 1000 gives
    // 59.
    const struct {
        std::int32_t index;
        int entry;
    } cases[] = {{-1, 0}, {60, 59}, {1000, 59}};
    for (const auto& c : cases) {
        LastInsertedIndex = c.index;
        EXPECT_EQ(&LatestScoreEntry(), &LocalScoreTable[c.entry]) << c.index;
    }
}

TEST_F(HiscoreTest, NamesAreCutToThirtyOneCharacters) {
    // The field has 32 bytes and one is kept for the closing zero, so 31 of the 40 characters
    // stay.
    InsertScore(10, 1, std::string(40, 'W').c_str());
    EXPECT_EQ(std::string(LocalScoreTable[0].name), std::string(31, 'W'));
    InsertScore(20, 1, "");
    ExpectRow(0, {20, 1, ""});

    // A stored name without its zero.
    std::vector<Row> rows = {{50, 2, std::string(32, 'Z')}};
    WriteBytes("hiscore.dat", CurrentFile(rows));
    LoadScoreTable();
    ExpectRow(0, {50, 2, std::string(31, 'Z')});
}

TEST_F(HiscoreTest, OlderFormFillsTheFirstTenAndIsRewrittenInTheCurrentForm) {
    std::vector<Row> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(
            {static_cast<std::uint32_t>(1000 - i), static_cast<std::uint32_t>(i), "OLDER"});
    WriteBytes("hiscore.dat", OlderFile(rows));
    ASSERT_EQ(ReadBytes("hiscore.dat").size(), 404u);
    FillMemory();
    LoadScoreTable();
    for (int i = 0; i < 10; ++i) ExpectRow(i, rows[i]);
    // The older form knows nothing of places 10 to 59, so loading it leaves them as they were in
    // memory.
    for (int i = 10; i < 60; ++i) ExpectRow(i, {9, 9, "OLD"});

    InsertScore(5000, 50, "NEW");
    EXPECT_EQ(ReadBytes("hiscore.dat").size(), 2412u);
}

TEST_F(HiscoreTest, ShorterCurrentFileKeepsTheRestOfTheTable) {
    const std::vector<Row> rows = {{70, 7, "A"}, {60, 6, "B"}};
    WriteBytes("hiscore.dat", CurrentFile(rows));
    FillMemory();
    LoadScoreTable();
    ExpectRow(0, rows[0]);
    ExpectRow(1, rows[1]);
    ExpectRow(2, {9, 9, "OLD"});
}

TEST_F(HiscoreTest, ChecksumCountsBytesAsSigned) {
    const std::uint8_t bytes[] = {0xFF, 0x80, 0x7F, 0x01};
    // Read as signed, 0xFF is -1, 0x80 is -128, 0x7F is 127 and 0x01 is 1, which makes -1 for all
    // four. A negative length is treated as no bytes at all.
    EXPECT_EQ(ScoreChecksum(bytes, 1), Start() - 1);
    EXPECT_EQ(ScoreChecksum(bytes + 1, 1), Start() - 128);
    EXPECT_EQ(ScoreChecksum(bytes + 2, 1), Start() + 127);
    EXPECT_EQ(ScoreChecksum(bytes, 4), Start() - 1);
    EXPECT_EQ(ScoreChecksum(bytes, -5), Start());

    // A file whose name bytes are 0x80 and up loads only with the signed sum.
    std::vector<Row> rows = {{321, 1, "\xFF\xE9\x80"}};
    std::vector<std::uint8_t> file = CurrentFile(rows);
    WriteBytes("hiscore.dat", file);
    LoadScoreTable();
    ExpectRow(0, rows[0]);

    std::uint32_t unsignedSum = Start();
    for (size_t i = 8; i < file.size() - 4; ++i) unsignedSum += file[i];
    for (int i = 0; i < 4; ++i)
        file[file.size() - 4 + i] = static_cast<std::uint8_t>(unsignedSum >> (8 * i));
    WriteBytes("hiscore.dat", file);
    LoadScoreTable();
    EXPECT_TRUE(TableIsEmpty());
}

// Every kind of damage empties the whole table, whatever it held.
struct Damage {
    const char* what;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // The bytes are built when the test runs.
    std::vector<std::uint8_t> (*make)();
};

// GoogleTest finds this function by its name and uses it to print the parameter. Otherwise it
// would show the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.what;
}

class DamagedFileTest : public HiscoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFileTest, EmptiesTheTable) {
    WriteBytes("hiscore.dat", GetParam().make());
    // Fills the table first, so that finding it empty shows that the load wiped it and didn't just
    // leave it alone.
    FillMemory();
    LoadScoreTable();
    EXPECT_TRUE(TableIsEmpty());
    // The next insertion writes a sound file.
    InsertScore(5, 1, "AFTER");
    Reset();
    LoadScoreTable();
    ExpectRow(0, {5, 1, "AFTER"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        Damage{"one byte changed",
               [] {
                   auto f = CurrentFile(FullTable());
                   // This is the second character of row 7's name: 8 bytes of header, seven
                   // entries of 40, 8 of score and kills, then 1. It turns "P7" into "P6", which
                   // lowers the sum by 1 and no longer matches.
                   f[8 + 40 * 7 + 9] ^= 0x01;
                   return f;
               }},
        Damage{"checksum cut off",
               [] {
                   auto f = CurrentFile(FullTable());
                   f.resize(f.size() - 1);
                   return f;
               }},
        Damage{"entries cut off",
               [] {
                   auto f = CurrentFile(FullTable());
                   // The header still claims 60 entries, but only 30 follow and there is no
                   // checksum.
                   f.resize(8 + 40 * 30);
                   return f;
               }},
        Damage{"header only",
               [] {
                   auto f = CurrentFile(FullTable());
                   // Six bytes hold the marker and only half of the count.
                   f.resize(6);
                   return f;
               }},
        Damage{"empty", [] { return std::vector<std::uint8_t>{}; }},
        Damage{"count above 60",
               [] {
                   auto rows = FullTable();
                   // With 61 rows the count, the data and the checksum all agree, so only the
                   // limit of 60 can reject this file.
                   rows.push_back({1, 1, "EXTRA"});
                   return CurrentFile(rows);
               }},
        Damage{"huge count", [] { return CurrentFile({}, 0xFFFFFFFFu); }},
        Damage{"count beyond the data", [] { return CurrentFile(FullTable(), 59); }},
        Damage{"older form too short",
               [] {
                   auto f = OlderFile(std::vector<Row>(10, Row{3, 3, "X"}));
                   // One byte short of the 404 that ten entries and a checksum need.
                   f.resize(403);
                   return f;
               }},
        // An older file whose first score is 0xFFFE reads as the current form, and fails.
        Damage{"older form with score 65534",
               [] {
                   std::vector<Row> rows(10, Row{3, 3, "X"});
                   // The first four bytes are then the same as the marker, and the 3 kills that
                   // follow are taken as the count.
                   rows[0].score = 0xFFFE;
                   return OlderFile(rows);
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) {
        std::string name = info.param.what;
        // GoogleTest allows only letters, digits and underscores in a test name, so the spaces
        // must go.
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// The reader stops at the checksum, so whatever follows it neither counts nor wipes the table.
TEST_F(HiscoreTest, BytesAfterTheChecksumAreNotRead) {
    std::vector<Row> older;
    for (int i = 0; i < 10; ++i)
        older.push_back({static_cast<std::uint32_t>(900 - i), static_cast<std::uint32_t>(i), "O"});
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        std::vector<Row> rows;
    } table[] = {
        {"one byte more", CurrentFile(FullTable()), FullTable()},
        {"a page more", CurrentFile(FullTable()), FullTable()},
        {"older form, one byte more", OlderFile(older), older},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> file = row.file;
        file.insert(file.end(), std::string(row.what) == "a page more" ? 4096 : 1, 0xA5);
        WriteBytes("hiscore.dat", file);
        FillMemory();
        LoadScoreTable();
        for (std::size_t i = 0; i < row.rows.size(); ++i)
            ExpectRow(static_cast<int>(i), row.rows[i]);

        // The next insertion keeps every score that the file held.
        InsertScore(row.rows[0].score + 1, 1, "NEW");
        Reset();
        LoadScoreTable();
        ExpectRow(0, {row.rows[0].score + 1, 1, "NEW"});
        // Stops one row early, because the last row of a full table falls off the end.
        for (std::size_t i = 0; i + 1 < row.rows.size(); ++i)
            ExpectRow(static_cast<int>(i + 1), row.rows[i]);
    }
}

TEST_F(HiscoreTest, FailedSaveKeepsTheOldFileAndTheEntryUntilTheNextSave) {
    const std::vector<std::uint8_t> old = CurrentFile(FullTable());
    WriteBytes("hiscore.dat", old);
    StderrCapture said;
    {
        // A save needs 2412 bytes, so it fails after part of them. The inner block ends the limit
        // before the later save, which has to succeed.
        FileSizeLimit limit(1000);  // the disk fills up part-way through the save
        InsertScore(7000, 70, "FIRST");
    }
    EXPECT_EQ(said.Text(),
              std::string("hiscore.dat not saved: cannot write: ") + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadBytes("hiscore.dat"), old);
    // No half-written or temporary file may stay behind in the folder.
    EXPECT_EQ(Listing(), std::vector<std::string>{"hiscore.dat"});
    EXPECT_EQ(LastInsertedIndex, 0);
    ExpectRow(0, {7000, 70, "FIRST"});

    // Loads keep the entry, which the older file lacks, and the next save writes it.
    EXPECT_EQ(FindScoreRank(6500), 1);
    ExpectRow(0, {7000, 70, "FIRST"});
    InsertScore(6500, 65, "SECOND");
    Reset();
    LoadScoreTable();
    ExpectRow(0, {7000, 70, "FIRST"});
    ExpectRow(1, {6500, 65, "SECOND"});
    ExpectRow(2, FullTable()[0]);
}

TEST_F(HiscoreTest, AReadOnlyFileInAWritableFolderIsLeftAsItIs) {
    const std::vector<std::uint8_t> old = CurrentFile(FullTable());
    WriteBytes("hiscore.dat", old);
    // In a writable folder, renaming a new file over this one would work in spite of its mode, so
    // the save has to look at the file's own permission. The checks below make sure that neither
    // its bytes nor its mode changed.
    ASSERT_EQ(chmod("hiscore.dat", 0444), 0);
    StderrCapture said;
    InsertScore(7000, 70, "FIRST");
    EXPECT_EQ(said.Text(), "hiscore.dat not saved: the file is read-only\n");
    EXPECT_EQ(ReadBytes("hiscore.dat"), old);
    struct stat st {};
    ASSERT_EQ(stat("hiscore.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"hiscore.dat"});
    ExpectRow(0, {7000, 70, "FIRST"});
}

TEST_F(HiscoreTest, SaveIntoAReadOnlyFolderKeepsTheOldFile) {
    const std::vector<std::uint8_t> old = CurrentFile(FullTable());
    WriteBytes("hiscore.dat", old);
    if (!MakeFolderReadOnly()) GTEST_SKIP() << "this user can write to a read-only folder";
    InsertScore(7000, 70, "FIRST");
    EXPECT_EQ(ReadBytes("hiscore.dat"), old);
    // The entry stays in memory for this run although it could not be saved.
    ExpectRow(0, {7000, 70, "FIRST"});
}

TEST_F(HiscoreTest, EntryBytesAreLittleEndianFieldByField) {
    HighScoreEntry entry{};
    entry.score = 0x01020304;
    entry.kills = 0xA0B0C0D0;
    std::strcpy(entry.name, "HI");
    std::uint8_t bytes[40];
    WriteHighScoreEntry(entry, bytes);
    // Each field is written with its lowest byte first, whatever the byte order of the machine:
    // 0x01020304 becomes 04 03 02 01. The name follows at byte 8.
    const std::uint8_t head[] = {0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0, 'H', 'I', 0};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    const HighScoreEntry back = ReadHighScoreEntry(bytes);
    EXPECT_EQ(back.score, entry.score);
    EXPECT_EQ(back.kills, entry.kills);
    EXPECT_EQ(std::memcmp(back.name, entry.name, 32), 0);
}

TEST_F(HiscoreTest, TwoTogglesReturnTheView) {
    EXPECT_EQ(ToggleScoreView(), 1);
    EXPECT_EQ(ScoreView, 1);
    EXPECT_EQ(ToggleScoreView(), 0);
    EXPECT_EQ(ScoreView, 0);
}

}  // namespace
