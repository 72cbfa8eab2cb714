// View, light and drawing of the world.
#include <cwchar>

#include "game/game.h"
#include "game/particles.h"
#include "game/state.h"
#include "game/world.h"
#include "object_model/scene_object.h"
#include "online_scores/online_scores.h"
#include "platform/framework/framework.h"
#include "platform/framework/mesh_file.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

void Game::SetupView() {
    IDirect3DDevice9* device = FrameworkGetDevice();
    if (!device) return;
    const D3DSURFACE_DESC* backBuffer = FrameworkGetBackBufferDesc();
    const UINT width = backBuffer->Width, height = backBuffer->Height;

    // A back buffer without area has no aspect: the projection stays as it was.
    if (width != 0 && height != 0) {
        // Converted before dividing: 640 / 480 in integers would give 1 instead of 1.333.
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        // The angle is 45 degrees in radians, measured vertically, so a wider window shows more at
        // the sides.
        ProjectionMatrix = PerspectiveFovMatrixLH(0.7853982f, aspect, 1.0f, 100000.0f);
    }
    device->SetTransform(D3DTS_PROJECTION, &ProjectionMatrix);

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Ambient = {0, 0, 0, 0};
    light.Position = {0, 0, 0};
    // Shines straight down; a directional light takes no account of its position.
    light.Direction = {0, -1, 0};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);

    // The effects and the text grow with the screen, in whole steps of 640 pixels.
    const float k = static_cast<float>(width / 640);
    // A width of 1024 gives k = 1 and text dots of 10 pixels, 1280 gives k = 2 and 20. The star
    // and border pools are not touched and keep the size they were created with.
    if (TextPool) TextPool->pointSize = 10 * k;
    if (DroneEffectsPool) DroneEffectsPool->pointSize = 32 * k;
    if (ShipEffectsPool) ShipEffectsPool->pointSize = 32 * k;
    if (BulletPool) BulletPool->pointSize = 16 * k;
    if (TrailPool) TrailPool->pointSize = 32 * k;
}

void Game::RenderAll() {
    IDirect3DDevice9* device = FrameworkGetDevice();
    if (!device) return;
    const D3DSURFACE_DESC* backBuffer = FrameworkGetBackBufferDesc();
    const float hw = static_cast<float>(backBuffer->Width / 2);
    const float hh = static_cast<float>(backBuffer->Height / 2);
    device->SetTransform(D3DTS_VIEW, &ViewMatrix);

    // The backdrop at three times its size, moving against the camera.
    if (BackdropSprite) {
        const Vector3 scaling{3, 3, 1};
        // Screen y grows downward, so the eye's z is added where its x is subtracted. 768 is half
        // of 3 * 512, which centres an image of 512 pixels a side; at 640 by 480 with the eye at 0
        // the corner lies at -448, -528.
        const Vector3 translation{hw - 768 - CameraEye.x, hh - 768 + CameraEye.z, 1};
        const Matrix transform = TransformationMatrix(&scaling, nullptr, &translation);
        BackdropSprite->Begin(0);
        BackdropSprite->SetSpriteTransform(&transform);
        if (BackdropTexture)
            BackdropSprite->Draw(BackdropTexture, nullptr, nullptr, nullptr,
                                 D3DCOLOR_ARGB(255, 255, 255, 255));
        BackdropSprite->End();
    }

    Application::RenderAll();
    // Drawn last, so that the dots blend over the scene already in the back buffer.
    RenderParticles();
}

void Game::RenderObject(SceneObject* object) {
    // An object without a mesh in this property is simply not drawn.
    auto* mesh = static_cast<MeshFile*>(GetPointer(object, "MSH"));
    if (!mesh) return;
    IDirect3DDevice9* device = FrameworkGetDevice();
    if (!device) return;

    Vector3 p, offset, s, a, rotationOffset;
    object->GetPosition(p.x, p.y, p.z);
    GetVector3(object, "POF", offset.x, offset.y, offset.z);
    // The offset is added to the position in world axes, so the object's own rotation and scale do
    // not affect it.
    p = {p.x + offset.x, p.y + offset.y, p.z + offset.z};
    object->GetScale(s.x, s.y, s.z);
    object->GetRotation(a.x, a.y, a.z);
    GetVector3(object, "ROF", rotationOffset.x, rotationOffset.y, rotationOffset.z);
    // Added angle by angle, in degrees, before the conversion; it is not a second rotation applied
    // after the first.
    a = {a.x + rotationOffset.x, a.y + rotationOffset.y, a.z + rotationOffset.z};

    const Quaternion q = QuaternionYawPitchRoll(a.y * kDegreesToRadians, a.x * kDegreesToRadians,
                                                a.z * kDegreesToRadians);
    const Matrix world = TransformationMatrix(&s, &q, &p);
    // The exact comparison is enough: a scale only close to 1 takes the other branch, which draws
    // it correctly too.
    if (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f) {
        MeshFileRender(mesh, device, world);
    } else {
        // A scaled mesh's normals are scaled too; lighting needs them whole.
        device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        MeshFileRender(mesh, device, world);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    }
}

void Game::RenderText(TextHelper* text) {
    if (!text) return;
    const D3DSURFACE_DESC* backBuffer = FrameworkGetBackBufferDesc();
    const int width = static_cast<int>(backBuffer->Width);
    const int height = static_cast<int>(backBuffer->Height);
    text->SetForegroundColor({0.0f, 1.0f, 0.0f, 1.0f});
    // Measured from the right and bottom edges: at 640 by 480 the line starts at 480, 455.
    text->SetInsertionPos(width - 160, height - 25);
    text->DrawTextLine(L"quarvennix.example");
    if (AttractMode && OnlineStatusText[0] == '\0') {
        wchar_t version[16];
        // Gives "Version 1.34", 12 characters and the zero in a buffer of 16; a minor number of 5
        // would print as 05.
        std::swprintf(version, 16, L"Version %d.%02d", 1, 34);
        text->SetInsertionPos(width / 2 - 35, height - 25);
        text->DrawFormattedTextLine(version);
    }
}

// Takes no message for itself and leaves the flag behind the last parameter as the caller set it.
LRESULT Game::MsgProc(HWND, UINT, WPARAM, LPARAM, bool*) {
    return 0;
}
