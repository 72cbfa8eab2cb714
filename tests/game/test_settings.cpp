// The options file "settings.dat" and the stick filter.
#include "game/settings.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Checks how the settings globals travel to and from "settings.dat", and how the stick filter
// applies them. Most file tests patch or cut one 48-byte sample image, write it, load it and
// compare the globals; the save tests compare the bytes on disk instead. The layout they rely on
// is four invert bytes from 0, two floats at 4 and 8, a 32-byte name at 12 and the id at 44. The
// settings are shared by the whole process, so both fixtures put the defaults back after each
// test.
void ResetSettings() {
    InvertLeftX = InvertLeftY = InvertRightX = InvertRightY = 0;
    LeftDeadZone = RightDeadZone = 0.1f;
    std::memset(PlayerName, 0, sizeof PlayerName);
    PlayerId = 0;
}

// Writes the lowest byte first whatever the host's own order: 0xC0FFEE01 at 44 becomes 01 EE FF
// C0. The vector does not grow, so at + 3 must already lie inside it.
void PutLE(std::vector<std::uint8_t>& bytes, size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the representation instead of converting the value: 0.25f gives 0x3E800000, where a cast
// would give 0.
std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A 48-byte file whose every field differs from its default.
std::vector<std::uint8_t> SampleFile() {
    std::vector<std::uint8_t> bytes(48, 0);
    bytes[0] = 1;
    // Left y stays 0 between flags of 1, so a load that shifted or swapped the flags would show.
    bytes[1] = 0;
    bytes[2] = 1;
    bytes[3] = 1;
    PutLE(bytes, 4, FloatBits(0.25f));
    PutLE(bytes, 8, FloatBits(0.75f));
    std::memcpy(&bytes[12], "ZORBA", 5);
    // The name's zero is at 17, so a string comparison cannot see this byte. The round trip
    // compares every byte, so load and save must carry the whole 32-byte field, not just the
    // string.
    bytes[20] = 'q';  // after the zero: no meaning
    PutLE(bytes, 44, 0xC0FFEE01u);
    return bytes;
}

class SettingsTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        // Must come before any load: a field the file does not hold keeps the value it had.
        ResetSettings();
    }
    void TearDown() override {
        ResetSettings();
        ScratchDirTest::TearDown();
    }
};

TEST_F(SettingsTest, WithoutAFileTheDefaultsStayAndAreSavedInFull) {
    LoadSettings();
    EXPECT_EQ(InvertLeftX | InvertLeftY | InvertRightX | InvertRightY, 0);
    EXPECT_EQ(LeftDeadZone, 0.1f);
    EXPECT_EQ(RightDeadZone, 0.1f);
    EXPECT_STREQ(PlayerName, "");
    EXPECT_EQ(PlayerId, 0u);

    PlayerId = 1234567;
    SaveSettings();
    std::vector<std::uint8_t> expected(48, 0);
    PutLE(expected, 4, FloatBits(0.1f));
    PutLE(expected, 8, FloatBits(0.1f));
    PutLE(expected, 44, 1234567);
    EXPECT_EQ(ReadBytes("settings.dat"), expected);
    // A save that left a temporary file behind would add a second name here.
    EXPECT_EQ(Listing(), std::vector<std::string>{"settings.dat"});
}

TEST_F(SettingsTest, CurrentFormRoundTrips) {
    WriteBytes("settings.dat", SampleFile());
    LoadSettings();
    EXPECT_EQ(InvertLeftX, 1);
    EXPECT_EQ(InvertLeftY, 0);
    EXPECT_EQ(InvertRightX, 1);
    EXPECT_EQ(InvertRightY, 1);
    EXPECT_EQ(LeftDeadZone, 0.25f);
    EXPECT_EQ(RightDeadZone, 0.75f);
    EXPECT_STREQ(PlayerName, "ZORBA");
    EXPECT_EQ(PlayerId, 0xC0FFEE01u);

    // With the old file gone, the bytes compared next can only come from the save.
    std::remove("settings.dat");
    SaveSettings();
    EXPECT_EQ(ReadBytes("settings.dat"), SampleFile());
}

TEST_F(SettingsTest, OlderFormHasNoPlayerIdAndIsSavedInTheCurrentForm) {
    std::vector<std::uint8_t> older = SampleFile();
    // Cuts off exactly the id at 44 to 47; the name, 12 to 43, is still whole.
    older.resize(44);
    WriteBytes("settings.dat", older);
    LoadSettings();
    EXPECT_EQ(InvertRightY, 1);
    EXPECT_EQ(RightDeadZone, 0.75f);
    EXPECT_STREQ(PlayerName, "ZORBA");
    EXPECT_EQ(PlayerId, 0u);  // none: the game takes a new one

    PlayerId = 42;
    SaveSettings();
    std::vector<std::uint8_t> expected = SampleFile();
    PutLE(expected, 44, 42);
    EXPECT_EQ(ReadBytes("settings.dat"), expected);
}

