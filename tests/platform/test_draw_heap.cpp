// Drawing a frame touches the heap only while its batches grow: the program's allocation
// functions are counted.
#include <gtest/gtest.h>

#include "platform/d3d/font.h"
#include "platform/d3d/sprite.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/count_allocations.h"

namespace {

class DrawHeapTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_EQ(CreateSpriteObject(device, &sprite), S_OK);
        ASSERT_EQ(
            CreateFontObject(device, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &font),
            S_OK);
        ASSERT_EQ(
            device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            S_OK);
    }
    void TearDown() override {
        if (texture) texture->Release();
        if (font) font->Release();
        if (sprite) sprite->Release();
        WindowTest::TearDown();
    }
    // A frame of sprites of two textures, lines of text through the batch and on their own.
    void Frame(int sprites) {
        ClearBlack();
        ASSERT_EQ(device->BeginScene(), S_OK);
        sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
        for (int i = 0; i < sprites; ++i) {
            const Vector3 at{static_cast<float>(i % 100), static_cast<float>(i / 100), 0};
            sprite->Draw(i % 2 ? texture : nullptr, nullptr, nullptr, &at, 0xFFFFFFFF);
        }
        RECT line{4, 4, 120, 40};
        font->DrawTextW(sprite, L"SCORE 12345\nLIVES 3", -1, &line, DT_NOCLIP, 0xFFFFFF00);
        sprite->End();
        RECT alone{4, 60, 120, 120};
        font->DrawTextW(nullptr, L"words that break across lines", -1, &alone, DT_WORDBREAK,
                        0xFF00FFFF);
        device->EndScene();
    }
    int Counted(int sprites) {
        test_support::StartCountingAllocations();
        Frame(sprites);
        test_support::StopCountingAllocations();
        return test_support::AllocationsCounted();
    }

    ID3DXSprite* sprite = nullptr;
    ID3DXFont* font = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

TEST_F(DrawHeapTest, AFrameLikeTheLastAllocatesNothing) {
    // The software renderer compiles code (with the heap) for each new kind of draw it sees:
    // the frame is seen once first.
    Frame(300);
    EXPECT_EQ(Counted(300), 0);
    EXPECT_EQ(Counted(300), 0);
}

}  // namespace
