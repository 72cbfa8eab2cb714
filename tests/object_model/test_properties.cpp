/*
 * Checks a property store that keeps each value as text under a text key. A typed setter writes
 * characters and a typed getter parses whatever characters are there, whichever setter wrote them,
 * so most checks write one way and then compare the stored text, the value read back, or both.
 * Blocks are appended in the order their keys are first set and keep their address, which lets a
 * getter hand out a pointer into the store. Expected property counts include the one entry that a
 * plain object starts with.
 */
#include "object_model/properties.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "object_model/scene_object.h"

namespace {

// A plain object holds only "QUA"; the store is all these tests need.
class PropertyTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so no keys carry over and the exact counts
    // below hold.
    SceneObject object;
    SceneObject* o = &object;
};

// GetString gives null for an absent key, and a std::string must not be built from null, so
// absence becomes a visible marker. The result is a copy and keeps its text when the property is
// set again.
std::string Stored(const SceneObject* object, const char* key) {
    const char* text = GetString(object, key);
    return text != nullptr ? text : "<absent>";
}

constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

TEST_F(PropertyTest, FloatsRoundTripThroughSixDecimals) {
    struct Case {
        float value;
        const char* text;
        float readBack;
    };
    // What comes back is the rounded text, not the original float. 0.0078125 lies exactly between
    // two six-decimal values and goes to the even one, 0.007812. 349.9999999f is already 350 as a
    // float, before any text is made.
    const Case cases[] = {
        {0.0000004f, "0.000000", 0.0f},
        {-0.0000004f, "-0.000000", -0.0f},
        {1.25f, "1.250000", 1.25f},
        {-5.0f, "-5.000000", -5.0f},
        {123.456789f, "123.456787", 123.456787f},
        {0.0078125f, "0.007812", 0.007812f},
        {349.9999999f, "350.000000", 350.0f},
        {1e9f, "1000000000.000000", 1e9f},
    };
    for (const Case& c : cases) {
        SetFloat(o, "SPD", c.value);
        EXPECT_EQ(Stored(o, "SPD"), c.text);
        // Float equality treats -0.0 and 0.0 as the same, so only the text comparison above pins
        // the minus sign of the second case.
        EXPECT_EQ(GetFloat(o, "SPD"), c.readBack) << c.text;
    }
}

TEST_F(PropertyTest, EveryFloatComesBackAsItsSixDecimalRounding) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> arena(-400.0f, 400.0f);
    for (int i = 0; i < 20000; ++i) {
        const float value = arena(random);
        char text[64];
        // The C library serves as the reference for both directions. Values stay within 400 of
        // zero, so the longest text is 11 characters, as in -400.000000.
        std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
        SetFloat(o, "SPD", value);
        // An ASSERT stops at the first mismatch, which keeps one fault from printing thousands of
        // messages.
        ASSERT_EQ(GetFloat(o, "SPD"), std::strtof(text, nullptr)) << text;
    }
}

TEST_F(PropertyTest, EveryChangeOfTheTextChangesTheNumbersReadFromIt) {
    // Each step sets the key one way and reads it back another, after a read of the old kind.
    float x = 7, y = 8, z = 9;
    SetVector3(o, "VAL", 1.0f, 2.0f, 3.0f);
    GetVector3(o, "VAL", x, y, z);
    SetString(o, "VAL", "4.5,5");
    // The old values are put back as markers, so a component that the next read does not write can
    // be told from one it does.
    x = 7, y = 8, z = 9;
    GetVector3(o, "VAL", x, y, z);
    // The text now holds two numbers, so z keeps its marker 9. A 3 here would mean that numbers
    // parsed from the earlier text were still in use.
    EXPECT_EQ((std::array{x, y, z}), (std::array{4.5f, 5.0f, 9.0f}));

    SetInt(o, "VAL", 12);
    EXPECT_EQ(GetFloat(o, "VAL"), 12.0f);
    SetFloat(o, "VAL", 2.75f);
    // The text is 2.750000 and integer parsing stops at the point, so the result is cut to 2, not
    // rounded to 3.
    EXPECT_EQ(GetInt(o, "VAL"), 2);
    SetString(o, "VAL", "31AB");
    EXPECT_EQ(GetInt(o, "VAL"), 31);
    EXPECT_EQ(GetFloat(o, "VAL"), 31.0f);
    SetBool(o, "VAL", true);
    // The stored text is now T, which has no leading digits, so both numeric reads give zero.
    EXPECT_EQ(GetInt(o, "VAL"), 0);
    EXPECT_EQ(GetFloat(o, "VAL"), 0.0f);

    int pointee = 0;
    SetPointer(o, "VAL", &pointee);
    EXPECT_EQ(GetPointer(o, "VAL"), &pointee);
    SetString(o, "VAL", "");
    EXPECT_EQ(GetPointer(o, "VAL"), nullptr);
    SetVector4(o, "VAL", 0.1f, 0.2f, 0.3f, 0.4f);
    float w = 0;
    GetVector4(o, "VAL", x, y, z, w);
    EXPECT_EQ((std::array{x, y, z, w}), (std::array{0.1f, 0.2f, 0.3f, 0.4f}));
    SetFloat(o, "VAL", -1.5f);
    x = 7, y = 8, z = 9, w = 10;
    GetVector4(o, "VAL", x, y, z, w);
    // A single float reads as a vector of one number: x becomes -1.5 and the other three keep what
    // the caller had.
    EXPECT_EQ((std::array{x, y, z, w}), (std::array{-1.5f, 8.0f, 9.0f, 10.0f}));
}

