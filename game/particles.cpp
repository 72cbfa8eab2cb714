// Particle pools: creation, emission, ageing and drawing.
#include "game/particles.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "game/game.h"
#include "platform/d3d/texture.h"
#include "platform/framework/framework.h"

namespace {

// Three floats of position and one DWORD of colour make 12 + 4 bytes, the stride that
// RenderParticles writes and draws with.
constexpr DWORD kParticleFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr UINT kVertexBytes = 16;

// The largest pool whose vertex buffer length still fits its 32-bit size.
constexpr int kMaxCapacity = static_cast<int>(UINT_MAX / kVertexBytes);

}  // namespace

// Holds plain pointers: CreatePool adds a pool, and DestroyPool takes it off before deleting it.
std::vector<ParticlePool*> PoolList;
ParticlePool* StarPool = nullptr;
ParticlePool* BorderPool = nullptr;
ParticlePool* DroneEffectsPool = nullptr;
ParticlePool* ShipEffectsPool = nullptr;
ParticlePool* BulletPool = nullptr;
ParticlePool* TrailPool = nullptr;
ParticlePool* TextPool = nullptr;

ParticlePool::~ParticlePool() = default;

// The pool pointer travels with the indices, since they mean something only in that pool's arrays.
void ParticleList::swap(ParticleList& other) noexcept {
    std::swap(pool_, other.pool_);
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
    std::swap(count_, other.count_);
}

// A capacity of zero or less counts as success and leaves the pool without storage.
bool ParticlePool::MakeStorage(int capacity) {
    FreeStorage();
    if (capacity <= 0) return true;
    particles = new (std::nothrow) Particle[static_cast<std::size_t>(capacity)];
    links.reset(new (std::nothrow) std::int32_t[static_cast<std::size_t>(capacity)]);
    if (!particles || !links) {
        FreeStorage();
        return false;
    }
    // For a capacity of 3 the links become 1, 2, -1, with head 0 and tail 2.
    for (std::int32_t i = 0; i < capacity; ++i) Append(free, i);
    return true;
}

void ParticlePool::FreeStorage() {
    delete[] particles;
    particles = nullptr;
    links.reset();
    // The links are gone, so both lists start again empty, still tied to this pool because their
    // iterators read through it.
    active = ParticleList(this);
    free = ParticleList(this);
}

void ParticlePool::Append(ParticleList& list, std::int32_t index) {
    // A particle coming off another list still carries its old link; as the new tail it must end
    // the list. The caller has to have unlinked it there first.
    links[static_cast<std::size_t>(index)] = -1;
    if (list.tail_ < 0)
        list.head_ = index;
    else
        links[static_cast<std::size_t>(list.tail_)] = index;
    list.tail_ = index;
    ++list.count_;
}

Particle* ParticlePool::Take() {
    const std::int32_t index = free.head_;
    if (index < 0) return nullptr;
    free.head_ = links[static_cast<std::size_t>(index)];
    // With the last free particle gone the tail must go too, or the next Append to this list would
    // link behind a particle that is now active.
    if (free.head_ < 0) free.tail_ = -1;
    --free.count_;
    Append(active, index);
    return particles + index;
}

void ParticlePool::RetireAll() {
    // Joining an empty list would set the free tail to -1 while its head still stood, and the next
    // Append would then drop every free particle.
    if (active.head_ < 0) return;
    // The lists are joined end to end, so the cost does not grow with the number of active
    // particles.
    if (free.tail_ < 0)
        free.head_ = active.head_;
    else
        links[static_cast<std::size_t>(free.tail_)] = active.head_;
    free.tail_ = active.tail_;
    free.count_ += active.count_;
    active = ParticleList(this);
}

void ParticlePool::Age(float dt) {
    std::int32_t previous = -1;
    std::int32_t index = active.head_;
    while (index >= 0) {
        Particle& p = particles[index];
        // Read before Append overwrites this link with -1, which would end the walk early.
        const std::int32_t next = links[static_cast<std::size_t>(index)];
        p.life -= dt;
        if (p.life <= 0.0f) {
            // Unlinked where it stands; the walk goes on from the same previous particle.
            if (previous < 0)
                active.head_ = next;
            else
                links[static_cast<std::size_t>(previous)] = next;
            // When the only active particle goes, previous is still -1, so head and tail both end
            // at -1.
            if (active.tail_ == index) active.tail_ = previous;
            --active.count_;
            Append(free, index);
            index = next;
            continue;
        }
        // The new velocity also moves the particle in this same step: from rest, an acceleration
        // of 10 and a dt of 0.1 give a velocity of 1 and a move of 0.1.
        const Vector3 v{p.velocity.x + p.acceleration.x * dt, p.velocity.y + p.acceleration.y * dt,
                        p.velocity.z + p.acceleration.z * dt};
        p.velocity = v;
        p.position = {p.position.x + v.x * dt, p.position.y + v.y * dt, p.position.z + v.z * dt};
        previous = index;
        index = next;
    }
}

std::uint32_t ParticleAlpha(const Particle& particle) {
    // Also keeps the division below from dividing by zero.
    if (particle.initialLife == 0.0f) return 255;
    // With 1 second left of 4 the share is 63.75, drawn as 63.
    const float share = std::max(particle.life, 0.0f) / particle.initialLife * 255.0f;
    if (share >= 255.0f) return 255;
    return static_cast<std::uint32_t>(share);
}

