// Dot-matrix text: queued lines, the glyphs' dots and where they land.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/particles.h"
#include "game/state.h"
#include "game/text.h"
#include "tests/game/emitting_game.h"
#include "tests/support/scratch_dir.h"

namespace {

// Every particle the text asks for is noted instead of filling a pool.
using Dot = Emission;
using DotGame = EmittingGame;

// Stand-ins for the two pools, told apart by address only.
alignas(16) unsigned char FakeTextPool[16];
alignas(16) unsigned char FakeEffectsPool[16];

// Gives every test the same start: an empty queue, a camera over the origin, no counted ticks and
// a game that records emissions. The queue, the camera, the tick count and the pool pointers are
// globals, so whatever a test leaves in them would reach the next one.
class TextTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        savedText_ = TextPool;
        savedEffects_ = ShipEffectsPool;
        TextPool = reinterpret_cast<ParticlePool*>(FakeTextPool);
        ShipEffectsPool = reinterpret_cast<ParticlePool*>(FakeEffectsPool);
        TextQueue.count = 0;
        // With the camera at x = 0 and z = 0, expected positions are plain offsets: a line queued
        // at (5, 0) starts at x = 5 - 255 = -250 and z = 195 - 0 = 195.
        CameraEye = Vector3{0, 500, 0};
        TickAccumulator = 0;
        game_ = new DotGame;
    }
    void TearDown() override {
        delete game_;
        TextPool = savedText_;
        ShipEffectsPool = savedEffects_;
        TextQueue.count = 0;
        CameraEye = Vector3{};
        TickAccumulator = 0;
        ScratchDirTest::TearDown();
    }
    // Returned by reference, so a test can clear the list between two flushes and look at the
    // second one alone.
    std::vector<Dot>& Dots() { return game_->emissions; }

    DotGame* game_ = nullptr;

  private:
    ParticlePool* savedText_ = nullptr;
    ParticlePool* savedEffects_ = nullptr;
};

// The font as it is drawn: rows 0 to 9, each row two hex digits, bit 7 the leftmost dot.
struct GlyphCase {
    char character;
    // For example, row 1 of 'A' is 18, binary 00011000, which puts dots in columns 3 and 4.
    const char* rows;
};

// Row 0 is blank in every glyph, so a glyph's first dot lies in row 1. Later tests rely on this
// when they expect it one unit below the line's top.
const GlyphCase kGlyphs[] = {
    {'A', "00 18 24 42 42 7E 42 42 42 42"}, {'B', "00 78 44 44 44 78 44 44 44 78"},
    {'C', "00 3C 42 40 40 40 40 40 42 3C"}, {'D', "00 78 44 42 42 42 42 42 44 78"},
    {'E', "00 7E 40 40 40 78 40 40 40 7E"}, {'F', "00 7E 40 40 40 78 40 40 40 40"},
    {'G', "00 3C 42 40 40 4E 4A 42 42 3C"}, {'H', "00 42 42 42 42 7E 42 42 42 42"},
    {'I', "00 38 10 10 10 10 10 10 10 38"}, {'J', "00 0E 04 04 04 04 04 44 44 38"},
    {'K', "00 46 48 50 60 50 48 44 42 42"}, {'L', "00 40 40 40 40 40 40 40 40 7C"},
    {'M', "00 42 66 5A 52 42 42 42 42 42"}, {'N', "00 42 62 52 4A 4A 46 42 42 42"},
    {'O', "00 3C 42 42 42 42 42 42 42 3C"}, {'P', "00 7C 62 42 7C 40 40 40 40 40"},
    {'Q', "00 1C 22 42 42 42 42 4A 44 3A"}, {'R', "00 7C 42 42 7C 50 48 44 42 42"},
    {'S', "00 3C 42 40 40 3E 02 02 42 3C"}, {'T', "00 FE 10 10 10 10 10 10 10 10"},
    {'U', "00 42 42 42 42 42 42 42 24 18"}, {'V', "00 42 42 42 42 42 24 14 14 08"},
    {'W', "00 42 42 42 42 4A 5A 5A 66 42"}, {'X', "00 42 24 24 18 18 24 24 42 42"},
    {'Y', "00 42 42 42 24 18 10 10 10 10"}, {'Z', "00 7E 04 04 08 10 10 20 20 7E"},
    {'0', "00 38 44 44 44 44 44 44 44 38"}, {'1', "00 18 08 08 08 08 08 08 08 1C"},
    {'2', "00 38 44 04 04 08 10 20 40 7C"}, {'3', "00 78 04 04 38 04 04 04 04 78"},
    {'4', "00 04 0C 14 24 7E 04 04 04 04"}, {'5', "00 7C 40 40 78 04 04 04 04 78"},
    {'6', "00 38 44 40 40 78 44 44 44 38"}, {'7', "00 7C 44 04 08 10 20 20 20 20"},
    {'8', "00 38 44 44 38 44 44 44 44 38"}, {'9', "00 38 44 44 44 3C 04 04 44 38"},
};

