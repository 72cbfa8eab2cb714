// View, light and drawing of the world.
#include "game/game.h"
#include "platform/framework/framework.h"

void Game::SetupView() {
    IDirect3DDevice9* device = FrameworkGetDevice();
    if (!device) return;
    const D3DSURFACE_DESC* backBuffer = FrameworkGetBackBufferDesc();
    const UINT width = backBuffer->Width, height = backBuffer->Height;

    // A back buffer without area has no aspect: the projection stays as it was.
    if (width != 0 && height != 0) {
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        ProjectionMatrix = PerspectiveFovMatrixLH(0.7853982f, aspect, 1.0f, 100000.0f);
        device->SetTransform(D3DTS_PROJECTION, &ProjectionMatrix);
    }

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Ambient = {0, 0, 0, 0};
    light.Position = {0, 0, 0};
    light.Direction = {0, -1, 0};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
}

void Game::RenderAll() {
    if (IDirect3DDevice9* device = FrameworkGetDevice())
        device->SetTransform(D3DTS_VIEW, &ViewMatrix);
    Application::RenderAll();
    RenderParticles();
}

void Game::RenderObject(SceneObject*) {}

void Game::RenderText(TextHelper*) {}

LRESULT Game::MsgProc(HWND, UINT, WPARAM, LPARAM, bool*) {
    return 0;
}
