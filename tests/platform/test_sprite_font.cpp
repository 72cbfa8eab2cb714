// The sprite and the font: where their rectangles and lines land on the back buffer.
#include <gtest/gtest.h>

#include <memory>

#include "platform/d3d/font.h"
#include "platform/d3d/sprite.h"
#include "platform/framework/side_task.h"
#include "tests/platform/window_fixture.h"

namespace {

// Draws sprites and lines of text on a 128 by 128 back buffer, then captures it and checks
// colours, bounding boxes or the whole pixel array. The sprite is made for every test, while the
// texture and the font exist only where a test calls MakeQuadrantTexture or MakeFont. The usual
// order is to clear, begin the scene, draw, end the scene and then capture. Two later tests
// compare whole captures, to show that fonts made alike, or from a face prepared on another
// thread, draw the same pixels.
class SpriteFontTest : public WindowTest {
  protected:
    void SetUp() override {
        // The base makes the device that CreateSpriteObject needs, so it runs first.
        WindowTest::SetUp();
        ASSERT_EQ(CreateSpriteObject(device, &sprite), S_OK);
    }
    void TearDown() override {
        // Null means not made, or already released by the test. These objects came from the
        // device, so they go before the base shuts the framework down.
        if (sprite) sprite->Release();
        if (font) font->Release();
        if (texture) texture->Release();
        WindowTest::TearDown();
    }
    // Top-left red, top-right green, bottom-left blue, bottom-right white.
    void MakeQuadrantTexture() {
        ASSERT_EQ(
            device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            S_OK);
        // Rows run from the top, and the bytes from the high end are alpha, red, green, blue.
        const std::uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        ASSERT_EQ(texture->SetPixels(pixels), S_OK);
    }
    // Overwrites `font` without releasing it, so a test that calls this again must release the old
    // one first. Height 15 is what the line-height checks rest on.
    void MakeFont() {
        ASSERT_EQ(
            CreateFontObject(device, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &font),
            S_OK);
    }
    // The back buffer with one line of `text` drawn by `with` alone, in blue.
    std::vector<std::uint32_t> DrawnLine(ID3DXFont* with, const WCHAR* text) {
        ClearBlack();
        // EXPECT here because ASSERT returns without a value, which a function returning a vector
        // cannot do.
        EXPECT_EQ(device->BeginScene(), S_OK);
        RECT line{5, 20, kWidth, 40};
        with->DrawTextW(nullptr, text, -1, &line, DT_NOCLIP, 0xFF0000FF);
        device->EndScene();
        return Capture().pixels;
    }
    // The bounding box of the pixels where `test` holds; {-1,...} when none.
    template <typename Test>
    static RECT Bounds(const Image& image, Test test) {
        // Right and bottom are exclusive: a last lit column of 71 gives right = 72.
        RECT r{-1, -1, -1, -1};
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (test(image.pixels[static_cast<std::size_t>(y) * image.width + x])) {
                    if (r.left < 0 || x < r.left) r.left = x;
                    // Rows are scanned downwards, so the first hit fixes the top and the latest
                    // one the bottom, while left and right can still widen on later rows.
                    if (r.top < 0) r.top = y;
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = y + 1;
                }
        return r;
    }
    static bool Blue(std::uint32_t p) {
        // The thresholds let in partly covered glyph edges: 0x000080 counts as blue, 0x000040 does
        // not.
        return (p & 0xFF) > 100 && ((p >> 8) & 0xFF) < 60 && ((p >> 16) & 0xFF) < 60;
    }
    static bool Dominant(std::uint32_t p, int channel) {  // 0 blue, 1 green, 2 red
        const int c[3] = {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                          static_cast<int>((p >> 16) & 0xFF)};
        // The other two channels must lie at least 100 below the chosen one, so white fails for
        // any channel.
        for (int i = 0; i < 3; ++i)
            if (i != channel && c[i] > c[channel] - 100) return false;
        return true;
    }

