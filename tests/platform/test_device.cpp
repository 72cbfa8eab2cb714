// The device over OpenGL: its default states, what a reset restores, point sizes, depth,
// culling, colours, blending and failed scenes, probed on the back buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/window_fixture.h"

namespace {

// Draws small scenes through the device, captures the back buffer and checks single pixels or
// counts of them, along with the result codes of the calls. A typical test clears, begins a scene,
// sets states, draws, ends the scene and only then captures. States stay on the device from one
// draw to the next, so the order of the draws within a test is part of what it checks. Colours go
// in with alpha in the top byte and are compared as plain red, green and blue. Later fixtures add
// a texture or a pair of buffers to the same window setup.
struct StateCase {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// What a new device must report and what a reset must bring back. The point size is a float
// carried bit for bit in a DWORD. Before the reset the test writes each value plus one, so
// D3DCMP_LESSEQUAL, which is 4, becomes 5, and a state that the reset misses reads back wrong.
const StateCase kDefaultRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSIZE, FloatToDWORD(1.0f)},
};

using DeviceTest = WindowTest;

TEST_F(DeviceTest, StartsWithTheDefaultStatesAndAResetRestoresThem) {
    // The first round checks the new device, then changes everything and resets it; the second
    // checks what that reset restored.
    for (int round = 0; round < 2; ++round) {
        for (const StateCase& c : kDefaultRenderStates) {
            // None of the defaults has this value, so a getter that writes nothing is caught.
            DWORD value = 0xDEADBEEF;
            ASSERT_EQ(device->GetRenderState(c.state, &value), S_OK);
            EXPECT_EQ(value, c.value) << "render state " << c.state << " in round " << round;
        }
        DWORD v = 0;
        device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
        EXPECT_EQ(v, D3DTOP_MODULATE);
        device->GetTextureStageState(0, D3DTSS_COLORARG1, &v);
        EXPECT_EQ(v, D3DTA_TEXTURE);
        device->GetTextureStageState(0, D3DTSS_COLORARG2, &v);
        EXPECT_EQ(v, D3DTA_CURRENT);
        device->GetTextureStageState(0, D3DTSS_ALPHAOP, &v);
        EXPECT_EQ(v, D3DTOP_SELECTARG1);
        device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &v);
        EXPECT_EQ(v, D3DTA_TEXTURE);
        device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
        EXPECT_EQ(v, D3DTEXF_POINT);
        device->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
        EXPECT_EQ(v, D3DTEXF_POINT);
        device->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
        EXPECT_EQ(v, D3DTADDRESS_WRAP);
        device->GetSamplerState(0, D3DSAMP_ADDRESSV, &v);
        EXPECT_EQ(v, D3DTADDRESS_WRAP);
        // Starts as TRUE, the opposite of the expected answer, so the call has to write it.
        BOOL enabled = TRUE;
        device->GetLightEnable(0, &enabled);
        EXPECT_FALSE(enabled);

        // Change everything, then reset to a new size.
        for (const StateCase& c : kDefaultRenderStates)
            device->SetRenderState(c.state, c.value + 1);
        // The stage, the sampler and the light are kept apart from the render states, so each
        // needs a change of its own for the second round to prove anything.
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->LightEnable(0, TRUE);
        DeviceSettings s = FrameworkGetDeviceSettings();
        s.pp.BackBufferWidth = 96;
        s.pp.BackBufferHeight = 64;
        ASSERT_EQ(FrameworkChangeDevice(s), S_OK);
        EXPECT_EQ(FrameworkGetBackBufferDesc()->Width, 96u);
        EXPECT_EQ(FrameworkGetBackBufferDesc()->Height, 64u);
    }
}

// A single untextured point at a pixel centre covers size × size pixels, the size clamped to
// 1..64.
class PointSizeTest : public WindowTest,
                      public ::testing::WithParamInterface<std::pair<float, int>> {};

