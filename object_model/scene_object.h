// A thing in the scene. Its few fields are the age and the property store; position,
// rotation (degrees), orientation, scale, visibility and every game value live in the store.
#pragma once

#include "object_model/object_list.h"
#include "object_model/properties.h"

class SceneObject {
  public:
    // age 0, and "QUA" (0, 0, 0, 1) as the first property.
    SceneObject();
    virtual ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // r := r + AngleDelta(r, target) * rate * dt on each axis, with no clamp.
    virtual void TurnTowards(float tx, float ty, float tz, float rate, float dt);
    virtual void SetPosition(float x, float y, float z);
    virtual void GetPosition(float& x, float& y, float& z) const;
    // Each angle is wrapped once: below 0 gains 360, above 360 loses 360.
    virtual void SetRotation(float x, float y, float z);
    virtual void GetRotation(float& x, float& y, float& z) const;
    virtual void SetQuaternion(float x, float y, float z, float w);
    virtual void GetQuaternion(float& x, float& y, float& z, float& w) const;
    virtual void SetScale(float x, float y, float z);
    virtual void GetScale(float& x, float& y, float& z) const;
    virtual void OnLostDevice();
    virtual void OnResetDevice();
    // age := age + dt
    virtual void Update(float dt);
    virtual void Render();

    // Seconds; the game reads, clears and advances it directly.
    float age = 0.0f;
    PropertyStore properties;
};

// "ISV" := true
void ShowObject(SceneObject* object);

// The signed turn in degrees from angle a to angle b; for angles within 0 to 360 the
// shortest one, a difference of exactly 180 either way not folded.
float AngleDelta(float a, float b);

// A new object at the origin, rotation 0, scale 1, visible, appended to ObjectList, which
// keeps it until DeleteSceneObject. Its properties are "QUA", "POS", "ROT", "SCL", "ISV".
SceneObject* CreateSceneObject();

// Removes every entry of object from ObjectList and destroys it; nullptr destroys nothing.
void DeleteSceneObject(SceneObject* object);
