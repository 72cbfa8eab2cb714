// The sound cues that the modes and the drones play, heard through SDL's dummy audio driver:
// what a step played is what is playing right after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/sounds.h"
#include "game/world.h"
#include "platform/framework/sound.h"
#include "tests/game/modes_fixture.h"
#include "tests/game/play_fixture.h"

namespace {

// The game's sixteen cues, loaded from the media for the fixture's length.
class Cues {
  public:
    Cues() { LoadSoundCues(); }
    ~Cues() { FreeSoundCues(); }
    Cues(const Cues&) = delete;
    Cues& operator=(const Cues&) = delete;

    bool Loaded() const {
        for (MultiBufferSound* sound : SoundCues)
            if (!sound) return false;
        return true;
    }
    void Silence() {
        for (MultiBufferSound* sound : SoundCues)
            for (DWORD b = 0; b < MultiBufferSoundBufferCount(sound); ++b)
                MultiBufferSoundStopBuffer(sound, b);
    }
    std::vector<SoundCue> Playing() const {
        std::vector<SoundCue> playing;
        for (int cue = 0; cue < SoundCueCount; ++cue)
            for (DWORD b = 0; b < MultiBufferSoundBufferCount(SoundCues[cue]); ++b)
                if (MultiBufferSoundIsBufferPlaying(SoundCues[cue], b)) {
                    playing.push_back(static_cast<SoundCue>(cue));
                    break;
                }
        return playing;
    }
};

// A fixture of the game's, with its sounds loaded and silent.
template <class Fixture>
class WithCues : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        this->LinkMedia({"sounds"});
        cues_ = std::make_unique<Cues>();
        ASSERT_TRUE(cues_->Loaded());
        cues_->Silence();
    }
    void TearDown() override {
        cues_.reset();
        Fixture::TearDown();
    }
    std::unique_ptr<Cues> cues_;
};

using ModeCuesTest = WithCues<ModesTest>;

TEST_F(ModeCuesTest, AGameStartsTheShipEntersAndTheGameEndsEachWithItsCue) {
    StartWithEnter();
    EXPECT_EQ(cues_->Playing(), std::vector<SoundCue>{CueLevelDefender});
    cues_->Silence();
    Frames(191);  // the respawn wait, less its last frame
    EXPECT_EQ(cues_->Playing(), std::vector<SoundCue>{});
    Frames(1);
    EXPECT_EQ(cues_->Playing(), std::vector<SoundCue>{CueEnterArena});
    cues_->Silence();
    SetBool(game->ship, "ISV", false);
    Lives = 0;
    RespawnTimer = kFrame;
    Frames(1);
    ASSERT_TRUE(AttractMode);
    EXPECT_EQ(cues_->Playing(), std::vector<SoundCue>{CueGameOverRobot});
}

using DroneCuesTest = WithCues<PlayTest>;

TEST_F(DroneCuesTest, ASpawnPlaysAppearOnlyInPlay) {
    for (const bool play : {true, false}) {
        SCOPED_TRACE(play);
        if (play)
            Play();
        else
            AttractMode = true;
        cues_->Silence();
        SceneObject* drone = Drone(12);
        SetBool(drone, "ISV", false);
        game->SpawnDrone(drone, 0, 0, 0);  // every point of the rim is far enough from here
        ASSERT_TRUE(GetBool(drone, "ISV"));
        EXPECT_EQ(cues_->Playing(),
                  play ? std::vector<SoundCue>{CueAppear} : std::vector<SoundCue>{});
    }
}

// One draw modulo 3 chooses among the three explosions, in this order.
TEST_F(DroneCuesTest, TheKillSoundIsTheExplosionThatItsDrawNames) {
    const SoundCue byDraw[] = {CueExplosionSmall, CueExplosionDelayed, CueExplosionDerez};
    for (int draw = 0; draw < 3; ++draw) {
        unsigned seed = 1;
        for (;; ++seed) {
            std::srand(seed);
            if (std::rand() % 3 == draw) break;
        }
        SCOPED_TRACE(draw);
        cues_->Silence();
        std::srand(seed);
        game->PlayKillSound();
        EXPECT_EQ(cues_->Playing(), std::vector<SoundCue>{byDraw[draw]});
    }
}

}  // namespace
