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

}  // namespace