// GoogleTest finds this overload by argument lookup and shows the character in its messages
// instead of the struct's raw bytes.
void PrintTo(const GlyphCase& glyph, std::ostream* out) {
    *out << glyph.character;
}

// TextTest already brings in the GoogleTest base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class GlyphTest : public TextTest, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(GlyphTest, DrawsExactlyTheTabledDots) {
    const GlyphCase& glyph = GetParam();
    // Lower case is drawn with the capital's glyph.
    const char text[2] = {static_cast<char>(glyph.character >= 'A' && glyph.character <= 'Z'
                                                ? glyph.character - 'A' + 'a'
                                                : glyph.character),
                          '\0'};
    game_->QueueText(5, 0, 1, 0xFF00FF00u, false, "%s", text);
    game_->FlushText();

    // Compared index by index below, so the order of emission is tested too: top row first, and
    // left to right within a row.
    std::vector<std::pair<int, int>> expected;  // (column, row), row by row
    std::istringstream rows(glyph.rows);
    for (int row = 0; row < 10; ++row) {
        unsigned bits = 0;
        rows >> std::hex >> bits;
        for (int column = 0; column < 8; ++column)
            if (bits & (0x80u >> column)) expected.push_back({column, row});
    }
    // Must be an ASSERT: the loop below indexes Dots() by the expected count and would run past
    // the end if dots were missing.
    ASSERT_EQ(Dots().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Dot& dot = Dots()[i];
        EXPECT_EQ(dot.position.x, -250.0f + expected[i].first) << i;
        EXPECT_EQ(dot.position.y, 10.0f) << i;
        EXPECT_EQ(dot.position.z, 195.0f - expected[i].second) << i;
        EXPECT_EQ(dot.pool, TextPool);
        EXPECT_EQ(dot.color, 0xFF00FF00u);
    }
}

INSTANTIATE_TEST_SUITE_P(Font, GlyphTest, ::testing::ValuesIn(kGlyphs),
                         [](const ::testing::TestParamInfo<GlyphCase>& info) {
                             // The suffix must be unique and made of letters, digits or
                             // underscores. The table's capitals and digits meet that, but a
                             // punctuation glyph would need a spelled-out name.
                             return std::string(1, info.param.character);
                         });

// Row 1 gives 2 dots, the seven 08 rows give 7 and the foot 1C gives 3. The full-queue test steps
// through its dots by this same 12.
TEST_F(TextTest, DigitOneHasTwelveDots) {
    game_->QueueText(5, 0, 1, 0xFFFFFFFFu, false, "1");
    game_->FlushText();
    EXPECT_EQ(Dots().size(), 12u);
}

TEST_F(TextTest, LineIsStoredUpperCasedAndLaidOutCellByCell) {
    game_->QueueText(5, 0, 1, 0xFF00FF00u, false, "score %d", 12);
    ASSERT_EQ(TextQueue.count, 1);
    const TextLine& line = TextQueue.lines[0];
    EXPECT_STREQ(line.text, "SCORE 12");
    EXPECT_EQ(line.x, -250.0f);
    EXPECT_EQ(line.z, 195.0f);
    EXPECT_EQ(line.scale, 1.0f);
    EXPECT_EQ(line.colour, 0xFF00FF00u);
    EXPECT_EQ(line.burst, 0);

    game_->FlushText();
    // Each cell's leftmost dot: 'S' starts one column in, the blank (cell 5) draws nothing.
    std::vector<int> cells(8, 0);
    for (const Dot& dot : Dots()) {
        // A cell is 10 units wide at scale 1 and a glyph fills at most 8 of them, so dividing by
        // 10 gives the cell. The first dot, at -248, gives 2 / 10 = 0.
        const int cell = static_cast<int>(dot.position.x + 250.0f) / 10;
        ASSERT_GE(cell, 0);
        ASSERT_LT(cell, 8);
        ++cells[cell];
        EXPECT_EQ(dot.velocity.x, 0.0f);
        EXPECT_EQ(dot.velocity.z, 0.0f);
        EXPECT_EQ(dot.acceleration.y, 0.0f);
        EXPECT_EQ(dot.life, 0.0f);
    }
    EXPECT_EQ(cells[5], 0);
    for (int cell : {0, 1, 2, 3, 4, 6, 7}) EXPECT_GT(cells[cell], 0) << cell;
    // Row 1 of 'S' is 3C, which starts in column 2. Column 1 is first reached in row 2, so the
    // first dot emitted is not the leftmost one.
    EXPECT_EQ(Dots().front().position.x, -248.0f);  // 'S' row 1 begins in column 2
    EXPECT_EQ(Dots().front().position.z, 194.0f);
}

