// Particle pools: every dot in the arena that is not a mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/d3d/math.h"

class IDirect3DTexture9;
class IDirect3DVertexBuffer9;

// One point of a pool: it fades with its remaining share of life.
struct Particle {
    float life = 0;           // seconds left
    float initialLife = 0;    // the life given at emission; 0: never fades
    std::uint32_t color = 0;  // ARGB; the alpha byte is replaced when drawn
    Vector3 acceleration;
    Vector3 velocity;
    Vector3 position;
};

struct ParticlePool;

// An ordered list of some of one pool's particles, linked by index through the pool's own link
// array: moving a particle from one list to another allocates nothing and touches nothing but
// the two lists' ends and the particle's link. Iterating gives the particles in order.
class ParticleList {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Particle*;
        using difference_type = std::ptrdiff_t;
        using pointer = Particle**;
        using reference = Particle*;

        iterator() = default;
        Particle* operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

      private:
        friend class ParticleList;
        iterator(const ParticlePool* pool, std::int32_t index) : pool_(pool), index_(index) {}
        const ParticlePool* pool_ = nullptr;
        std::int32_t index_ = -1;
    };

    // An empty list of no pool's.
    ParticleList() = default;
    explicit ParticleList(const ParticlePool* pool) : pool_(pool) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    iterator begin() const { return {pool_, head_}; }
    iterator end() const { return {pool_, -1}; }
    Particle* front() const;
    Particle* back() const;
    void swap(ParticleList& other) noexcept;

  private:
    friend struct ParticlePool;
    const ParticlePool* pool_ = nullptr;
    std::int32_t head_ = -1;  // -1: empty
    std::int32_t tail_ = -1;
    std::size_t count_ = 0;
};

// A fixed number of particles with one texture and one point size. Every particle of the array
// is on exactly one of the two lists, and nothing is allocated after the storage is made.
struct ParticlePool {
    ParticlePool() = default;
    ParticlePool(const ParticlePool&) = delete;
    ParticlePool& operator=(const ParticlePool&) = delete;
    // Frees the storage of the two lists; the particle array is the owner's to free.
    ~ParticlePool();

    // Makes the particle array and puts every particle on the free list in array order; false,
    // with no storage at all, when the memory cannot be had.
    bool MakeStorage(int capacity);
    // Frees the particle array and the links; both lists are then empty.
    void FreeStorage();
    // Moves the front of the free list to the back of the active list and returns it; nullptr
    // when the free list is empty.
    Particle* Take();
    // Appends the whole active list, in its order, to the back of the free list.
    void RetireAll();
    // Ages every active particle by dt and moves it, in list order; one whose life runs out is
    // appended to the free list unmoved instead.
    void Age(float dt);

    bool isStatic = false;  // never aged or moved
    float pointSize = 0;    // pixels
    Particle* particles = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;  // 16-byte vertices: x, y, z, ARGB
    IDirect3DTexture9* texture = nullptr;
    // Per particle of the array, the index of the one after it on its list; -1 ends a list.
    std::unique_ptr<std::int32_t[]> links;
    ParticleList active{this};  // oldest emission first
    ParticleList free{this};    // emission takes the front, retirement appends at the back

  private:
    void Append(ParticleList& list, std::int32_t index);
};

inline Particle* ParticleList::iterator::operator*() const {
    return pool_->particles + index_;
}
inline ParticleList::iterator& ParticleList::iterator::operator++() {
    index_ = pool_->links[static_cast<std::size_t>(index_)];
    return *this;
}
inline Particle* ParticleList::front() const {
    return head_ < 0 ? nullptr : pool_->particles + head_;
}
inline Particle* ParticleList::back() const {
    return tail_ < 0 ? nullptr : pool_->particles + tail_;
}

// Every pool, in creation order, which is also the order of update and drawing.
extern std::vector<ParticlePool*> PoolList;

// The seven pools, made by Game::Init in this order.
extern ParticlePool* StarPool;
extern ParticlePool* BorderPool;
extern ParticlePool* DroneEffectsPool;
extern ParticlePool* ShipEffectsPool;
extern ParticlePool* BulletPool;
extern ParticlePool* TrailPool;
extern ParticlePool* TextPool;

// The alpha byte a particle is drawn with: 255 when it never fades, else its remaining share
// of life times 255, truncated.
std::uint32_t ParticleAlpha(const Particle& particle);
