// The game object: the one application of the process, with its ship and the table of
// operations through which every part of the game is reached.
#pragma once

#include <cstdint>

#include "object_model/application.h"
#include "platform/d3d/math.h"
#include "platform/win32/win32.h"

class SceneObject;
struct ParticlePool;

class Game : public Application {
  public:
    // The one game object, or nullptr; the same object as Application::Instance.
    static Game* Instance;

    // Becomes the current application and Game::Instance, loads the options file and takes a
    // PlayerId from the tick count when the file holds none.
    Game();
    // Writes the options file; Game::Instance becomes nullptr, then Application::Instance.
    ~Game() override;

    // The application's operations, in their order.
    void Init() override;
    void DestroyAllObjects() override;
    void DestroyObject(SceneObject* object) override;
    void ResetDeviceAll() override;
    void ResetDeviceObject(SceneObject* object) override;
    void LostDeviceAll() override;
    void LostDeviceObject(SceneObject* object) override;
    void KeyDown(std::uint32_t key) override;
    void KeyUp(std::uint32_t key) override;
    void Tick(float dt) override;
    // UpdateAll and UpdateObject are the application's own.
    void RenderAll() override;
    void RenderObject(SceneObject* object) override;
    void RenderText(TextHelper* text) override;

    // The game's own operations.
    virtual void SetupView();
    virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            bool* noFurtherProcessing);
    virtual void UpdatePlayer(float dt);
    virtual void ShipDestroyed();
    virtual void UpdateDrones(float dt);
    virtual int ExplodeDrone(SceneObject* drone);
    virtual void SmartBomb();
    virtual void SpawnDrone(SceneObject* drone, float x, float y, float z);
    virtual void PlayKillSound();
    virtual ParticlePool* CreatePool(int capacity, const WCHAR* textureFile, float pointSize,
                                     bool isStatic);
    virtual void CreatePoolDeviceObjects(ParticlePool* pool, int capacity,
                                         const WCHAR* textureFile);
    virtual void DestroyPool(ParticlePool* pool);
    virtual void ClearPool(ParticlePool* pool);
    virtual void Emit(ParticlePool* pool, Vector3 position, Vector3 velocity, Vector3 acceleration,
                      float life, std::uint32_t color);
    virtual void UpdateParticles(float dt);
    virtual void RenderParticles();
    virtual void FireBullet(Vector3 position, Vector3 velocity);
    virtual void UpdateBullets(float dt);
    virtual void QueueText(float x, float y, float scale, std::uint32_t color, bool burst,
                           const char* format, ...);
    virtual void FlushText();

    // The player's ship; it belongs to ObjectList. nullptr until Init makes it.
    SceneObject* ship = nullptr;
};

// The camera's view and the projection, as the device last got them.
extern Matrix ProjectionMatrix;
extern Matrix ViewMatrix;
// The camera's eye, (cx, 500, cz); its x and z are the centre of the view.
extern Vector3 CameraEye;

// Makes the game object and calls its create operation.
void StartGame();
