// Triangle meshes with per-corner normals and per-face materials, a frame hierarchy, and the
// text form of the .X file that holds them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mediagen {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, double s);
double Dot(Vec3 a, Vec3 b);
Vec3 Cross(Vec3 a, Vec3 b);
double Length(Vec3 a);
Vec3 Normalize(Vec3 a);

// What the .X Material holds: face colour with alpha, specular power, specular and emissive
// colours.
struct Material {
    std::string name;
    std::array<double, 4> diffuse;
    double power;
    std::array<double, 3> specular;
    std::array<double, 3> emissive;
};

class Mesh {
  public:
    explicit Mesh(std::string name) : name_(std::move(name)) {}

    // The index of the material for the faces added after it.
    int AddMaterial(const Material& material);

    // A triangle with the face's own normal. Front faces are clockwise seen from the front in
    // our left-handed world, so Cross(b - a, c - a) points out of the front; when it points
    // against `outward`, b and c are swapped so that the face looks that way.
    void Triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 outward, int material);
    // A triangle with a normal at each corner (curved surfaces), oriented by those normals.
    void SmoothTriangle(Vec3 a, Vec3 na, Vec3 b, Vec3 nb, Vec3 c, Vec3 nc, int material);

    // Every position and normal mapped by the rotation whose rows are r0, r1, r2
    // (p' = (r0 . p, r1 . p, r2 . p)); a proper rotation keeps the winding.
    void Rotate(Vec3 r0, Vec3 r1, Vec3 r2);

    std::string ToText(int indent) const;

  private:
    struct Face {
        std::array<int, 3> positions;
        std::array<int, 3> normals;
        int material;
    };
    int PositionIndex(Vec3 p);
    int NormalIndex(Vec3 n);

    std::string name_;
    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
    std::vector<Face> faces_;
    std::vector<Material> materials_;
    std::map<std::string, int> position_index_;
    std::map<std::string, int> normal_index_;
};

struct Frame {
    std::string name;
    // Row-vector matrix, as the file stores it: row 3 holds the translation.
    std::array<double, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<Mesh> meshes;
    std::vector<Frame> children;
};

// The whole text .X file with `root` as its one top-level frame.
std::string XFileText(const Frame& root);

}  // namespace mediagen
