// The attract screen of the whole program with its media: backdrop, star field, glowing
// border and meshes, captured from the full-screen back buffer and saved as a PNG. The
// drones stay hidden on the attract screen until they are given somewhere to be, so this
// test shows a few of them itself, where the drones' own code would put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/drones.h"
#include "game/game.h"
#include "game/particles.h"
#include "object_model/scene_object.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/end_to_end/program_fixture.h"

namespace {

class AttractFrameTest : public ProgramWithMediaTest {
  protected:
    // The world drawn once more, as the frame render draws it, and read back.
    static Image Render() {
        IDirect3DDevice9* device = FrameworkGetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Image image;
        if (FAILED(device->BeginScene())) return image;
        Game::Instance->RenderAll();
        device->EndScene();
        FrameworkTestCaptureBackBuffer(image);
        return image;
    }
    // The same frame without one pool's particles.
    static Image RenderWithout(ParticlePool* pool) {
        ParticleList aside;
        aside.swap(pool->active);
        Image image = Render();
        aside.swap(pool->active);
        return image;
    }
    static int Differing(const Image& a, const Image& b, int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = std::max(0, top); y < std::min(a.height, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(a.width, right); ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
                if ((a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF)) ++n;
            }
        return n;
    }
    // Where a point of the arena lands on the screen.
    static void ToScreen(const Vector3& p, const Image& image, int& x, int& y) {
        const Vector3 ndc = TransformCoordVector3(p, MultiplyMatrix(ViewMatrix, ProjectionMatrix));
        x = static_cast<int>((ndc.x + 1) / 2 * static_cast<float>(image.width));
        y = static_cast<int>((1 - ndc.y) / 2 * static_cast<float>(image.height));
    }
};

TEST_F(AttractFrameTest, ShowsTheBackdropTheStarsTheGlowingBorderAndTheMeshes) {
    struct Shown {
        SceneObject* object;
        Vector3 at;
    };
    std::vector<Shown> shown;
    Image frame, noStars, noBorder, noMeshes;
    const auto onFrame = [&](int n) {
        if (n != 3) return;
        // The camera as it stands with the ship near the arena's top right-hand corner.
        CameraEye = {95, 500, 95};
        ViewMatrix = LookAtMatrixLH(CameraEye, {95, 0, 95}, {0, 0, 1});
        const Vector3 places[] = {
            {-60, 0, 150}, {20, 0, 190}, {200, 0, 180}, {240, 0, 40}, {-80, 0, 20}};
        int i = 0;
        for (int index : {0, 10, 20, 30, 40}) {
            SceneObject* drone = DroneList.at(static_cast<std::size_t>(index));
            const Vector3 at = places[i++];
            drone->SetPosition(at.x, at.y, at.z);
            drone->SetRotation(0, 30.0f * static_cast<float>(i), 0);
            if (index < 10) SetVector3(drone, "POF", 0, -5, 0);
            ShowObject(drone);
            shown.push_back({drone, at});
        }
        Game::Instance->ship->SetPosition(95, 0, 95);
        ShowObject(Game::Instance->ship);
        shown.push_back({Game::Instance->ship, {95, 0, 95}});

        frame = Render();
        noStars = RenderWithout(StarPool);
        noBorder = RenderWithout(BorderPool);
        for (const Shown& s : shown) SetBool(s.object, "ISV", false);
        noMeshes = Render();
        for (const Shown& s : shown) ShowObject(s.object);
    };
    ASSERT_EQ(Run(3, onFrame), 0);
    ASSERT_GT(frame.width, 0);
    SaveImagePNG(frame, (previous_ / "attract_frame.png").string());
    const int w = frame.width, h = frame.height;

    // The backdrop, 1,536 pixels square, from x = w / 2 - 768 - 95 on: lit over most of what
    // the screen shows of it, and beyond its right-hand edge (on a screen that wide) only
    // stars and the border. Each probe keeps to the columns that the image has.
    const auto litIn = [&](int left, int right, int& area) {
        left = std::max(left, 0);
        right = std::min(right, w);
        area = std::max(right - left, 0) * h;
        int lit = 0;
        for (int y = 0; y < h; ++y)
            for (int x = left; x < right; ++x)
                if ((frame.pixels[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF) != 0) ++lit;
        return lit;
    };
    const int left = w / 2 - 768 - 95, right = left + 1536;
    int area = 0;
    const int lit = litIn(left + 10, right - 10, area);
    EXPECT_GT(lit, area * 2 / 3);
    if (right + 10 < w) {
        EXPECT_LT(litIn(right + 10, w, area), area / 10);
    }

    // Stars all over the screen.
    const int stars = Differing(frame, noStars, 0, 0, w, h);
    EXPECT_GT(stars, 2000);
    EXPECT_GT(Differing(frame, noStars, 0, 0, w / 2, h / 2), 200);
    EXPECT_GT(Differing(frame, noStars, w / 2, h / 2, w, h), 200);

    // The right-hand border: a blue glow down the screen at x = 350, which it does not pass.
    int x350, y0, x0, yTop;
    ToScreen({350, 0, 0}, frame, x350, y0);
    ToScreen({0, 0, 300}, frame, x0, yTop);
    ASSERT_LT(x350, w);
    int blueRows = 0;
    for (int y = std::max(yTop + 40, 0); y < h; ++y) {
        const std::uint32_t p = frame.pixels[static_cast<std::size_t>(y) * w + x350];
        if ((p & 0xFF) > 180 && (p & 0xFF) > ((p >> 16) & 0xFF) + 80) ++blueRows;
    }
    EXPECT_GT(blueRows, (h - yTop - 40) * 9 / 10);
    EXPECT_GT(Differing(frame, noBorder, x350 - 40, 0, x350 + 40, h), h * 20);
    EXPECT_EQ(Differing(frame, noBorder, 0, std::max(yTop + 40, 0), x350 - 40, h), 0);

    // Each mesh where it was put.
    for (const Shown& s : shown) {
        int x, y;
        ToScreen(s.at, frame, x, y);
        EXPECT_GT(Differing(frame, noMeshes, x - 40, y - 40, x + 40, y + 40), 150)
            << "at " << s.at.x << ", " << s.at.z;
    }
}

TEST_F(AttractFrameTest, BackToAWindowAndAResizeLoseNothing) {
    UINT width = 0, height = 0;
    std::size_t texturedPools = 0, buffers = 0;
    int stars = 0, meshPixels = 0;
    const auto onFrame = [&](int n) {
        if (n == 2) FrameworkToggleFullScreen();  // the full-screen switch, back to a window
        if (n == 3) FrameworkTestInjectWindowEvent(TestWindowEvent::Resize, 800, 600);
        if (n != 6) return;
        width = FrameworkGetBackBufferDesc()->Width;
        height = FrameworkGetBackBufferDesc()->Height;
        for (ParticlePool* pool : PoolList) {
            texturedPools += pool->texture != nullptr;
            buffers += pool->vertexBuffer != nullptr;
        }
        CameraEye = {0, 500, 0};
        ViewMatrix = LookAtMatrixLH(CameraEye, {0, 0, 0}, {0, 0, 1});
        Game::Instance->ship->SetPosition(0, 0, 0);
        ShowObject(Game::Instance->ship);
        const Image frame = Render();
        stars = Differing(frame, RenderWithout(StarPool), 0, 0, frame.width, frame.height);
        SetBool(Game::Instance->ship, "ISV", false);
        meshPixels = Differing(frame, Render(), 360, 260, 440, 340);
    };
    ASSERT_EQ(Run(6, onFrame), 0);
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    EXPECT_NEAR(ProjectionMatrix.m[1][1] / ProjectionMatrix.m[0][0], 800.0f / 600.0f, 1e-5);
    EXPECT_EQ(texturedPools, 7u);
    EXPECT_EQ(buffers, 7u);
    EXPECT_GT(stars, 1000);
    EXPECT_GT(meshPixels, 100);  // the ship still draws after two resets
}

}  // namespace