TEST_F(PropertyTest, TruthIsAStoredTextBeginningWithT) {
    struct Case {
        const char* set;
        const char* stored;
        bool read;
    };
    // Lower-case t reads as true because values are upper-cased when stored. The test looks at the
    // very first character, so a leading space makes the value false, and 1 does not count as
    // true.
    const Case cases[] = {
        {"T", "T", true},       {"TRUE", "TRUE", true}, {"t", "T", true},
        {"true", "TRUE", true}, {"F", "F", false},      {"YES", "YES", false},
        {"", "", false},        {" T", " T", false},    {"1", "1", false},
    };
    for (const Case& c : cases) {
        SetString(o, "ISA", c.set);
        EXPECT_EQ(Stored(o, "ISA"), c.stored);
        EXPECT_EQ(GetBool(o, "ISA"), c.read) << c.set;
    }
    SetBool(o, "ISA", true);
    EXPECT_EQ(Stored(o, "ISA"), "T");
    SetBool(o, "ISA", false);
    EXPECT_EQ(Stored(o, "ISA"), "F");
    EXPECT_FALSE(GetBool(o, "ISV"));
}

TEST_F(PropertyTest, MissingKeysReadAsTheirKindsDefault) {
    EXPECT_EQ(FindProperty(o, "POS"), nullptr);
    EXPECT_EQ(GetString(o, "POS"), nullptr);
    EXPECT_FALSE(GetBool(o, "POS"));
    EXPECT_EQ(GetInt(o, "POS"), 0);
    EXPECT_EQ(GetFloat(o, "POS"), 0.0f);
    EXPECT_EQ(GetPointer(o, "POS"), nullptr);
    // Nonzero starting values prove that the getter itself writes the zeros. An absent key clears
    // every component, unlike a present text with too few numbers, which leaves the remainder
    // alone.
    float x = 7, y = 8, z = 9, w = 10;
    GetVector3(o, "POS", x, y, z);
    EXPECT_EQ((std::array{x, y, z}), (std::array{0.0f, 0.0f, 0.0f}));
    x = y = z = w = 7;
    GetVector4(o, "POS", x, y, z, w);
    EXPECT_EQ((std::array{x, y, z, w}), (std::array{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(object.properties.size(), 1u) << "reading adds nothing";
}

TEST_F(PropertyTest, AVectorWithTooFewNumbersLeavesTheRestAsTheCallerHadThem) {
    struct Case {
        const char* text;
        std::array<float, 4> read;
    };
    // Reading goes on only while a comma directly follows a number. Space before a number is
    // skipped, so "1, 2,3" gives three values, but space before a comma ends the read after 1. In
    // "1,,3" the empty field stops it too, and the 3 does not move up into y.
    const Case cases[] = {
        {"1,2,3,4", {1, 2, 3, 4}},   {"1.5,2.5", {1.5f, 2.5f, 9, 10}}, {"", {7, 8, 9, 10}},
        {"POS", {7, 8, 9, 10}},      {"1;2;3", {1, 8, 9, 10}},         {"1, 2,3", {1, 2, 3, 10}},
        {"1 ,2,3", {1, 8, 9, 10}},   {"1,,3", {1, 8, 9, 10}},          {"-1E2,2", {-100, 2, 9, 10}},
        {"1,2,3,4,5", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SetString(o, "VEC", c.text);
        float x = 7, y = 8, z = 9, w = 10;
        GetVector4(o, "VEC", x, y, z, w);
        EXPECT_EQ((std::array{x, y, z, w}), c.read) << c.text;
        x = 7, y = 8, z = 9;
        GetVector3(o, "VEC", x, y, z);
        EXPECT_EQ((std::array{x, y, z}), (std::array{c.read[0], c.read[1], c.read[2]})) << c.text;
    }
}

TEST_F(PropertyTest, VectorSetsWriteEveryComponent) {
    SetVector3(o, "POS", 1.0f, -2.5f, 0.0f);
    EXPECT_EQ(Stored(o, "POS"), "1.000000,-2.500000,0.000000");
    SetVector4(o, "QUA", 0.0f, 0.5f, -0.25f, 1.0f);
    EXPECT_EQ(Stored(o, "QUA"), "0.000000,0.500000,-0.250000,1.000000");
    float x = 0, y = 0, z = 0, w = 0;
    GetVector4(o, "QUA", x, y, z, w);
    EXPECT_EQ((std::array{x, y, z, w}), (std::array{0.0f, 0.5f, -0.25f, 1.0f}));
}

TEST_F(PropertyTest, IntegersUseDecimalTextAndReadLikeAtoiWithoutOverflow) {
    SetInt(o, "TYP", -5);
    EXPECT_EQ(Stored(o, "TYP"), "-5");
    EXPECT_EQ(GetInt(o, "TYP"), -5);
    // The lowest value has no positive counterpart in 32 bits, so a parser that built the
    // magnitude first and then negated it would overflow.
    for (std::int32_t value : {0, 44, std::numeric_limits<std::int32_t>::max(),
                               std::numeric_limits<std::int32_t>::min()}) {
        SetInt(o, "TYP", value);
        EXPECT_EQ(GetInt(o, "TYP"), value);
    }
    struct Case {
        const char* text;
        std::int32_t read;
    };
    // Digits are read up to the first other character, after any leading space. Out-of-range text
    // clamps to the nearest limit: 2147483648 is one above the maximum and gives the maximum,
    // where atoi has no defined result.
    const Case cases[] = {
        {"12AB", 12},
        {"ab", 0},
        {" -17 ", -17},
        {"2147483648", std::numeric_limits<std::int32_t>::max()},
        {"99999999999999999999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999999999999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        SetString(o, "TYP", c.text);
        EXPECT_EQ(GetInt(o, "TYP"), c.read) << c.text;
    }
}

TEST_F(PropertyTest, GetStringPointsAtTheBlockAndShowsLaterSets) {
    SetString(o, "DET", "first");
    const char* text = GetString(o, "DET");
    ASSERT_NE(text, nullptr);
    // This compares addresses, not characters: the getter returns the block's own value field.
    EXPECT_EQ(text, FindProperty(o, "DET")->value);
    // Enough new keys to need fresh storage: the block must not move.
    for (int i = 0; i < 40; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "K%d", i);
        SetInt(o, key, i);
    }
    SetString(o, "DET", "second");
    // The pointer was taken before both the growth and this set, so it shows that setters
    // overwrite the characters in place. A caller who needs the old text must copy it.
    EXPECT_STREQ(text, "SECOND");
    SetFloat(o, "DET", 2.5f);
    EXPECT_STREQ(text, "2.500000");
    EXPECT_EQ(GetString(o, "DET"), text);
    // The count is QUA, DET and the 40 new keys.
    EXPECT_EQ(object.properties.size(), 42u);
}

TEST_F(PropertyTest, SettingAnExistingKeyAddsNoBlock) {
    SetFloat(o, "SPD", 1.0f);
    const Property* block = FindProperty(o, "SPD");
    for (int i = 0; i < 100; ++i) SetFloat(o, "SPD", static_cast<float>(i));
    EXPECT_EQ(object.properties.size(), 2u);
    EXPECT_EQ(FindProperty(o, "SPD"), block);
}

TEST_F(PropertyTest, KeysCompareExactlyAndAreStoredUpperCase) {
    // The keys share prefixes and lie on both sides of eight characters, so a comparison of only a
    // leading part would mix them up. The last two agree in their first 16 characters.
    const char* keys[] = {"A",
                          "AB",
                          "ABC",
                          "ABCDEFG",
                          "ABCDEFGH",
                          "ABCDEFGHI",
                          "ABCDEFGHJ",
                          "LONG_KEY_NUMBER_ONE",
                          "LONG_KEY_NUMBER_TWO"};
    // All keys are set before any is read, so a set that landed on another key's block would show
    // as a wrong number.
    for (int i = 0; i < 9; ++i) SetInt(o, keys[i], i);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(GetInt(o, keys[i]), i) << keys[i];
        EXPECT_STREQ(FindProperty(o, keys[i])->key, keys[i]);
    }
    EXPECT_EQ(FindProperty(o, "ABCD"), nullptr);
    EXPECT_EQ(FindProperty(o, "abc"), nullptr) << "lower case is never found";

    // The empty key is a key like any other, never found in the room after the last block.
    EXPECT_EQ(GetString(o, ""), nullptr);
    SetInt(o, "", 5);
    EXPECT_EQ(GetInt(o, ""), 5);
    EXPECT_STREQ(object.properties[object.properties.size() - 1].key, "");

    // Lookup uses the caller's spelling as it stands, while storing upper-cases it. The search for
    // spd therefore misses, a new block is appended as SPD, and only the upper-case spelling finds
    // it afterwards.
    SetString(o, "spd", "1");
    EXPECT_STREQ(object.properties[object.properties.size() - 1].key, "SPD");
    EXPECT_EQ(FindProperty(o, "spd"), nullptr);
    EXPECT_EQ(GetInt(o, "SPD"), 1);
}

TEST_F(PropertyTest, EveryKeyOfAManyKeyedObjectReadsItsOwnFirstBlockInAnyOrder) {
    // Far more keys than the store remembers blocks for, read in two orders; then a second
    // block under an existing key (set through its lower-case spelling) is never the one read.
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "K%d", i);
        keys.emplace_back(key);
    }
    for (int i = 0; i < 200; ++i) SetInt(o, keys[i].c_str(), i);
    for (int round = 0; round < 2; ++round)
        for (int j = 0; j < 200; ++j) {
            // The first round runs backwards. The second steps by 7, which shares no factor with
            // 200, so it visits each index once in a scattered order.
            const int i = round == 0 ? 199 - j : (j * 7) % 200;
            ASSERT_EQ(GetInt(o, keys[i].c_str()), i) << keys[i];
        }
    SetString(o, "k5", "-1");
    // The count is QUA, the 200 keys and the second K5, which sits last at index 201. Reads and
    // sets of K5 both reach the earlier block, so the later one keeps -1.
    EXPECT_EQ(object.properties.size(), 202u);
    EXPECT_EQ(GetInt(o, "K5"), 5);
    SetInt(o, "K5", 55);
    EXPECT_EQ(GetInt(o, "K5"), 55);
    EXPECT_STREQ(object.properties[201].value, "-1");
}

TEST_F(PropertyTest, UpperCasingChangesOnlyTheLettersAToZ) {
    // Every byte but zero, in values short enough to fit and in a key.
    for (int start = 1; start < 256; start += 100) {
        std::string text;
        for (int c = start; c < start + 100 && c < 256; ++c) text += static_cast<char>(c);
        std::string expected = text;
        // The range is spelled out because toupper depends on the locale, and bytes outside a to z
        // must stay as they are.
        for (char& c : expected)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        SetString(o, "TXT", text.c_str());
        EXPECT_EQ(Stored(o, "TXT"), expected);
        // 63 characters is the longest key that fits. Each run yields a key not seen before, so
        // its block is the last one.
        const std::string key = text.substr(0, 63);
        SetInt(o, key.c_str(), 1);
        EXPECT_EQ(object.properties[object.properties.size() - 1].key, expected.substr(0, 63));
    }
}

TEST_F(PropertyTest, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the returned string, so the name is copied before the
    // locale changes.
    const std::string saved = previous != nullptr ? previous : "C";
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"})
        if ((comma = std::setlocale(LC_ALL, name)) != nullptr) break;
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    SetFloat(o, "SPD", 1.25f);
    // A decimal comma would be fatal here, since the comma also separates components: 1,500000
    // would read as two numbers.
    SetVector3(o, "POS", 1.5f, -2.0f, 3.25f);
    const std::string speed = Stored(o, "SPD");
    const float read = GetFloat(o, "SPD");
    float x = 0, y = 0, z = 0;
    GetVector3(o, "POS", x, y, z);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(speed, "1.250000");
    EXPECT_EQ(read, 1.25f);
    EXPECT_EQ((std::array{x, y, z}), (std::array{1.5f, -2.0f, 3.25f}));
}

TEST_F(PropertyTest, TextBeyondAFieldIsBoundedAndNeverOverflows) {
    const std::string longValue(200, 'v');
    SetString(o, "TXT", longValue.c_str());
    EXPECT_EQ(Stored(o, "TXT"), std::string(127, 'V'));

    const std::string fits(63, 'K');
    SetInt(o, fits.c_str(), 3);
    EXPECT_EQ(GetInt(o, fits.c_str()), 3);
    // An overlong key is refused whole, not cut. Cut to 63 characters, it would name the key set
    // just above and overwrite its 3.
    const std::string tooLong(64, 'K');
    const std::size_t before = object.properties.size();
    SetInt(o, tooLong.c_str(), 4);
    EXPECT_EQ(object.properties.size(), before) << "a key that does not fit is refused";
    EXPECT_EQ(GetString(o, tooLong.c_str()), nullptr);

    SetFloat(o, "BIG", FLT_MAX);
    EXPECT_EQ(Stored(o, "BIG"), "340282346638528859811704183484516925440.000000");
    EXPECT_EQ(GetFloat(o, "BIG"), FLT_MAX);

    // Four of the widest floats make 191 characters: the first 127 are kept.
    SetVector4(o, "BIG", -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    const std::string widest = "-340282346638528859811704183484516925440.000000";
    // Each number takes 47 characters, so the cut falls inside the third, after its sign and 30 of
    // its 39 digits. Only x and y come back whole, z is left unchecked, and w keeps the caller's
    // 5.
    EXPECT_EQ(Stored(o, "BIG"), (widest + "," + widest + "," + widest).substr(0, 127));
    float x = 0, y = 0, z = 0, w = 5;
    GetVector4(o, "BIG", x, y, z, w);
    EXPECT_EQ(x, -FLT_MAX);
    EXPECT_EQ(y, -FLT_MAX);
    EXPECT_EQ(w, 5.0f);
}

TEST_F(PropertyTest, NonFiniteFloatsAreStoredAsPrintfWritesThem) {
    SetFloat(o, "SPD", kInf);
    // Values are upper-cased on storing, and the float reader accepts the words in that form.
    EXPECT_EQ(Stored(o, "SPD"), "INF");
    EXPECT_EQ(GetFloat(o, "SPD"), kInf);
    SetFloat(o, "SPD", -kInf);
    EXPECT_EQ(Stored(o, "SPD"), "-INF");
    EXPECT_EQ(GetFloat(o, "SPD"), -kInf);
    SetFloat(o, "SPD", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Stored(o, "SPD"), "NAN");
    // NaN is unequal to everything, itself included, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(GetFloat(o, "SPD")));
    SetVector3(o, "POS", kInf, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_EQ(Stored(o, "POS"), "INF,NAN,1.000000");
}

TEST_F(PropertyTest, ARealPointerSurvivesTheIntegerProperty) {
    auto mesh = std::make_unique<std::uint64_t[]>(4);
    SetPointer(o, "MSH", mesh.get());
    EXPECT_EQ(GetPointer(o, "MSH"), mesh.get());
    EXPECT_EQ(Stored(o, "MSH"), std::to_string(reinterpret_cast<std::intptr_t>(mesh.get())));

    // The values lie on both sides of the 32-bit limit, where a narrower integer would lose the
    // upper half. The last two have the top bit set, so they are negative as signed numbers, the
    // largest being -1. None of these pointers is dereferenced.
    const std::uintptr_t values[] = {0,
                                     1,
                                     0xFFFFFFFFu,
                                     0x100000000u,
                                     0x7FFFFFFFFFF8u,
                                     0xFFFF800000001000u,
                                     std::numeric_limits<std::uintptr_t>::max()};
    for (std::uintptr_t value : values) {
        void* pointer = reinterpret_cast<void*>(value);
        SetPointer(o, "MSH", pointer);
        EXPECT_EQ(GetPointer(o, "MSH"), pointer) << value;
    }
    EXPECT_EQ(GetPointer(o, "REF"), nullptr);
}
