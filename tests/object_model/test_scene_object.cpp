/*
 * Checks how scene objects are created, listed, aged, turned and deleted, reading their state
 * through accessors and the text properties beneath them. CreateSceneObject appends the new object
 * to the global ObjectList, while a SceneObject declared locally stays out of it and serves where
 * only one object's own state matters. The angle tests build on each other: AngleDelta gives the
 * signed turn, TurnTowards adds a share of it, and the outcome is wrapped by at most one full
 * turn, as SetRotation does with its arguments.
 */
#include "object_model/scene_object.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/object_model/clean_world.h"

namespace {

using SceneObjectTest = CleanWorld;

// Returns the angles as an array so that one comparison covers all three. The -1 start values
// would show through if the getter wrote nothing.
std::array<float, 3> Rotation(const SceneObject* object) {
    float x = -1, y = -1, z = -1;
    object->GetRotation(x, y, z);
    return {x, y, z};
}

}  // namespace

TEST_F(SceneObjectTest, ANewObjectStandsAtTheOriginVisibleAndLast) {
    SceneObject* first = CreateSceneObject();
    SceneObject* object = CreateSceneObject();
    ASSERT_EQ(ObjectList, (std::vector<SceneObject*>{first, object}));

    std::vector<std::string> keys;
    for (std::size_t i = 0; i < object->properties.size(); ++i)
        keys.push_back(object->properties[i].key);
    // Properties stay in the order they were added. QUA leads because a plain object already holds
    // it, and creation appends the other four.
    EXPECT_EQ(keys, (std::vector<std::string>{"QUA", "POS", "ROT", "SCL", "ISV"}));

    float x = -1, y = -1, z = -1, w = -1;
    object->GetPosition(x, y, z);
    EXPECT_EQ((std::array{x, y, z}), (std::array{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Rotation(object), (std::array{0.0f, 0.0f, 0.0f}));
    object->GetScale(x, y, z);
    EXPECT_EQ((std::array{x, y, z}), (std::array{1.0f, 1.0f, 1.0f}));
    object->GetQuaternion(x, y, z, w);
    EXPECT_EQ((std::array{x, y, z, w}), (std::array{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(GetBool(object, "ISV"));
    EXPECT_EQ(object->age, 0.0f);
}

TEST_F(SceneObjectTest, APlainObjectHoldsOnlyItsQuaternionAndIsNotListed) {
    SceneObject object;
    ASSERT_EQ(object.properties.size(), 1u);
    EXPECT_STREQ(object.properties[0].key, "QUA");
    EXPECT_STREQ(object.properties[0].value, "0.000000,0.000000,0.000000,1.000000");
    EXPECT_TRUE(ObjectList.empty());
}

TEST_F(SceneObjectTest, ALowerCaseKeyAddsASecondPropertyAndTheFirstStillReads) {
    SceneObject* object = CreateSceneObject();
    SetString(object, "pos", "1,2,3");
    // Five properties come from creation and one from this set, because the lower-case key matches
    // none of them.
    ASSERT_EQ(object->properties.size(), 6u);
    EXPECT_STREQ(object->properties[5].key, "POS");
    float x = -1, y = -1, z = -1;
    object->GetPosition(x, y, z);
    // Reads take the first POS block, so the object stays at the origin despite the 1,2,3 in the
    // later one.
    EXPECT_EQ((std::array{x, y, z}), (std::array{0.0f, 0.0f, 0.0f}));
}

TEST_F(SceneObjectTest, UpdateAdvancesTheAge) {
    SceneObject object;
    object.Update(0.25f);
    object.Update(0.5f);
    // 0.25 and 0.5 are exact in binary, so the sum can be compared without a tolerance.
    EXPECT_EQ(object.age, 0.75f);
}

TEST(AngleDelta, IsTheShortestTurnWithoutFoldingHalfTurns) {
    struct Case {
        float a, b, delta;
    };
    // The delta is b minus a, moved by 360 only when it lies beyond 180 either way. From 350 to 10
    // that is -340 + 360 = 20. Exactly half a turn keeps its sign, so 0 to 180 gives 180 and the
    // way back gives -180.
    const Case cases[] = {{350, 10, 20},  {10, 350, -20}, {0, 180, 180},
                          {180, 0, -180}, {0, 181, -179}, {181, 0, 179},
                          {90, 90, 0},    {0, 360, 0},    {45, 90, 45}};
    for (const Case& c : cases) EXPECT_EQ(AngleDelta(c.a, c.b), c.delta) << c.a << " " << c.b;
}

TEST_F(SceneObjectTest, SetRotationWrapsEachAngleOnce) {
    struct Case {
        std::array<float, 3> set, stored;
    };
    // An angle below 0 gains 360 once and one above 360 loses 360 once, so far-off input stays out
    // of range: -400 becomes -40. 360 itself is left alone and is not turned into 0.
    const Case cases[] = {
        {{-30, 400, 360}, {330, 40, 360}},
        {{-400, 0, 0}, {-40, 0, 0}},
        {{0, 720, -360}, {0, 360, 0}},
        {{359.5f, 0.5f, 361}, {359.5f, 0.5f, 1}},
    };
    SceneObject object;
    for (const Case& c : cases) {
        object.SetRotation(c.set[0], c.set[1], c.set[2]);
        EXPECT_EQ(Rotation(&object), c.stored) << c.set[0] << " " << c.set[1] << " " << c.set[2];
    }
}

TEST_F(SceneObjectTest, TurnTowardsStepsByDeltaTimesRateTimesDtWithoutAClamp) {
    struct Case {
        float from, target, rate, dt, to;
    };
    // Each step adds delta times rate times dt to the current angle. A caller who must not pass
    // the target has to keep rate times dt at 1 or below.
    const Case cases[] = {
        {350, 10, 10, 0.05f, 360},  // 350 + 20 * 0.5
        {350, 10, 10, 0.1f, 10},    // 370, wrapped once
        {90, 120, 1, 1, 120},       // rate * dt of 1 lands on the target
        {90, 120, 1.5f, 1, 135},    // above 1 it passes the target
        {10, 350, 2, 0.25f, 0},     // 10 - 20 * 0.5
        {0, 180, 1, 0.5f, 90},
    };
    for (const Case& c : cases) {
        SceneObject object;
        object.SetRotation(c.from, c.from, c.from);
        object.TurnTowards(c.target, c.target, c.target, c.rate, c.dt);
        EXPECT_EQ(Rotation(&object), (std::array{c.to, c.to, c.to})) << c.from << " " << c.target;
    }
}

TEST_F(SceneObjectTest, TurnTowardsTurnsEachAxisOnItsOwn) {
    SceneObject object;
    object.SetRotation(10, 350, 180);
    object.TurnTowards(20, 10, 180, 1, 0.5f);
    // With a factor of 0.5, x goes from 10 to 15, y goes from 350 up through 20 / 2 to 360, and z
    // is already on its target.
    EXPECT_EQ(Rotation(&object), (std::array{15.0f, 360.0f, 180.0f}));
}

TEST_F(SceneObjectTest, DeleteRemovesEveryEntryOfTheObjectAndKeepsTheOrder) {
    SceneObject* a = CreateSceneObject();
    SceneObject* b = CreateSceneObject();
    SceneObject* c = CreateSceneObject();
    // The list now reads a, b, c, b, a. Deleting must remove every match, since an entry left
    // behind would outlast its object.
    ObjectList.push_back(b);
    ObjectList.push_back(a);
    DeleteSceneObject(b);
    EXPECT_EQ(ObjectList, (std::vector<SceneObject*>{a, c, a}));
    DeleteSceneObject(a);
    EXPECT_EQ(ObjectList, (std::vector<SceneObject*>{c}));
}

TEST_F(SceneObjectTest, DeleteOfNoObjectDestroysNothing) {
    SceneObject* a = CreateSceneObject();
    DeleteSceneObject(nullptr);
    EXPECT_EQ(ObjectList, (std::vector<SceneObject*>{a}));
    // Reading a property shows that the object is still usable, which its presence in the list
    // alone would not prove.
    EXPECT_TRUE(GetBool(a, "ISV"));
}