// A centred line starts half its width left of the camera: "ABCD" is 4 x 10 = 40 wide and starts
// at -20. Other x values only have 255 taken off, so -1.5 gives -256.5.
TEST_F(TextTest, CentresOnlyAtMinusOneExactly) {
    struct Case {
        float x;
        float scale;
        const char* text;
        float relativeX;
    };
    const Case cases[] = {
        {-1.0f, 2.0f, "ABC", -30.0f},  // 60 units wide, centred
        {-1.0f, 1.0f, "ABCD", -20.0f},
        {-1.5f, 1.0f, "ABC", -256.5f},  // a left edge like any other
        {0.0f, 1.0f, "ABC", -255.0f},
    };
    for (const Case& c : cases) {
        // Emptied each time so that the line just queued is always lines[0].
        TextQueue.count = 0;
        game_->QueueText(c.x, 40, c.scale, 0, false, "%s", c.text);
        EXPECT_EQ(TextQueue.lines[0].x, c.relativeX) << c.x << " " << c.text;
        EXPECT_EQ(TextQueue.lines[0].z, 155.0f);
    }
}

TEST_F(TextTest, LinesFollowTheCamera) {
    // Off the origin on both axes, with different values, so that a missing or swapped camera
    // offset shows up.
    CameraEye = Vector3{40, 500, -30};
    game_->QueueText(-1, 195, 1, 0, false, "I");  // top at the camera's z
    game_->FlushText();
    ASSERT_FALSE(Dots().empty());
    // 'I' row 1 is 0x38: columns 2 to 4; the cell starts 5 left of the camera's x.
    EXPECT_EQ(Dots()[0].position.x, 40.0f - 5.0f + 2.0f);
    EXPECT_EQ(Dots()[0].position.z, -30.0f - 1.0f);
}

// Glyph rows end at row 9, so the depth of row 10, 10 x scale = 20 units below the line's top,
// holds nothing but the full stop. Filtering on that z separates it from the dots of '1' and '5'.
TEST_F(TextTest, FullStopIsOneDotBelowTheMiddleOfItsCell) {
    game_->QueueText(5, 0, 2, 0xFF123456u, false, "1.5");
    game_->FlushText();
    std::vector<Dot> belowGlyphs;
    for (const Dot& dot : Dots())
        if (dot.position.z == 195.0f - 20.0f) belowGlyphs.push_back(dot);
    ASSERT_EQ(belowGlyphs.size(), 1u);
    EXPECT_EQ(belowGlyphs[0].position.x, -250.0f + 20.0f + 10.0f);  // cell 1, 5 x scale in
    EXPECT_EQ(belowGlyphs[0].position.y, 10.0f);
    EXPECT_EQ(belowGlyphs[0].pool, TextPool);
    EXPECT_EQ(belowGlyphs[0].color, 0xFF123456u);
}

TEST_F(TextTest, CharactersTheFontLacksTakeACellAndDrawNothing) {
    // The texts go in through "%s" so that '%' arrives as a character and not as a format. The
    // bytes from 0x80 up are negative where char is signed, so a glyph lookup must not use them
    // directly as an index.
    for (const char* text : {"%-:", "\x80\xC8\xFF", "!/,"}) {
        Dots().clear();
        game_->QueueText(5, 0, 1, 0, false, "%s", text);
        game_->FlushText();
        EXPECT_TRUE(Dots().empty()) << text;
    }
    // The cells still advance the pen: 'A' after two such characters starts 20 units on.
    game_->QueueText(5, 0, 1, 0, false, "\x90-A");
    game_->FlushText();
    ASSERT_FALSE(Dots().empty());
    // Two blank cells move the pen 20 units, and row 1 of 'A' begins in column 3.
    EXPECT_EQ(Dots()[0].position.x, -250.0f + 20.0f + 3.0f);
}

