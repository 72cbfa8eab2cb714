// Setting a key that exists, and every get, must not touch the heap: the game does both
// thousands of times a frame. The program's allocation functions are replaced here so that
// the test can count them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "object_model/properties.h"
#include "object_model/scene_object.h"

namespace {

bool counting = false;
int allocations = 0;

void* Allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

TEST(PropertyStoreHeap, SettingAnExistingKeyAndGettingAllocateNothing) {
    SceneObject object;
    SceneObject* o = &object;
    int pointee = 0;
    SetFloat(o, "SPD", 1.0f);
    SetVector3(o, "POS", 1, 2, 3);
    SetInt(o, "TYP", 4);
    SetBool(o, "ISV", true);
    SetPointer(o, "MSH", &pointee);
    SetString(o, "TXT", "a");

    counting = true;
    allocations = 0;
    float x = 0, y = 0, z = 0, w = 0;
    for (int i = 0; i < 100; ++i) {
        SetFloat(o, "SPD", static_cast<float>(i) * 1.5f);
        SetVector3(o, "POS", 1e30f, static_cast<float>(i), -2.0f);
        SetVector4(o, "QUA", 0, 0, static_cast<float>(i), 1);
        SetInt(o, "TYP", i);
        SetBool(o, "ISV", i % 2 == 0);
        SetPointer(o, "MSH", &pointee);
        SetString(o, "TXT", "some text");
        GetFloat(o, "SPD");
        GetVector3(o, "POS", x, y, z);
        GetVector4(o, "QUA", x, y, z, w);
        GetInt(o, "TYP");
        GetBool(o, "ISV");
        GetPointer(o, "MSH");
        GetString(o, "TXT");
        GetFloat(o, "ABS");  // a missing key
    }
    const int whileSetting = allocations;
    // The count works: new keys beyond the first chunk of blocks need storage.
    for (const char* key : {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"}) SetInt(o, key, 1);
    const int whileAdding = allocations;
    counting = false;

    EXPECT_EQ(whileSetting, 0);
    EXPECT_GT(whileAdding, 0);
}