ParticlePool* Game::CreatePool(int capacity, const WCHAR* textureFile, float pointSize,
                               bool isStatic) {
    ParticlePool* pool = new ParticlePool;
    pool->isStatic = isStatic;
    pool->pointSize = pointSize;
    // A pool that cannot have its storage is a pool of capacity 0: every emission is dropped.
    if (capacity < 0 || capacity > kMaxCapacity) capacity = 0;
    // The result can be ignored: a failure leaves the free list empty, and Emit then drops what it
    // is given.
    pool->MakeStorage(capacity);
    CreatePoolDeviceObjects(pool, capacity, textureFile);
    // RenderParticles skips a pool without a vertex buffer, so particles in it would never be seen
    // and their memory is given back.
    if (!pool->vertexBuffer) pool->FreeStorage();
    PoolList.push_back(pool);
    return pool;
}

void Game::CreatePoolDeviceObjects(ParticlePool* pool, int capacity, const WCHAR* textureFile) {
    IDirect3DDevice9* device = FrameworkGetDevice();
    if (textureFile) {
        CreateTextureFromImageFileEx(device, textureFile, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                     D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                     D3DX_DEFAULT, 0, nullptr, nullptr, &pool->texture);
    }
    // The capacity limit keeps the byte length below from wrapping: 268435455 * 16 is 4294967280,
    // just under 2^32.
    if (device && capacity > 0 && capacity <= kMaxCapacity) {
        device->CreateVertexBuffer(static_cast<UINT>(capacity) * kVertexBytes, D3DUSAGE_POINTS,
                                   kParticleFVF, D3DPOOL_MANAGED, &pool->vertexBuffer, nullptr);
    }
}

void Game::DestroyPool(ParticlePool* pool) {
    if (!pool) return;
    // The pool's destructor does not free the particle array, so this has to come before the
    // delete.
    pool->FreeStorage();
    if (pool->vertexBuffer) pool->vertexBuffer->Release();
    if (pool->texture) pool->texture->Release();
    // Nothing may reach the freed pool afterwards: not the list, not the pool variables.
    PoolList.erase(std::remove(PoolList.begin(), PoolList.end(), pool), PoolList.end());
    for (ParticlePool** named : {&StarPool, &BorderPool, &DroneEffectsPool, &ShipEffectsPool,
                                 &BulletPool, &TrailPool, &TextPool}) {
        if (*named == pool) *named = nullptr;
    }
    delete pool;
}

// Frees no memory: the particles go back to the free list and can be emitted again at once, as
// Game::Tick does with the text in each running frame.
void Game::ClearPool(ParticlePool* pool) {
    if (!pool) return;
    pool->RetireAll();
}

void Game::Emit(ParticlePool* pool, Vector3 position, Vector3 velocity, Vector3 acceleration,
                float life, std::uint32_t color) {
    if (!pool) return;
    Particle* particle = pool->Take();
    if (!particle) {
        // Nothing is free here, so the active count is the pool's whole capacity, or 0 for a pool
        // without storage.
        DebugTrace(L"Particle count %u exceeded\n", static_cast<unsigned>(pool->active.size()));
        return;
    }
    particle->position = position;
    particle->velocity = velocity;
    particle->acceleration = acceleration;
    particle->color = color;
    // Equal values start the particle at full alpha. A life of 0 never fades, but outside a static
    // pool the next Age retires it.
    particle->life = life;
    particle->initialLife = life;
}

void Game::UpdateParticles(float dt) {
    for (ParticlePool* pool : PoolList)
        if (!pool->isStatic) pool->Age(dt);
}

void Game::RenderParticles() {
    IDirect3DDevice9* device = FrameworkGetDevice();
    if (!device) return;
    const Matrix identity = IdentityMatrix();
    device->SetTransform(D3DTS_WORLD, &identity);
    // Multiplies the texture's alpha by the vertex's, which is how the fading life reaches the
    // screen.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    // Without depth writes a blended dot cannot hide another one drawn after it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(kParticleFVF);

    for (ParticlePool* pool : PoolList) {
        const std::size_t n = pool->active.size();
        // A Lock of size 0 would mean the whole buffer, so empty pools must not get that far.
        if (n == 0 || !pool->vertexBuffer) continue;
        void* data = nullptr;
        if (SUCCEEDED(pool->vertexBuffer->Lock(0, static_cast<UINT>(n) * kVertexBytes, &data,
                                               D3DLOCK_DISCARD))) {
            auto* out = static_cast<std::uint8_t*>(data);
            for (const Particle* p : pool->active) {
                const float xyz[3] = {p->position.x, p->position.y, p->position.z};
                // The emitted alpha is discarded: 0xFF00FF00 at half its life has an alpha of 127
                // and becomes 0x7F00FF00.
                const std::uint32_t color = (p->color & 0x00FFFFFFu) | (ParticleAlpha(*p) << 24);
                std::memcpy(out, xyz, sizeof xyz);
                std::memcpy(out + 12, &color, sizeof color);
                out += kVertexBytes;
            }
            pool->vertexBuffer->Unlock();
        }
        // Render states are DWORDs, and this one expects the bits of a float, not a converted
        // integer.
        device->SetRenderState(D3DRS_POINTSIZE, FloatToDWORD(pool->pointSize));
        device->SetTexture(0, pool->texture);
        device->SetStreamSource(0, pool->vertexBuffer, 0, kVertexBytes);
        device->DrawPrimitive(D3DPT_POINTLIST, 0, static_cast<UINT>(n));
        device->SetTexture(0, nullptr);
    }

    // Lighting and depth writes go back on for the meshes of the next frame.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}
