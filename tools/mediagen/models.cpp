// Sizes: the game draws the ship at scale 1 and the drone groups at 0.1, 3, 1.2, 0.5 and 0.3,
// so each model is built to come out about 18-22 world units long (a touch is 10 units).
// Every craft points its nose along -z (the game turns it with a yaw of 180 degrees) and is
// seen from straight above under one light shining straight down: the tops are cut in
// sloping facets so the shading shows the form, and a little emission keeps the sides and the
// shadowed parts from going black.
#include "tools/mediagen/models.h"

#include "tools/mediagen/numeric.h"
#include "tools/mediagen/shapes.h"

namespace mediagen {

namespace {

// A surface colour lit by the light, glowing by `glow` of its own colour, with a highlight of
// `shine` at the given power.
Material Paint(const char* name, double r, double g, double b, double glow, double shine,
               double power) {
    return {name, {r, g, b, 1.0}, power, {shine, shine, shine}, {r * glow, g * glow, b * glow}};
}

// A light that glows whatever the lighting.
Material Light(const char* name, double r, double g, double b) {
    return {name, {r * 0.3, g * 0.3, b * 0.3, 1.0}, 8.0, {0, 0, 0}, {r, g, b}};
}

// A domed gem over an outline: the outline at height 0, then each level (scale about the
// centre, height) above it, a flat top, and a flat underside `depth` below at `under` scale.
void Gem(Mesh& mesh, const Ring& outline, const std::vector<std::array<double, 2>>& levels,
         double under, double depth, int material, int top_material = -1) {
    std::vector<Ring> rings = {Inset(outline, under, under, {0, -depth, 0}), outline};
    for (const auto& level : levels) {
        rings.push_back(Inset(outline, level[0], level[0], {0, level[1], 0}));
    }
    Loft(mesh, rings, material, LoftOptions().EndMaterial(top_material));
}

Ring Moved(Ring ring, Vec3 by) {
    for (Vec3& p : ring) p = p + by;
    return ring;
}

// A round-ended pod along z: a smooth body from z0 to z1 of radius r (x) and height h (y).
void Pod(Mesh& mesh, Vec3 centre, double z0, double z1, double r, double h, int sides, int material,
         bool smooth) {
    std::vector<Ring> rings;
    const double profile[][2] = {{0.0, 0.15}, {0.12, 0.7},  {0.35, 1.0},
                                 {0.7, 1.0},  {0.92, 0.75}, {1.0, 0.3}};
    for (const auto& p : profile) {
        const double z = Lerp(z0, z1, p[0]);
        rings.push_back(Ellipse({centre.x, centre.y, z}, {r * p[1], 0, 0}, {0, h * p[1], 0}, sides,
                                kPi / sides));
    }
    Loft(mesh, rings, material, smooth ? LoftOptions().Smooth() : LoftOptions());
}

// A cone from a base ring about `base` (radius r, pointing along z by `length`), for
// exhaust flames and spikes.
void Cone(Mesh& mesh, Vec3 base, double r, double length, int sides, int material) {
    const Ring ring = Ellipse(base, {r, 0, 0}, {0, r, 0}, sides, kPi / sides);
    const Ring tip =
        Ellipse(base + Vec3{0, 0, length}, {r * 0.05, 0, 0}, {0, r * 0.05, 0}, sides, kPi / sides);
    Loft(mesh, {ring, tip}, material);
}

Frame Root(const char* name) {
    Frame f;
    f.name = name;
    return f;
}

// The player's ship: a white delta fighter with a blue canopy, two engines with orange
// flames and red wing-tip pods.
Model BigShip() {
    Mesh m("BigShipMesh");
    const int hull = m.AddMaterial(Paint("Hull", 0.78, 0.80, 0.86, 0.12, 0.35, 24));
    const int panel = m.AddMaterial(Paint("WingPanel", 0.58, 0.62, 0.72, 0.12, 0.35, 24));
    const int metal = m.AddMaterial(Paint("Engine", 0.42, 0.45, 0.52, 0.15, 0.3, 16));
    const int glass = m.AddMaterial(Paint("Canopy", 0.12, 0.5, 1.0, 0.2, 0.9, 40));
    const int red = m.AddMaterial(Paint("Stripe", 0.9, 0.14, 0.08, 0.25, 0.3, 16));
    const int flame = m.AddMaterial(Light("Flame", 1.0, 0.55, 0.12));

    // Fuselage: seven-sided sections from the needle nose to the tail.
    auto section = [](double w, double h, double b) {
        return std::vector<std::array<double, 2>>{
            {0, h},  {w * 0.7, h * 0.55}, {w, 0}, {w * 0.6, -b}, {-w * 0.6, -b},
            {-w, 0}, {-w * 0.7, h * 0.55}};
    };
    Loft(m,
         {Section(section(0.15, 0.15, 0.1), -11.5), Section(section(1.3, 1.0, 0.5), -8),
          Section(section(2.2, 1.7, 0.9), -3), Section(section(2.4, 1.6, 0.9), 3),
          Section(section(1.6, 1.0, 0.7), 8.5)},
         hull);
    // Canopy over the front of the fuselage.
    std::vector<Ring> canopy;
    const double cz[][3] = {{-7.4, 0.1, 0.1}, {-6.2, 0.55, 0.7}, {-4.8, 0.85, 1.05},
                            {-3.2, 0.9, 1.1}, {-1.8, 0.65, 0.8}, {-1.0, 0.1, 0.1}};
    for (const auto& c : cz) {
        canopy.push_back(Ellipse({0, 1.15, c[0]}, {c[1], 0, 0}, {0, c[2], 0}, 12));
    }
    Loft(m, canopy, glass, LoftOptions().Smooth());

    // Swept wings with a lighter top panel, and a red pod at each tip.
    const Ring wing = Outline({{1.8, -3.5}, {9.6, 4.5}, {9.6, 6.8}, {2.0, 6.5}}, 0);
    Plate(m, wing, 0.55, 0.25, 0.72, hull, panel);
    Plate(m, MirrorX(wing), 0.55, 0.25, 0.72, hull, panel);
    for (double side : {-1.0, 1.0}) {
        Pod(m, {side * 9.6, 0.2, 0}, 2.8, 8.0, 0.55, 0.55, 8, red, false);
        // Engines with their flames behind.
        Pod(m, {side * 3.4, 0.1, 0}, 0.5, 9.6, 1.15, 1.05, 8, metal, false);
        Cone(m, {side * 3.4, 0.1, 9.3}, 0.85, 2.0, 8, flame);
        // A red stripe along the top of each engine.
        Box(m, {side * 3.4 - 0.3, 1.0, 2.5}, {side * 3.4 + 0.3, 1.25, 7.5}, red);
    }

    Model model{"BIGSHIP1.X", Root("BigShip1")};
    model.root.meshes.push_back(std::move(m));
    return model;
}

// Group 0, the space station: a wheel of grey steel with four spokes, a hub with a glowing
// azure core and eight azure lights round the rim that show its spin.
Model SpaceStation() {
    Mesh m("StationMesh");
    const int steel = m.AddMaterial(Paint("Steel", 0.50, 0.56, 0.66, 0.12, 0.2, 24));
    const int hubm = m.AddMaterial(Paint("Hub", 0.72, 0.74, 0.80, 0.12, 0.35, 24));
    const int spoke = m.AddMaterial(Paint("Spoke", 0.45, 0.50, 0.58, 0.15, 0.25, 16));
    const int core = m.AddMaterial(Light("Core", 0.1, 0.55, 1.0));
    const int lamp = m.AddMaterial(Light("Lamp", 0.2, 0.6, 1.0));

    Torus(m, {0, 0, 0}, 85, 18, 13, 32, 8, steel, false);
    auto disc = [](double r, double y) { return Ellipse({0, y, 0}, {r, 0, 0}, {0, 0, r}, 16); };
    Loft(m, {disc(22, -16), disc(30, -8), disc(30, 8), disc(22, 14)}, hubm);
    Loft(m, {disc(14, 13), disc(12, 18), disc(7, 21), disc(1, 22)}, core, LoftOptions().Smooth());
    for (int k = 0; k < 4; ++k) {
        const double a = kPi / 2 * k;
        const Vec3 dir = {Cos(a), 0, Sin(a)};
        Beam(m, dir * 27, dir * 78, 10, 7, spoke);
    }
    for (int k = 0; k < 8; ++k) {
        const double a = kPi / 8 + kPi / 4 * k;
        const Vec3 c = Vec3{Cos(a), 0, Sin(a)} * 85;
        Box(m, {c.x - 4.5, 5.5, c.z - 4.5}, {c.x + 4.5, 8.5, c.z + 4.5}, lamp);
    }

    Model model{"SPACESTATION7.X", Root("SpaceStation7")};
    model.root.meshes.push_back(std::move(m));
    return model;
}

// Group 1: a green scarab with forward-swept wings, two mandibles and glowing eyes.
Model Scarab() {
    Mesh m("ScarabMesh");
    const int shell = m.AddMaterial(Paint("Shell", 0.16, 0.62, 0.22, 0.15, 0.4, 24));
    const int back = m.AddMaterial(Paint("Back", 0.1, 0.42, 0.14, 0.15, 0.4, 24));
    const int wingm = m.AddMaterial(Paint("Wing", 0.08, 0.36, 0.12, 0.18, 0.3, 16));
    const int jaw = m.AddMaterial(Paint("Jaw", 0.5, 0.95, 0.3, 0.25, 0.3, 16));
    const int eye = m.AddMaterial(Light("Eye", 0.75, 1.0, 0.2));
    const int glow = m.AddMaterial(Light("Glow", 0.2, 1.0, 0.3));

    const Ring body = Outline({{0, -2.4},
                               {0.9, -1.3},
                               {1.15, 0.5},
                               {0.75, 2.3},
                               {-0.75, 2.3},
                               {-1.15, 0.5},
                               {-0.9, -1.3}},
                              0);
    Gem(m, body, {{0.7, 0.5}, {0.35, 0.78}}, 0.6, 0.4, shell, back);
    const Ring wing = Outline({{0.8, 0.1}, {2.9, -1.3}, {3.05, -0.75}, {1.0, 1.7}}, 0.05);
    Plate(m, wing, 0.16, 0.08, 0.7, wingm);
    Plate(m, MirrorX(wing), 0.16, 0.08, 0.7, wingm);
    for (double side : {-1.0, 1.0}) {
        Tube(m, {{side * 0.7, 0.05, -1.2}, {side * 1.05, 0.05, -2.3}, {side * 0.55, 0.05, -3.3}},
             {0.45, 0.35, 0.04}, {0.3, 0.22, 0.04}, jaw);
        Box(m, {side * 0.42 - 0.14, 0.35, -1.75}, {side * 0.42 + 0.14, 0.55, -1.45}, eye);
    }
    Cone(m, {0, 0.05, 2.2}, 0.4, 0.75, 6, glow);

    Model model{"SPACESHIP2.X", Root("SpaceShip2")};
    model.root.meshes.push_back(std::move(m));
    return model;
}

// Group 2: a deep blue manta, one broad wing with a raised back, a glass hump and two blue
// engines.
Model Manta() {
    Mesh m("MantaMesh");
    const int skin = m.AddMaterial(Paint("Skin", 0.14, 0.30, 0.88, 0.15, 0.4, 24));
    const int ridge = m.AddMaterial(Paint("Ridge", 0.08, 0.17, 0.55, 0.15, 0.4, 24));
    const int glass = m.AddMaterial(Paint("Glass", 0.45, 0.75, 1.0, 0.2, 0.8, 40));
    const int lamp = m.AddMaterial(Light("TipLight", 0.4, 0.85, 1.0));
    const int jet = m.AddMaterial(Light("Jet", 0.3, 0.55, 1.0));

    const Ring wing = Outline({{0, -6.5},
                               {2.2, -4.2},
                               {5.2, -0.8},
                               {8.0, 3.2},
                               {6.2, 4.4},
                               {3.0, 3.6},
                               {1.2, 5.6},
                               {-1.2, 5.6},
                               {-3.0, 3.6},
                               {-6.2, 4.4},
                               {-8.0, 3.2},
                               {-5.2, -0.8},
                               {-2.2, -4.2}},
                              0);
    Gem(m, wing, {{0.62, 0.8}, {0.28, 1.25}}, 0.5, 0.5, skin, ridge);
    std::vector<Ring> hump;
    const double hz[][3] = {
        {-4.8, 0.1, 0.1}, {-3.8, 0.7, 0.55}, {-2.2, 0.95, 0.75}, {-0.6, 0.8, 0.6}, {0.4, 0.1, 0.1}};
    for (const auto& h : hz) {
        hump.push_back(Ellipse({0, 0.85, h[0]}, {h[1], 0, 0}, {0, h[2], 0}, 12));
    }
    Loft(m, hump, glass, LoftOptions().Smooth());
    for (double side : {-1.0, 1.0}) {
        Box(m, {side * 7.4 - 0.4, 0.0, 2.9}, {side * 7.4 + 0.4, 0.35, 3.7}, lamp);
        Pod(m, {side * 1.4, 0.25, 0}, 2.0, 5.8, 0.55, 0.45, 8, ridge, false);
        Cone(m, {side * 1.4, 0.25, 5.6}, 0.42, 1.5, 8, jet);
    }

    Model model{"SPACESHIP5.X", Root("SpaceShip5")};
    model.root.meshes.push_back(std::move(m));
    return model;
}

// Group 3: a needle hull under a great diamond sail of gold and bronze panels with a dark
// cross of spars. The sail hangs in a frame of its own, raised above the hull.
Model StarSail() {
    Mesh hullm("SailHullMesh");
    const int bronze = hullm.AddMaterial(Paint("Bronze", 0.50, 0.33, 0.16, 0.15, 0.3, 16));
    const int engine = hullm.AddMaterial(Light("Engine", 1.0, 0.62, 0.22));
    auto diamond = [](double w, double h) {
        return std::vector<std::array<double, 2>>{{0, h}, {w, 0}, {0, -h}, {-w, 0}};
    };
    Loft(hullm,
         {Section(diamond(0.1, 0.1), -22), Section(diamond(1.6, 1.6), -16),
          Section(diamond(2.2, 2.2), 6), Section(diamond(2.8, 2.4), 14),
          Section(diamond(1.6, 1.3), 17)},
         bronze);
    Cone(hullm, {0, 0, 16.8}, 1.3, 3.4, 8, engine);

    Mesh sailm("SailMesh");
    const int gold = sailm.AddMaterial(Paint("Gold", 0.88, 0.62, 0.22, 0.12, 0.15, 40));
    const int brass = sailm.AddMaterial(Paint("Brass", 0.62, 0.36, 0.13, 0.12, 0.12, 40));
    const int edge = sailm.AddMaterial(Paint("Edge", 0.35, 0.22, 0.1, 0.15, 0.2, 12));
    const int spar = sailm.AddMaterial(Paint("Spar", 0.25, 0.16, 0.08, 0.15, 0.2, 12));
    const int lamp = sailm.AddMaterial(Light("Lamp", 1.0, 0.7, 0.3));
    const Ring sail = Outline({{0, -15.5}, {18, 0}, {0, 15.5}, {-18, 0}}, 0);
    Loft(sailm,
         {Inset(sail, 0.92, 0.92, {0, -0.5, 0}), sail, Inset(sail, 0.66, 0.66, {0, 0.8, 0}),
          Inset(sail, 0.36, 0.36, {0, 1.45, 0}), Inset(sail, 0.06, 0.06, {0, 1.9, 0})},
         gold, LoftOptions().StartMaterial(edge).Bands({edge, gold, brass, gold}));
    const Vec3 top = {0, 2.15, 0};
    for (const Vec3& corner : sail) {
        Beam(sailm, top, corner + Vec3{0, 0.2, 0} + (top - corner) * 0.02, 0.7, 0.45, spar);
    }
    for (double side : {-1.0, 1.0}) {
        Box(sailm, {side * 17.2 - 0.7, 0.0, -0.7}, {side * 17.2 + 0.7, 0.6, 0.7}, lamp);
    }

    Model model{"STARSAIL.X", Root("StarSail")};
    model.root.meshes.push_back(std::move(hullm));
    Frame sail_frame = Root("Sail");
    sail_frame.matrix[13] = 3.5;  // raised clear of the hull
    sail_frame.matrix[14] = 1.0;
    sail_frame.meshes.push_back(std::move(sailm));
    model.root.children.push_back(std::move(sail_frame));
    return model;
}

// Group 4: a magenta crab, an armoured body with a glowing core, two great claws forward,
// engine pods at its sides and spikes behind. The game rolls this craft by 90 degrees about
// its length when it draws it, so it is built upright and then laid on its side: its top
// looks along +x in the file.
Model Crab() {
    Mesh m("CrabMesh");
    const int armour = m.AddMaterial(Paint("Armour", 0.45, 0.11, 0.52, 0.15, 0.4, 24));
    const int plate = m.AddMaterial(Paint("Plate", 0.62, 0.18, 0.68, 0.12, 0.4, 24));
    const int claw = m.AddMaterial(Paint("Claw", 0.88, 0.22, 0.78, 0.2, 0.35, 20));
    const int dark = m.AddMaterial(Paint("Dark", 0.28, 0.08, 0.32, 0.2, 0.3, 16));
    const int core = m.AddMaterial(Light("Core", 1.0, 0.15, 0.9));
    const int tip = m.AddMaterial(Light("ClawTip", 1.0, 0.45, 0.95));

    const Ring body = Outline(
        {{0, -16}, {6, -12}, {9, -2}, {8, 10}, {4, 18}, {-4, 18}, {-8, 10}, {-9, -2}, {-6, -12}},
        0);
    Gem(m, body, {{0.72, 4.0}, {0.4, 6.0}}, 0.7, 3.0, armour, plate);
    std::vector<Ring> dome;
    const double dz[][2] = {{-3.0, 0.3}, {-2.0, 2.4}, {0.5, 3.6}, {3.0, 2.4}, {4.0, 0.3}};
    for (const auto& d : dz) {
        dome.push_back(Ellipse({0, 5.8, d[0]}, {d[1], 0, 0}, {0, d[1] * 0.7, 0}, 12));
    }
    Loft(m, dome, core, LoftOptions().Smooth());
    for (double side : {-1.0, 1.0}) {
        Tube(m, {{side * 7, 0, -6}, {side * 17, 0, -13}, {side * 18.5, 0, -25}, {side * 9, 0, -37}},
             {6.5, 5.0, 3.8, 0.3}, {4.5, 3.6, 2.6, 0.3}, claw, tip);
        Gem(m,
            Moved(Outline({{2.5, -7}, {4, 0}, {3, 8}, {-3, 8}, {-4, 0}, {-2.5, -7}}, 0),
                  {side * 15, 0, 7}),
            {{0.65, 2.5}, {0.3, 3.4}}, 0.7, 2.0, dark, plate);
        Cone(m, {side * 15, 0.5, 14.5}, 2.0, 4.5, 8, core);
        Tube(m, {{side * 4, 0, 16}, {side * 9, 0, 24}, {side * 11, 0, 28}}, {3.0, 1.8, 0.2},
             {2.2, 1.2, 0.2}, dark);
    }
    Tube(m, {{0, 0, 17}, {0, 0, 24}, {0, 0, 30}}, {3.2, 2.0, 0.2}, {2.4, 1.4, 0.2}, dark);

    // Upright (x right, y up) to the file's frame, in which the game's roll of 90 degrees
    // turns +x up: (x, y, z) -> (y, -x, z).
    m.Rotate({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});

    Model model{"SPACESHIP8.X", Root("SpaceShip8")};
    model.root.meshes.push_back(std::move(m));
    return model;
}

}  // namespace

std::vector<Model> BuildModels() {
    std::vector<Model> models;
    models.push_back(BigShip());
    models.push_back(SpaceStation());
    models.push_back(Scarab());
    models.push_back(Manta());
    models.push_back(StarSail());
    models.push_back(Crab());
    return models;
}

}  // namespace mediagen
