/*
 * Builds solids by describing them as a sequence of point rings and skinning the rings with
 * triangles. The solid builders, from plates to tori, only work out ring positions and materials,
 * then hand them to Loft, which adds the triangles to the caller's mesh. Small helpers make,
 * scale, mirror and place the rings. Point order within a ring matters, because Loft joins point i
 * of one ring to point i of the next. The direction of travel does not, since Loft settles the
 * facing itself.
 */
#include "tools/mediagen/shapes.h"

#include "tools/mediagen/numeric.h"

namespace mediagen {

namespace {

// The mean of the points, not the centroid of the area, so closely spaced points pull it towards
// them. The ring must not be empty.
Vec3 Centre(const Ring& ring) {
    Vec3 c;
    for (const Vec3& p : ring) c = c + p;
    return c * (1.0 / static_cast<double>(ring.size()));
}

// A triangle by its corners' (ring, index); ring indices past the last ring stand for the
// centres of the caps.
struct Tri {
    int r[3], i[3];
};

}  // namespace

// Lists all triangles first, measures the signed volume to decide which way they face, and only
// then emits them. It needs at least one ring, and the first ring sets the point count used for
// all of them.
void Loft(Mesh& mesh, const std::vector<Ring>& rings, int material, LoftOptions options) {
    const int nr = static_cast<int>(rings.size());
    const int n = static_cast<int>(rings[0].size());
    const int bands = options.closed ? nr : nr - 1;
    const bool caps = options.caps && !options.closed;
    const Vec3 start = Centre(rings.front());
    const Vec3 end = Centre(rings.back());
    // Ring index nr stands for the first cap's centre, nr + 1 for the last's.
    auto point = [&](int r, int i) {
        if (r == nr) return start;
        if (r == nr + 1) return end;
        return rings[static_cast<size_t>(r)][static_cast<size_t>(i)];
    };

    std::vector<Tri> sides;
    std::vector<int> side_materials;
    for (int b = 0; b < bands; ++b) {
        const int r0 = b;
        // The modulo matters only for a closed loft, where the last band runs from ring nr - 1
        // back to ring 0.
        const int r1 = (b + 1) % nr;
        const int m = static_cast<size_t>(b) < options.band_materials.size()
                          ? options.band_materials[static_cast<size_t>(b)]
                          : material;
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            // Each quad gives two triangles, and side_materials gets two entries to stay in step
            // with this list. With n = 4, i = 3 wraps to j = 0 and closes the loop.
            sides.push_back({{r0, r0, r1}, {i, j, j}});
            sides.push_back({{r0, r1, r1}, {i, j, i}});
            side_materials.push_back(m);
            side_materials.push_back(m);
        }
    }
    std::vector<Tri> cap_tris;
    if (caps) {
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            // The caps run along their rim edges opposite to the sides, so the whole surface is
            // wound consistently and a single sign can orient it.
            cap_tris.push_back({{nr, 0, 0}, {0, j, i}});
            cap_tris.push_back({{nr + 1, nr - 1, nr - 1}, {0, i, j}});
        }
    }

    // Six times the enclosed volume; for an open or closed tube it is measured from the
    // centre so that its sign still tells which way the faces look.
    Vec3 origin;
    for (int r = 0; r < nr; ++r) origin = origin + Centre(rings[static_cast<size_t>(r)]);
    origin = origin * (1.0 / nr);
    double volume = 0;
    for (const auto* list : {&sides, &cap_tris}) {
        for (const Tri& t : *list) {
            const Vec3 a = point(t.r[0], t.i[0]) - origin;
            const Vec3 b = point(t.r[1], t.i[1]) - origin;
            const Vec3 c = point(t.r[2], t.i[2]) - origin;
            volume += Dot(a, Cross(b, c));
        }
    }
    // One sign serves every face. A volume of exactly 0 keeps the listed winding.
    const double flip = volume < 0 ? -1.0 : 1.0;
    auto facet = [&](const Tri& t) {
        const Vec3 a = point(t.r[0], t.i[0]);
        // The cross product is left unnormalised; its length is twice the triangle's area.
        return Cross(point(t.r[1], t.i[1]) - a, point(t.r[2], t.i[2]) - a) * flip;
    };

    std::vector<Vec3> smooth;
    if (options.smooth) {
        smooth.assign(static_cast<size_t>(nr * n), Vec3{});
        // Summing raw facets lets larger faces weigh more. Caps are left out, so the edge around a
        // cap stays sharp, and a closed loft shares ring 0's normals across its joint, leaving no
        // seam.
        for (const Tri& t : sides) {
            const Vec3 f = facet(t);
            for (int k = 0; k < 3; ++k) {
                Vec3& s = smooth[static_cast<size_t>(t.r[k] * n + t.i[k])];
                s = s + f;
            }
        }
    }
    for (size_t k = 0; k < sides.size(); ++k) {
        const Tri& t = sides[k];
        const int m = side_materials[k];
        const Vec3 a = point(t.r[0], t.i[0]);
        const Vec3 b = point(t.r[1], t.i[1]);
        const Vec3 c = point(t.r[2], t.i[2]);
        if (options.smooth) {
            auto nrm = [&](int k) { return smooth[static_cast<size_t>(t.r[k] * n + t.i[k])]; };
            // Keep the winding the volume chose: SmoothTriangle orients by the normals.
            mesh.SmoothTriangle(a, nrm(0), b, nrm(1), c, nrm(2), m);
        } else {
            mesh.Triangle(a, b, c, facet(t), m);
        }
    }
    for (const Tri& t : cap_tris) {
        const int m = t.r[0] == nr ? options.start_material : options.end_material;
        mesh.Triangle(point(t.r[0], t.i[0]), point(t.r[1], t.i[1]), point(t.r[2], t.i[2]), facet(t),
                      m >= 0 ? m : material);
    }
}

