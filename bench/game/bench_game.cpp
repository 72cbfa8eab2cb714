// Game::Tick at peak load: a game in play with every drone group unlocked and all 45 drones
// in the arena, the ship at the centre firing without pause (the fire key turns a quarter
// every half second), about 6,700 particles alive, a fixed 1/60 s frame time. The world is the
// real one (meshes, pools, device), so the benchmark needs a display.
//
// Between ticks, outside the timing, a drone that was shot down or came within 50 units of the
// ship is sent back to the rim as a spawn would send it: the load stays at its peak and the
// ship is never hit. The run is fixed (seeded random numbers, a fixed number of ticks), so
// under callgrind (bench/game/callgrind_tick.sh) it gives the instructions of one peak tick,
// collected inside Game::Tick only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "game/callbacks.h"
#include "game/drones.h"
#include "game/game.h"
#include "game/particles.h"
#include "game/state.h"
#include "game/world.h"
#include "object_model/scene_object.h"
#include "platform/framework/framework.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kWarmUpTicks = 600;  // the ship's entry, the level banner, the pools filled
constexpr int kMeasuredTicks = 3600;
constexpr int kTicksPerFireKey = 30;
constexpr float kCloseToShip = 50.0f;
constexpr UINT kFireKeys[] = {VK_RIGHT, VK_UP, VK_LEFT, VK_DOWN};

// A working folder with the game's media beside it, as ./run.sh lays them out.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quar-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        for (const char* folder : {"X", "bitmaps", "sounds"})
            std::filesystem::create_directory_symlink(
                std::filesystem::path(QUAR_SOURCE_DIR) / "media" / folder, dir_ / folder);
        std::filesystem::current_path(dir_);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

  private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

class PeakGame {
  public:
    PeakGame() {
        FrameworkSetCallbackDeviceCreated(OnCreateDevice);
        FrameworkSetCallbackDeviceReset(OnResetDevice);
        FrameworkSetCallbackDeviceLost(OnLostDevice);
        FrameworkSetCallbackDeviceDestroyed(OnDestroyDevice);
        FrameworkInit(false, false, false);
        FrameworkCreateWindow(L"Peak");
        FrameworkCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480, nullptr, nullptr);
        if (!FrameworkGetDevice()) std::abort();
        game_ = std::make_unique<Game>();
        game_->Init();
        // A cue finds a free buffer or not by how far the audio thread has played, and a busy
        // cue draws a random number: silent, the run is the same every time.
        FreeSoundCues();
        std::srand(1);

        game_->KeyDown(VK_RETURN);
        game_->Tick(kFrameTime);
        game_->KeyUp(VK_RETURN);
        // Every group unlocked, and far enough from the next thousand that no level is cleared.
        Kills = 2100;
        MaxDrones = 45;
        for (int i = 0; i < kWarmUpTicks; ++i) Step();
    }
    ~PeakGame() {
        game_->DestroyAllObjects();
        game_.reset();
        FrameworkShutdown();
    }

    // The keys and the drones for the next tick.
    void Prepare() {
        if (ticks_ % kTicksPerFireKey == 0) {
            const int turn = ticks_ / kTicksPerFireKey;
            game_->KeyUp(kFireKeys[(turn + 3) % 4]);
            game_->KeyDown(kFireKeys[turn % 4]);
        }
        Vector3 s;
        game_->ship->GetPosition(s.x, s.y, s.z);
        for (SceneObject* drone : DroneList) {
            if (GetBool(drone, "ISV")) {
                Vector3 p;
                drone->GetPosition(p.x, p.y, p.z);
                const float dx = p.x - s.x, dz = p.z - s.z;
                if (dx * dx + dz * dz >= kCloseToShip * kCloseToShip) continue;
                SetBool(drone, "ISV", false);
                ActiveDrones -= 1;
            }
            game_->SpawnDrone(drone, s.x, s.y, s.z);
        }
    }

    void Tick() {
        ++ticks_;
        game_->Tick(kFrameTime);
    }

    void Step() {
        Prepare();
        Tick();
    }

    static int VisibleDrones() {
        int n = 0;
        for (SceneObject* drone : DroneList) n += GetBool(drone, "ISV") ? 1 : 0;
        return n;
    }

    static std::size_t Particles() {
        std::size_t n = 0;
        for (const ParticlePool* pool : PoolList) n += pool->active.size();
        return n;
    }

  private:
    ScratchFolder folder_;
    std::unique_ptr<Game> game_;
    int ticks_ = 0;
};

void BM_GameTick_Peak(benchmark::State& state) {
    PeakGame peak;
    double drones = 0, particles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peak.Prepare();
        drones += PeakGame::VisibleDrones();
        particles += static_cast<double>(PeakGame::Particles());
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        peak.Tick();
        CALLGRIND_TOGGLE_COLLECT;
    }
    // The same run gives the same game: the kills and the score show that it was.
    state.counters["kills"] = Kills;
    state.counters["score"] = Score;
    state.counters["drones"] = benchmark::Counter(drones, benchmark::Counter::kAvgIterations);
    state.counters["particles"] = benchmark::Counter(particles, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GameTick_Peak)->Iterations(kMeasuredTicks)->Unit(benchmark::kMicrosecond);

}  // namespace
