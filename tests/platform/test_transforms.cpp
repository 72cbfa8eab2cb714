// The game's row-vector, left-handed matrices on the device: a camera looking straight down on
// the arena, a textured point sprite and a lit triangle landing where the maths says.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3d/math.h"
#include "tests/platform/window_fixture.h"

namespace {

// Checks the device's transform and lighting against the same matrices worked out on the CPU.
// SetUp gives the device a view and a projection, and Expected runs a world point through them to
// find the pixel to sample after a draw. The point tests cover placement, texture orientation and
// dropping at the screen edge. LightTest adds a triangle whose normal, light and ambient colour
// vary, sampled at its centroid.
class TransformTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Looking straight down, Y cannot be the up vector, so Z is: world +X goes right on the
        // screen and +Z goes up.
        view = LookAtMatrixLH({0, 500, 0}, {0, 0, 0}, {0, 0, 1});
        // A 45 degree view from 500 up shows about 207 units either side of the centre, which 64
        // pixels cover.
        projection = PerspectiveFovMatrixLH(0.7853982f, 1.0f, 1.0f, 100000.0f);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    void TearDown() override {
        if (texture) texture->Release();
        WindowTest::TearDown();
    }
    // Where a world point lands in back-buffer pixels, by the maths alone.
    void Expected(const Vector3& p, float& x, float& y) const {
        // With row vectors the view comes first, then the projection; the transform also divides
        // by w.
        const Vector3 ndc = TransformCoordVector3(p, MultiplyMatrix(view, projection));
        x = (ndc.x + 1.0f) * 0.5f * kWidth;
        // Y is flipped because it grows downwards on the screen. The point (40, 0, 30) lands near
        // (76.4, 54.7).
        y = (1.0f - ndc.y) * 0.5f * kHeight;
    }
    Matrix view, projection;
    IDirect3DTexture9* texture = nullptr;
};

// Field order and packing must match D3DFVF_XYZ | D3DFVF_DIFFUSE, as the draw call takes raw
// memory.
struct PointVertex {
    float x, y, z;
    D3DCOLOR color;
};

TEST_F(TransformTest, ATexturedPointSpriteLandsWhereTheMathsPutsItTextureUpright) {
    ASSERT_EQ(
        device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        S_OK);
    const std::uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    texture->SetPixels(pixels);
    const Vector3 at{40, 0, 30};  // right of and above the screen's centre
    float ex, ey;
    Expected(at, ex, ey);
    // Off centre on both axes, so a mirrored axis would move the sprite and be noticed.
    ASSERT_GT(ex, 64.0f);
    ASSERT_LT(ey, 64.0f);

    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Stretches the whole texture over the point.
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    // Render states are DWORDs, so the float travels as its bit pattern.
    device->SetRenderState(D3DRS_POINTSIZE, FloatToDWORD(16.0f));
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const PointVertex v{at.x, at.y, at.z, 0xFFFFFFFF};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), S_OK);
    device->EndScene();
    const Image image = Capture();
    // Gives (76, 55). The point covers columns 68 to 83 and rows 47 to 62, so offsets -4 and +3
    // fall inside the four 8-pixel quadrants.
    const int cx = static_cast<int>(std::lround(ex)), cy = static_cast<int>(std::lround(ey));
    EXPECT_EQ(At(image, cx - 4, cy - 4), 0xFF0000u);
    EXPECT_EQ(At(image, cx + 3, cy - 4), 0x00FF00u);
    EXPECT_EQ(At(image, cx - 4, cy + 3), 0x0000FFu);
    EXPECT_EQ(At(image, cx + 3, cy + 3), 0xFFFFFFu);
    // No texel is black, so the non-black count is the exact area covered.
    EXPECT_EQ(kWidth * kHeight - Count(image, 0), 16 * 16);
}

