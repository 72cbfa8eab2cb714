/*
 * Keeps the process's current application in one static pointer and passes framework events on to
 * the scene objects. Each broadcast walks the shared ObjectList and goes through a virtual
 * per-object call, which by default forwards to the object itself. Updating and rendering first
 * check a flag property on each entry. Shutdown empties the list before deleting the application.
 */
#include "object_model/application.h"

#include <cstdarg>
#include <cwchar>
#include <iterator>

#include "object_model/scene_object.h"

Application* Application::Instance = nullptr;

Application::Application() {
    Instance = this;
}

Application::~Application() {
    // A base destructor runs last, so derived destructors still find Instance set.
    Instance = nullptr;
}

void Application::Init() {
    clock = 0.0f;
}

void Application::DestroyAllObjects() {
    while (!ObjectList.empty()) DestroyObject(ObjectList.front());
}

void Application::DestroyObject(SceneObject* object) {
    DeleteSceneObject(object);
}

// The walks index the list afresh on every step, so an operation that adds or removes
// entries may skip or repeat one but never reads freed storage.
void Application::ResetDeviceAll() {
    for (std::size_t i = 0; i < ObjectList.size(); ++i) ResetDeviceObject(ObjectList[i]);
}

void Application::ResetDeviceObject(SceneObject* object) {
    object->OnResetDevice();
}

void Application::LostDeviceAll() {
    for (std::size_t i = 0; i < ObjectList.size(); ++i) LostDeviceObject(ObjectList[i]);
}

void Application::LostDeviceObject(SceneObject* object) {
    object->OnLostDevice();
}

void Application::KeyDown(std::uint32_t) {}

void Application::KeyUp(std::uint32_t) {}

void Application::Tick(float dt) {
    clock += dt;
}

void Application::UpdateAll(float dt) {
    // GetBool gives false for an absent key, so an object without "ISA" is skipped. The flag is
    // read as the walk arrives, so one object's update can still switch a later one off in the
    // same pass.
    for (std::size_t i = 0; i < ObjectList.size(); ++i)
        if (GetBool(ObjectList[i], "ISA")) UpdateObject(ObjectList[i], dt);
}

void Application::UpdateObject(SceneObject* object, float dt) {
    object->Update(dt);
}

void Application::RenderAll() {
    for (std::size_t i = 0; i < ObjectList.size(); ++i)
        if (GetBool(ObjectList[i], "ISV")) RenderObject(ObjectList[i]);
}

void Application::RenderObject(SceneObject* object) {
    object->Render();
}

void Application::RenderText(TextHelper*) {}

void AppShutdown() {
    // Destroy-all must come before the delete: once the derived part is gone, virtual calls no
    // longer reach its DestroyObject override.
    if (Application::Instance != nullptr) Application::Instance->DestroyAllObjects();
    // Read again: destroy-all may have ended the application itself.
    delete Application::Instance;
}

namespace {
void (*TraceHook)(const wchar_t*) = nullptr;
}

void DebugTrace(const wchar_t* format, ...) {
    if (!TraceHook || !format) return;
    wchar_t text[512];
    va_list args;
    va_start(args, format);
    // The size counts the terminator: 511 characters fit, 512 give a negative result.
    const int n = std::vswprintf(text, std::size(text), format, args);
    va_end(args);
    if (n < 0) text[std::size(text) - 1] = L'\0';  // too long: what fitted
    TraceHook(text);
}

void SetDebugTraceHook(void (*hook)(const wchar_t* text)) {
    TraceHook = hook;
}
