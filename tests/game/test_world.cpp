// The world as the game builds it: the ship and the drones with their meshes, the pools with
// the star field and the border, the backdrop, the sound cues; a device loss and reset; and
// the shut-down that frees it all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "game/drones.h"
#include "game/preparation.h"
#include "game/sounds.h"
#include "game/world.h"
#include "object_model/scene_object.h"
#include "platform/framework/mesh_file.h"
#include "tests/game/world_fixture.h"

namespace {

class GameWorldTest : public WorldTest {
  protected:
    void Build(bool media = true) {
        if (media) LinkMedia();
        MakeGame();
        game->Init();
    }
    static MeshFile* MeshOf(SceneObject* object) {
        return static_cast<MeshFile*>(GetPointer(object, "MSH"));
    }
    static Vector3 Vec(SceneObject* object, const char* key) {
        Vector3 v;
        GetVector3(object, key, v.x, v.y, v.z);
        return v;
    }
    // Every subset of the mesh, with whether it has a drawable copy.
    static void Subsets(const MeshFrame& frame, std::vector<const MeshSubset*>& out) {
        for (const MeshSubset& s : frame.Subsets) out.push_back(&s);
        for (const MeshFrame& child : frame.Children) Subsets(child, out);
    }
    static bool AllDrawable(SceneObject* object) {
        const MeshFrame* root = MeshFileRootFrame(MeshOf(object));
        if (!root) return false;
        std::vector<const MeshSubset*> subsets;
        Subsets(*root, subsets);
        if (subsets.empty()) return false;
        for (const MeshSubset* s : subsets)
            if (!s->Drawable || !s->VertexBuffer || !s->IndexBuffer) return false;
        return true;
    }
};

void ExpectVec(const Vector3& v, float x, float y, float z, const char* what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

TEST_F(GameWorldTest, TheShipThenTheFortyFiveDronesAllHiddenWithTheirGroupsMeshesAndValues) {
    Build();
    ASSERT_EQ(ObjectList.size(), 46u);
    ASSERT_EQ(DroneList.size(), 45u);
    EXPECT_EQ(ObjectList[0], game->ship);
    for (int i = 0; i < 45; ++i) {
        SceneObject* drone = DroneList[static_cast<std::size_t>(i)];
        EXPECT_EQ(ObjectList[static_cast<std::size_t>(i) + 1], drone);
        EXPECT_EQ(GetInt(drone, "TYP"), i);
        EXPECT_FALSE(GetBool(drone, "ISV"));
        EXPECT_FLOAT_EQ(GetFloat(drone, "SPN"), 5.0f);
        EXPECT_TRUE(AllDrawable(drone)) << "drone " << i;
    }
    EXPECT_FALSE(GetBool(game->ship, "ISV"));
    EXPECT_TRUE(AllDrawable(game->ship));
    ExpectVec(Vec(game->ship, "ROF"), 0, 180, 0, "ship ROF");
    ExpectVec(Vec(game->ship, "SCL"), 1, 1, 1, "ship SCL");

    // One mesh per object, none shared.
    std::map<MeshFile*, int> meshes;
    for (SceneObject* object : ObjectList) ++meshes[MeshOf(object)];
    EXPECT_EQ(meshes.size(), 46u);

    struct Group {
        int index;
        float scale;
        Vector3 rof;
    };
    for (const Group& g :
         {Group{0, 0.1f, {0, 180, 0}}, Group{9, 0.1f, {0, 180, 0}}, Group{10, 3, {0, 180, 0}},
          Group{29, 1.2f, {0, 180, 0}}, Group{39, 0.5f, {0, 180, 0}}, Group{40, 0.3f, {0, 180, 90}},
          Group{44, 0.3f, {0, 180, 90}}}) {
        SceneObject* drone = DroneList[static_cast<std::size_t>(g.index)];
        ExpectVec(Vec(drone, "SCL"), g.scale, g.scale, g.scale, "SCL");
        ExpectVec(Vec(drone, "ROF"), g.rof.x, g.rof.y, g.rof.z, "ROF");
    }
    // Each group's mesh is its own file: the five drone meshes differ from one another.
    std::vector<std::size_t> sizes;
    for (int first : {0, 10, 20, 30, 40}) {
        std::vector<const MeshSubset*> subsets;
        Subsets(*MeshFileRootFrame(MeshOf(DroneList[static_cast<std::size_t>(first)])), subsets);
        std::size_t vertices = 0;
        for (const MeshSubset* s : subsets) vertices += s->Vertices.size();
        EXPECT_EQ(std::count(sizes.begin(), sizes.end(), vertices), 0) << first;
        sizes.push_back(vertices);
    }
}

TEST_F(GameWorldTest, ThePoolsInTheirOrderWithTheirTexturesSizesAndFlags) {
    Build();
    ASSERT_EQ(PoolList,
              (std::vector<ParticlePool*>{StarPool, BorderPool, DroneEffectsPool, ShipEffectsPool,
                                          BulletPool, TrailPool, TextPool}));
    struct Expected {
        ParticlePool* pool;
        std::size_t capacity;
        bool isStatic;
    };
    for (const Expected& e :
         {Expected{StarPool, 512, true}, Expected{BorderPool, 2600, true},
          Expected{DroneEffectsPool, 4096, false}, Expected{ShipEffectsPool, 8192, false},
          Expected{BulletPool, 32, false}, Expected{TrailPool, 512, false},
          Expected{TextPool, 8192, true}}) {
        EXPECT_EQ(e.pool->active.size() + e.pool->free.size(), e.capacity);
        EXPECT_EQ(e.pool->isStatic, e.isStatic);
        EXPECT_NE(e.pool->texture, nullptr);
        ASSERT_NE(e.pool->vertexBuffer, nullptr);
        EXPECT_EQ(e.pool->vertexBuffer->Length(), e.capacity * 16);
    }
    EXPECT_NE(BackdropTexture, nullptr);
    EXPECT_NE(BackdropSprite, nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(BackdropTexture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Width, 512u);
    // Full screen now: the two fixed sizes, the rest scaled with the width.
    EXPECT_FALSE(FrameworkIsWindowed());
    const float k = static_cast<float>(FrameworkGetBackBufferDesc()->Width / 640);
    EXPECT_EQ(StarPool->pointSize, 16);
    EXPECT_EQ(BorderPool->pointSize, 64);
    EXPECT_EQ(TextPool->pointSize, 10 * k);
    EXPECT_EQ(BulletPool->pointSize, 16 * k);
}

TEST_F(GameWorldTest, TheStarFieldLiesBelowTheArenaOnEvenCoordinates) {
    Build();
    ASSERT_EQ(StarPool->active.size(), 512u);
    std::map<std::pair<float, float>, int> places;
    for (const Particle* p : StarPool->active) {
        const int x = static_cast<int>(p->position.x), z = static_cast<int>(p->position.z);
        EXPECT_EQ(static_cast<float>(x), p->position.x);
        EXPECT_EQ(x % 2, 0);
        EXPECT_EQ(z % 2, 0);
        EXPECT_GE(x, -700);
        EXPECT_LE(x, 698);
        EXPECT_GE(z, -600);
        EXPECT_LE(z, 598);
        EXPECT_GE(p->position.y, -255.0f);
        EXPECT_LE(p->position.y, 0.0f);
        EXPECT_EQ(p->color >> 24, 0xFFu);
        for (int shift : {0, 8, 16}) EXPECT_LT((p->color >> shift) & 0xFF, 192u);
        EXPECT_EQ(p->life, 1.0f);
        EXPECT_EQ(p->velocity.x, 0.0f);
        ++places[{p->position.x, p->position.z}];
    }
    EXPECT_GT(places.size(), 400u);  // spread out, not piled up
}

TEST_F(GameWorldTest, TheBorderFillsItsPoolExactlyAndAFurtherParticleIsDropped) {
    Build();
    ASSERT_EQ(BorderPool->active.size(), 2600u);
    EXPECT_TRUE(BorderPool->free.empty());
    std::map<std::pair<int, int>, int> at;
    for (const Particle* p : BorderPool->active) {
        EXPECT_EQ(p->position.y, 0.0f);
        EXPECT_EQ(p->color, 0xFF0000FFu);
        const bool edgeX = p->position.x == -350 || p->position.x == 350;
        const bool edgeZ = p->position.z == -300 || p->position.z == 300;
        EXPECT_TRUE(edgeX || edgeZ);
        ++at[{static_cast<int>(p->position.x), static_cast<int>(p->position.z)}];
    }
    EXPECT_EQ(at.count({350, 300}), 0u);
    EXPECT_EQ(at[std::make_pair(-350, -300)], 2);
    // The first four, in emission order.
    auto it = BorderPool->active.begin();
    EXPECT_EQ((*it)->position.x, -350);
    EXPECT_EQ((*it++)->position.z, -300);
    EXPECT_EQ((*it++)->position.z, 300);
    EXPECT_EQ((*it)->position.x, -349);

    traces().clear();
    game->Emit(BorderPool, {0, 0, 0}, {}, {}, 1.0f, 0xFFFFFFFFu);
    EXPECT_EQ(BorderPool->active.size(), 2600u);
    EXPECT_EQ(traces(), std::vector<std::wstring>{L"Particle count 2600 exceeded\n"});
}

TEST_F(GameWorldTest, TheSixteenCuesLoadWithTheirBufferCountsAndTheStartUpCuePlays) {
    Build();
    ASSERT_NE(GameSoundManager, nullptr);
    const DWORD buffers[SoundCueCount] = {10, 1, 1, 1, 16, 5, 5, 5, 10, 1, 1, 1, 1, 1, 1, 1};
    for (int cue = 0; cue < SoundCueCount; ++cue) {
        ASSERT_NE(SoundCues[cue], nullptr) << cue;
        EXPECT_EQ(MultiBufferSoundBufferCount(SoundCues[cue]), buffers[cue]) << cue;
    }
    // Through SDL's dummy driver the start-up cue is playing, and only it.
    EXPECT_TRUE(MultiBufferSoundIsBufferPlaying(SoundCues[CueLostSirenFall], 0));
    EXPECT_FALSE(MultiBufferSoundIsBufferPlaying(SoundCues[CueGrenadeThrow], 0));
}

TEST_F(GameWorldTest, ABusyCueDrawsExactlyOneRandomNumberAndAFreeOneNone) {
    Build();
    MultiBufferSound* bomb = SoundCues[CueSmartBomb];  // one buffer
    ASSERT_NE(bomb, nullptr);
    std::srand(777);
    PlayCue(CueSmartBomb);  // free: no draw
    ASSERT_TRUE(MultiBufferSoundIsBufferPlaying(bomb, 0));
    PlayCue(CueSmartBomb);  // busy: one draw
    const int next = std::rand();
    std::srand(777);
    std::rand();
    EXPECT_EQ(next, std::rand());
}

TEST_F(GameWorldTest, WithoutTheSoundsTheGameIsSilentAndOneMissingFileSilencesOnlyItsCue) {
    LinkMedia({"X", "bitmaps"});
    std::filesystem::create_directory("sounds");
    const auto media = std::filesystem::path(QUAR_SOURCE_DIR) / "media" / "sounds";
    for (const auto& entry : std::filesystem::directory_iterator(media))
        if (entry.path().filename() != "appear.wav")
            std::filesystem::create_symlink(entry.path(),
                                            dir_ / "sounds" / entry.path().filename());
    MakeGame();
    game->Init();
    for (int cue = 0; cue < SoundCueCount; ++cue)
        EXPECT_EQ(SoundCues[cue] == nullptr, cue == CueAppear) << cue;
    PlayCue(CueAppear);  // skipped silently
}

// With the media read ahead on other threads while the world is being built, the world is the
// one a plain build makes, and it keeps what it uses once the reading is let go of.
TEST_F(GameWorldTest, MediaReadAheadMakeTheSameWorld) {
    auto vertexCounts = [] {
        std::vector<std::size_t> counts;
        for (SceneObject* object : ObjectList) {
            std::vector<const MeshSubset*> subsets;
            if (const MeshFrame* root = MeshFileRootFrame(MeshOf(object))) Subsets(*root, subsets);
            std::size_t vertices = 0;
            for (const MeshSubset* s : subsets) vertices += s->Vertices.size();
            counts.push_back(vertices);
        }
        return counts;
    };
    Build();
    const std::vector<std::size_t> plain = vertexCounts();
    game->DestroyAllObjects();
    game.reset();  // every mesh file let go of: the reading ahead imports them afresh

    auto preparation = std::make_unique<MediaPreparation>();
    MakeGame();
    game->Init();
    preparation.reset();
    EXPECT_EQ(vertexCounts(), plain);
    for (SceneObject* object : ObjectList) EXPECT_TRUE(AllDrawable(object));
    RenderFrame();
}

// The ship's file with a face of no corners loads without that face; a drone file whose count
// it cannot hold is refused and that group flies without a mesh; the game runs on.
TEST_F(GameWorldTest, DamagedMeshFilesLeaveTheGameRunning) {
    LinkMedia({"bitmaps", "sounds"});
    std::filesystem::create_directory("X");
    const auto media = std::filesystem::path(QUAR_SOURCE_DIR) / "media" / "X";
    const auto fixtures =
        std::filesystem::path(QUAR_SOURCE_DIR) / "tests" / "platform" / "fixtures";
    for (const auto& entry : std::filesystem::directory_iterator(media)) {
        const std::string name = entry.path().filename().string();
        const auto to = dir_ / "X" / name;
        if (name == "BIGSHIP1.X")
            std::filesystem::copy_file(fixtures / "zero_corner_face.x", to);
        else if (name == "SPACESHIP2.X")
            std::filesystem::copy_file(fixtures / "huge_count.x", to);
        else
            std::filesystem::create_symlink(entry.path(), to);
    }
    MakeGame();
    game->Init();
    EXPECT_TRUE(AllDrawable(game->ship));
    for (int type = 0; type < DroneCount; ++type) {
        SceneObject* drone = DroneList[type];
        EXPECT_EQ(MeshFileRootFrame(MeshOf(drone)) == nullptr, DroneGroupOf(type) == 1) << type;
    }
    RenderFrame();
}

TEST_F(GameWorldTest, WithNoMediaAtAllTheWorldIsStillBuiltEmpty) {
    // Start in a folder of its own with no media at all: the program's folder search must
    // not find the repository's media either, so the meshes are looked up by name alone.
    MakeGame();
    game->Init();
    EXPECT_EQ(ObjectList.size(), 46u);
    EXPECT_EQ(StarPool->texture, nullptr);
    EXPECT_EQ(StarPool->active.size(), 512u);
    EXPECT_EQ(BackdropTexture, nullptr);
    for (MultiBufferSound* cue : SoundCues) EXPECT_EQ(cue, nullptr);
    PlayCue(CueLostSirenFall);
    RenderFrame();
}

TEST_F(GameWorldTest, AWindowSizeChangeKeepsEveryResourceAndSetsTheProjectionForTheNewAspect) {
    Build();
    DeviceSettings settings = FrameworkGetDeviceSettings();
    settings.pp.Windowed = TRUE;
    settings.pp.BackBufferWidth = 800;
    settings.pp.BackBufferHeight = 600;
    ASSERT_EQ(FrameworkChangeDevice(settings), S_OK);
    ASSERT_EQ(FrameworkGetBackBufferDesc()->Width, 800u);

    for (SceneObject* object : ObjectList) EXPECT_TRUE(AllDrawable(object));
    for (ParticlePool* pool : PoolList) {
        EXPECT_NE(pool->texture, nullptr);
        EXPECT_NE(pool->vertexBuffer, nullptr);
    }
    EXPECT_NE(BackdropTexture, nullptr);
    EXPECT_EQ(StarPool->active.size(), 512u);
    EXPECT_EQ(BorderPool->active.size(), 2600u);
    Matrix projection;
    device->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_NEAR(projection.m[1][1] / projection.m[0][0], 800.0f / 600.0f, 1e-5);
    EXPECT_EQ(std::memcmp(&projection, &ProjectionMatrix, sizeof projection), 0);
    BOOL lit = FALSE;
    device->GetLightEnable(0, &lit);
    EXPECT_TRUE(lit);
    DWORD specular = 0;
    device->GetRenderState(D3DRS_SPECULARENABLE, &specular);
    EXPECT_TRUE(specular);
    EXPECT_EQ(TextPool->pointSize, 10.0f);  // 800 / 640 = 1
    EXPECT_EQ(DroneEffectsPool->pointSize, 32.0f);

    // And it all still draws: the camera over the arena, a few meshes shown.
    // At 4:3 the view is 552 units wide: with its centre at the clamp, x = 95, the right-hand
    // border (x = 350) stands near the window's right edge.
    CameraEye = {95, 500, 0};
    ViewMatrix = LookAtMatrixLH(CameraEye, {95, 0, 0}, {0, 0, 1});
    game->ship->SetPosition(95, 0, 0);
    ShowObject(game->ship);
    RenderFrame();
    const Image frame = Capture();
    ASSERT_EQ(frame.width, 800);
    // Centre: the ship, lit from above (grey-white hull, not the dark backdrop).
    int bright = 0, blueEdge = 0;
    for (int y = 280; y < 320; ++y)
        for (int x = 380; x < 420; ++x) {
            const std::uint32_t p = frame.pixels[static_cast<std::size_t>(y) * 800 + x];
            if (((p >> 16) & 0xFF) > 120 && ((p >> 8) & 0xFF) > 120) ++bright;
        }
    for (int y = 100; y < 500; ++y) {
        for (int x = 740; x < 800; ++x) {
            const std::uint32_t p = frame.pixels[static_cast<std::size_t>(y) * 800 + x];
            if ((p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100) {
                ++blueEdge;
                break;
            }
        }
    }
    EXPECT_GT(bright, 50);
    EXPECT_GT(blueEdge, 350);  // a glowing line down the whole height
    SaveImagePNG(frame, (previous_ / "after_reset.png").string());
}

TEST_F(GameWorldTest, ShutDownFreesEverythingAndLeavesNoReferenceBehind) {
    Build();
    game->DestroyAllObjects();
    EXPECT_TRUE(ObjectList.empty());
    EXPECT_TRUE(DroneList.empty());
    EXPECT_EQ(game->ship, nullptr);
    EXPECT_TRUE(PoolList.empty());
    for (ParticlePool* pool :
         {StarPool, BorderPool, DroneEffectsPool, ShipEffectsPool, BulletPool, TrailPool, TextPool})
        EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(BackdropTexture, nullptr);
    EXPECT_EQ(BackdropSprite, nullptr);
    EXPECT_EQ(GameSoundManager, nullptr);
    for (MultiBufferSound* cue : SoundCues) EXPECT_EQ(cue, nullptr);
    PlayCue(CueGrenadeThrow);  // nothing left to play
    game.reset();
}

// Notes the order in which shut-down reaches the objects.
class NotingGame : public Game {
  public:
    void DestroyObject(SceneObject* object) override {
        order.push_back(object);
        poolsLeft.push_back(PoolList.size());
        Game::DestroyObject(object);
    }
    std::vector<SceneObject*> order;
    std::vector<std::size_t> poolsLeft;
};

TEST_F(GameWorldTest, ShutDownFreesThePoolsBeforeAnyObjectAndTheShipFirst) {
    LinkMedia();
    auto noting = std::make_unique<NotingGame>();
    noting->Init();
    SceneObject* ship = noting->ship;
    const std::vector<SceneObject*> drones = DroneList;
    noting->DestroyAllObjects();
    ASSERT_EQ(noting->order.size(), 46u);
    EXPECT_EQ(noting->order[0], ship);
    EXPECT_TRUE(std::equal(drones.begin(), drones.end(), noting->order.begin() + 1));
    EXPECT_EQ(noting->poolsLeft[0], 0u);
}

}  // namespace
