// Textures from image files.
#include <gtest/gtest.h>

#include "platform/d3d/image.h"
#include "platform/d3d/texture.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/platform/image_folder.h"
#include "tests/platform/window_fixture.h"

namespace {

using FilesTest = WindowTestOn<ImageFolderTest>;

// The one requested size goes in as both width and height. For the 3 x 5 file, D3DX_DEFAULT gives
// 4 x 8, while D3DX_DEFAULT_NONPOW2 and 0 keep 3 x 5. The image info reports 3 x 5 even in the
// rounded case, since it describes the file and not the texture.
TEST_F(FilesTest, ATextureFromAFileIsRoundedUpToPowersOfTwoOnRequest) {
    const struct {
        UINT asked;
        UINT width, height;
    } cases[] = {{D3DX_DEFAULT, 4, 8}, {D3DX_DEFAULT_NONPOW2, 3, 5}, {0, 3, 5}};
    for (const auto& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        D3DXIMAGE_INFO info;
        ASSERT_EQ(
            CreateTextureFromImageFileEx(device, L"files_test\\bitmaps\\dot.png", c.asked, c.asked,
                                         1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                         D3DX_DEFAULT, 0, &info, nullptr, &texture),
            S_OK);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.width);
        EXPECT_EQ(desc.Height, c.height);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(info.Width, 3u);
        EXPECT_EQ(info.Height, 5u);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
        texture->Release();
    }
}

TEST_F(FilesTest, AMissingFileOrDeviceGivesNoTexture) {
    // A non-null start value, so that the null check after the failed call proves that the call
    // wrote to it.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(CreateTextureFromImageFile(device, L"files_test\\nothing.tga", &texture),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(CreateTextureFromImageFile(nullptr, L"files_test\\bitmaps\\dot.png", &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
}

TEST_F(FilesTest, ATextureFromAFileDrawsItsPixelsAndOutlivesAReset) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        CreateTextureFromImageFileEx(device, L"files_test\\bitmaps\\dot.png", D3DX_DEFAULT_NONPOW2,
                                     D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                     D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
        S_OK);
    // The managed texture exists before this change of size resets the device, and is drawn
    // afterwards without being loaded again.
    DeviceSettings s = FrameworkGetDeviceSettings();
    s.pp.BackBufferWidth = 64;
    s.pp.BackBufferHeight = 64;
    ASSERT_EQ(FrameworkChangeDevice(s), S_OK);

    // The member order has to follow the FVF given below: position with rhw, diffuse colour, one
    // pair of texture coordinates.
    struct TexturedVertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    // XYZRHW positions are screen pixels, so the 30 x 50 quad shows the 3 x 5 file at ten pixels a
    // texel and fits in the 64 x 64 back buffer.
    const TexturedVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                    {30, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                    {0, 50, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                    {30, 50, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    // With culling off, the winding of the strip's triangles does not matter.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex));
    device->EndScene();
    const Image image = Capture();
    EXPECT_EQ(At(image, 2, 2), 0xFF0000u);    // the file's top-left pixel, at the top left
    // 25 / 10 and 45 / 10 pick texel (2, 4), the file's bottom-right one.
    EXPECT_EQ(At(image, 25, 45), 0x00FF00u);  // and the rest of it
    texture->Release();
}

}  // namespace
