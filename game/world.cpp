// The game's world: built once before the main loop, its device resources carried through
// every loss and reset, and freed at shut-down.
#include "game/world.h"

#include <cstdlib>

#include "game/dialogs.h"
#include "game/drones.h"
#include "game/game.h"
#include "game/gamepad.h"
#include "game/hiscore.h"
#include "game/particles.h"
#include "object_model/scene_object.h"
#include "platform/d3d/texture.h"
#include "platform/framework/framework.h"
#include "platform/framework/mesh_file.h"

ID3DXSprite* BackdropSprite = nullptr;
IDirect3DTexture9* BackdropTexture = nullptr;

namespace {

constexpr const wchar_t* kShipMeshFile = L"X\\BIGSHIP1.X";

// Each call allocates a separate MeshFile and restores its device objects at once. The caller
// stores it under "MSH", and Game::DestroyObject deletes it from there.
MeshFile* LoadMesh(const wchar_t* file) {
    IDirect3DDevice9* device = FrameworkGetDevice();
    MeshFile* mesh = new MeshFile;
    MeshFileCreate(mesh, device, file);
    MeshFrameRestoreDeviceObjects(mesh, device);
    return mesh;
}

MeshFile* MeshOf(SceneObject* object) {
    return static_cast<MeshFile*>(GetPointer(object, "MSH"));
}

// 512 stars below the arena, over twice its extent, on even coordinates.
void EmitStarField(Game& game) {
    for (int i = 0; i < 512; ++i) {
        // rand() % 700 gives 0 to 699, so x runs from -700 to 698; z likewise runs from -600 to
        // 598, and y from 0 down to -255.
        const int x = 2 * (std::rand() % 700) - 700;
        const int z = 2 * (std::rand() % 600) - 600;
        const int y = -(std::rand() % 256);
        const int r = std::rand() % 192;
        const int g = std::rand() % 192;
        const int b = std::rand() % 192;
        game.Emit(StarPool, {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)},
                  {}, {}, 1.0f, D3DCOLOR_ARGB(255, r, g, b));
    }
}

// The arena's edge in opaque blue, one particle per unit: 2,600, the pool's capacity.
void EmitBorder(Game& game) {
    const D3DCOLOR blue = D3DCOLOR_ARGB(255, 0, 0, 255);
    // The upper bounds are left out: 2 x 700 + 2 x 600 = 2,600. With both ends included the loops
    // would ask for 2,604, more than the pool is created for.
    for (int x = -350; x < 350; ++x) {
        game.Emit(BorderPool, {static_cast<float>(x), 0, -300}, {}, {}, 1.0f, blue);
        game.Emit(BorderPool, {static_cast<float>(x), 0, 300}, {}, {}, 1.0f, blue);
    }
    for (int z = -300; z < 300; ++z) {
        game.Emit(BorderPool, {-350, 0, static_cast<float>(z)}, {}, {}, 1.0f, blue);
        game.Emit(BorderPool, {350, 0, static_cast<float>(z)}, {}, {}, 1.0f, blue);
    }
}

}  // namespace

// Must name the files that Init loads afterwards, or those would miss the preload. Drones of one
// group repeat the same path.
std::vector<const wchar_t*> WorldMeshFiles() {
    std::vector<const wchar_t*> files{kShipMeshFile};
    for (int i = 0; i < DroneCount; ++i) files.push_back(DroneTypeTable[DroneGroupOf(i)].meshFile);
    return files;
}

