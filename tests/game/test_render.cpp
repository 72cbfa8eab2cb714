// View and drawing: projection, light and point sizes for the back buffer; the world matrix
// of an object from its properties; the backdrop's place; the overlay lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "game/state.h"
#include "game/world.h"
#include "object_model/scene_object.h"
#include "online_scores/online_scores.h"
#include "platform/framework/mesh_file.h"
#include "tests/game/world_fixture.h"

namespace {

// The game's pools as Game::Init makes them, without the rest of the world.
void MakePools(Game& game) {
    // The arguments are capacity, texture, point size and whether the pool is static. The sizes
    // given here are the ones for a width of 640 to 1279 pixels; SetupView multiplies five of them
    // for other widths and leaves the stars at 16 and the border at 64.
    StarPool = game.CreatePool(512, nullptr, 16, true);
    BorderPool = game.CreatePool(2600, nullptr, 64, true);
    DroneEffectsPool = game.CreatePool(4096, nullptr, 32, false);
    ShipEffectsPool = game.CreatePool(8192, nullptr, 32, false);
    BulletPool = game.CreatePool(32, nullptr, 16, false);
    TrailPool = game.CreatePool(512, nullptr, 32, false);
    TextPool = game.CreatePool(8192, nullptr, 10, true);
}

// A back buffer size and the point sizes that SetupView must give the five scaled pools for it.
struct WidthCase {
    UINT width, height;
    float text, droneEffects, shipEffects, bullets, trails;
};

// Runs once per WidthCase. The base fixture asks StartWidth and StartHeight for its size, so the
// case's numbers decide the back buffer and not just the expectations.
class PointSizeTest : public WorldTest, public ::testing::WithParamInterface<WidthCase> {
  protected:
    UINT StartWidth() const override { return GetParam().width; }
    UINT StartHeight() const override { return GetParam().height; }
};

TEST_P(PointSizeTest, TheScaledPoolsGrowInWholeStepsOf640PixelsAndTheFixedOnesNever) {
    MakeGame();
    MakePools(*game);
    // Everything below is computed from the case's width, so the test stops here if the back
    // buffer came out at another size.
    ASSERT_EQ(FrameworkGetBackBufferDesc()->Width, GetParam().width);
    // The factor is the width divided by 640 with the fraction dropped: 1024 gives 1, 1280 gives 2
    // and 1920 gives 3, so the text pool's 10 becomes 10, 20 and 30. At 639 the factor is 0 and so
    // are the sizes.
    game->SetupView();
    const WidthCase& c = GetParam();
    EXPECT_EQ(TextPool->pointSize, c.text);
    EXPECT_EQ(DroneEffectsPool->pointSize, c.droneEffects);
    EXPECT_EQ(ShipEffectsPool->pointSize, c.shipEffects);
    EXPECT_EQ(BulletPool->pointSize, c.bullets);
    EXPECT_EQ(TrailPool->pointSize, c.trails);
    EXPECT_EQ(StarPool->pointSize, 16);
    EXPECT_EQ(BorderPool->pointSize, 64);
    Matrix projection;
    device->GetTransform(D3DTS_PROJECTION, &projection);
    // In a perspective matrix the y scale divided by the x scale is the aspect ratio, for example
    // 1280 / 720 = 1.78, so the check needs no knowledge of the field of view.
    EXPECT_NEAR(projection.m[1][1] / projection.m[0][0],
                static_cast<float>(c.width) / static_cast<float>(c.height), 1e-5);
    // A pool that does not exist is skipped.
    game->DestroyPool(TextPool);
    // TextPool is null by now, and a second set-up must pass over it rather than write a size
    // through it.
    game->SetupView();
    EXPECT_EQ(TextPool, nullptr);
}

// 639 lies one pixel below the first step, 1280 exactly on the second, and 1024 between two steps.
INSTANTIATE_TEST_SUITE_P(Widths, PointSizeTest,
                         ::testing::Values(WidthCase{639, 480, 0, 0, 0, 0, 0},
                                           WidthCase{1024, 768, 10, 32, 32, 16, 32},
                                           WidthCase{1280, 720, 20, 64, 64, 32, 64},
                                           WidthCase{1920, 1080, 30, 96, 96, 48, 96}),
                         [](const ::testing::TestParamInfo<WidthCase>& info) {
                             // The framework wants names that are unique and made of letters,
                             // digits and underscores. The widths differ, so the width alone is
                             // enough; two cases of equal width would clash.
                             return "Width" + std::to_string(info.param.width);
                         });

// Draws single points, objects and overlay lines on the default 640 by 480 back buffer and reads
// the result back from the device or from a captured frame.
class RenderTest : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        MakeGame();
    }
    // White pixels after drawing one untextured white particle of `size` at the centre.
    int PixelsOfOnePoint(float size) {
        // Static, so the point is drawn opaque whatever its life, and its colour stays pure white.
        ParticlePool* pool = game->CreatePool(1, nullptr, size, true);
        game->Emit(pool, {0, 0, 0.5f}, {}, {}, 1.0f, 0xFFFFFFFFu);
        // Cleared to black, so that every white pixel counted belongs to this one point.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        EXPECT_EQ(device->BeginScene(), S_OK);
        game->RenderParticles();
        device->EndScene();
        // Destroyed before the next call, which would otherwise draw this point as well and count
        // both.
        game->DestroyPool(pool);
        const Image frame = Capture();
        int white = 0;
        // The alpha byte is masked out of the comparison, so only the colour decides.
        for (std::uint32_t p : frame.pixels)
            if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
        return white;
    }
    // A one-triangle mesh in a frame without a transform.
    MeshFile* LoadTriangle() {
        std::filesystem::create_directory("X");
        // The stream is a temporary and closes at the end of this statement, so the whole file is
        // on disk before MeshFileCreate opens it.
        std::ofstream("X/TRI.X") << "xof 0303txt 0032\nFrame T {\n FrameTransformMatrix {\n"
                                    "  1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0,"
                                    " 0.0,0.0,0.0,1.0;;\n }\n"
                                    " Mesh {\n  3;\n  0.0;0.0;0.0;, 0.0;0.0;1.0;, 1.0;0.0;0.0;;\n"
                                    "  1;\n  3;0,1,2;;\n }\n}\n";
        // The caller owns the mesh and deletes it after the objects that point to it.
        auto* mesh = new MeshFile;
        EXPECT_EQ(MeshFileCreate(mesh, device, L"X\\TRI.X"), S_OK);
        // Loading and making the device's objects are separate steps; the mesh is drawn only after
        // both.
        EXPECT_EQ(MeshFrameRestoreDeviceObjects(mesh, device), S_OK);
        return mesh;
    }
    // Draws the object and returns the world matrix that the device holds afterwards. The marker,
    // a scaling by 7, goes in first: if it comes back unchanged, RenderObject never set a world
    // matrix.
    Matrix DrawnWorld(SceneObject* object) {
        const Matrix marker = ScalingMatrix(7, 7, 7);
        device->SetTransform(D3DTS_WORLD, &marker);
        EXPECT_EQ(device->BeginScene(), S_OK);
        game->RenderObject(object);
        device->EndScene();
        Matrix world;
        device->GetTransform(D3DTS_WORLD, &world);
        return world;
    }
    static void ExpectMatrixNear(const Matrix& a, const Matrix& b) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5) << r << c;
    }
};