TEST_P(PointSizeTest, DrawsASquareOfTheClampedSize) {
    const auto [size, side] = GetParam();
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->SetRenderState(D3DRS_POINTSIZE, FloatToDWORD(size));
    device->SetFVF(kScreenFVF);
    // Pixel 64 has its centre at 64.5. A point of size 9 reaches from 60 to 69 and so covers the
    // pixels 60 to 68 in each direction, 81 in all.
    const ScreenVertex v{64.5f, 64.5f, 0.5f, 1.0f, 0xFFFFFFFF};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), S_OK);
    device->EndScene();
    const Image image = Capture();
    // Counts over the whole image, so a point that is too large, too small or not square enough to
    // fill side times side fails.
    EXPECT_EQ(Count(image, 0xFFFFFF), side * side) << "point size " << size;
    EXPECT_EQ(At(image, 64, 64), 0xFFFFFFu);
}

// Sizes 0 and 0.5 are raised to one pixel, and 100 is cut to 64, which gives 4,096 pixels. The
// sizes 1 and 64 are the ends of the range themselves.
INSTANTIATE_TEST_SUITE_P(Sizes, PointSizeTest,
                         ::testing::Values(std::make_pair(0.0f, 1), std::make_pair(0.5f, 1),
                                           std::make_pair(1.0f, 1), std::make_pair(9.0f, 9),
                                           std::make_pair(64.0f, 64), std::make_pair(100.0f, 64)));

// Two triangles that both turn clockwise on screen, so they survive the default culling as long as
// x0 is left of x1 and y0 above y1. The vertices are already in screen space, so z is the depth
// compared and stored. Apart from the vertex format, the states are the caller's.
void Quad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, float z,
          D3DCOLOR color) {
    const ScreenVertex v[6] = {{x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x1, y1, z, 1, color},
                               {x0, y0, z, 1, color}, {x1, y1, z, 1, color}, {x0, y1, z, 1, color}};
    device->SetFVF(kScreenFVF);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), S_OK);
}

TEST_F(DeviceTest, VertexColoursAreARGB) {
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    Quad(device, 0, 0, 128, 128, 0.5f, 0xFF102030);
    device->EndScene();
    // Three different channel values, so that a swap of red and blue would show. The alpha byte
    // isn't part of the value read back.
    EXPECT_EQ(At(Capture(), 10, 100), 0x102030u);
}

TEST_F(DeviceTest, DepthTestPassesEqualDepthsByDefaultAndHonoursItsFunction) {
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    Quad(device, 0, 0, 64, 128, 0.5f, 0xFFFF0000);
    Quad(device, 0, 0, 64, 128, 0.5f, 0xFF00FF00);  // equal depth: drawn (less-or-equal)
    Quad(device, 0, 0, 64, 128, 0.7f, 0xFF0000FF);  // behind: hidden
    // Stays in force for all the draws that follow, including those on the right half.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    Quad(device, 0, 0, 64, 128, 0.5f, 0xFFFFFFFF);  // equal depth no longer passes
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    Quad(device, 64, 0, 128, 128, 0.2f, 0xFFFF00FF);  // drawn, but leaves the depth at 1
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // With the strict test, 0.9 passes only against the cleared depth of 1. Had the quad before it
    // stored its 0.2, this one would be hidden.
    Quad(device, 64, 0, 128, 128, 0.9f, 0xFF00FFFF);
    device->EndScene();
    const Image image = Capture();
    // Red was covered by green at equal depth, blue was behind, and white failed the strict test,
    // so green is left.
    EXPECT_EQ(At(image, 30, 60), 0x00FF00u);
    EXPECT_EQ(At(image, 100, 60), 0x00FFFFu);
}