    // Owned by the fixture and released in TearDown; a test that releases one itself must set it
    // back to null.
    ID3DXSprite* sprite = nullptr;
    ID3DXFont* font = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

TEST_F(SpriteFontTest, ASpriteIsScaledAndMovedByItsTransformWithTheTextureUpright) {
    MakeQuadrantTexture();
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(sprite->Begin(0), S_OK);
    D3DMATRIX m{};
    m.m[0][0] = 16;  // 2 texels become 32 pixels
    m.m[1][1] = 16;
    m.m[2][2] = 1;
    // Row vectors keep the translation in the fourth row. The sprite spans 40 to 40 + 2 * 16 = 72
    // across and 20 to 52 down, the bounds checked below.
    m.m[3][0] = 40;
    m.m[3][1] = 20;
    // The matrix starts as zeros, so without this w would be 0.
    m.m[3][3] = 1;
    sprite->SetSpriteTransform(&m);
    ASSERT_EQ(sprite->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(sprite->End(), S_OK);
    device->EndScene();
    const Image image = Capture();
    // The samples lie four pixels in from the edges, well away from the seams at x = 56 and y =
    // 36.
    EXPECT_TRUE(Dominant(At(image, 44, 24), 2));  // red, top left
    EXPECT_TRUE(Dominant(At(image, 67, 24), 1));  // green, top right
    EXPECT_TRUE(Dominant(At(image, 44, 47), 0));  // blue, bottom left
    EXPECT_EQ(At(image, 67, 47), 0xFFFFFFu);
    const RECT lit = Bounds(image, [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; });
    EXPECT_EQ(lit.left, 40);
    EXPECT_EQ(lit.top, 20);
    EXPECT_EQ(lit.right, 72);
    EXPECT_EQ(lit.bottom, 52);
}

TEST_F(SpriteFontTest, ASpriteLeavesTheDeviceStatesAsItFoundThem) {
    MakeQuadrantTexture();
    ASSERT_EQ(device->BeginScene(), S_OK);
    // Blending on is not the Direct3D default, so a sprite that reset states to defaults instead
    // of restoring them would be caught.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const Vector3 position{10, 10, 0};
    sprite->Begin(D3DXSPRITE_ALPHABLEND);
    sprite->Draw(texture, nullptr, nullptr, &position, 0xFFFFFFFF);
    sprite->End();
    device->EndScene();
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } expected[] = {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
                    {D3DRS_ZENABLE, D3DZB_TRUE},    {D3DRS_CULLMODE, D3DCULL_CCW},
                    {D3DRS_LIGHTING, TRUE},         {D3DRS_ZWRITEENABLE, TRUE}};
    for (const auto& e : expected) {
        DWORD v = 0;
        device->GetRenderState(e.state, &v);
        EXPECT_EQ(v, e.value) << "render state " << e.state;
    }
    DWORD fvf = 0, filter = 0, op = 0;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(filter, D3DTEXF_POINT);
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &op);
    EXPECT_EQ(op, D3DTOP_SELECTARG1);
    EXPECT_EQ(device->GetTexture(0), nullptr);
}

TEST_F(SpriteFontTest, ASpriteDrawsNothingOutsideAScene) {
    MakeQuadrantTexture();
    ClearBlack();
    sprite->Begin(0);
    sprite->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF);
    // The failure has to show at End; what Begin and Draw return is left open.
    EXPECT_TRUE(FAILED(sprite->End()));
    EXPECT_EQ(Count(Capture(), 0), kWidth * kHeight);
}

TEST_F(SpriteFontTest, ALineOfTextLandsAtItsInsertionPointInItsColour) {
    MakeFont();
    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    TextHelper text(font, sprite, 15);
    text.Begin();
    text.SetForegroundColor({0, 0, 1, 1});
    text.SetInsertionPos(5, kHeight - 20);
    ASSERT_EQ(text.DrawTextLine(L"PRESS F1"), S_OK);
    // 108 + 15 = 123, the font height given to the helper.
    EXPECT_EQ(text.InsertionY(), kHeight - 5);  // one line further down
    text.End();
    device->EndScene();
    const Image image = Capture();
    const RECT blue = Bounds(image, Blue);
    // Without this guard an empty box of -1s would pass the upper limits below.
    ASSERT_GE(blue.left, 0) << "no text drawn";
    EXPECT_GE(blue.left, 5);
    // Leaves up to three pixels for the blank space before the first glyph.
    EXPECT_LE(blue.left, 8);
    EXPECT_GE(blue.top, kHeight - 20);
    EXPECT_LE(blue.bottom, kHeight - 5);
    EXPECT_GT(blue.right - blue.left, 40);  // eight bold characters
    // Nothing of any other colour.
    EXPECT_EQ(Bounds(image, [](std::uint32_t p) { return ((p >> 8) & 0xFFFF) != 0; }).left, -1);
}

TEST_F(SpriteFontTest, AFormattedLineIsFormattedOnceAndATextIsNeverAFormat) {
    MakeFont();
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and writes the measured size into the rectangle, which can
    // therefore start empty.
    font->DrawTextW(nullptr, L"Version 1.34", -1, &r, DT_CALCRECT, 0);
    const LONG versionWidth = r.right;
    EXPECT_GT(versionWidth, 0);
    EXPECT_EQ(r.bottom, 15);

    ClearBlack();
    ASSERT_EQ(device->BeginScene(), S_OK);
    TextHelper text(font, sprite, 15);
    text.Begin();
    text.SetForegroundColor({0, 0, 1, 1});
    text.SetInsertionPos(0, 0);
    // Expands to "Version 1.34", the string measured above.
    text.DrawFormattedTextLine(L"Version %d.%02d", 1, 34);
    text.SetInsertionPos(0, 40);
    text.DrawTextLine(L"%s%n%d");  // drawn as it stands
    text.End();
    device->EndScene();
    const Image image = Capture();
    const RECT first = Bounds(image, [&](std::uint32_t p) { return Blue(p); });
    // The box covers the whole buffer, so the second line at y = 40 has to fit within this width
    // too.
    EXPECT_LE(first.right, versionWidth + 1);

    RECT percent{0, 0, 0, 0};
    font->DrawTextW(nullptr, L"%s%n%d", -1, &percent, DT_CALCRECT, 0);
    // A string whose specifiers had been consumed would measure narrower than its six literal
    // characters.
    EXPECT_GT(percent.right, 20);
}

