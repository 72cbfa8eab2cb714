/*
 * Builds indexed triangle meshes and writes them, with materials and a frame tree, as .X text.
 * Triangle and SmoothTriangle orient each face, then turn its corners into indexes into shared
 * position and normal lists. Two maps keyed by printed text find entries that already exist, and
 * Rotate has to keep them in step with the lists. XFileText walks the frames from the root, and
 * each mesh writes itself through ToText, the indent growing with the depth.
 */
#include "tools/mediagen/mesh.h"

#include <cmath>
#include <map>
#include <utility>

#include "tools/mediagen/numeric.h"

namespace mediagen {

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}
Vec3 Normalize(Vec3 a) {
    const double l = Length(a);
    // A zero vector has no direction; it becomes straight up instead of being divided by zero.
    return l > 0 ? a * (1.0 / l) : Vec3{0, 1, 0};
}

int Mesh::AddMaterial(const Material& material) {
    materials_.push_back(material);
    return static_cast<int>(materials_.size()) - 1;
}

namespace {

// A number as the file holds it: four decimals (a ten-thousandth of a unit is far below
// anything that shows), trailing zeros dropped, at least one decimal kept.
std::string Number(double v) {
    // 2.5000 becomes 2.5, and 3.0000 becomes 3.0 because the loop stops at a zero right after the
    // point.
    std::string s = Fixed(v, 4);
    while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

// Positions and normals are told apart as the file will print them, so points that print
// alike share one entry.
std::string Key(Vec3 v) {
    return Number(v.x) + ";" + Number(v.y) + ";" + Number(v.z);
}

int Index(std::vector<Vec3>& list, std::map<std::string, int>& index, Vec3 v) {
    // The list's size is the index v would get. If the key exists, emplace changes nothing and the
    // older index comes back: 0.12341 and 0.12344 both print as 0.1234 and share whichever came
    // first.
    const auto [it, added] = index.emplace(Key(v), static_cast<int>(list.size()));
    if (added) list.push_back(v);
    return it->second;
}

}  // namespace

int Mesh::PositionIndex(Vec3 p) {
    return Index(positions_, position_index_, p);
}

int Mesh::NormalIndex(Vec3 n) {
    return Index(normals_, normal_index_, n);
}

void Mesh::Triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 outward, int material) {
    Vec3 n = Cross(b - a, c - a);
    // A face too small to have a direction would only confuse the normals.
    if (Length(n) < 1e-9) return;
    // Swapping two corners reverses the cross product, so n is negated to match. A dot product of
    // exactly zero leaves the corners as given.
    if (Dot(n, outward) < 0) {
        std::swap(b, c);
        n = n * -1.0;
    }
    n = Normalize(n);
    const int ni = NormalIndex(n);
    faces_.push_back(
        {{PositionIndex(a), PositionIndex(b), PositionIndex(c)}, {ni, ni, ni}, material});
}

void Mesh::SmoothTriangle(Vec3 a, Vec3 na, Vec3 b, Vec3 nb, Vec3 c, Vec3 nc, int material) {
    const Vec3 n = Cross(b - a, c - a);
    if (Length(n) < 1e-9) return;
    // The normals are summed as passed, before normalizing, so a longer one has more say in which
    // side is the front. Each normal must move with its corner.
    if (Dot(n, na + nb + nc) < 0) {
        std::swap(b, c);
        std::swap(nb, nc);
    }
    // Braced lists are evaluated left to right, so new entries get the same numbers with any
    // compiler.
    faces_.push_back(
        {{PositionIndex(a), PositionIndex(b), PositionIndex(c)},
         {NormalIndex(Normalize(na)), NormalIndex(Normalize(nb)), NormalIndex(Normalize(nc))},
         material});
}

void Mesh::Rotate(Vec3 r0, Vec3 r1, Vec3 r2) {
    position_index_.clear();
    normal_index_.clear();
    for (size_t i = 0; i < positions_.size(); ++i) {
        const Vec3 p = positions_[i];
        positions_[i] = {Dot(r0, p), Dot(r1, p), Dot(r2, p)};
        // Entries keep their indexes, so the faces stay valid, but keys made from the old
        // coordinates would match the wrong points for triangles added later. If two points now
        // print alike, both stay in the list and the map holds the first.
        position_index_.emplace(Key(positions_[i]), static_cast<int>(i));
    }
    for (size_t i = 0; i < normals_.size(); ++i) {
        const Vec3 n = normals_[i];
        normals_[i] = {Dot(r0, n), Dot(r1, n), Dot(r2, n)};
        normal_index_.emplace(Key(normals_[i]), static_cast<int>(i));
    }
}