TEST_F(DeviceTest, CullsCounterClockwiseFacesUnlessToldOtherwise) {
    // On screen, y downwards: (10,10) → (60,10) → (10,60) turns clockwise.
    const ScreenVertex clockwise[3] = {{10, 10, 0.5f, 1, 0xFFFF0000},
                                       {60, 10, 0.5f, 1, 0xFFFF0000},
                                       {10, 60, 0.5f, 1, 0xFFFF0000}};
    // The same shape further down, but going down first and then right, which turns
    // counterclockwise on screen.
    const ScreenVertex counter[3] = {{70, 70, 0.5f, 1, 0xFF00FF00},
                                     {70, 120, 0.5f, 1, 0xFF00FF00},
                                     {120, 70, 0.5f, 1, 0xFF00FF00}};
    const struct {
        DWORD cull;
        // The triangles don't overlap, so each one's pixel depends on the cull mode alone.
        bool clockwiseShows, counterShows;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const auto& c : cases) {
        ClearBlack();
        ASSERT_EQ(device->BeginScene(), S_OK);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        device->SetFVF(kScreenFVF);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(ScreenVertex));
        device->EndScene();
        const Image image = Capture();
        // Comparing the match with the expected flag covers both outcomes: the triangle must be
        // there when true and absent when false. The point (20,20) lies well inside the first
        // triangle, as (80,80) does in the second.
        EXPECT_EQ(At(image, 20, 20) == 0xFF0000u, c.clockwiseShows) << "cull mode " << c.cull;
        EXPECT_EQ(At(image, 80, 80) == 0x00FF00u, c.counterShows) << "cull mode " << c.cull;
    }
}

TEST_F(DeviceTest, BlendsBySourceAlpha) {
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    // The opaque blue goes down before blending is turned on, so it is what the second quad mixes
    // with.
    Quad(device, 0, 0, 128, 128, 0.5f, 0xFF0000FF);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // An alpha of 0x80 is 128/255, about 0.502. Red becomes 255 × 0.502 = 128 and the blue beneath
    // keeps 255 × 0.498 = 127; the checks allow 2 either way for rounding. The equal depth passes
    // the default test.
    Quad(device, 0, 0, 128, 128, 0.5f, 0x80FF0000);
    device->EndScene();
    const std::uint32_t p = At(Capture(), 64, 64);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 2);
    EXPECT_EQ((p >> 8) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2);
}

TEST_F(DeviceTest, AFailedBeginOfTheSceneDrawsNothing) {
    // A clear needs no open scene, so the colour is in place before the failure and can be looked
    // for afterwards.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    // The failure stays switched on until it is switched off again further down.
    device->SetFailBeginScene(true);
    EXPECT_TRUE(FAILED(device->BeginScene()));
    device->SetFVF(kScreenFVF);
    const ScreenVertex v[3] = {
        {0, 0, 0.5f, 1, 0xFFFFFFFF}, {128, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 128, 0.5f, 1, 0xFFFFFFFF}};
    // No scene is open after the failed begin, so the draw is refused, and so is the end of the
    // scene below. A caller that ignores the first failure still draws nothing.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_TRUE(FAILED(device->EndScene()));
    // Every pixel still has the clear colour, so the refused triangle left no trace.
    EXPECT_EQ(Count(Capture(), 0x203040), kWidth * kHeight);

    // The next frame tries again and succeeds.
    device->SetFailBeginScene(false);
    EXPECT_EQ(device->BeginScene(), S_OK);
    EXPECT_EQ(device->EndScene(), S_OK);
}

TEST_F(DeviceTest, BeginSceneFailsWhileTheWindowIsMinimised) {
    FrameworkTestInjectWindowEvent(TestWindowEvent::Minimize);
    // Running zero frames lets the injected event take effect without drawing a frame.
    FrameworkTestRunFrames(0);
    EXPECT_TRUE(FAILED(device->BeginScene()));
    FrameworkTestInjectWindowEvent(TestWindowEvent::Restore);
    FrameworkTestRunFrames(0);
    // The failure lasts only while the window is minimised: the same device begins a scene again
    // without a reset.
    EXPECT_EQ(device->BeginScene(), S_OK);
    device->EndScene();
}

