// File names as the game writes them, the media search and textures from image files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <SDL2/SDL.h>
#include "platform/d3d/image.h"

#include "platform/d3d/texture.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "platform/win32/win32.h"
#include "tests/platform/window_fixture.h"

namespace {

// A scratch working folder with one image in it, since tests running side by side would
// otherwise share the build folder's.
class FilesTest : public WindowTestOn<ScratchDirTest> {
  protected:
    void SetUp() override {
        WindowTestOn::SetUp();
        mkdir("files_test", 0755);
        mkdir("files_test/Bitmaps", 0755);
        Image image;
        image.width = 3;
        image.height = 5;
        image.pixels.assign(15, 0xFF00FF00);
        image.pixels[0] = 0xFFFF0000;  // top left red
        ASSERT_TRUE(SaveImagePNG(image, "files_test/Bitmaps/Dot.png"));
        Image back;
        ASSERT_TRUE(LoadImageFile("files_test/Bitmaps/Dot.png", back)) << SDL_GetError();
    }
};

TEST_F(FilesTest, NamesWithBackslashesAndAnotherCaseFindTheFile) {
    EXPECT_EQ(NativePath(L"files_test\\bitmaps\\DOT.PNG"), "files_test/Bitmaps/Dot.png");
    EXPECT_EQ(NativePath("files_test\\Bitmaps\\Dot.png"), "files_test/Bitmaps/Dot.png");
    // A name that matches nothing comes back with its separators turned only.
    EXPECT_EQ(NativePath(L"files_test\\none\\x.png"), "files_test/none/x.png");
}

TEST_F(FilesTest, TheMediaSearchLooksInTheWorkingFolderFirst) {
    WCHAR path[260];
    ASSERT_EQ(FrameworkFindMediaFile(path, 260, L"files_test\\BITMAPS\\dot.png"), S_OK);
    EXPECT_EQ(WideToUtf8(path), "files_test/Bitmaps/Dot.png");
    EXPECT_EQ(FrameworkFindMediaFile(path, 260, L"files_test\\missing.x"),
              FRAMEWORK_ERR_MEDIANOTFOUND);
    EXPECT_EQ(std::wstring(path), L"files_test\\missing.x");
    WCHAR small[8];
    EXPECT_TRUE(FAILED(FrameworkFindMediaFile(small, 8, L"files_test\\BITMAPS\\dot.png")));
    EXPECT_EQ(small[7], L'\0');
}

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
    DeviceSettings s = FrameworkGetDeviceSettings();
    s.pp.BackBufferWidth = 64;
    s.pp.BackBufferHeight = 64;
    ASSERT_EQ(FrameworkChangeDevice(s), S_OK);

    struct TexturedVertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    const TexturedVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                    {30, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                    {0, 50, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                    {30, 50, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex));
    device->EndScene();
    const Image image = Capture();
    EXPECT_EQ(At(image, 2, 2), 0xFF0000u);    // the file's top-left pixel, at the top left
    EXPECT_EQ(At(image, 25, 45), 0x00FF00u);  // and the rest of it
    texture->Release();
}

}  // namespace
