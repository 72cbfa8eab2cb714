/*
 * Keeps an object's transform in its property store, each part under its own key, so the setters
 * and getters are thin calls on that store. "ROT" and "QUA" are independent: setting one leaves
 * the other as it was. CreateSceneObject and DeleteSceneObject tie an object's lifetime to its
 * place in ObjectList.
 */
#include "object_model/scene_object.h"

#include <algorithm>

SceneObject::SceneObject() {
    SetQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
}

SceneObject::~SceneObject() = default;

// Each step adds the fraction rate * dt of the turn still left. From 350 toward 10 with a fraction
// of 0.5, AngleDelta gives 20 and the angle becomes 360, which SetRotation stores as it is.
void SceneObject::TurnTowards(float tx, float ty, float tz, float rate, float dt) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    GetRotation(x, y, z);
    x = x + AngleDelta(x, tx) * rate * dt;
    y = y + AngleDelta(y, ty) * rate * dt;
    z = z + AngleDelta(z, tz) * rate * dt;
    SetRotation(x, y, z);
}

void SceneObject::SetPosition(float x, float y, float z) {
    SetVector3(this, "POS", x, y, z);
}

void SceneObject::GetPosition(float& x, float& y, float& z) const {
    GetVector3(this, "POS", x, y, z);
}

namespace {

float WrapOnce(float angle) {
    if (angle < 0.0f) return angle + 360.0f;
    if (angle > 360.0f) return angle - 360.0f;
    return angle;
}

}  // namespace

void SceneObject::SetRotation(float x, float y, float z) {
    SetVector3(this, "ROT", WrapOnce(x), WrapOnce(y), WrapOnce(z));
}

void SceneObject::GetRotation(float& x, float& y, float& z) const {
    GetVector3(this, "ROT", x, y, z);
}

void SceneObject::SetQuaternion(float x, float y, float z, float w) {
    SetVector4(this, "QUA", x, y, z, w);
}

void SceneObject::GetQuaternion(float& x, float& y, float& z, float& w) const {
    GetVector4(this, "QUA", x, y, z, w);
}

void SceneObject::SetScale(float x, float y, float z) {
    SetVector3(this, "SCL", x, y, z);
}

void SceneObject::GetScale(float& x, float& y, float& z) const {
    GetVector3(this, "SCL", x, y, z);
}

void SceneObject::OnLostDevice() {}

void SceneObject::OnResetDevice() {}

void SceneObject::Update(float dt) {
    age += dt;
}

void SceneObject::Render() {}

void ShowObject(SceneObject* object) {
    SetBool(object, "ISV", true);
}

// From 350 to 10, d is 340 and the result 10 + 360 - 350 = 20; from 10 to 350, d is -340 and the
// result -20.
float AngleDelta(float a, float b) {
    const float d = a - b;
    if (d > 180.0f) return b + 360.0f - a;
    if (d < -180.0f) return b - (a + 360.0f);
    return b - a;
}

SceneObject* CreateSceneObject() {
    SceneObject* object = new SceneObject;
    object->SetPosition(0.0f, 0.0f, 0.0f);
    object->SetRotation(0.0f, 0.0f, 0.0f);
    object->SetScale(1.0f, 1.0f, 1.0f);
    ShowObject(object);
    ObjectList.push_back(object);
    return object;
}

void DeleteSceneObject(SceneObject* object) {
    // The list lets go first, so it never holds a destroyed object.
    ObjectList.erase(std::remove(ObjectList.begin(), ObjectList.end(), object), ObjectList.end());
    delete object;
}
