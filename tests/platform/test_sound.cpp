// The sound manager over SDL2_mixer, through SDL's dummy audio driver (silent, real time).
#include "platform/framework/sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// A PCM WAV file: a square wave of `frames` frames.
std::string Wav(DWORD rate, WORD channels, WORD bits, DWORD frames) {
    // The bytes of one frame: 2 channels of 16 bits make 4.
    const WORD blockAlign = static_cast<WORD>(channels * bits / 8);
    const DWORD dataBytes = frames * blockAlign;
    std::string out;
    // Appends the value lowest byte first, as WAV needs, whatever the host's byte order:
    // put(0x2000, 2) gives 00 20.
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: a header of 44 less 8 is 36, plus the
    // samples.
    put(36 + dataBytes, 4);
    out += "WAVEfmt ";
    // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    out += "data";
    put(dataBytes, 4);
    for (DWORD f = 0; f < frames; ++f) {
        // The level flips after 16 frames, so one wave takes 32; at 8,000 frames a second that is
        // 250 Hz.
        const bool high = (f / 16) % 2 != 0;
        for (WORD c = 0; c < channels; ++c) {
            // Samples of 8 bits are unsigned around 0x80, so 0x60 and 0xA0 lie evenly on both
            // sides. Samples of 16 bits are signed: 0x2000 is 8192 and 0xE000 is -8192.
            if (bits == 8)
                put(high ? 0xA0 : 0x60, 1);
            else
                put(high ? 0x2000 : 0xE000, 2);
        }
    }
    return out;
}

// Long enough that no buffer finishes while a test runs: 30 s at 1,000 frames a second.
std::string LongWav() {
    // The low rate keeps the file small: one byte a frame makes 30,000 bytes of samples.
    return Wav(1000, 1, 8, 30000);
}

// Owns one manager and one sound, and frees both at the end. A test that deletes either early must
// set the pointer to null, or it would be deleted twice.
class SoundTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        // Copied at once, since a later setenv may invalidate the pointer from getenv. The flag
        // beside it tells an unset variable from one set to empty text.
        savedDriver_ = driver ? driver : "";
        hadDriver_ = driver != nullptr;
        WriteFile("sounds/long.wav", LongWav());
    }

    void TearDown() override {
        // The sound goes before its manager. Either pointer may still be null, which delete
        // accepts.
        delete sound_;
        delete manager_;
        if (hadDriver_)
            setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        ScratchDirTest::TearDown();
    }

    // Called by the tests rather than by SetUp, because some of them need a manager that is not
    // initialised or that finds no device.
    void Open() {
        manager_ = new SoundManager;
        ASSERT_EQ(SoundManagerInitialize(manager_, nullptr, DSSCL_PRIORITY), S_OK);
        ASSERT_EQ(SoundManagerSetPrimaryBufferFormat(manager_, 2, 22050, 16), S_OK);
    }

    // The long sound in `buffers` buffers, as the game makes its cues.
    void CreateLong(DWORD buffers) {
        ASSERT_EQ(SoundManagerCreate(manager_, &sound_, L"sounds\\long.wav", 0, GUID_NULL, buffers),
                  S_OK);
        ASSERT_NE(sound_, nullptr);
    }

    HRESULT Play() { return MultiBufferSoundPlay(sound_, 0, 0, 0, -1, 0); }

    // One flag for each buffer in index order, so a single comparison checks which buffers sound
    // and which do not.
    std::vector<bool> Playing() const {
        std::vector<bool> playing;
        for (DWORD i = 0; i < MultiBufferSoundBufferCount(sound_); ++i)
            playing.push_back(MultiBufferSoundIsBufferPlaying(sound_, i));
        return playing;
    }

    SoundManager* manager_ = nullptr;
    MultiBufferSound* sound_ = nullptr;
    std::string savedDriver_;
    bool hadDriver_ = false;
};

struct WavFormat {
    DWORD rate;
    WORD channels;
    WORD bits;
    DWORD buffers;
};

class SoundFormatTest : public SoundTest, public ::testing::WithParamInterface<WavFormat> {};

TEST_P(SoundFormatTest, LoadsIntoItsBuffersAndPlaysEachInTurn) {
    const WavFormat f = GetParam();
    // Five seconds of sound at the case's own rate, so the buffers started first are still playing
    // when the last one is checked.
    WriteFile("sounds/cue.wav", Wav(f.rate, f.channels, f.bits, f.rate * 5));
    Open();
    ASSERT_EQ(SoundManagerCreate(manager_, &sound_, L"sounds\\cue.wav", 0, GUID_NULL, f.buffers),
              S_OK);
    ASSERT_NE(sound_, nullptr);
    EXPECT_EQ(MultiBufferSoundBufferCount(sound_), f.buffers);
    std::vector<bool> expected(f.buffers, false);
    EXPECT_EQ(Playing(), expected);
    // Play number i + 1 must start buffer i and leave the earlier ones running, so the expected
    // flags fill up from the left.
    for (DWORD i = 0; i < f.buffers; ++i) {
        ASSERT_EQ(Play(), S_OK);
        expected[i] = true;
        EXPECT_EQ(Playing(), expected) << "after play " << i + 1;
    }
}