TEST_F(TransformTest, APointWhoseCentreIsOffTheScreenIsDroppedWhole) {
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_POINTSIZE, FloatToDWORD(64.0f));
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    float ex, ey;
    const PointVertex v{230, 0, 0, 0xFFFFFFFF};  // just right of the screen's edge
    Expected({v.x, v.y, v.z}, ex, ey);
    ASSERT_GT(ex, static_cast<float>(kWidth));
    // The centre lands near x = 135 and the point reaches 32 pixels left of it, to about 103, so
    // part would show if it were clipped instead of dropped.
    ASSERT_LT(ex, kWidth + 32.0f);
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v);
    device->EndScene();
    EXPECT_EQ(Count(Capture(), 0), kWidth * kHeight);
}

// Carries no colour: the material and the light supply it. The order matches D3DFVF_XYZ |
// D3DFVF_NORMAL.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};

class LightTest : public TransformTest {
  protected:
    // A clockwise triangle in the arena's plane under a light shining straight down.
    Image Draw(float normalY, bool lightOn) {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0, -1, 0};
        device->SetLight(0, &light);
        device->LightEnable(0, lightOn ? TRUE : FALSE);
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 0, 0, 1};
        material.Ambient = ambient;
        device->SetMaterial(&material);
        const LitVertex v[3] = {
            {-50, 0, -50, 0, normalY, 0}, {-50, 0, 50, 0, normalY, 0}, {50, 0, -50, 0, normalY, 0}};
        ClearBlack();
        EXPECT_EQ(device->BeginScene(), S_OK);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(LitVertex)), S_OK);
        device->EndScene();
        return Capture();
    }
    // Copied into the material by Draw, so a test sets it beforehand.
    D3DCOLORVALUE ambient{0, 0, 0, 0};
    // The triangle's centroid on the screen.
    void Centroid(int& x, int& y) {
        float ex, ey;
        // (-50 - 50 + 50) / 3 on both axes, which lands at pixel (58, 69).
        Expected({-50.0f / 3.0f, 0, -50.0f / 3.0f}, ex, ey);
        x = static_cast<int>(ex);
        y = static_cast<int>(ey);
    }
};

TEST_F(LightTest, ATriangleFacingTheLightShowsItsMaterialWhereTheMathsPutsIt) {
    const Image image = Draw(1.0f, true);
    int x, y;
    Centroid(x, y);
    const std::uint32_t p = At(image, x, y);
    EXPECT_GE((p >> 16) & 0xFF, 250u);
    EXPECT_EQ(p & 0xFFFF, 0u);
    // The square's far corner, outside the triangle, stays black.
    float ex, ey;
    // Inside the triangle x + z is at most 0; here it is 80.
    Expected({40, 0, 40}, ex, ey);
    EXPECT_EQ(At(image, static_cast<int>(ex), static_cast<int>(ey)), 0u);
}

TEST_F(LightTest, ATriangleTurnedFromTheLightOrUnlitIsBlack) {
    int x, y;
    Centroid(x, y);
    // The normal points along the light's direction, so the diffuse term clamps to 0.
    EXPECT_EQ(At(Draw(-1.0f, true), x, y), 0u);
    EXPECT_EQ(At(Draw(1.0f, false), x, y), 0u);
}

TEST_F(LightTest, AmbientLightLightsTheMaterialsAmbientColourOnEveryFace) {
    device->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
    ambient = {0, 0, 1, 1};
    int x, y;
    Centroid(x, y);
    const std::uint32_t away = At(Draw(-1.0f, true), x, y);  // the ambient part alone
    EXPECT_EQ(away >> 8, 0u);
    // 0x80 of ambient light times a blue of 1 gives 128, with 2 allowed for rounding.
    EXPECT_NEAR(static_cast<int>(away & 0xFF), 128, 2);
    const std::uint32_t facing = At(Draw(1.0f, true), x, y);
    EXPECT_GE((facing >> 16) & 0xFF, 250u);
    // The directional light adds red and leaves the ambient blue as it was.
    EXPECT_NEAR(static_cast<int>(facing & 0xFF), 128, 2);
}

}  // namespace