// A point of size n covers n * n pixels, so 10 gives 100. The limit of 64 belongs to the drawing
// and not to the pool: on a back buffer 1920 wide, pointSize itself holds 96.
TEST_F(RenderTest, PointSizesBelowOneDrawOnePixelAndAbove64DrawAt64) {
    EXPECT_EQ(PixelsOfOnePoint(0), 1);
    EXPECT_EQ(PixelsOfOnePoint(0.5f), 1);
    EXPECT_EQ(PixelsOfOnePoint(10), 100);
    EXPECT_EQ(PixelsOfOnePoint(64), 64 * 64);
    EXPECT_EQ(PixelsOfOnePoint(96), 64 * 64);
}

TEST_F(RenderTest, TheWorldMatrixAddsThePositionAndRotationOffsetsAndScalesFirst) {
    MeshFile* mesh = LoadTriangle();
    SceneObject* station = CreateSceneObject();
    SetPointer(station, "MSH", mesh);
    station->SetPosition(10, 0, 20);
    // "POF" is added to the position: 0 + -5 on y. "ROF" below is added to the rotation, in
    // degrees.
    SetVector3(station, "POF", 0, -5, 0);
    station->SetScale(0.1f, 0.1f, 0.1f);
    SetVector3(station, "ROF", 0, 180, 0);
    const Matrix world = DrawnWorld(station);
    // Five units below its position; yawed half a turn; a tenth of its size.
    EXPECT_FLOAT_EQ(world.m[3][0], 10);
    EXPECT_FLOAT_EQ(world.m[3][1], -5);
    EXPECT_FLOAT_EQ(world.m[3][2], 20);
    // The model's point at z = -10 shrinks to -1, the half turn makes it +1, and the position's 20
    // brings it to 21. Translating before scaling would have shrunk the position as well.
    const Vector3 nose = TransformCoordVector3({0, 0, -10}, world);
    EXPECT_NEAR(nose.x, 10, 1e-4);
    EXPECT_NEAR(nose.y, -5, 1e-4);
    EXPECT_NEAR(nose.z, 21, 1e-4);  // model -z turned to +z

    // Group 40-44: "ROT" yaw 90 plus "ROF" (0, 180, 90): yaw 270 and roll 90 degrees.
    SceneObject* drone = CreateSceneObject();
    SetPointer(drone, "MSH", mesh);
    drone->SetRotation(0, 90, 0);
    SetVector3(drone, "ROF", 0, 180, 90);
    // Radians in one degree, since the object's angles are in degrees and the quaternion function
    // takes radians.
    const float k = 0.017453292f;
    const Quaternion q = QuaternionYawPitchRoll(270 * k, 0, 90 * k);
    const Vector3 one{1, 1, 1}, origin{};
    // The drone has neither a scale nor a position of its own, so the expected matrix is built
    // from unit scale and the origin.
    ExpectMatrixNear(DrawnWorld(drone), TransformationMatrix(&one, &q, &origin));
    // Roll first: model +x goes to +y, and the yaw leaves it there.
    const Vector3 wing = TransformNormalVector3({1, 0, 0}, DrawnWorld(drone));
    EXPECT_NEAR(wing.y, 1, 1e-5);

    // Both objects point to the one mesh, so it is deleted once, after the last of them.
    DeleteSceneObject(station);
    DeleteSceneObject(drone);
    delete mesh;
}

