#include "platform/d3d/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void ExpectMatrixNear(const Matrix& expected, const Matrix& actual, float tolerance = 1e-5f) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(expected.m[row][column], actual.m[row][column], tolerance)
                << "at [" << row << "][" << column << "]";
}

void ExpectVectorNear(Vector3 expected, Vector3 actual, float tolerance = 1e-4f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

Matrix Rows(std::initializer_list<float> values) {
    Matrix r;
    auto it = values.begin();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) r.m[row][column] = *it++;
    return r;
}

struct MatrixCase {
    const char* name;
    Matrix (*make)();
    Matrix expected;
};

constexpr float kCos30 = 0.8660254f;

// Each expected matrix is worked out by hand: row i is where the basis vector e_i goes,
// row 3 is the translation.
const MatrixCase kMatrices[] = {
    {"translation", [] { return TranslationMatrix(1, 2, 3); },
     Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1})},
    {"scaling", [] { return ScalingMatrix(2, 3, 4); },
     Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1})},
    {"scale then translate",
     [] {
         return MultiplyMatrix(ScalingMatrix(2, 2, 2), TranslationMatrix(1, 2, 3));
     },
     Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1})},
    {"translate then scale",
     [] {
         return MultiplyMatrix(TranslationMatrix(1, 2, 3), ScalingMatrix(2, 2, 2));
     },
     Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1})},
    {"yaw 90", [] { return RotationMatrixYawPitchRoll(kPi / 2, 0, 0); },
     Rows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1})},
    {"yaw 30", [] { return RotationMatrixYawPitchRoll(kPi / 6, 0, 0); },
     Rows({kCos30, 0, -0.5f, 0, 0, 1, 0, 0, 0.5f, 0, kCos30, 0, 0, 0, 0, 1})},
    {"pitch 90", [] { return RotationMatrixYawPitchRoll(0, kPi / 2, 0); },
     Rows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1})},
    {"roll 90", [] { return RotationMatrixYawPitchRoll(0, 0, kPi / 2); },
     Rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    // Roll, then pitch, then yaw: x -> y -> z -> x, y -> -x -> -x -> z, z -> z -> -y -> -y.
    {"roll pitch yaw 90", [] { return RotationMatrixYawPitchRoll(kPi / 2, kPi / 2, kPi / 2); },
     Rows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1})},
    {"quaternion yaw 90", [] { return RotationMatrixQuaternion({0, 0.70710678f, 0, 0.70710678f}); },
     Rows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1})},
    // Scale rows of the yaw, then the translation.
    {"scale rotate translate",
     [] {
         const Vector3 scale{2, 3, 4}, move{10, 0, -5};
         const Quaternion turn = QuaternionYawPitchRoll(kPi / 2, 0, 0);
         return TransformationMatrix(&scale, &turn, &move);
     },
     Rows({0, 0, -2, 0, 0, 3, 0, 0, 4, 0, 0, 0, 10, 0, -5, 1})},
    {"translation only",
     [] {
         const Vector3 move{-368, -468, 1};
         return TransformationMatrix(nullptr, nullptr, &move);
     },
     Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -368, -468, 1, 1})},
    {"scale and translation, no rotation",
     [] {
         const Vector3 scale{3, 3, 1}, move{5, 6, 1};
         return TransformationMatrix(&scale, nullptr, &move);
     },
     Rows({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 1, 1})},
    // The arena camera off centre: x stays x, world z becomes view y, depth is the height.
    {"look straight down",
     [] { return LookAtMatrixLH({40, 500, -30}, {40, 0, -30}, {0, 0, 1}); },
     Rows({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -40, 30, 500, 1})},
    {"look along +z", [] { return LookAtMatrixLH({0, 0, 0}, {0, 0, 7}, {0, 1, 0}); },
     Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    // Looking along +x from (0, 0, -2): view x is world -z, depth is world x.
    {"look along +x", [] { return LookAtMatrixLH({0, 0, -2}, {5, 0, -2}, {0, 1, 0}); },
     Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -2, 0, 0, 1})},
    // tan(45) = 1: yScale 1, xScale 1 / 2, zf / (zf - zn) = 1.01.
    {"perspective", [] { return PerspectiveFovMatrixLH(kPi / 2, 2.0f, 1.0f, 101.0f); },
     Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0})},
    {"perspective without aspect",
     [] {
         return PerspectiveFovMatrixLH(kPi / 4, 0.0f, 1.0f, 100.0f);
     },
     IdentityMatrix()},
    {"perspective without depth", [] { return PerspectiveFovMatrixLH(kPi / 4, 1.0f, 5.0f, 5.0f); },
     IdentityMatrix()},
    {"perspective without field of view",
     [] {
         return PerspectiveFovMatrixLH(0.0f, 1.0f, 1.0f, 100.0f);
     },
     IdentityMatrix()},
};

