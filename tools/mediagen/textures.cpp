// The particles are drawn as point sprites blended by their alpha (source alpha over inverse
// source alpha), the texture's colour times the particle's. So the sprites are white where the
// particle's colour should show through, and their shape is all in the alpha: zero at the
// edges so no square shows, a small solid core, a faint halo. Many of them overlap (the border
// puts one every world unit, 64 pixels wide; text dots stand one unit apart), so the halo is
// kept faint enough that it glows instead of filling in.
#include "tools/mediagen/textures.h"

#include <cmath>
#include <cstdint>

#include "tools/mediagen/numeric.h"

namespace mediagen {

namespace {

// Distance of the pixel's centre from the picture's centre, 1 at the middle of an edge.
double Radius(const Image& im, int x, int y, double* dx = nullptr, double* dy = nullptr) {
    const double u = (x + 0.5 - im.width() / 2.0) / (im.width() / 2.0);
    const double v = (y + 0.5 - im.height() / 2.0) / (im.height() / 2.0);
    if (dx) *dx = u;
    if (dy) *dy = v;
    return std::sqrt(u * u + v * v);
}

double Gauss(double r, double width) {
    return Exp(-(r / width) * (r / width));
}

// Opaque up to `inner`, falling smoothly to nothing at `outer`.
double Disc(double r, double inner, double outer) {
    return 1.0 - SmoothStep(inner, outer, r);
}

// Nothing may reach the sprite's edge, or its square would show.
double EdgeFade(double r) {
    return 1.0 - SmoothStep(0.78, 0.98, r);
}

Image Sprite(int size, double (*alpha)(double r, double dx, double dy)) {
    Image im(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx, dy;
            const double r = Radius(im, x, y, &dx, &dy);
            im.at(x, y) = {1, 1, 1, Clamp(alpha(r, dx, dy) * EdgeFade(r), 0.0, 1.0)};
        }
    }
    return im;
}

// The glow of exhaust, explosions, sparks, trails and the arena border: a bright point with a
// wide faint halo.
double CandleAlpha(double r, double, double) {
    return Gauss(r, 0.12) + 0.07 * Gauss(r, 0.42);
}

// A dot of the dot-matrix text: a crisp solid core (the dots stand close, so the core makes
// the stroke) and little halo.
double TextDotAlpha(double r, double, double) {
    return Disc(r, 0.1, 0.22) + 0.16 * Gauss(r, 0.38);
}

// A star: a small core, a soft glow and four thin rays with four fainter ones between.
double FlareAlpha(double r, double dx, double dy) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    const double fall = Clamp(1.0 - r, 0.0, 1.0);
    const double rays = Gauss(ay, 0.07) * fall * fall + Gauss(ax, 0.07) * fall * fall;
    const double diag = Gauss(std::fabs(ax - ay) * 0.7071, 0.05) * fall * fall * fall;
    return Disc(r, 0.1, 0.2) + 0.45 * Gauss(r, 0.28) + 0.75 * rays + 0.3 * diag;
}

// A bullet: drawn white, so its own colours show: a white-hot core in a blue glow.
Image DotBlue() {
    Image im(32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double r = Radius(im, x, y);
            const double t = SmoothStep(0.08, 0.55, r);
            const double a = Disc(r, 0.2, 0.34) + 0.55 * Gauss(r, 0.45);
            im.at(x, y) = {Lerp(0.92, 0.12, t), Lerp(0.97, 0.42, t), 1.0,
                           Clamp(a * EdgeFade(r), 0.0, 1.0)};
        }
    }
    return im;
}

// Smooth value noise on an integer lattice.
double Lattice(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                 seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffff) / 16777215.0;
}

double Noise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = x - fx, ty = y - fy;
    const double sx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    const double sy = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    const double a = Lerp(Lattice(ix, iy, seed), Lattice(ix + 1, iy, seed), sx);
    const double b = Lerp(Lattice(ix, iy + 1, seed), Lattice(ix + 1, iy + 1, seed), sx);
    return Lerp(a, b, sy);
}

// Fractal sum of `octaves` noises, each twice as fine and half as strong; about 0..1.
double Fbm(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Noise(x, y, seed + static_cast<uint32_t>(o) * 101u);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

// The backdrop: dark clouds of violet, crimson and blue gas with bright wisps, drawn three
// times enlarged behind the arena. Kept dim so stars, border and craft stand out, fading to
// black at the edges so the picture has no visible border, and in steps so that its runs of
// one colour keep the file small.
Image Nebula() {
    const int n = 512;
    Image im(n, n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double u = (x + 0.5) / n, v = (y + 0.5) / n;
            // Warping the cloud field by another gives the streaks of gas.
            const double wx = Fbm(u * 3 + 1.7, v * 3 + 9.2, 4, 11) - 0.5;
            const double wy = Fbm(u * 3 + 5.3, v * 3 + 2.8, 4, 23) - 0.5;
            const double d = Fbm(u * 3.2 + wx * 1.6, v * 3.2 + wy * 1.6, 4, 37);
            const double hue = Fbm(u * 1.6 + 4.1, v * 1.6 + 7.7, 3, 53);
            const double wisp = Fbm(u * 7 + wx * 2.5, v * 7 + wy * 2.5, 3, 71);

            // Thicker towards the middle, which is what the screen shows most of.
            const double centre =
                1.0 - 2.0 * std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
            const double s = SmoothStep(0.34, 0.74, d + 0.12 * centre);
            const double cloud = s * std::sqrt(s);
            const double bright = cloud * (0.6 + 1.1 * SmoothStep(0.5, 0.8, wisp));
            const double ex = std::fabs(u - 0.5) * 2, ey = std::fabs(v - 0.5) * 2;
            const double edge =
                (1.0 - SmoothStep(0.72, 0.98, ex)) * (1.0 - SmoothStep(0.72, 0.98, ey));
            // Brightness and hue are held in steps, not each channel: neighbouring pixels then
            // share one colour far more often.
            const double k = std::floor(bright * edge * 0.85 * 32 + 0.5) / 32;
            const double t = std::floor(SmoothStep(0.3, 0.7, hue) * 24 + 0.5) / 24;
            // Violet to crimson to blue across the picture.
            Pixel c;
            if (t < 0.5) {
                const double m = t * 2;
                c = {Lerp(0.30, 0.42, m), Lerp(0.08, 0.06, m), Lerp(0.42, 0.20, m)};
            } else {
                const double m = t * 2 - 1;
                c = {Lerp(0.42, 0.10, m), Lerp(0.06, 0.20, m), Lerp(0.20, 0.50, m)};
            }
            im.at(x, y) = {c.r * k + 0.08 * k * k, c.g * k + 0.05 * k * k, c.b * k + 0.1 * k * k,
                           1.0};
        }
    }
    return im;
}

}  // namespace

std::vector<Texture> BuildTextures() {
    std::vector<Texture> textures;
    textures.push_back({"flare7.tga", Sprite(32, FlareAlpha), TgaKind::kRgba});
    textures.push_back({"candle.tga", Sprite(64, CandleAlpha), TgaKind::kRgba});
    textures.push_back({"candlea.tga", Sprite(32, TextDotAlpha), TgaKind::kRgba});
    textures.push_back({"dotblue.tga", DotBlue(), TgaKind::kRgba});
    textures.push_back({"nebula04.tga", Nebula(), TgaKind::kRgbRle});
    return textures;
}

}  // namespace mediagen