TEST_F(RenderTest, OnlyAScaleOtherThanOneRenormalisesNormalsAndTheStateEndsOff) {
    MeshFile* mesh = LoadTriangle();
    SceneObject* object = CreateSceneObject();
    SetPointer(object, "MSH", mesh);
    // The first case differs from one by 0.0001 on a single axis, which is enough to count as
    // scaled.
    for (const Vector3 scale : {Vector3{1, 1, 1.0001f}, Vector3{1, 1, 1}, Vector3{3, 3, 3}}) {
        object->SetScale(scale.x, scale.y, scale.z);
        // Switched on beforehand, so that the two paths end differently: an unscaled draw leaves
        // it on, and a scaled draw leaves it off.
        device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        DrawnWorld(object);
        DWORD normalize = TRUE;
        device->GetRenderState(D3DRS_NORMALIZENORMALS, &normalize);
        const bool unscaled = scale.z == 1.0f;
        // Unscaled, the state is not touched; scaled, it is switched on and off again.
        EXPECT_EQ(normalize, unscaled ? static_cast<DWORD>(TRUE) : static_cast<DWORD>(FALSE));
    }
    DeleteSceneObject(object);
    delete mesh;
}

TEST_F(RenderTest, AnObjectWithoutAMeshIsSkippedWithoutTouchingTheDevice) {
    SceneObject* object = CreateSceneObject();
    const Matrix marker = ScalingMatrix(7, 7, 7);
    const Matrix world = DrawnWorld(object);
    // An exact comparison is right here, because the matrix must be the very marker that
    // DrawnWorld put in.
    EXPECT_EQ(std::memcmp(&world, &marker, sizeof world), 0);
    DeleteSceneObject(object);
}

TEST_F(RenderTest, TheViewSetUpSetsTheProjectionAndTheLightFromAbove) {
    game->SetupView();
    Matrix projection;
    device->GetTransform(D3DTS_PROJECTION, &projection);
    // 0.7853982 is a quarter of pi, a field of view of 45 degrees, with the near plane at 1 and
    // the far plane at 100000. The comparison is of bytes, so the arguments here must equal the
    // game's exactly and not just nearly.
    const Matrix expected = PerspectiveFovMatrixLH(0.7853982f, 640.0f / 480.0f, 1, 100000);
    EXPECT_EQ(std::memcmp(&projection, &expected, sizeof projection), 0);
    // The game keeps its own copy in ProjectionMatrix, which must not drift from what the device
    // was given.
    EXPECT_EQ(std::memcmp(&ProjectionMatrix, &expected, sizeof expected), 0);
    D3DLIGHT9 light;
    device->GetLight(0, &light);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Direction.y, -1.0f);
    EXPECT_EQ(light.Direction.x, 0.0f);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    EXPECT_EQ(light.Specular.b, 1.0f);
    EXPECT_EQ(light.Ambient.g, 0.0f);
    // Setting a light's values does not switch it on in Direct3D 9, so the enabling is checked
    // separately.
    BOOL enabled = FALSE;
    device->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
}

// Uses 800 by 600, unlike the other drawing tests, and the expected offsets below hold for that
// size.
class BackdropTest : public WorldTest {
  protected:
    UINT StartWidth() const override { return 800; }
    UINT StartHeight() const override { return 600; }
};