TEST(MathTest, MatricesMatchTheirHandWorkedForms) {
    for (const MatrixCase& c : kMatrices) {
        SCOPED_TRACE(c.name);
        ExpectMatrixNear(c.expected, c.make());
    }
}

TEST(MathTest, QuaternionsOfSingleTurnsAreHalfAngles) {
    const float h = 0.70710678f;
    const struct {
        float yaw, pitch, roll;
        Quaternion expected;
    } cases[] = {
        {0, 0, 0, {0, 0, 0, 1}},
        {kPi / 2, 0, 0, {0, h, 0, h}},
        {0, kPi / 2, 0, {h, 0, 0, h}},
        {0, 0, kPi / 2, {0, 0, h, h}},
    };
    for (const auto& c : cases) {
        const Quaternion q = QuaternionYawPitchRoll(c.yaw, c.pitch, c.roll);
        EXPECT_NEAR(c.expected.x, q.x, 1e-6f);
        EXPECT_NEAR(c.expected.y, q.y, 1e-6f);
        EXPECT_NEAR(c.expected.z, q.z, 1e-6f);
        EXPECT_NEAR(c.expected.w, q.w, 1e-6f);
    }
}

TEST(MathTest, ArenaPointLandsWhereTheGamesCameraPutsIt) {
    // The game's projection on an 800 x 600 back buffer, the camera above the origin.
    const Matrix view = LookAtMatrixLH({0, 500, 0}, {0, 0, 0}, {0, 0, 1});
    const Matrix projection = PerspectiveFovMatrixLH(0.7853982f, 800.0f / 600.0f, 1, 100000);
    const Matrix both = MultiplyMatrix(view, projection);
    // (100, 0, 50) is 500 deep: x = 100 * 1.8106602 / 500, y = 50 * 2.4142136 / 500,
    // depth = (500 - 1) / 500 * 100000 / 99999.
    ExpectVectorNear({0.3621320f, 0.2414214f, 0.9980100f},
                     TransformCoordVector3({100, 0, 50}, both), 1e-6f);
    // The point under the camera is the screen's centre; the near and far planes are 0 and 1.
    ExpectVectorNear({0, 0, 0.998010f}, TransformCoordVector3({0, 0, 0}, both), 1e-6f);
    EXPECT_NEAR(0.0f, TransformCoordVector3({0, 499, 0}, both).z, 1e-6f);
    EXPECT_NEAR(1.0f, TransformCoordVector3({0, 500 - 100000, 0}, both).z, 1e-6f);
}