TEST_F(SpriteFontTest, TextIsCutToItsRectangleUnlessToldNotTo) {
    MakeFont();
    for (DWORD format : {DWORD{0}, DT_NOCLIP}) {
        ClearBlack();
        ASSERT_EQ(device->BeginScene(), S_OK);
        // Twenty pixels wide, far too narrow for eight bold Ws, so the right edge shows whether
        // clipping took place.
        RECT r{10, 10, 30, 40};
        font->DrawTextW(nullptr, L"WWWWWWWW", -1, &r, format, 0xFF0000FF);
        device->EndScene();
        const RECT drawn = Bounds(Capture(), Blue);
        if (format == DT_NOCLIP)
            EXPECT_GT(drawn.right, 60);
        else
            EXPECT_LE(drawn.right, 30);
    }
}

TEST_F(SpriteFontTest, WordBreaksSplitLinesBetweenWords) {
    MakeFont();
    RECT one{0, 0, 1000, 0};
    font->DrawTextW(nullptr, L"ONE TWO THREE", -1, &one, DT_CALCRECT | DT_WORDBREAK, 0);
    EXPECT_EQ(one.bottom, 15);
    // The first call shrank `one.right` from 1000 to the text's own width, so half of it forces a
    // break: at least 2 * 15 = 30 high.
    RECT narrow{0, 0, one.right / 2, 0};
    font->DrawTextW(nullptr, L"ONE TWO THREE", -1, &narrow, DT_CALCRECT | DT_WORDBREAK, 0);
    EXPECT_GE(narrow.bottom, 30);
    RECT lines{0, 0, 1000, 0};
    font->DrawTextW(nullptr, L"A\nB\nC", -1, &lines, DT_CALCRECT, 0);
    // Newlines split without DT_WORDBREAK: 3 * 15 = 45.
    EXPECT_EQ(lines.bottom, 45);
}

}  // namespace

namespace {

// Fonts made alike share what they rendered: each still draws the same, however long the
// others live.
TEST_F(SpriteFontTest, FontsMadeAlikeDrawAlikeWhicheverIsReleasedFirst) {
    auto draw = [&](ID3DXFont* with) { return DrawnLine(with, L"HIGH SCORES"); };
    MakeFont();
    const std::vector<std::uint32_t> first = draw(font);
    ID3DXFont* second = nullptr;
    ASSERT_EQ(
        CreateFontObject(device, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &second),
        S_OK);
    EXPECT_EQ(draw(second), first);
    font->Release();
    // Keeps TearDown from releasing it a second time should the test stop early.
    font = nullptr;
    EXPECT_EQ(draw(second), first);
    MakeFont();  // made again after one of them is gone
    // Now the remade font is the one left, the reverse of the release order above.
    second->Release();
    EXPECT_EQ(draw(font), first);
    EXPECT_EQ(font->LineHeight(), 15);
}

// A face prepared ahead on another thread is the face a font then takes, whether the font is
// made while it is being rendered or after; a face asked for by no height is none.
TEST_F(SpriteFontTest, AFacePreparedOnAnotherThreadIsTheOneAFontTakes) {
    auto draw = [&](ID3DXFont* with) { return DrawnLine(with, L"Quarvennix 3D"); };
    MakeFont();
    const std::vector<std::uint32_t> plain = draw(font);
    font->Release();
    font = nullptr;

    for (int round = 0; round < 3; ++round) {
        // Declared before the task that writes to it, so it is destroyed after the task.
        std::shared_ptr<const void> held;
        auto preparing = std::make_unique<SideTask>(
            [&] { held = PrepareFontFace(15, FW_BOLD, FALSE, L"Arial"); });
        // Round 0 finishes the preparation first; rounds 1 and 2 let MakeFont run alongside it.
        if (round == 0) preparing.reset();  // ready before the font is made
        MakeFont();
        // `held` is written on the other thread, so the task must be over before it is read. In
        // round 0 the pointer is already null and this does nothing.
        preparing.reset();
        EXPECT_NE(held, nullptr);
        EXPECT_EQ(draw(font), plain) << round;
        font->Release();
        font = nullptr;
    }
    EXPECT_EQ(PrepareFontFace(0, FW_BOLD, FALSE, L"Arial"), nullptr);
    // An unknown face name still yields a face.
    EXPECT_NE(PrepareFontFace(15, FW_NORMAL, FALSE, L"No Such Face At All"), nullptr);
}

}  // namespace