TEST_F(BackdropTest, TheBackdropIsThreeTimesItsSizeAndMovesAgainstTheCamera) {
    MakeGame();
    // The test makes the sprite itself; DestroyAllObjects at the end releases it and sets the
    // global to null.
    ASSERT_EQ(CreateSpriteObject(device, &BackdropSprite), S_OK);
    for (const Vector3 eye : {Vector3{0, 500, 0}, Vector3{95, 500, -40}}) {
        CameraEye = eye;
        RenderFrame();
        Matrix transform;
        BackdropSprite->GetSpriteTransform(&transform);
        EXPECT_EQ(transform.m[0][0], 3.0f);
        EXPECT_EQ(transform.m[1][1], 3.0f);
        EXPECT_EQ(transform.m[2][2], 1.0f);
        // Camera x is subtracted and camera z is added. For the second eye, (95, 500, -40), the
        // offsets are -368 - 95 = -463 and -468 - 40 = -508. The camera's height plays no part.
        EXPECT_EQ(transform.m[3][0], -368 - eye.x);
        EXPECT_EQ(transform.m[3][1], -468 + eye.z);
        EXPECT_EQ(transform.m[3][2], 1.0f);
    }
    game->DestroyAllObjects();
    EXPECT_EQ(BackdropSprite, nullptr);
    // CameraEye is a global and would carry the last eye into later tests.
    CameraEye = {0, 0, 0};
}

TEST_F(RenderTest, TheMakersLineAlwaysAndTheVersionOnlyOnTheAttractScreenWithoutStatus) {
    struct Case {
        bool attract;
        const char* status;
        bool version;
    };
    for (const Case c : {Case{true, "", true}, Case{false, "", false},
                         Case{true, "CONNECTING TO HIGH SCORE SERVER", false}}) {
        AttractMode = c.attract;
        std::snprintf(OnlineStatusText, sizeof OnlineStatusText, "%s", c.status);
        // 15 is the height of a line, which is the step that the insertion point takes after each
        // line drawn.
        TextHelper text(OverlayFont, OverlaySprite, 15);
        ASSERT_EQ(device->BeginScene(), S_OK);
        text.Begin();
        game->RenderText(&text);
        text.End();
        device->EndScene();
        EXPECT_EQ(text.ForegroundColor().g, 1.0f);
        EXPECT_EQ(text.ForegroundColor().r, 0.0f);
        // The last line drawn moved the insertion point one line down from where it stood.
        EXPECT_EQ(text.InsertionY(), 480 - 25 + 15);
        // The x tells which line came last: 285 for the version, 480 for the maker's line when the
        // version is left out. A status text suppresses the version even on the attract screen.
        EXPECT_EQ(text.InsertionX(), c.version ? 640 / 2 - 35 : 640 - 160);
    }
    AttractMode = true;
    OnlineStatusText[0] = '\0';
}

// The lines as the overlay's font draws them: the game's frame against the texts written out.
TEST_F(RenderTest, TheVersionLineReadsVersion134) {
    // Both images go through this one path, with the same clear, font and line height, so a
    // difference in pixels can come only from the lines themselves.
    const auto draw = [&](const std::function<void(TextHelper&)>& lines) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        TextHelper text(OverlayFont, OverlaySprite, 15);
        EXPECT_EQ(device->BeginScene(), S_OK);
        text.Begin();
        lines(text);
        text.End();
        device->EndScene();
        return Capture();
    };
    AttractMode = true;
    OnlineStatusText[0] = '\0';
    const Image game_ = draw([&](TextHelper& text) { game->RenderText(&text); });
    const auto written = [&](const wchar_t* version) {
        return draw([&](TextHelper& text) {
            // Colour, positions and order repeat what RenderText does. A change to any of them
            // there has to be made here too.
            text.SetForegroundColor({0.0f, 1.0f, 0.0f, 1.0f});
            text.SetInsertionPos(640 - 160, 480 - 25);
            text.DrawTextLine(L"quarvennix.example");
            text.SetInsertionPos(640 / 2 - 35, 480 - 25);
            text.DrawTextLine(version);
        });
    };
    // Two empty captures would compare equal and prove nothing.
    ASSERT_GT(game_.width, 0);
    EXPECT_EQ(game_.pixels, written(L"Version 1.34").pixels);
    EXPECT_NE(game_.pixels, written(L"Version 1.35").pixels);  // the comparison sees a digit
}

TEST_F(RenderTest, TheMessageHookClaimsNothing) {
    // Both starting values are tried, since a hook that wrote a fixed value to the flag would pass
    // with one of them.
    for (bool flag : {false, true}) {
        bool noFurther = flag;
        EXPECT_EQ(game->MsgProc(FrameworkGetWindow(), WM_KEYDOWN, VK_SPACE, 0, &noFurther), 0);
        EXPECT_EQ(noFurther, flag);
    }
}

}  // namespace
