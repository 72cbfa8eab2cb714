// Solids built from rings of points: hulls, plates, cylinders, tori, boxes.
#pragma once

#include <utility>
#include <vector>

#include "tools/mediagen/mesh.h"

namespace mediagen {

// A closed loop of points; the rings of one loft all have the same count.
using Ring = std::vector<Vec3>;

struct LoftOptions {
    // The last ring joins the first (a torus) and there are no caps.
    bool closed = false;
    // Flat fans over the first and last rings.
    bool caps = true;
    // Normals averaged over the faces that meet at a point, for curved surfaces; otherwise
    // every face keeps its own normal and the surface looks cut.
    bool smooth = false;
    // Materials of the caps over the first and the last ring; -1 uses the loft's own.
    int start_material = -1;
    int end_material = -1;
    // Material of each band between two rings, when given; otherwise the loft's own.
    std::vector<int> band_materials;

    LoftOptions& Closed() {
        closed = true;
        caps = false;
        return *this;
    }
    LoftOptions& Smooth() {
        smooth = true;
        return *this;
    }
    LoftOptions& StartMaterial(int m) {
        start_material = m;
        return *this;
    }
    LoftOptions& EndMaterial(int m) {
        end_material = m;
        return *this;
    }
    LoftOptions& Bands(std::vector<int> m) {
        band_materials = std::move(m);
        return *this;
    }
};

// The surface through the rings in order, faces turned outward (checked by the enclosed
// volume, so the rings may run either way round).
void Loft(Mesh& mesh, const std::vector<Ring>& rings, int material,
          LoftOptions options = LoftOptions());

// Points (x, z) placed at height y.
Ring Outline(const std::vector<std::array<double, 2>>& xz, double y);
// The ring scaled about its centre (sx, sz across, and moved by `shift`).
Ring Inset(const Ring& ring, double sx, double sz, Vec3 shift);
// The ring with x negated (the other side of a symmetric craft).
Ring MirrorX(const Ring& ring);
// n points on the ellipse centre + u cos(a) + v sin(a), a from `phase` onward.
Ring Ellipse(Vec3 centre, Vec3 u, Vec3 v, int n, double phase = 0.0);
// A cross-section given as (x, y) points, placed at depth z and shifted by (x0, y0).
Ring Section(const std::vector<std::array<double, 2>>& xy, double z, double x0 = 0.0,
             double y0 = 0.0);

// A plate cut like a gem: the outline as its rim, a raised flat top of the outline shrunk by
// `inset`, bevels down to the rim, and a lower flat underside. The top may have a material of
// its own.
void Plate(Mesh& mesh, const Ring& outline, double top, double bottom, double inset, int material,
           int top_material = -1);
// An axis-aligned box.
void Box(Mesh& mesh, Vec3 lo, Vec3 hi, int material);
// A beam of square section from a to b, `width` across and `height` tall.
void Beam(Mesh& mesh, Vec3 a, Vec3 b, double width, double height, int material);
// A tube along a path with a six-sided section of the given width and height at each point,
// closed at both ends (the end sections may be made tiny for points).
void Tube(Mesh& mesh, const std::vector<Vec3>& path, const std::vector<double>& widths,
          const std::vector<double>& heights, int material, int end_material = -1);
// A ring (torus) in the xz plane about `centre` with a polygonal tube.
void Torus(Mesh& mesh, Vec3 centre, double radius, double tube_width, double tube_height,
           int segments, int sides, int material, bool smooth);

}  // namespace mediagen
