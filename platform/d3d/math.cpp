/*
 * Builds and combines matrices, quaternions and vectors for row vectors, so MultiplyMatrix(a, b)
 * applies a first and a translation lies in row 3. Builders that start from a default Matrix count
 * on its elements being zero and write only the others. TransformationMatrix chains the scaling
 * and quaternion builders, and LookAtMatrixLH rests on the vector helpers further down. The
 * functions share no state. Several catch a zero divisor and return an identity, a zero vector or
 * undivided coordinates instead.
 */
#include "platform/d3d/math.h"

#include <cmath>

Matrix IdentityMatrix() {
    Matrix r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

// The product is built in a local matrix, so a caller may assign it back to one of the operands,
// as TransformationMatrix does.
Matrix MultiplyMatrix(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    }
    return r;
}

Matrix TranslationMatrix(float x, float y, float z) {
    Matrix r = IdentityMatrix();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix ScalingMatrix(float x, float y, float z) {
    Matrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    r.m[3][3] = 1.0f;
    return r;
}

Matrix RotationMatrixYawPitchRoll(float yaw, float pitch, float roll) {
    // Roll about z, then pitch about x, then yaw about y, for row vectors: Rz * Rx * Ry.
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    Matrix r;
    r.m[0][0] = cr * cy + sr * sp * sy;
    r.m[0][1] = sr * cp;
    r.m[0][2] = -cr * sy + sr * sp * cy;
    r.m[1][0] = -sr * cy + cr * sp * sy;
    r.m[1][1] = cr * cp;
    r.m[1][2] = sr * sy + cr * sp * cy;
    // Row 2 is where the z axis ends up: with no yaw or roll, a pitch of 90 degrees sends (0, 0,
    // 1) to (0, -1, 0), so positive pitch tips it downwards.
    r.m[2][0] = cp * sy;
    r.m[2][1] = -sp;
    r.m[2][2] = cp * cy;
    r.m[3][3] = 1.0f;
    return r;
}

// The quaternion must have unit length, as it is not normalised here: (0, 0, 1, 0) gives -1 in
// m[0][0], but (0, 0, 2, 0) would give -7.
Matrix RotationMatrixQuaternion(const Quaternion& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix r;
    r.m[0][0] = 1.0f - 2.0f * (yy + zz);
    r.m[0][1] = 2.0f * (xy + wz);
    r.m[0][2] = 2.0f * (xz - wy);
    r.m[1][0] = 2.0f * (xy - wz);
    r.m[1][1] = 1.0f - 2.0f * (xx + zz);
    r.m[1][2] = 2.0f * (yz + wx);
    r.m[2][0] = 2.0f * (xz + wy);
    r.m[2][1] = 2.0f * (yz - wx);
    r.m[2][2] = 1.0f - 2.0f * (xx + yy);
    r.m[3][3] = 1.0f;
    return r;
}

// Uses half angles and the same roll, pitch, yaw order as RotationMatrixYawPitchRoll, so
// RotationMatrixQuaternion turns the result into the same rotation. A yaw of 90 degrees gives y =
// w = 0.707 and thus m[0][2] = -1, which equals -sin(yaw).
Quaternion QuaternionYawPitchRoll(float yaw, float pitch, float roll) {
    const float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
    const float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
    const float cr = std::cos(roll * 0.5f), sr = std::sin(roll * 0.5f);
    Quaternion q;
    q.x = cy * sp * cr + sy * cp * sr;
    q.y = sy * cp * cr - cy * sp * sr;
    q.z = cy * cp * sr - sy * sp * cr;
    q.w = cy * cp * cr + sy * sp * sr;
    return q;
}

Matrix TransformationMatrix(const Vector3* scaling, const Quaternion* rotation,
                            const Vector3* translation) {
    Matrix r = IdentityMatrix();
    if (scaling) r = ScalingMatrix(scaling->x, scaling->y, scaling->z);
    if (rotation) r = MultiplyMatrix(r, RotationMatrixQuaternion(*rotation));
    // Scaling and rotation leave row 3 as (0, 0, 0, 1), so adding to it equals multiplying by a
    // translation matrix on the right.
    if (translation) {
        r.m[3][0] += translation->x;
        r.m[3][1] += translation->y;
        r.m[3][2] += translation->z;
    }
    return r;
}

Matrix PerspectiveFovMatrixLH(float fovY, float aspect, float zn, float zf) {
    // A zero field of view, aspect or depth range has no projection; the identity keeps
    // infinities out of the device's transforms.
    const float halfTan = std::tan(fovY * 0.5f);
    if (halfTan == 0.0f || aspect == 0.0f || zf == zn) return IdentityMatrix();
    const float yScale = 1.0f / halfTan;
    const float xScale = yScale / aspect;
    const float depth = zf / (zf - zn);
    // Divisors that are tiny but not zero pass the test above and can still overflow, and NaN
    // arguments pass it too.
    if (!std::isfinite(xScale) || !std::isfinite(yScale) || !std::isfinite(depth))
        return IdentityMatrix();
    Matrix r;
    r.m[0][0] = xScale;
    r.m[1][1] = yScale;
    // With zn = 1 and zf = 101, depth is 1.01: z = 1 gives (1.01 - 1.01) / 1 = 0 and z = 101 gives
    // (102.01 - 1.01) / 101 = 1.
    r.m[2][2] = depth;
    r.m[2][3] = 1.0f;
    r.m[3][2] = -zn * depth;
    return r;
}

// The camera axes fill the columns, which inverts the camera's rotation, and row 3 moves the eye
// to the origin. An eye at (0, 0, -5) looking at the origin gives m[3][2] = 5, so the origin lands
// at depth 5. When eye equals at, the axes are zero vectors and every point collapses to the
// origin.
Matrix LookAtMatrixLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 zaxis = NormalizeVector3({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    const Vector3 xaxis = NormalizeVector3(CrossVector3(up, zaxis));
    // The cross product of two perpendicular unit vectors already has unit length, so it needs no
    // normalising.
    const Vector3 yaxis = CrossVector3(zaxis, xaxis);
    Matrix r;
    r.m[0][0] = xaxis.x;
    r.m[1][0] = xaxis.y;
    r.m[2][0] = xaxis.z;
    r.m[0][1] = yaxis.x;
    r.m[1][1] = yaxis.y;
    r.m[2][1] = yaxis.z;
    r.m[0][2] = zaxis.x;
    r.m[1][2] = zaxis.y;
    r.m[2][2] = zaxis.z;
    r.m[3][0] = -DotVector3(xaxis, eye);
    r.m[3][1] = -DotVector3(yaxis, eye);
    r.m[3][2] = -DotVector3(zaxis, eye);
    r.m[3][3] = 1.0f;
    return r;
}

Vector3 TransformCoordVector3(const Vector3& v, const Matrix& m) {
    const float x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    const float y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    const float z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    const float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
    // A point with w = 0 has no finite projection, so its coordinates come back undivided.
    if (w == 0.0f) return {x, y, z};
    return {x / w, y / w, z / w};
}

// Leaves out row 3, so translation has no effect. Scaling in the matrix does change the length,
// and the result is not normalised again.
Vector3 TransformNormalVector3(const Vector3& v, const Matrix& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

float LengthVector3(const Vector3& v) {
    return std::sqrt(DotVector3(v, v));
}

float DotVector3(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 CrossVector3(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 NormalizeVector3(const Vector3& v) {
    // Divide by the largest component first, so that very short and very long vectors
    // neither underflow to zero nor overflow to infinity on the way.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return {};
    const float largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    if (largest == 0.0f) return {};
    const Vector3 s{v.x / largest, v.y / largest, v.z / largest};
    // The largest component of s is 1 or -1, so the length lies between 1 and about 1.73 and its
    // square cannot overflow or vanish.
    const float length = LengthVector3(s);
    return {s.x / length, s.y / length, s.z / length};
}