// Covers mono and stereo, 8 and 16 bits, and 1 to 16 buffers. Three of the four rates differ from
// the 22050 that Open sets for the device.
INSTANTIATE_TEST_SUITE_P(Formats, SoundFormatTest,
                         ::testing::Values(WavFormat{22050, 1, 16, 1}, WavFormat{8000, 1, 8, 5},
                                           WavFormat{11025, 2, 16, 10},
                                           WavFormat{44100, 2, 8, 16}));

TEST_F(SoundTest, PlayTakesTheFirstBufferThatIsNotPlaying) {
    Open();
    CreateLong(4);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Play(), S_OK);
    // Buffer 2 is freed before buffer 1. A play that took the buffer idle for longest would pick
    // 2, while the lowest index is 1.
    ASSERT_EQ(MultiBufferSoundStopBuffer(sound_, 2), S_OK);
    ASSERT_EQ(MultiBufferSoundStopBuffer(sound_, 1), S_OK);
    EXPECT_EQ(Playing(), (std::vector<bool>{true, false, false, true}));

    ASSERT_EQ(Play(), S_OK);
    EXPECT_EQ(Playing(), (std::vector<bool>{true, true, false, true}));
    ASSERT_EQ(Play(), S_OK);
    EXPECT_EQ(Playing(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(SoundTest, APlayWithAFreeBufferDrawsNoRandomNumber) {
    Open();
    CreateLong(3);
    // Seeding twice with the same value repeats the sequence. If either play drew a number, the
    // rand at the end would give a later one than the first.
    std::srand(99);
    const int first = std::rand();
    std::srand(99);
    ASSERT_EQ(Play(), S_OK);
    ASSERT_EQ(Play(), S_OK);
    EXPECT_EQ(std::rand(), first);
}

TEST_F(SoundTest, APlayWithEveryBufferBusyDrawsExactlyOneRandomNumberAndStopsNothing) {
    Open();
    CreateLong(2);
    // Fills both buffers before any seeding, so the plays counted below all find no free buffer.
    ASSERT_EQ(Play(), S_OK);
    ASSERT_EQ(Play(), S_OK);
    for (unsigned seed : {1u, 12345u, 4000000000u}) {
        for (int busyPlays = 1; busyPlays <= 3; ++busyPlays) {
            std::srand(seed);
            std::vector<int> sequence;
            // Records one number more than there are busy plays. With two of them, the plays use
            // up entries 0 and 1, and the next rand must give entry 2.
            for (int i = 0; i <= busyPlays; ++i) sequence.push_back(std::rand());

            std::srand(seed);
            for (int i = 0; i < busyPlays; ++i) ASSERT_EQ(Play(), S_OK);
            EXPECT_EQ(std::rand(), sequence[busyPlays]) << "seed " << seed << ", " << busyPlays;
            EXPECT_EQ(Playing(), (std::vector<bool>{true, true}));
        }
    }
}

TEST_F(SoundTest, AFileThatIsMissingOrUnreadableLeavesTheSoundAsItWas) {
    const std::string wav = LongWav();
    WriteFile("sounds/empty.wav", "");
    WriteFile("sounds/text.wav", "this is not a sound\n");
    // Twenty bytes end just before the format tag, so the header breaks off in the middle.
    WriteFile("sounds/header.wav", wav.substr(0, 20));
    std::string badFormat = wav;
    // Offsets 20 and 21 hold the format tag, which Wav writes as 1.
    badFormat[20] = badFormat[21] = 0x77;  // an unknown sample encoding
    WriteFile("sounds/badformat.wav", badFormat);
    Open();
    CreateLong(1);
    // The last name is the directory itself, which exists but is no sound file.
    for (const wchar_t* name :
         {L"sounds\\missing.wav", L"missing\\long.wav", L"sounds\\empty.wav", L"sounds\\text.wav",
          L"sounds\\header.wav", L"sounds\\badformat.wav", L"sounds"}) {
        // A failed create must leave the caller's pointer alone, whether it was null or held a
        // sound. Working on a copy keeps sound_ for the fixture to free.
        for (MultiBufferSound* const before : {static_cast<MultiBufferSound*>(nullptr), sound_}) {
            MultiBufferSound* sound = before;
            EXPECT_TRUE(FAILED(SoundManagerCreate(manager_, &sound, name, 0, GUID_NULL, 4)))
                << static_cast<const void*>(name);
            EXPECT_EQ(sound, before);
        }
    }
    // The sound that was there still plays.
    EXPECT_EQ(Play(), S_OK);
    EXPECT_EQ(Playing(), (std::vector<bool>{true}));
}

TEST_F(SoundTest, ATableLoadsSideBySideAsOneCreateAfterAnother) {
    WriteFile("sounds/a.wav", Wav(11025, 1, 16, 11025));
    WriteFile("sounds/b.wav", Wav(22050, 2, 8, 22050));
    WriteFile("sounds/text.wav", "this is not a sound\n");
    Open();
    MultiBufferSound* sounds[6] = {};
    SoundRequest table[] = {
        {&sounds[0], L"sounds\\a.wav", 3},    {&sounds[1], L"sounds\\missing.wav", 2},
        {&sounds[2], L"sounds\\b.wav", 1},    {&sounds[3], L"sounds\\text.wav", 2},
        {&sounds[4], L"sounds\\long.wav", 0}, {&sounds[5], L"sounds\\long.wav", 4},
        {nullptr, L"sounds\\long.wav", 1},
    };
    SoundManagerCreateAll(manager_, table, std::size(table));
    // A failed entry does not stop those after it. A missing or unreadable file gives E_FAIL; zero
    // buffers or a null place for the result gives E_INVALIDARG.
    const HRESULT results[] = {S_OK, E_FAIL, S_OK, E_FAIL, E_INVALIDARG, S_OK, E_INVALIDARG};
    // A 0 marks an entry that must yield no sound, whatever number of buffers it asked for.
    const DWORD buffers[] = {3, 0, 1, 0, 0, 4};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(table[i].result, results[i]) << i;
        // The table has seven entries but only six have a place for a sound.
        if (i < std::size(sounds)) {
            EXPECT_EQ(sounds[i] != nullptr, buffers[i] != 0) << i;
            if (sounds[i]) {
                EXPECT_EQ(MultiBufferSoundBufferCount(sounds[i]), buffers[i]) << i;
            }
        }
    }
    // Every buffer of the table is a channel of its own: all of them sound at once.
    for (MultiBufferSound* sound : sounds) {
        // Starts 3 + 1 + 4 = 8 buffers; the null sounds of the failed entries are passed over.
        for (DWORD b = 0; sound && b < MultiBufferSoundBufferCount(sound); ++b)
            ASSERT_EQ(MultiBufferSoundPlay(sound, 0, 0, 0, -1, 0), S_OK);
    }
    // Checked in a second loop, after the last play, so that a buffer which took another's channel
    // would be noticed. The sounds from a.wav and b.wav last one second, so the check has to
    // follow at once.
    for (MultiBufferSound* sound : sounds) {
        for (DWORD b = 0; sound && b < MultiBufferSoundBufferCount(sound); ++b)
            EXPECT_TRUE(MultiBufferSoundIsBufferPlaying(sound, b));
    }
    // The fixture does not know these sounds, so they are deleted here, while the manager still
    // exists.
    for (MultiBufferSound* sound : sounds) delete sound;
}

TEST_F(SoundTest, ATableBeforeInitialisationFailsEveryEntry) {
    manager_ = new SoundManager;
    MultiBufferSound* sound = nullptr;
    SoundRequest table[] = {{&sound, L"sounds\\long.wav", 1}, {&sound, L"sounds\\long.wav", 0}};
    SoundManagerCreateAll(manager_, table, std::size(table));
    EXPECT_EQ(table[0].result, E_FAIL);
    // The count of zero is reported even without a device, so the bad argument takes precedence
    // over the missing initialisation.
    EXPECT_EQ(table[1].result, E_INVALIDARG);
    EXPECT_EQ(sound, nullptr);
}

TEST_F(SoundTest, NoAudioDeviceFailsInitialisationAndEveryCreate) {
    // Has to be set before the manager is initialised; TearDown puts the old value back.
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    manager_ = new SoundManager;
    EXPECT_TRUE(FAILED(SoundManagerInitialize(manager_, nullptr, DSSCL_PRIORITY)));
    EXPECT_TRUE(FAILED(SoundManagerSetPrimaryBufferFormat(manager_, 2, 22050, 16)));
    EXPECT_TRUE(
        FAILED(SoundManagerCreate(manager_, &sound_, L"sounds\\long.wav", 0, GUID_NULL, 10)));
    EXPECT_EQ(sound_, nullptr);
}

TEST_F(SoundTest, CreateBeforeInitialisationFails) {
    manager_ = new SoundManager;
    EXPECT_TRUE(
        FAILED(SoundManagerCreate(manager_, &sound_, L"sounds\\long.wav", 0, GUID_NULL, 1)));
    EXPECT_EQ(sound_, nullptr);
}

TEST_F(SoundTest, ZeroBuffersIsRefused) {
    Open();
    EXPECT_EQ(SoundManagerCreate(manager_, &sound_, L"sounds\\long.wav", 0, GUID_NULL, 0),
              E_INVALIDARG);
    EXPECT_EQ(sound_, nullptr);
}

TEST_F(SoundTest, NamesAreWideTextWithBackslashes) {
    // The file name is written as UTF-8 bytes and asked for below as wide characters: C3 A9 is
    // U+00E9 and E2 99 AA is U+266A. A tenth of a second of sound is enough, as nothing is played.
    WriteFile("sounds/deep/\xC3\xA9t\xC3\xA9 \xE2\x99\xAA.wav", Wav(8000, 1, 8, 800));
    Open();
    EXPECT_EQ(SoundManagerCreate(manager_, &sound_, L"sounds\\deep\\\u00e9t\u00e9 \u266a.wav", 0,
                                 GUID_NULL, 1),
              S_OK);
    EXPECT_NE(sound_, nullptr);
}

TEST_F(SoundTest, SoundsOfDeletedSoundsAndManagersAreFreed) {
    Open();
    CreateLong(3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Play(), S_OK);
    // Deleted while its three buffers are playing, so freeing must cope with sounds in progress.
    delete sound_;
    sound_ = nullptr;
    // The freed buffers serve the next sound.
    CreateLong(3);
    ASSERT_EQ(Play(), S_OK);
    // Only the first buffer sounds, so nothing of the deleted sound's playing state is carried
    // over.
    EXPECT_EQ(Playing(), (std::vector<bool>{true, false, false}));

    // A sound that outlives its manager is silent and may still be deleted.
    delete manager_;
    manager_ = nullptr;
    // Without its manager the sound refuses to play but can still be asked about its buffers.
    // TearDown then deletes it, which is the last part of this check.
    EXPECT_EQ(Play(), E_FAIL);
    EXPECT_EQ(Playing(), (std::vector<bool>{false, false, false}));
}

TEST_F(SoundTest, OneManagerHoldsTheDeviceAtATime) {
    Open();
    SoundManager second;
    EXPECT_EQ(SoundManagerInitialize(&second, nullptr, DSSCL_PRIORITY), E_FAIL);
    delete manager_;
    manager_ = nullptr;
    // The same object is tried again, so a refused initialisation must leave it usable once the
    // device is free.
    EXPECT_EQ(SoundManagerInitialize(&second, nullptr, DSSCL_PRIORITY), S_OK);
    MultiBufferSound* sound = nullptr;
    EXPECT_EQ(SoundManagerCreate(&second, &sound, L"sounds\\long.wav", 0, GUID_NULL, 1), S_OK);
    // Deleted before the second manager goes out of scope at the end of the test.
    delete sound;
}

// Refused are 0 or 3 channels, a rate of 0 and 12 bits. Good formats may follow one another freely
// as long as no sound is loaded.
TEST_F(SoundTest, PrimaryBufferFormat) {
    manager_ = new SoundManager;
    ASSERT_EQ(SoundManagerInitialize(manager_, nullptr, DSSCL_PRIORITY), S_OK);
    struct Case {
        DWORD channels, rate, bits;
        HRESULT result;
    };
    for (const Case& c :
         {Case{0, 22050, 16, E_INVALIDARG}, Case{3, 22050, 16, E_INVALIDARG},
          Case{2, 0, 16, E_INVALIDARG}, Case{2, 22050, 12, E_INVALIDARG}, Case{1, 11025, 8, S_OK},
          Case{2, 44100, 16, S_OK}, Case{2, 22050, 16, S_OK}}) {
        EXPECT_EQ(SoundManagerSetPrimaryBufferFormat(manager_, c.channels, c.rate, c.bits),
                  c.result)
            << c.channels << " " << c.rate << " " << c.bits;
    }
    CreateLong(2);
    EXPECT_EQ(Play(), S_OK);
    // The loaded samples are in the device's format, which therefore stays.
    EXPECT_EQ(SoundManagerSetPrimaryBufferFormat(manager_, 1, 11025, 8), E_FAIL);
    // The refused change must not disturb the buffer that is playing.
    EXPECT_EQ(Playing(), (std::vector<bool>{true, false}));
}

TEST_F(SoundTest, ANewFormatKeepsEveryBufferPlayable) {
    Open();
    CreateLong(16);
    // The format can change only when no sound is loaded, so the first one has to go.
    delete sound_;
    sound_ = nullptr;
    ASSERT_EQ(SoundManagerSetPrimaryBufferFormat(manager_, 1, 11025, 8), S_OK);
    // SDL_mixer opens a device with 8 channels, so 12 buffers can sound together only if more than
    // that are available after the change of format.
    CreateLong(12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Play(), S_OK) << i;
    EXPECT_EQ(Playing(), std::vector<bool>(12, true));
}

}  // namespace