TEST_F(DeviceTest, ClearsOnlyTheRectanglesGiven) {
    ClearBlack();
    // Left, top, right and bottom, with right and bottom outside the rectangle: 30 - 10 = 20
    // columns by 50 - 20 = 30 rows, 600 pixels. So (29,49) is the last pixel cleared and (30,49)
    // keeps its black.
    const D3DRECT r{10, 20, 30, 50};
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);  // a clear ignores it
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), S_OK);
    const Image image = Capture();
    EXPECT_EQ(Count(image, 0xFFFFFF), 20 * 30);
    EXPECT_EQ(At(image, 10, 20), 0xFFFFFFu);
    EXPECT_EQ(At(image, 29, 49), 0xFFFFFFu);
    EXPECT_EQ(At(image, 30, 49), 0u);
}

TEST_F(DeviceTest, ManagedResourcesKeepTheirContentsAcrossAReset) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(3 * sizeof(ScreenVertex), 0, kScreenFVF, D3DPOOL_MANAGED,
                                         &vb, nullptr),
              S_OK);
    void* data = nullptr;
    // An offset and a size of zero lock the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), S_OK);
    const ScreenVertex v[3] = {
        {0, 0, 0.5f, 1, 0xFF00FF00}, {90, 0, 0.5f, 1, 0xFF00FF00}, {0, 60, 0.5f, 1, 0xFF00FF00}};
    std::memcpy(data, v, sizeof v);
    ASSERT_EQ(vb->Unlock(), S_OK);
    // The buffer holds three vertices, so a lock of four is refused and not cut down to what is
    // there.
    EXPECT_EQ(vb->Lock(0, 4 * sizeof(ScreenVertex), &data, 0), D3DERR_INVALIDCALL);

    DeviceSettings s = FrameworkGetDeviceSettings();
    s.pp.BackBufferWidth = 100;
    s.pp.BackBufferHeight = 80;
    // The new size makes this a real reset. The buffer is not filled again afterwards, so what is
    // drawn below has to have survived it.
    ASSERT_EQ(FrameworkChangeDevice(s), S_OK);
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->SetFVF(kScreenFVF);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    // Starting at vertex 1, the triangle needs vertices 1 to 3, and the last one is 2.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);  // past the end
    device->EndScene();
    const Image image = Capture();
    // Shows that the reset really took place, since otherwise the surviving contents would prove
    // nothing.
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(At(image, 5, 5), 0x00FF00u);
    // The count left is zero although the buffer is still set as the stream, so setting it there
    // adds no reference that the caller would see.
    EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(DeviceTest, AcceptsBlendableTextureFormatsOnly) {
    IDirect3D9* d3d = FrameworkGetD3DObject();
    // Asks whether a texture of the format can be used with blending after the pixel shader, which
    // is a narrower question than whether textures of it exist.
    const DWORD usage = D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING;
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
        EXPECT_EQ(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage,
                                         D3DRTYPE_TEXTURE, f),
                  S_OK);
    // The 16-bit format is refused with its own code, D3DERR_NOTAVAILABLE, so a caller can tell an
    // unsupported format from a wrong call.
    EXPECT_EQ(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage,
                                     D3DRTYPE_TEXTURE, D3DFMT_R5G6B5),
              D3DERR_NOTAVAILABLE);
}

}  // namespace