Ring Outline(const std::vector<std::array<double, 2>>& xz, double y) {
    Ring ring;
    for (const auto& p : xz) ring.push_back({p[0], y, p[1]});
    return ring;
}

// Only x and z are scaled; y changes through the shift alone, so an uneven ring keeps its height
// differences.
Ring Inset(const Ring& ring, double sx, double sz, Vec3 shift) {
    const Vec3 c = Centre(ring);
    Ring out;
    for (const Vec3& p : ring) {
        out.push_back(
            {c.x + (p.x - c.x) * sx + shift.x, p.y + shift.y, c.z + (p.z - c.z) * sz + shift.z});
    }
    return out;
}

Ring MirrorX(const Ring& ring) {
    Ring out;
    for (const Vec3& p : ring) out.push_back({-p.x, p.y, p.z});
    return out;
}

// The start point is not repeated at the end, because Loft joins the last point to the first.
Ring Ellipse(Vec3 centre, Vec3 u, Vec3 v, int n, double phase) {
    Ring out;
    for (int i = 0; i < n; ++i) {
        const double a = phase + kTwoPi * i / n;
        out.push_back(centre + u * Cos(a) + v * Sin(a));
    }
    return out;
}

Ring Section(const std::vector<std::array<double, 2>>& xy, double z, double x0, double y0) {
    Ring ring;
    for (const auto& p : xy) ring.push_back({p[0] + x0, p[1] + y0, z});
    return ring;
}

void Plate(Mesh& mesh, const Ring& outline, double top, double bottom, double inset, int material,
           int top_material) {
    const Ring upper = Inset(outline, inset, inset, {0, top, 0});
    const Ring lower = Inset(outline, inset, inset, {0, -bottom, 0});
    // Rings run from the underside up, so the end cap is the top face and takes top_material,
    // while the bevels and underside use material. `bottom` is a positive distance below the rim.
    Loft(mesh, {lower, outline, upper}, material, LoftOptions().EndMaterial(top_material));
}

void Box(Mesh& mesh, Vec3 lo, Vec3 hi, int material) {
    const Ring bottom = {
        {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
    const Ring top = {
        {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    Loft(mesh, {bottom, top}, material);
}

void Beam(Mesh& mesh, Vec3 a, Vec3 b, double width, double height, int material) {
    const Vec3 along = Normalize(b - a);
    // Horizontal and at right angles to the beam. A vertical beam has no such direction, as the
    // cross product is zero, so a and b must differ in x or z.
    const Vec3 side = Normalize(Cross({0, 1, 0}, along)) * (width / 2);
    // Straight up even when the beam slopes, so the end faces stay upright and the height is
    // measured vertically.
    const Vec3 up = Vec3{0, height / 2, 0};
    auto ring = [&](Vec3 c) {
        return Ring{c - side - up, c + side - up, c + side + up, c - side + up};
    };
    Loft(mesh, {ring(a), ring(b)}, material);
}

void Tube(Mesh& mesh, const std::vector<Vec3>& path, const std::vector<double>& widths,
          const std::vector<double>& heights, int material, int end_material) {
    std::vector<Ring> rings;
    const size_t n = path.size();
    for (size_t k = 0; k < n; ++k) {
        // The direction at an inner point runs from its previous to its next neighbour, so a
        // section at a bend sits between the two legs; the ends use their single leg. It must not
        // be vertical or zero, or the section has no sideways axis.
        const Vec3 along = Normalize(path[k + 1 < n ? k + 1 : k] - path[k > 0 ? k - 1 : k]);
        const Vec3 side = Normalize(Cross({0, 1, 0}, along));
        const Vec3 up = Normalize(Cross(along, side));
        const double w = widths[k] / 2;
        const double h = heights[k] / 2;
        const Vec3 c = path[k];
        // A flattened hexagon: width 2 and height 1 put corners at 1 and -1 sideways, and at 0.5
        // and -0.5 sideways, half a unit up and down.
        rings.push_back({c + side * w, c + side * (w / 2) + up * h, c - side * (w / 2) + up * h,
                         c - side * w, c - side * (w / 2) - up * h, c + side * (w / 2) - up * h});
    }
    Loft(mesh, rings, material, LoftOptions().EndMaterial(end_material));
}

void Torus(Mesh& mesh, Vec3 centre, double radius, double tube_width, double tube_height,
           int segments, int sides, int material, bool smooth) {
    std::vector<Ring> rings;
    for (int s = 0; s < segments; ++s) {
        const double a = kTwoPi * s / segments;
        const Vec3 out = {Cos(a), 0, Sin(a)};
        const Vec3 c = centre + out * radius;
        // The phase of half a step puts a flat side, not a corner, on the outside. With 4 sides
        // the corners lie at 45 degrees, so the tube is about 0.707 of tube_width across.
        rings.push_back(
            Ellipse(c, out * (tube_width / 2), {0, tube_height / 2, 0}, sides, kPi / sides));
    }
    LoftOptions options;
    options.Closed();
    if (smooth) options.Smooth();
    Loft(mesh, rings, material, options);
}

}  // namespace mediagen
