// Particle pools: emission up to the capacity, reuse of retired particles, ageing and moving,
// the fade drawn into the vertices, and pools that could not get their storage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/particles.h"
#include "tests/game/world_fixture.h"

namespace {

// Drives particle pools through a real Game and checks what each step leaves behind. A pool moves
// its particles between two lists: Emit takes one from `free` to `active`, while ageing and
// ClearPool send it back. UpdateParticles walks the pools to age and move them, and
// RenderParticles writes the active ones into the vertex buffer, which DrawnVertices reads back.
// The tests put a distinct x on each particle where order matters, so the x values stand for
// identity. Pools and their list are global state that the fixture's game works on.
class ParticleTest : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        // The helpers below and the test bodies go through `game`, so it has to exist before the
        // body runs.
        MakeGame();
    }
    // An untextured pool of point size 16. The size matters only to the drawing, so tests of the
    // lists can ignore it.
    ParticlePool* Pool(int capacity, bool isStatic = false) {
        return game->CreatePool(capacity, nullptr, 16, isStatic);
    }
    // The order of the arguments differs from Emit's: life and colour come before velocity and
    // acceleration here, because most callers leave the motion at zero. The particle starts at (x,
    // 0, 0).
    void EmitAt(ParticlePool* pool, float x, float life = 1.0f, std::uint32_t color = 0xFF102030u,
                Vector3 velocity = {}, Vector3 acceleration = {}) {
        game->Emit(pool, {x, 0, 0}, velocity, acceleration, life, color);
    }
    // The x positions in the order of the active list, which is the order of emission, so one
    // vector comparison checks both the members and their order.
    static std::vector<float> ActiveX(const ParticlePool* pool) {
        std::vector<float> xs;
        for (const Particle* p : pool->active) xs.push_back(p->position.x);
        return xs;
    }
    // The vertices that the last draw wrote: position and ARGB colour.
    struct Vertex {
        // Three floats and one 32-bit colour make 16 bytes without padding. The copy in
        // DrawnVertices relies on that size, so a field added here would misread every vertex
        // after the first.
        float x, y, z;
        std::uint32_t color;
    };
    static std::vector<Vertex> DrawnVertices(const ParticlePool* pool) {
        // The count comes from the active list as it is now, not as it was at the draw. Call this
        // before anything is emitted, retired or cleared, or the vertices and particles no longer
        // match.
        std::vector<Vertex> vertices(pool->active.size());
        std::memcpy(vertices.data(), pool->vertexBuffer->Bytes(), vertices.size() * 16);
        return vertices;
    }
};

TEST_F(ParticleTest, APoolTakesUpToItsCapacityAndTracesEveryDroppedParticle) {
    BulletPool = Pool(32);
    for (int i = 0; i < 33; ++i) EmitAt(BulletPool, static_cast<float>(i));
    EXPECT_EQ(BulletPool->active.size(), 32u);
    EXPECT_TRUE(BulletPool->free.empty());
    // Emissions 0 to 31 fill the pool and only the one with i = 32 is dropped, so exactly one
    // trace is due. The ASSERT keeps the next line from indexing an empty vector.
    ASSERT_EQ(traces().size(), 1u);
    EXPECT_EQ(traces()[0], L"Particle count 32 exceeded\n");
    // The dropped particle changed nothing: the 32 first are there, oldest first.
    std::vector<float> expected;
    for (int i = 0; i < 32; ++i) expected.push_back(static_cast<float>(i));
    EXPECT_EQ(ActiveX(BulletPool), expected);
}

TEST_F(ParticleTest, EmissionSetsEveryValueOfTheCall) {
    ParticlePool* pool = Pool(4);
    // All nine components differ, so a swapped axis or vector would show up in the checks below.
    // One particle of the four is taken, which leaves three free.
    game->Emit(pool, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 2.5f, 0x80FF00FFu);
    ASSERT_EQ(pool->active.size(), 1u);
    const Particle& p = *pool->active.front();
    EXPECT_EQ(p.position.x, 1);
    EXPECT_EQ(p.position.z, 3);
    EXPECT_EQ(p.velocity.y, 5);
    EXPECT_EQ(p.acceleration.z, 9);
    EXPECT_EQ(p.life, 2.5f);
    EXPECT_EQ(p.initialLife, 2.5f);
    EXPECT_EQ(p.color, 0x80FF00FFu);
    EXPECT_EQ(pool->free.size(), 3u);
}

TEST_F(ParticleTest, AfterAClearTheOldestRetiredParticleIsReusedFirst) {
    ParticlePool* pool = Pool(4, true);
    EmitAt(pool, 0);
    EmitAt(pool, 1);
    // The particles are compared by address: the lists hold pointers to them, and a particle keeps
    // its address when it changes lists. After the clear the free list reads neverUsed0,
    // neverUsed1, first, then the second emitted one; emission takes from the front, so three
    // emissions reach `first`.
    const Particle* neverUsed0 = pool->free.front();
    const Particle* neverUsed1 = *std::next(pool->free.begin());
    const Particle* first = pool->active.front();
    game->ClearPool(pool);
    EXPECT_TRUE(pool->active.empty());
    EXPECT_EQ(pool->free.size(), 4u);
    // The particles never emitted were free longest; the cleared ones follow in their order.
    EmitAt(pool, 10);
    EmitAt(pool, 11);
    EmitAt(pool, 12);
    auto it = pool->active.begin();
    EXPECT_EQ(*it++, neverUsed0);
    EXPECT_EQ(*it++, neverUsed1);
    EXPECT_EQ(*it, first);
}