TEST_F(TextTest, BurstLineThrowsWhiteSparksOnlyWhenTicksWereCounted) {
    TickAccumulator = 0;
    game_->QueueText(5, 0, 1, 0xFF00FF00u, true, "A.");
    game_->FlushText();
    // No ticks: no sparks at all, but the full stop still shows in the line's colour.
    ASSERT_EQ(Dots().size(), 1u);
    EXPECT_EQ(Dots()[0].pool, TextPool);
    EXPECT_EQ(Dots()[0].color, 0xFF00FF00u);

    Dots().clear();
    TickAccumulator = 1.5f;
    game_->QueueText(5, 0, 1, 0xFF00FF00u, true, "A.");
    // Seeding, taking two numbers and seeding again lets the test know in advance what the flush
    // will draw. This holds only while nothing else calls rand() between the second seeding and
    // the first spark.
    std::srand(1234);
    const int b = std::rand() % 128 - 64;  // the first spark's z speed is drawn first
    const int a = std::rand() % 128 - 64;
    std::srand(1234);
    game_->FlushText();
    ASSERT_EQ(Dots().size(), 22u + 1u);  // 'A' has 22 dots
    for (std::size_t i = 0; i < 22; ++i) {
        const Dot& spark = Dots()[i];
        EXPECT_EQ(spark.pool, ShipEffectsPool);
        EXPECT_EQ(spark.color, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(spark.life, 0.1f);
        EXPECT_EQ(spark.velocity.y, 0.0f);
        // rand() % 128 - 64 runs from -64 to 63, hence the closed lower and open upper bound.
        EXPECT_GE(spark.velocity.x, -64.0f);
        EXPECT_LT(spark.velocity.x, 64.0f);
        EXPECT_GE(spark.velocity.z, -64.0f);
        EXPECT_LT(spark.velocity.z, 64.0f);
        EXPECT_EQ(spark.acceleration.x, 0.0f);
        EXPECT_EQ(spark.acceleration.z, 0.0f);
    }
    EXPECT_EQ(Dots()[0].velocity.z, static_cast<float>(b));
    EXPECT_EQ(Dots()[0].velocity.x, static_cast<float>(a));
    // The full stop follows the 22 sparks because it is the second character, and it goes to the
    // text pool even in a burst line.
    EXPECT_EQ(Dots()[22].pool, TextPool);
}

TEST_F(TextTest, FlushEmptiesTheQueue) {
    game_->QueueText(5, 0, 1, 0, false, "8");
    game_->FlushText();
    EXPECT_EQ(TextQueue.count, 0);
    Dots().clear();
    game_->FlushText();
    EXPECT_TRUE(Dots().empty());
}

TEST_F(TextTest, FullQueueKeepsItsFirstLinesAndDropsTheRest) {
    // Tops are 15 units apart, so a dot's z tells which line it came from.
    for (int i = 0; i < 40; ++i) game_->QueueText(5, static_cast<float>(i * 15), 1, 0, false, "1");
    EXPECT_EQ(TextQueue.count, kTextQueueLength);
    game_->FlushText();
    // Every one of the first 32 lines is drawn, with 12 dots each, and none of the others.
    ASSERT_EQ(Dots().size(), 32u * 12u);
    // Dot i * 12 is the first of line i. For i = 31 its z is 195 - 465 - 1 = -271, so the lines
    // kept are the earliest, drawn in the order they were queued.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Dots()[i * 12].position.z, 195.0f - i * 15 - 1.0f);
    EXPECT_EQ(TextQueue.count, 0);
}

TEST_F(TextTest, LongTextIsCutToTheField) {
    const std::string longText(400, 'w');
    // Two arguments make 404 characters after formatting. The first 255 are kept, so none of
    // "tail" remains, and the stored text still ends in a terminator.
    game_->QueueText(5, 0, 1, 0, false, "%s%s", longText.c_str(), "tail");
    ASSERT_EQ(TextQueue.count, 1);
    EXPECT_EQ(std::string(TextQueue.lines[0].text), std::string(255, 'W'));
}

}  // namespace