namespace {

std::string Vector(Vec3 v) {
    return Number(v.x) + ";" + Number(v.y) + ";" + Number(v.z) + ";";
}

// An array of the .X text form: elements separated by ",", the last one closed by ";".
template <typename T, typename Fn>
void Array(std::string& out, const std::string& pad, const std::vector<T>& items, Fn text) {
    for (size_t i = 0; i < items.size(); ++i) {
        // A vector's text already ends in a semicolon, so the last one in a list ends in two. An
        // empty list writes nothing, not even the closing semicolon.
        out += pad + text(items[i]) + (i + 1 < items.size() ? "," : ";") + "\n";
    }
}

}  // namespace

std::string Mesh::ToText(int indent) const {
    const std::string pad(static_cast<size_t>(indent), ' ');
    const std::string in = pad + " ";
    const std::string in2 = pad + "  ";
    std::string out = pad + "Mesh " + name_ + " {\n";
    out += in + std::to_string(positions_.size()) + ";\n";
    Array(out, in, positions_, Vector);
    out += in + std::to_string(faces_.size()) + ";\n";
    Array(out, in, faces_, [](const Face& f) {
        return "3;" + std::to_string(f.positions[0]) + "," + std::to_string(f.positions[1]) + "," +
               std::to_string(f.positions[2]) + ";";
    });

    out += in + "MeshNormals {\n";
    out += in2 + std::to_string(normals_.size()) + ";\n";
    Array(out, in2, normals_, Vector);
    // The faces come in the same order as above, since normals are paired with them by position
    // alone.
    out += in2 + std::to_string(faces_.size()) + ";\n";
    Array(out, in2, faces_, [](const Face& f) {
        return "3;" + std::to_string(f.normals[0]) + "," + std::to_string(f.normals[1]) + "," +
               std::to_string(f.normals[2]) + ";";
    });
    out += in + "}\n";

    out += in + "MeshMaterialList {\n";
    out += in2 + std::to_string(materials_.size()) + ";\n";
    out += in2 + std::to_string(faces_.size()) + ";\n";
    Array(out, in2, faces_, [](const Face& f) { return std::to_string(f.material); });
    for (const Material& m : materials_) {
        const std::string in3 = in2 + " ";
        out += in2 + "Material " + m.name + " {\n";
        out += in3 + Number(m.diffuse[0]) + ";" + Number(m.diffuse[1]) + ";" +
               Number(m.diffuse[2]) + ";" + Number(m.diffuse[3]) + ";;\n";
        out += in3 + Number(m.power) + ";\n";
        out += in3 + Number(m.specular[0]) + ";" + Number(m.specular[1]) + ";" +
               Number(m.specular[2]) + ";;\n";
        out += in3 + Number(m.emissive[0]) + ";" + Number(m.emissive[1]) + ";" +
               Number(m.emissive[2]) + ";;\n";
        out += in2 + "}\n";
    }
    out += in + "}\n";
    out += pad + "}\n";
    return out;
}

namespace {

void FrameText(std::string& out, const Frame& frame, int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    out += pad + "Frame " + frame.name + " {\n";
    out += pad + " FrameTransformMatrix {\n";
    for (int row = 0; row < 4; ++row) {
        out += pad + "  ";
        for (int col = 0; col < 4; ++col) {
            // Written row by row, so elements 12 to 14, the translation, land in the last row.
            out += Number(frame.matrix[static_cast<size_t>(row * 4 + col)]);
            out += (row == 3 && col == 3) ? ";;" : ",";
        }
        out += "\n";
    }
    out += pad + " }\n";
    for (const Mesh& mesh : frame.meshes) out += mesh.ToText(indent + 1);
    for (const Frame& child : frame.children) FrameText(out, child, indent + 1);
    out += pad + "}\n";
}

}  // namespace

std::string XFileText(const Frame& root) {
    // Readers recognise the format by these first 16 characters, so nothing may come before them.
    std::string out = "xof 0302txt 0032\n\n";
    FrameText(out, root, 0);
    return out;
}

}  // namespace mediagen