namespace {

// Handed to the device as raw memory, so the members must stay in the order the vertex format used
// in Draw lays down: position with rhw, diffuse colour, then one pair of texture coordinates.
struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// A texture red on its left half and blue on its right, stretched over the whole back buffer.
class SamplingTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Two texels wide, one high, with a single level, so there is no smaller level that a
        // filter could choose.
        ASSERT_EQ(
            device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            S_OK);
        const std::uint32_t pixels[2] = {0xFFFF0000u, 0xFF0000FFu};
        ASSERT_EQ(texture->SetPixels(pixels), S_OK);
    }
    void TearDown() override {
        // Null when SetUp failed before creating the texture. It is released while the device
        // still exists, before the window is taken down.
        if (texture) texture->Release();
        WindowTest::TearDown();
    }
    // The pixel a quarter of the way across, and the one in the middle.
    std::pair<std::uint32_t, std::uint32_t> Draw(IDirect3DTexture9* with, DWORD filter) {
        const float w = kWidth, h = kHeight;
        // In strip order: the second triangle reuses the last two corners of the first, so the
        // corners go top left, top right, bottom left, bottom right.
        const TexturedVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                        {w, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                        {0, h, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                        {w, h, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        ClearBlack();
        EXPECT_EQ(device->BeginScene(), S_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        // May be null, which draws with no texture at all.
        device->SetTexture(0, with);
        // Two texels stretched over the whole buffer are always enlarged across, so this filter is
        // the one that counts.
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        // Without clamping, a linear filter would mix red and blue across the outer edges as well
        // as in the middle.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)),
                  S_OK);
        device->EndScene();
        const Image image = Capture();
        // Nearest sampling gives red for the first and blue for the second. Under the linear
        // filter the first lies just past the centre of the red texel: with a width of 128 its
        // centre is at 32.5 / 128 × 2 - 0.5 = 0.008 texels towards blue, about 2 steps out of 255.
        return {At(image, kWidth / 4, kHeight / 2), At(image, kWidth / 2 + 1, kHeight / 2)};
    }
    IDirect3DTexture9* texture = nullptr;
};

// Each draw shows the states it was given, whatever the draw before it used: the device sends
// only what changed, so a change it missed would show here.
TEST_F(SamplingTest, EveryDrawShowsItsOwnFilterTextureAndStage) {
    const auto sharp = Draw(texture, D3DTEXF_POINT);
    EXPECT_EQ(sharp.first, 0xFF0000u);
    EXPECT_EQ(sharp.second, 0x0000FFu);
    const auto smooth = Draw(texture, D3DTEXF_LINEAR);
    EXPECT_NE(smooth.first, 0xFF0000u);  // blended towards blue
    // Back to the nearest filter on the same texture: a filter change that never reached it would
    // leave the smooth pixels here.
    EXPECT_EQ(Draw(texture, D3DTEXF_POINT), sharp);

    // Another texture object has filters of its own; none at all shows the diffuse colour.
    IDirect3DTexture9* other = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr),
              S_OK);
    const std::uint32_t green[2] = {0xFF00FF00u, 0xFF00FF00u};
    ASSERT_EQ(other->SetPixels(green), S_OK);
    // A plain green texture, so the pixel tells which texture was used whatever the filter.
    EXPECT_EQ(Draw(other, D3DTEXF_POINT).first, 0x00FF00u);
    // Texture and filter change together here, and the filter has to reach this texture and not
    // the one bound before it.
    EXPECT_EQ(Draw(texture, D3DTEXF_LINEAR), smooth);
    EXPECT_EQ(Draw(nullptr, D3DTEXF_POINT).first, 0xFFFFFFu);
    // The second argument is D3DTA_CURRENT by default, and at stage 0, with no stage before it,
    // that means the diffuse colour.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);  // the diffuse colour
    // White although a texture is bound, so the stage's operation decides and not the presence of
    // a texture.
    EXPECT_EQ(Draw(texture, D3DTEXF_POINT).first, 0xFFFFFFu);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_EQ(Draw(texture, D3DTEXF_POINT), sharp);

    // After a reset everything is sent again.
    other->Release();
    // The same settings are used again, so only the device's state starts over. The texture is
    // managed and keeps its pixels.
    ASSERT_EQ(device->Reset(device->PresentParameters()), S_OK);
    EXPECT_EQ(Draw(texture, D3DTEXF_POINT), sharp);
}