void Game::Init() {
    // Seeded before EmitStarField draws from rand(), so the stars differ between runs.
    std::srand(GetTickCount());
    LoadScoreTable();
    Application::Init();

    // Every mesh file imported at once, side by side; the loads below then find them ready.
    const MeshPreload preloaded = MeshFilesPreload(WorldMeshFiles());

    MeshFile* shipMesh = LoadMesh(kShipMeshFile);
    ship = CreateSceneObject();
    SetVector3(ship, "ROF", 0, 180, 0);
    SetPointer(ship, "MSH", shipMesh);
    SetBool(ship, "ISV", false);

    for (int i = 0; i < DroneCount; ++i) {
        const DroneType& group = DroneTypeTable[DroneGroupOf(i)];
        // Every drone gets its own MeshFile, even within a group, so destroying one cannot free a
        // mesh that another still uses.
        MeshFile* mesh = LoadMesh(group.meshFile);
        SceneObject* drone = CreateSceneObject();
        SetPointer(drone, "MSH", mesh);
        SetBool(drone, "ISV", false);
        // "TYP" holds the drone's index, not its group; the group comes from DroneGroupOf.
        SetInt(drone, "TYP", i);
        SetVector3(drone, "SCL", group.scale, group.scale, group.scale);
        SetVector3(drone, "ROF", group.rotationOffset.x, group.rotationOffset.y,
                   group.rotationOffset.z);
        SetFloat(drone, "SPN", 5.0f);
        DroneList.push_back(drone);
    }

    // Each pool is created before it is filled, and the 512 here matches the count in
    // EmitStarField.
    StarPool = CreatePool(512, L"bitmaps\\flare7.tga", 16, true);
    EmitStarField(*this);
    BorderPool = CreatePool(2600, L"bitmaps\\candle.tga", 64, true);
    EmitBorder(*this);
    DroneEffectsPool = CreatePool(4096, L"bitmaps\\candle.tga", 32, false);
    ShipEffectsPool = CreatePool(8192, L"bitmaps\\candle.tga", 32, false);
    BulletPool = CreatePool(32, L"bitmaps\\dotblue.tga", 16, false);
    TrailPool = CreatePool(512, L"bitmaps\\candle.tga", 32, false);
    TextPool = CreatePool(8192, L"bitmaps\\candlea.tga", 10, true);

    IDirect3DDevice9* device = FrameworkGetDevice();
    CreateSpriteObject(device, &BackdropSprite);
    // The managed pool lets Direct3D restore the texture after a reset, which is why the lost and
    // reset handlers below deal with the sprite alone.
    CreateTextureFromImageFileEx(device, L"bitmaps\\nebula04.tga", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                 D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                 D3DX_DEFAULT, 0, nullptr, nullptr, &BackdropTexture);

    SetupView();
    InitDirectInput();
    LoadSoundCues();
    // Has to follow LoadSoundCues, since PlayCue skips a cue whose slot is still null.
    PlayCue(CueLostSirenFall);
    FrameworkToggleFullScreen();
    ShowMenuButtons(true);
}

void Game::DestroyAllObjects() {
    FreeSoundCues();
    if (BackdropTexture) BackdropTexture->Release();
    // Nulled after release, like the sprite, whose null also makes the lost and reset handlers
    // pass over it.
    BackdropTexture = nullptr;
    if (BackdropSprite) BackdropSprite->Release();
    BackdropSprite = nullptr;
    for (ParticlePool* pool :
         {BorderPool, TextPool, DroneEffectsPool, StarPool, TrailPool, BulletPool, ShipEffectsPool})
        DestroyPool(pool);
    FreeDirectInput();
    Application::DestroyAllObjects();
}

// The base class call comes last because the steps before it still read and write the object's
// properties. The mesh's frame is destroyed before its MeshFile is deleted, and "MSH" is nulled so
// that MeshOf cannot return a dangling pointer.
void Game::DestroyObject(SceneObject* object) {
    if (MeshFile* mesh = MeshOf(object)) {
        MeshFrameDestroy(mesh);
        delete mesh;
        SetPointer(object, "MSH", nullptr);
    }
    // The roster and the ship must not outlive their objects.
    std::erase(DroneList, object);
    // With ship null, UpdateShip and UpdateCamera return at once.
    if (object == ship) ship = nullptr;
    Application::DestroyObject(object);
}

void Game::ResetDeviceAll() {
    Application::ResetDeviceAll();
    if (BackdropSprite) BackdropSprite->HandleResetDevice();
    // A Direct3D 9 reset puts the device's states back to their defaults, so the set-up made in
    // Init is repeated.
    SetupView();
}

void Game::ResetDeviceObject(SceneObject* object) {
    if (MeshFile* mesh = MeshOf(object)) MeshFrameRestoreDeviceObjects(mesh, FrameworkGetDevice());
}

void Game::LostDeviceAll() {
    Application::LostDeviceAll();
    // The sprite must let go of its video memory here, as Direct3D 9 refuses a reset while
    // default-pool resources remain.
    if (BackdropSprite) BackdropSprite->HandleLostDevice();
}

void Game::LostDeviceObject(SceneObject* object) {
    // Only the device side is dropped; the MeshFile and its "MSH" pointer stay, so
    // ResetDeviceObject can restore the same mesh.
    if (MeshFile* mesh = MeshOf(object)) MeshFrameInvalidateDeviceObjects(mesh);
}