TEST(MathTest, NormalisingExtremeVectors) {
    const struct {
        const char* name;
        Vector3 in, out;
    } cases[] = {
        {"tiny", {1e-30f, 0, 0}, {1, 0, 0}},
        {"denormal", {0, -1e-40f, 0}, {0, -1, 0}},
        {"huge", {3e30f, 0, 4e30f}, {0.6f, 0, 0.8f}},
        {"largest", {3.4e38f, 3.4e38f, 0}, {0.70710678f, 0.70710678f, 0}},
        {"infinite", {INFINITY, 0, 0}, {0, 0, 0}},
        {"not a number", {NAN, 1, 0}, {0, 0, 0}},
        {"negative zero", {-0.0f, 0, -0.0f}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 n = NormalizeVector3(c.in);
        ExpectVectorNear(c.out, n, 1e-6f);
    }
}

TEST(MathTest, RowVectorsPutTheTranslationLast) {
    const Matrix t = TranslationMatrix(1, 2, 3);
    EXPECT_EQ(t.m[3][0], 1.0f);
    EXPECT_EQ(t.m[3][1], 2.0f);
    EXPECT_EQ(t.m[3][2], 3.0f);
    ExpectVectorNear({11, 22, 33}, TransformCoordVector3({10, 20, 30}, t));
    // A normal ignores the translation.
    ExpectVectorNear({10, 20, 30}, TransformNormalVector3({10, 20, 30}, t));
    // Scale first, then translate: the product's order is the order of application.
    const Matrix st = MultiplyMatrix(ScalingMatrix(2, 2, 2), t);
    ExpectVectorNear({3, 4, 5}, TransformCoordVector3({1, 1, 1}, st));
}

struct RotationCase {
    const char* name;
    float yaw, pitch, roll;
    Vector3 in, out;
};

// Left-handed: a positive yaw turns +z towards +x seen from above (+y); a positive pitch
// turns +y towards +z; a positive roll turns +x towards +y.
const RotationCase kRotations[] = {
    {"yaw", kPi / 2, 0, 0, {0, 0, 1}, {1, 0, 0}},
    {"yaw x", kPi / 2, 0, 0, {1, 0, 0}, {0, 0, -1}},
    {"pitch", 0, kPi / 2, 0, {0, 1, 0}, {0, 0, 1}},
    {"roll", 0, 0, kPi / 2, {1, 0, 0}, {0, 1, 0}},
    // Roll first, then pitch, then yaw: +x rolls to +y, pitches to +z, yaws to +x.
    {"all three", kPi / 2, kPi / 2, kPi / 2, {1, 0, 0}, {1, 0, 0}},
    {"yaw 180", kPi, 0, 0, {0, 0, 1}, {0, 0, -1}},
};

TEST(MathTest, YawPitchRollTurnsAsTheLeftHandedConventionSays) {
    for (const RotationCase& c : kRotations) {
        SCOPED_TRACE(c.name);
        const Matrix m = RotationMatrixYawPitchRoll(c.yaw, c.pitch, c.roll);
        ExpectVectorNear(c.out, TransformNormalVector3(c.in, m));
        // The quaternion form is the same rotation.
        const Quaternion q = QuaternionYawPitchRoll(c.yaw, c.pitch, c.roll);
        ExpectMatrixNear(m, RotationMatrixQuaternion(q));
        EXPECT_NEAR(1.0f, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-5f);
    }
}

TEST(MathTest, QuaternionAndMatrixAgreeOnArbitraryAngles) {
    for (float yaw : {-2.5f, 0.3f, 1.9f})
        for (float pitch : {-1.2f, 0.0f, 0.7f})
            for (float roll : {-0.4f, 2.2f}) {
                ExpectMatrixNear(
                    RotationMatrixYawPitchRoll(yaw, pitch, roll),
                    RotationMatrixQuaternion(QuaternionYawPitchRoll(yaw, pitch, roll)));
            }
}

TEST(MathTest, TransformationMatrixScalesThenRotatesThenTranslates) {
    const Vector3 scale{2, 3, 4};
    const Quaternion turn = QuaternionYawPitchRoll(kPi / 2, 0, 0);
    const Vector3 move{10, 0, -5};
    const Matrix m = TransformationMatrix(&scale, &turn, &move);
    // (0, 0, 1) scales to (0, 0, 4), yaws to (4, 0, 0), moves to (14, 0, -5).
    ExpectVectorNear({14, 0, -5}, TransformCoordVector3({0, 0, 1}, m));
    ExpectMatrixNear(IdentityMatrix(), TransformationMatrix(nullptr, nullptr, nullptr));
}

TEST(MathTest, PerspectiveMapsTheDepthRangeToZeroOne) {
    const Matrix p = PerspectiveFovMatrixLH(kPi / 4, 4.0f / 3.0f, 1.0f, 1000.0f);
    const float yScale = 1.0f / std::tan(kPi / 8);
    Matrix expected;
    expected.m[0][0] = yScale * 3.0f / 4.0f;
    expected.m[1][1] = yScale;
    expected.m[2][2] = 1000.0f / 999.0f;
    expected.m[2][3] = 1.0f;
    expected.m[3][2] = -1000.0f / 999.0f;
    ExpectMatrixNear(expected, p);
    EXPECT_NEAR(0.0f, TransformCoordVector3({0, 0, 1}, p).z, 1e-6f);
    EXPECT_NEAR(1.0f, TransformCoordVector3({0, 0, 1000}, p).z, 1e-6f);
}

TEST(MathTest, CameraLookingStraightDownSeesXRightAndZUp) {
    // The arena camera: above the origin, looking down, +z up the screen.
    const Matrix view = LookAtMatrixLH({0, 500, 0}, {0, 0, 0}, {0, 0, 1});
    ExpectVectorNear({0, 0, 500}, TransformCoordVector3({0, 0, 0}, view));
    ExpectVectorNear({100, 0, 500}, TransformCoordVector3({100, 0, 0}, view));
    ExpectVectorNear({0, 100, 500}, TransformCoordVector3({0, 0, 100}, view));
    // Through the projection, a point right of the centre lands right of the screen centre.
    const Matrix p = PerspectiveFovMatrixLH(kPi / 4, 1.0f, 1.0f, 1000.0f);
    const Vector3 clip = TransformCoordVector3({100, 0, 100}, MultiplyMatrix(view, p));
    EXPECT_GT(clip.x, 0.0f);
    EXPECT_GT(clip.y, 0.0f);
    EXPECT_GT(clip.z, 0.0f);
    EXPECT_LT(clip.z, 1.0f);
}

TEST(MathTest, NormalisingNeverGivesNaN) {
    ExpectVectorNear({0.6f, 0, 0.8f}, NormalizeVector3({3, 0, 4}), 1e-6f);
    const Vector3 zero = NormalizeVector3({0, 0, 0});
    EXPECT_EQ(0.0f, zero.x);
    EXPECT_EQ(0.0f, zero.y);
    EXPECT_EQ(0.0f, zero.z);
    const Vector3 tiny = NormalizeVector3({1e-30f, 0, 0});
    EXPECT_FALSE(std::isnan(tiny.x));
    EXPECT_NEAR(5.0f, LengthVector3({3, 4, 0}), 1e-6f);
    ExpectVectorNear({0, 0, 1}, CrossVector3({1, 0, 0}, {0, 1, 0}));
}

TEST(Matrices, LookDownOnTheArenaAsComputedByHand) {
    // Eye above the origin, +z up the screen: x to the right, y into the screen is world -y.
    const Matrix view = LookAtMatrixLH({0, 500, 0}, {0, 0, 0}, {0, 0, 1});
    ExpectMatrixNear(Rows({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 500, 1}), view);
}

TEST(Matrices, PerspectiveAsComputedByHand) {
    // 90 degrees, square: x and y scale 1; depth 0 at the near plane and 1 at the far one.
    const Matrix p = PerspectiveFovMatrixLH(1.5707964f, 1.0f, 1.0f, 101.0f);
    ExpectMatrixNear(Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}), p);
    EXPECT_NEAR(TransformCoordVector3({0, 0, 1}, p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(TransformCoordVector3({0, 0, 101}, p).z, 1.0f, 1e-6f);
}

}  // namespace