// Presenting draws the back buffer into the window with states of its own: the window shows
// the frame pixel for pixel, and every state is back as it was for the frame after.
TEST_F(SamplingTest, APresentShowsTheFrameUnchangedAndLeavesEveryStateAsItWas) {
    // Sets every state it depends on each time, so two calls must give the same image unless
    // something changed behind the device's back.
    auto drawFrame = [&] {
        // Clears the depth too, since the fan spans depths from 0.25 to 0.75 and would otherwise
        // be tested against the frame before.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF306090, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), S_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // A tinted, half-transparent fan over a corner: shading, blending and depth all show.
        const TexturedVertex fan[4] = {{10, 10, 0.25f, 1, 0x80FFFFFF, 0, 0},
                                       {120, 20, 0.75f, 1, 0xC000FF80, 1, 0},
                                       {100, 118, 0.5f, 1, 0x4080FF00, 1, 1},
                                       {5, 90, 0.5f, 1, 0xFFFF8040, 0, 1}};
        // Four fan vertices make two triangles, both sharing the first corner.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(TexturedVertex)), S_OK);
        device->EndScene();
    };
    // The window's buffers take the window's new size at the first swap after it changed.
    ASSERT_EQ(device->Present(), S_OK);
    drawFrame();
    // Taken before presenting, so it holds what was drawn and is the reference for the window and
    // for the second frame.
    const Image frame = Capture();
    ASSERT_EQ(device->Present(), S_OK);
    Image shown;
    ASSERT_TRUE(FrameworkTestCaptureWindow(shown));
    EXPECT_EQ(shown.width, kWidth);
    EXPECT_EQ(shown.height, kHeight);
    EXPECT_TRUE(shown.pixels == frame.pixels);

    // The same states are set again, and a device that sends only changes sends nothing for them.
    // If presenting had left one of its own states behind, this frame would come out different.
    drawFrame();
    EXPECT_TRUE(Capture().pixels == frame.pixels);
    ASSERT_EQ(device->Present(), S_OK);
    ASSERT_TRUE(FrameworkTestCaptureWindow(shown));
    EXPECT_TRUE(shown.pixels == frame.pixels);
}

}  // namespace