TEST_F(ParticleTest, AnUpdateAgesThenAcceleratesThenMovesWithTheNewVelocity) {
    ParticlePool* pool = Pool(8);
    // The numbers separate the two possible orders: moving with the old velocity would give x =
    // 100 + 10 * 0.5 = 105, not 105.5. On y the velocity goes from 0 to -8 * 0.5 = -4 and the
    // position to -2; z has no acceleration and moves by -4 * 0.5.
    EmitAt(pool, 100, 1.0f, 0xFFFFFFFFu, {10, 0, -4}, {2, -8, 0});
    game->UpdateParticles(0.5f);
    ASSERT_EQ(pool->active.size(), 1u);
    const Particle& p = *pool->active.front();
    EXPECT_FLOAT_EQ(p.life, 0.5f);
    EXPECT_FLOAT_EQ(p.velocity.x, 11.0f);  // 10 + 2 * 0.5
    EXPECT_FLOAT_EQ(p.velocity.y, -4.0f);
    EXPECT_FLOAT_EQ(p.position.x, 105.5f);  // 100 + 11 * 0.5
    EXPECT_FLOAT_EQ(p.position.y, -2.0f);
    EXPECT_FLOAT_EQ(p.position.z, -2.0f);
    EXPECT_EQ(p.initialLife, 1.0f);
}

TEST_F(ParticleTest, AParticleWhoseLifeRunsOutRetiresUnmovedAndTheOthersKeepTheirOrder) {
    ParticlePool* pool = Pool(4);
    EmitAt(pool, 1, 2.0f, 0, {1, 0, 0});
    EmitAt(pool, 2, 0.25f, 0, {1, 0, 0});  // life equal to the step
    EmitAt(pool, 3, 2.0f, 0, {1, 0, 0});
    const Particle* retiring = *std::next(pool->active.begin());
    // The middle particle reaches 0.25 - 0.25 = 0, and zero already counts as run out. It keeps x
    // = 2 where a move would have given 2.25. Quarters are exact in binary, so the positions can
    // be compared without a tolerance.
    game->UpdateParticles(0.25f);
    EXPECT_EQ(ActiveX(pool), (std::vector<float>{1.25f, 3.25f}));
    ASSERT_EQ(pool->free.size(), 2u);
    EXPECT_EQ(pool->free.back(), retiring);
    EXPECT_EQ(retiring->position.x, 2.0f);
    EXPECT_LE(retiring->life, 0.0f);
}

TEST_F(ParticleTest, StaticPoolsNeverAgeOrMoveButAClearStillEmptiesThem) {
    ParticlePool* pool = Pool(4, true);
    EmitAt(pool, 7, 1.0f, 0, {5, 5, 5}, {1, 1, 1});
    // Fifty seconds in all against a life of one, so any ageing would have retired the particle
    // long before the end.
    for (int i = 0; i < 100; ++i) game->UpdateParticles(0.5f);
    ASSERT_EQ(pool->active.size(), 1u);
    EXPECT_EQ(pool->active.front()->position.x, 7.0f);
    EXPECT_EQ(pool->active.front()->life, 1.0f);
    game->ClearPool(pool);
    EXPECT_TRUE(pool->active.empty());
}

TEST_F(ParticleTest, DrawnAlphaIsTheRemainingShareOfLifeTruncatedAndStaticPoolsShowOpaque) {
    ParticlePool* dynamic = Pool(8);
    ParticlePool* stars = Pool(8, true);
    EmitAt(dynamic, 0, 2.0f, 0x00112233u);  // full life
    EmitAt(dynamic, 1, 2.0f, 0xFF112233u);
    EmitAt(dynamic, 2, 2.0f, 0xFF112233u);
    EmitAt(dynamic, 3, 0.0f, 0x00445566u);  // a text dot: life 0 never fades
    EmitAt(stars, 0, 1.0f, 0x00ABCDEFu);    // its own alpha byte never shows
    auto it = dynamic->active.begin();
    ++it;
    (*it++)->life = 1.0f;  // half of 2: 127.5, truncated
    (*it)->life = 0.0f;    // set to 0 elsewhere, not yet retired
    // Drawing calls belong between BeginScene and EndScene, and the vertices are read only after
    // the draw has filled them.
    ASSERT_EQ(device->BeginScene(), S_OK);
    game->RenderParticles();
    device->EndScene();
    const std::vector<Vertex> drawn = DrawnVertices(dynamic);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].color, 0xFF112233u);
    EXPECT_EQ(drawn[1].color, 0x7F112233u);
    EXPECT_EQ(drawn[2].color, 0x00112233u);
    EXPECT_EQ(drawn[3].color, 0xFF445566u);
    EXPECT_EQ(drawn[1].x, 1.0f);
    // The particle was emitted with an alpha byte of 00, yet it is drawn with FF.
    EXPECT_EQ(DrawnVertices(stars)[0].color, 0xFFABCDEFu);

    // The whole part of the share, never rounded up, never above 255.
    struct Case {
        float life, initial;
        std::uint32_t alpha;
    };
    // ParticleAlpha is asked directly, without a pool. 0.999 * 255 = 254.7 gives 254 and 0.01 *
    // 255 = 2.55 gives 2; three lives out of two stop at 255, a negative life at 0, and an initial
    // life of 0 gives 255 without a division.
    for (const Case c : {Case{1, 2, 127}, Case{0.999f, 1, 254}, Case{3, 2, 255}, Case{-1, 2, 0},
                         Case{5, 0, 255}, Case{0.01f, 1, 2}}) {
        Particle p;
        p.life = c.life;
        p.initialLife = c.initial;
        EXPECT_EQ(ParticleAlpha(p), c.alpha) << c.life << " of " << c.initial;
    }
}