TEST_F(SettingsTest, StoredPlayerIdOfZeroReadsAsNone) {
    std::vector<std::uint8_t> bytes = SampleFile();
    // Zero doubles as the "no id" value, so this full-length file ends up like the 44-byte form.
    PutLE(bytes, 44, 0);
    WriteBytes("settings.dat", bytes);
    LoadSettings();
    EXPECT_EQ(PlayerId, 0u);
    EXPECT_STREQ(PlayerName, "ZORBA");
}

TEST_F(SettingsTest, ShortFilesGiveTheFieldsTheyHoldWhole) {
    const std::vector<std::uint8_t> full = SampleFile();
    // The sizes lie on and around the ends of the fields. At 11 the left dead zone (4 to 7) is
    // whole but the right one lacks a byte, so they load as 0.25 and 0.1. At 43 the name lacks one
    // byte and stays empty.
    for (size_t size : {0u, 1u, 3u, 4u, 7u, 8u, 11u, 12u, 43u}) {
        SCOPED_TRACE(size);
        // Without this, a value loaded in an earlier pass could pass for one read from the present
        // file.
        ResetSettings();
        WriteBytes("settings.dat", std::vector<std::uint8_t>(full.begin(), full.begin() + size));
        LoadSettings();
        EXPECT_EQ(InvertLeftX, size >= 1 ? 1 : 0);
        EXPECT_EQ(InvertRightX, size >= 3 ? 1 : 0);
        EXPECT_EQ(InvertRightY, size >= 4 ? 1 : 0);
        EXPECT_EQ(LeftDeadZone, size >= 8 ? 0.25f : 0.1f);
        EXPECT_EQ(RightDeadZone, size >= 12 ? 0.75f : 0.1f);
        EXPECT_STREQ(PlayerName, "");
        EXPECT_EQ(PlayerId, 0u);
    }
}

TEST_F(SettingsTest, NameWithoutItsZeroKeepsThirtyOneCharacters) {
    std::vector<std::uint8_t> bytes = SampleFile();
    // Fills 12 to 43 and leaves no zero in the field. The last byte has to give way to the
    // terminator, hence 31 characters, and the id right behind must come through unharmed.
    std::memset(&bytes[12], 'N', 32);
    WriteBytes("settings.dat", bytes);
    LoadSettings();
    EXPECT_EQ(std::string(PlayerName), std::string(31, 'N'));
    EXPECT_EQ(PlayerId, 0xC0FFEE01u);
}

// What no comparison can use falls back; a finite value above 1 stays (its slider shows 100).
TEST_F(SettingsTest, OnlyNegativeOrNonFiniteDeadZonesFallBackToTheDefault) {
    // A plain "less than 0" check would not do: it is false for NaN and for positive infinity, yet
    // both must load as 0.1.
    const struct {
        float stored;
        float loaded;
    } table[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.1f},
        {-std::numeric_limits<float>::quiet_NaN(), 0.1f},
        {-0.01f, 0.1f},
        {std::numeric_limits<float>::infinity(), 0.1f},
        {-std::numeric_limits<float>::infinity(), 0.1f},
        {0.0f, 0.0f},
        {1.0f, 1.0f},
        {0.55f, 0.55f},
        {1.01f, 1.01f},
        {250.0f, 250.0f},
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.stored);
        std::vector<std::uint8_t> bytes = SampleFile();
        // Both fields get the same bits, so each has to apply the rule itself.
        PutLE(bytes, 4, FloatBits(row.stored));
        PutLE(bytes, 8, FloatBits(row.stored));
        WriteBytes("settings.dat", bytes);
        LoadSettings();
        EXPECT_EQ(LeftDeadZone, row.loaded);
        EXPECT_EQ(RightDeadZone, row.loaded);
    }
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile) {
    WriteBytes("settings.dat", SampleFile());
    // These changes make a save that did go through differ from the sample.
    InvertLeftY = 1;
    PlayerId = 7;
    StderrCapture said;
    {
        // Ten bytes are fewer than the 48 to be written, so the write fails with EFBIG. The inner
        // scope confines the limit to the save, ahead of the checks.
        FileSizeLimit limit(10);  // the disk fills up part-way through the save
        SaveSettings();
    }
    EXPECT_EQ(said.Text(),
              std::string("settings.dat not saved: cannot write: ") + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadBytes("settings.dat"), SampleFile());
    EXPECT_EQ(Listing(), std::vector<std::string>{"settings.dat"});
}