namespace {

// Two triangles side by side in a vertex buffer, drawn through an index buffer.
class BufferTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Room for six vertices, three for each triangle, and below for eight indices of two
        // bytes.
        ASSERT_EQ(device->CreateVertexBuffer(6 * sizeof(ScreenVertex), 0, kScreenFVF,
                                             D3DPOOL_MANAGED, &vertices, nullptr),
                  S_OK);
        ASSERT_EQ(
            device->CreateIndexBuffer(8 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
            S_OK);
        Colour(0, 6, 0, 0xFF00FF00);
        const std::uint16_t list[8] = {0, 1, 2, 3, 4, 5, 0, 9};  // 9: past the vertices
        SetIndices(list);
    }
    // Both buffers are released while the device still exists.
    void TearDown() override {
        vertices->Release();
        indices->Release();
        WindowTest::TearDown();
    }
    // Vertices [first, first + count) rewritten in `argb`, through a lock of just them.
    void Colour(UINT first, UINT count, DWORD flags, D3DCOLOR argb) {
        void* data = nullptr;
        // Offset and size are in bytes. Flags of zero keep the rest of the buffer, and
        // D3DLOCK_DISCARD gives it up.
        ASSERT_EQ(vertices->Lock(first * sizeof(ScreenVertex), count * sizeof(ScreenVertex), &data,
                                 flags),
                  S_OK);
        auto* v = static_cast<ScreenVertex*>(data);
        for (UINT i = first; i < first + count; ++i) {
            // Vertices 0 to 2 form the left triangle and 3 to 5 the same one moved 64 pixels to
            // the right, both clockwise so that default culling keeps them.
            const float left = i < 3 ? 0.0f : 64.0f;
            const float corner[3][2] = {{left, 0}, {left + 60, 0}, {left, 60}};
            // The pointer from the lock starts at the first locked vertex and not at the buffer's
            // start. With first = 3, vertex 3 goes to v[0], at (64, 0).
            v[i - first] = {corner[i % 3][0], corner[i % 3][1], 0.5f, 1, argb};
        }
        ASSERT_EQ(vertices->Unlock(), S_OK);
    }
    // Takes a reference to an array of exactly eight, so sizeof gives its full 16 bytes, the size
    // of the buffer; a plain pointer would give only the pointer's size.
    void SetIndices(const std::uint16_t (&list)[8]) {
        void* data = nullptr;
        ASSERT_EQ(indices->Lock(0, 0, &data, 0), S_OK);
        std::memcpy(data, list, sizeof list);
        ASSERT_EQ(indices->Unlock(), S_OK);
    }
    // The left and the right triangle's colours after drawing.
    std::pair<std::uint32_t, std::uint32_t> Draw(INT baseVertex, UINT startIndex, UINT triangles,
                                                 HRESULT expected = S_OK) {
        ClearBlack();
        EXPECT_EQ(device->BeginScene(), S_OK);
        device->SetFVF(kScreenFVF);
        device->SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
        device->SetIndices(indices);
        // The 0 and 6 give the range of vertices the indices may use, counted before the base
        // vertex is added.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, 6, startIndex,
                                               triangles),
                  expected);
        device->EndScene();
        const Image image = Capture();
        // One pixel inside each triangle. The black of the clear, 0, means that triangle wasn't
        // drawn.
        return {At(image, 10, 10), At(image, 74, 10)};
    }
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
};

using Colours = std::pair<std::uint32_t, std::uint32_t>;

TEST_F(BufferTest, DrawsWhatWasLastUnlockedThroughTheIndicesGiven) {
    // Uses the first six indices only, so the 9 at the end of the list does no harm.
    EXPECT_EQ(Draw(0, 0, 2), Colours(0x00FF00u, 0x00FF00u));
    // Starts at the fourth index and so draws vertices 3, 4 and 5, the right triangle alone.
    EXPECT_EQ(Draw(0, 3, 1), Colours(0u, 0x00FF00u));
    // An index past the vertices refuses the draw that uses it, and only that one.
    EXPECT_EQ(Draw(0, 5, 1, D3DERR_INVALIDCALL), Colours(0u, 0u));
    // Part of the buffer rewritten; then all of it, discarding the rest.
    Colour(3, 3, 0, 0xFF0000FF);
    // The left triangle keeps its green, since the lock covered only vertices 3 to 5.
    EXPECT_EQ(Draw(0, 0, 2), Colours(0x00FF00u, 0x0000FFu));
    Colour(0, 6, D3DLOCK_DISCARD, 0xFFFF0000);
    EXPECT_EQ(Draw(0, 0, 2), Colours(0xFF0000u, 0xFF0000u));
    // Indices all in reach now; a base vertex moves them along the stream.
    SetIndices({0, 1, 2, 3, 4, 5, 0, 1});
    Colour(3, 3, 0, 0xFFFFFFFF);
    // The base is added to each index, so 0, 1, 2 become 3, 4, 5: the right triangle is drawn with
    // the left one's indices.
    EXPECT_EQ(Draw(3, 0, 1), Colours(0u, 0xFFFFFFu));
    EXPECT_EQ(Draw(3, 3, 1, D3DERR_INVALIDCALL), Colours(0u, 0u));  // 3 + 3 is past the end
    // Drawn with a base of zero after the refused draw: neither that refusal nor the earlier base
    // leaves a trace, and the left triangle is still red from the full rewrite.
    EXPECT_EQ(Draw(0, 0, 2), Colours(0xFF0000u, 0xFFFFFFu));
}

}  // namespace