TEST_F(ParticleTest, TheDrawPassSetsItsStatesEvenWithEveryPoolEmptyAndRestoresThem) {
    Pool(8);
    // 3.0 serves as a marker that differs from the pool's own size of 16. Render states are
    // DWORDs, so the float travels as its bit pattern and is turned back below.
    device->SetRenderState(D3DRS_POINTSIZE, FloatToDWORD(3.0f));
    ASSERT_EQ(device->BeginScene(), S_OK);
    game->RenderParticles();
    device->EndScene();
    DWORD value = 0;
    device->GetRenderState(D3DRS_POINTSIZE, &value);
    EXPECT_EQ(DWORDToFloat(value), 3.0f);  // an empty pool is not drawn
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));  // left on for the next frame's meshes
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    device->GetRenderState(D3DRS_POINTSPRITEENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SELECTARG1));
}

TEST_F(ParticleTest, DestroyingAPoolLeavesNoReferenceToIt) {
    StarPool = Pool(4, true);
    TextPool = Pool(4, true);
    ParticlePool* text = TextPool;
    game->DestroyPool(TextPool);
    EXPECT_EQ(TextPool, nullptr);
    EXPECT_EQ(PoolList, (std::vector<ParticlePool*>{StarPool}));
    // Only the pointer's value is compared. The pool behind it is gone, so it must not be
    // dereferenced.
    EXPECT_NE(text, nullptr);
    // What walks the pools afterwards finds only the living one.
    game->UpdateParticles(0.1f);
    // SetupView writes point sizes through globals such as TextPool, so it relies on the global
    // being null as well as on the shortened list.
    game->SetupView();
    ASSERT_EQ(device->BeginScene(), S_OK);
    game->RenderParticles();
    device->EndScene();
}

// A game whose pools never get a vertex buffer, as when the device cannot make one.
class NoBufferGame : public Game {
  public:
    // Doing nothing leaves the pool's vertexBuffer null, which is the state the test below needs.
    void CreatePoolDeviceObjects(ParticlePool*, int, const WCHAR*) override {}
};

TEST_F(ParticleTest, APoolWithoutStorageIsAPoolOfCapacityZero) {
    // The fixture's game goes first, because pools of both games would stand in the one global
    // PoolList, which has to end up empty here.
    game.reset();
    NoBufferGame noBuffer;
    ParticlePool* unbuffered = noBuffer.CreatePool(16, nullptr, 16, false);
    // Naming Game:: fixes only which CreatePool runs; virtual calls made from it still reach the
    // override above. A negative and a huge capacity must end in the same state as an ordinary one
    // that got no buffer.
    ParticlePool* negative = noBuffer.Game::CreatePool(-5, nullptr, 16, false);
    ParticlePool* huge = noBuffer.Game::CreatePool(0x7FFFFFFF, nullptr, 16, false);
    for (ParticlePool* pool : {unbuffered, negative, huge}) {
        EXPECT_EQ(pool->particles, nullptr);
        EXPECT_TRUE(pool->free.empty());
        EXPECT_EQ(pool->vertexBuffer, nullptr);
        noBuffer.Emit(pool, {}, {}, {}, 1.0f, 0xFFFFFFFFu);
        EXPECT_TRUE(pool->active.empty());
    }
    // One Emit on each of the three pools, each dropped at once: a capacity of zero is exceeded by
    // the first particle.
    EXPECT_EQ(traces(), std::vector<std::wstring>(3, L"Particle count 0 exceeded\n"));
    // Ageing, drawing and destroying must all cope with pools that have neither particles nor a
    // buffer.
    noBuffer.UpdateParticles(0.1f);
    ASSERT_EQ(device->BeginScene(), S_OK);
    noBuffer.RenderParticles();
    device->EndScene();
    for (ParticlePool* pool : {unbuffered, negative, huge}) noBuffer.DestroyPool(pool);
    EXPECT_TRUE(PoolList.empty());
}

}  // namespace
