// The base class of the one application object of the process. The framework callbacks reach
// it through Application::Instance; its broadcasts walk ObjectList and call a per-object
// operation for each entry, so a derived application changes what a broadcast does to each
// object by overriding the per-object operation alone.
#pragma once

#include <cstdint>

#include "object_model/object_list.h"

class SceneObject;
class TextHelper;  // the framework's overlay text writer

class Application {
  public:
    // The current application, or nullptr.
    static Application* Instance;

    // Makes this the current application, clock 0.
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The virtual operations, in the order of the table that derived classes build on.
    // Sets Instance to nullptr.
    virtual ~Application();
    // The create operation: clock 0; it creates and broadcasts nothing.
    virtual void Init();
    // DestroyObject on the first entry of ObjectList until the list is empty; every override
    // of DestroyObject must therefore take the object off the list.
    virtual void DestroyAllObjects();
    virtual void DestroyObject(SceneObject* object);
    virtual void ResetDeviceAll();
    virtual void ResetDeviceObject(SceneObject* object);
    virtual void LostDeviceAll();
    virtual void LostDeviceObject(SceneObject* object);
    virtual void KeyDown(std::uint32_t key);
    virtual void KeyUp(std::uint32_t key);
    // clock := clock + dt
    virtual void Tick(float dt);
    // UpdateObject for every entry whose "ISA" is true.
    virtual void UpdateAll(float dt);
    virtual void UpdateObject(SceneObject* object, float dt);
    // RenderObject for every entry whose "ISV" is true.
    virtual void RenderAll();
    virtual void RenderObject(SceneObject* object);
    // Overlay text; the caller has begun and placed the writer.
    virtual void RenderText(TextHelper* text);

    // Seconds since the create operation.
    float clock = 0.0f;
};

// After the main loop: destroy-all, then deletes the current application, if any.
void AppShutdown();

// The framework's debug-text output; this program shows none.
void DebugTrace(const wchar_t* format, ...);
// For tests: while set, DebugTrace formats its text (at most 511 characters) and hands it
// here; nullptr: silent again.
void SetDebugTraceHook(void (*hook)(const wchar_t* text));
