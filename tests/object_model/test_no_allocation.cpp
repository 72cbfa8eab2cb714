// Setting a key that exists, and every get, must not touch the heap: the game does both
// thousands of times a frame. The program's allocation functions are counted.
#include <gtest/gtest.h>

#include "object_model/properties.h"
#include "object_model/scene_object.h"
#include "tests/support/count_allocations.h"

using namespace test_support;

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

    StartCountingAllocations();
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
    const int whileSetting = AllocationsCounted();
    // The count works: new keys beyond the first chunk of blocks need storage.
    for (const char* key : {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"}) SetInt(o, key, 1);
    const int whileAdding = AllocationsCounted();
    StopCountingAllocations();

    EXPECT_EQ(whileSetting, 0);
    EXPECT_GT(whileAdding, 0);
}