TEST_F(SettingsTest, AReadOnlyFileInAWritableFolderIsLeftAsItIs) {
    WriteBytes("settings.dat", SampleFile());
    // POSIX lets a rename replace a read-only file if its folder is writable, so the file's own
    // mode has to decide here.
    ASSERT_EQ(chmod("settings.dat", 0444), 0);
    PlayerId = 7;
    StderrCapture said;
    SaveSettings();
    EXPECT_EQ(said.Text(), "settings.dat not saved: the file is read-only\n");
    EXPECT_EQ(ReadBytes("settings.dat"), SampleFile());
    struct stat st {};
    ASSERT_EQ(stat("settings.dat", &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"settings.dat"});
}

TEST_F(SettingsTest, SaveIntoAReadOnlyFolderKeepsTheOldFile) {
    WriteBytes("settings.dat", SampleFile());
    PlayerId = 7;
    // Comes after the sample is written, since no file could be created afterwards. Root, for one,
    // is not held back by permission bits, hence the skip.
    if (!MakeFolderReadOnly()) GTEST_SKIP() << "this user can write to a read-only folder";
    SaveSettings();
    EXPECT_EQ(ReadBytes("settings.dat"), SampleFile());
}

struct StickCase {
    const char* what;
    std::uint8_t invert[4];  // left x, left y, right x, right y
    float leftDeadZone, rightDeadZone;
    float in[4];
    float out[4];
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StickCase; without it a failure would print the raw bytes.
void PrintTo(const StickCase& c, std::ostream* os) {
    *os << c.what;
}

class StickFilterTest : public ::testing::TestWithParam<StickCase> {
  protected:
    // No reset is needed beforehand, because the test body sets all four flags and both dead
    // zones.
    void TearDown() override { ResetSettings(); }
};

TEST_P(StickFilterTest, InvertsThenZeroesWithinTheDeadZone) {
    const StickCase& c = GetParam();
    InvertLeftX = c.invert[0];
    InvertLeftY = c.invert[1];
    InvertRightX = c.invert[2];
    InvertRightY = c.invert[3];
    LeftDeadZone = c.leftDeadZone;
    RightDeadZone = c.rightDeadZone;
    float v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    ApplyStickSettings(v[0], v[1], v[2], v[3]);
    // Exact comparison works because a value is either zeroed, kept or negated. A negated zero
    // passes too, as -0 equals 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.out[i]) << i;
}

const float kAbove = std::nextafter(0.1f, 1.0f);  // the first float past 0.1f
const float kFull = -32767.0f / 32768.0f;         // the stick's far end on the negative side

// "right only" shows the order and the split: 0.2 on right x turns to -0.2 and falls inside 0.3,
// -0.4 on right y turns to 0.4 and stays, and the left values pass untouched because their dead
// zone is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StickFilterTest,
    ::testing::Values(
        // Both bounds are inside, compared in single precision.
        StickCase{"bounds", {0, 0, 0, 0}, 0.1f, 0.1f, {0.1f, -0.1f, 0.1f, -0.1f}, {0, 0, 0, 0}},
        StickCase{"just past",
                  {0, 0, 0, 0},
                  0.1f,
                  0.1f,
                  {kAbove, -kAbove, kAbove, -kAbove},
                  {kAbove, -kAbove, kAbove, -kAbove}},
        StickCase{"no rescaling",
                  {0, 0, 0, 0},
                  0.1f,
                  0.1f,
                  {0.11f, 0.05f, -0.5f, 0.09f},
                  {0.11f, 0, -0.5f, 0}},
        StickCase{"inverted", {0, 1, 0, 0}, 0.1f, 0.1f, {0, 0.5f, 0, 0}, {0, -0.5f, 0, 0}},
        StickCase{"inverted inside", {0, 1, 0, 0}, 0.6f, 0.1f, {0, 0.5f, 0, 0}, {0, 0, 0, 0}},
        StickCase{"right only",
                  {0, 0, 1, 1},
                  0.0f,
                  0.3f,
                  {0.2f, -0.2f, 0.2f, -0.4f},
                  {0.2f, -0.2f, 0, 0.4f}},
        StickCase{"left only",
                  {1, 1, 0, 0},
                  0.3f,
                  0.0f,
                  {0.2f, -0.4f, 0.2f, -0.2f},
                  {0, 0.4f, 0.2f, -0.2f}},
        StickCase{"zero dead zone",
                  {0, 0, 0, 0},
                  0.0f,
                  0.0f,
                  {0, 1e-6f, -1e-6f, 0},
                  {0, 1e-6f, -1e-6f, 0}},
        StickCase{"whole range dead",
                  {0, 0, 0, 0},
                  1.0f,
                  1.0f,
                  {1.0f, kFull, -1.0f, 0.999f},
                  {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<StickCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "just past"
        // becomes "just_past". Two cases must not share a name.
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

}  // namespace
