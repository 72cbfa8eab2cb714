// Vector, quaternion and matrix arithmetic of the 3D utility library: row vectors
// (v' = v * M), left-handed coordinates, angles in radians, 32-bit floats throughout.
#pragma once

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
};

// m[row][column]; a point is transformed as the row vector (x, y, z, 1) times the matrix,
// so the translation sits in row 3.
struct Matrix {
    float m[4][4] = {};
};

Matrix IdentityMatrix();
Matrix MultiplyMatrix(const Matrix& a, const Matrix& b);  // a then b: a * b
Matrix TranslationMatrix(float x, float y, float z);
Matrix ScalingMatrix(float x, float y, float z);
// Roll about z, then pitch about x, then yaw about y.
Matrix RotationMatrixYawPitchRoll(float yaw, float pitch, float roll);
Matrix RotationMatrixQuaternion(const Quaternion& q);
Quaternion QuaternionYawPitchRoll(float yaw, float pitch, float roll);
// Scale (about the origin), then rotate, then translate; any argument may be null.
Matrix TransformationMatrix(const Vector3* scaling, const Quaternion* rotation,
                            const Vector3* translation);
// Left-handed perspective: view-space depth zn..zf maps to 0..1, w = view-space z. A zero
// field of view or aspect, or zn == zf, gives the identity.
Matrix PerspectiveFovMatrixLH(float fovY, float aspect, float zn, float zf);
Matrix LookAtMatrixLH(const Vector3& eye, const Vector3& at, const Vector3& up);
Vector3 TransformCoordVector3(const Vector3& v, const Matrix& m);   // w = 1, divides by w
Vector3 TransformNormalVector3(const Vector3& v, const Matrix& m);  // w = 0, rotation only
// A zero vector (or one with an infinite or NaN component) normalises to a zero vector,
// never NaN.
Vector3 NormalizeVector3(const Vector3& v);
float LengthVector3(const Vector3& v);
float DotVector3(const Vector3& a, const Vector3& b);
Vector3 CrossVector3(const Vector3& a, const Vector3& b);
