// The committed media as the game will use them: meshes that load, are sized for the scales
// the game draws them at, face the camera above and are lit by its light from straight above;
// well-formed textures that blend without showing their square; well-formed, audible cues.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path Media(const std::string& file) {
    return fs::path(QUAR_SOURCE_DIR) / "media" / file;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le16(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | d[at + 1] << 8;
}
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return Le16(d, at) | Le16(d, at + 2) << 16;
}

// ---------------------------------------------------------------------------------------------
// Meshes

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(V3 a) {
    return std::sqrt(Dot(a, a));
}

// The game's drawing of a model: scale, then the rotation offset "ROF" in degrees (roll about z,
// then pitch about x, then yaw about y, row vectors, as the game's maths library builds it).
V3 Place(V3 v, double scale, const double rof[3], bool is_normal) {
    const double k = 3.14159265358979323846 / 180.0;
    if (!is_normal) v = {v.x * scale, v.y * scale, v.z * scale};
    double c = std::cos(rof[2] * k), s = std::sin(rof[2] * k);
    v = {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
    c = std::cos(rof[0] * k), s = std::sin(rof[0] * k);
    v = {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
    c = std::cos(rof[1] * k), s = std::sin(rof[1] * k);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

struct Triangle {
    V3 p[3];
    V3 n[3];
    double diffuse[3];
    double emissive[3];
};

struct ModelCase {
    const char* file;
    // The scale and rotation offset the game gives the model.
    double scale;
    double rof[3];
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.file;
}

// The station, round as seen from above, has no front; the others are craft that fly forward.
const ModelCase kStation = {"SPACESTATION7.X", 0.1, {0, 180, 0}};
const ModelCase kCraft[] = {
    {"BIGSHIP1.X", 1.0, {0, 180, 0}},    {"SPACESHIP2.X", 3.0, {0, 180, 0}},
    {"SPACESHIP5.X", 1.2, {0, 180, 0}},  {"STARSAIL.X", 0.5, {0, 180, 0}},
    {"SPACESHIP8.X", 0.3, {0, 180, 90}},
};

class MeshTest : public ::testing::TestWithParam<ModelCase> {
  protected:
    void SetUp() override {
        // The .X reader turns the file's left-handed data right-handed; these two steps undo
        // that, so the test sees the file's own coordinates and winding.
        scene_ = importer_.ReadFile(Media(std::string("X/") + GetParam().file).string(),
                                    aiProcess_MakeLeftHanded | aiProcess_FlipWindingOrder);
        ASSERT_NE(scene_, nullptr) << importer_.GetErrorString();
        Collect(scene_->mRootNode, aiMatrix4x4());
    }

    // Every triangle in model space (the frames' matrices applied), with its material.
    void Collect(const aiNode* node, aiMatrix4x4 parent) {
        const aiMatrix4x4 m = parent * node->mTransformation;
        const aiMatrix3x3 rot(m);
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = scene_->mMeshes[node->mMeshes[i]];
            meshes_.push_back(mesh);
            const aiMaterial* mat = scene_->mMaterials[mesh->mMaterialIndex];
            aiColor4D d(0, 0, 0, 0);
            aiColor3D e(0, 0, 0);
            mat->Get(AI_MATKEY_COLOR_DIFFUSE, d);
            mat->Get(AI_MATKEY_COLOR_EMISSIVE, e);
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                if (mesh->mFaces[f].mNumIndices != 3 || !mesh->HasNormals()) continue;
                Triangle t{};
                for (int k = 0; k < 3; ++k) {
                    const unsigned ix = mesh->mFaces[f].mIndices[k];
                    const aiVector3D p = m * mesh->mVertices[ix];
                    const aiVector3D n = rot * mesh->mNormals[ix];
                    t.p[k] = {p.x, p.y, p.z};
                    t.n[k] = {n.x, n.y, n.z};
                }
                t.diffuse[0] = d.r, t.diffuse[1] = d.g, t.diffuse[2] = d.b;
                t.emissive[0] = e.r, t.emissive[1] = e.g, t.emissive[2] = e.b;
                model_.push_back(t);
            }
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c) Collect(node->mChildren[c], m);
    }

    // The triangles as the game places them in the world, at the origin.
    std::vector<Triangle> World() const {
        std::vector<Triangle> out = model_;
        for (Triangle& t : out) {
            for (int k = 0; k < 3; ++k) {
                t.p[k] = Place(t.p[k], GetParam().scale, GetParam().rof, false);
                t.n[k] = Place(t.n[k], GetParam().scale, GetParam().rof, true);
            }
        }
        return out;
    }

    Assimp::Importer importer_;
    const aiScene* scene_ = nullptr;
    std::vector<const aiMesh*> meshes_;
    std::vector<Triangle> model_;
};

TEST_P(MeshTest, LoadsAsTrianglesWithUnitNormalsAndOpaqueMaterials) {
    ASSERT_FALSE(meshes_.empty());
    size_t faces = 0;
    for (const aiMesh* mesh : meshes_) {
        ASSERT_TRUE(mesh->HasNormals());
        faces += mesh->mNumFaces;
        EXPECT_LE(mesh->mNumVertices, 3 * mesh->mNumFaces);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            ASSERT_NEAR(mesh->mNormals[v].Length(), 1.0, 1e-3);
        }
    }
    // Enough to show a shape, few enough for 46 of them every frame.
    EXPECT_GE(faces, 100u);
    EXPECT_LE(faces, 3000u);
    EXPECT_EQ(model_.size(), faces);
    for (unsigned i = 0; i < scene_->mNumMaterials; ++i) {
        const aiMaterial* mat = scene_->mMaterials[i];
        aiColor4D d(0, 0, 0, 0);
        float power = 0;
        ASSERT_EQ(mat->Get(AI_MATKEY_COLOR_DIFFUSE, d), aiReturn_SUCCESS);
        ASSERT_EQ(mat->Get(AI_MATKEY_SHININESS, power), aiReturn_SUCCESS);
        // Meshes are drawn with alpha blending on, so anything short of 1 shows through.
        EXPECT_EQ(d.a, 1.0f);
        // A power of 0 would light every face with the full highlight.
        EXPECT_GE(power, 1.0f);
    }
}

TEST_P(MeshTest, EveryFaceIsWoundTheWayItsNormalsPoint) {
    for (const Triangle& t : model_) {
        const V3 face = Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
        ASSERT_GT(Dot(face, t.n[0] + t.n[1] + t.n[2]), 0.0);
    }
}

TEST_P(MeshTest, IsSizedForItsScaleAndFlatAsSeenFromAbove) {
    V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const Triangle& t : World()) {
        for (const V3& p : t.p) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const double width = hi.x - lo.x, length = hi.z - lo.z, height = hi.y - lo.y;
    // A touch is 10 units from the centre: the craft should be about twice that across.
    EXPECT_GE(std::max(width, length), 16.0);
    EXPECT_LE(std::max(width, length), 26.0);
    EXPECT_GE(std::min(width, length), 8.0);
    EXPECT_LT(height, 0.5 * std::min(width, length));
    // It turns about its own middle.
    EXPECT_LT(std::fabs(hi.x + lo.x) / 2, 3.0);
    EXPECT_LT(std::fabs(hi.z + lo.z) / 2, 3.0);
}

// What the camera straight above sees of the model (orthographic, cells of 0.2 units): the top
// face over each cell.
struct TopView {
    static constexpr double kCell = 0.2;
    static constexpr int kSize = 160;  // 32 units across
    struct Cell {
        bool covered = false;
        double height = -1e9;
        bool front = false;
        double brightness = 0;
        double z = 0;
    };
    std::vector<Cell> cells = std::vector<Cell>(kSize * kSize);

    explicit TopView(const std::vector<Triangle>& tris) {
        for (const Triangle& t : tris) {
            // Seen from above, the layer's rule: front faces are clockwise on the screen, that
            // is their winding's normal points up at the camera.
            const bool front = Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]).y > 0;
            const double x0 = std::min({t.p[0].x, t.p[1].x, t.p[2].x});
            const double x1 = std::max({t.p[0].x, t.p[1].x, t.p[2].x});
            const double z0 = std::min({t.p[0].z, t.p[1].z, t.p[2].z});
            const double z1 = std::max({t.p[0].z, t.p[1].z, t.p[2].z});
            const double area = (t.p[1].x - t.p[0].x) * (t.p[2].z - t.p[0].z) -
                                (t.p[2].x - t.p[0].x) * (t.p[1].z - t.p[0].z);
            if (std::fabs(area) < 1e-12) continue;
            for (int j = Index(z0); j <= Index(z1); ++j) {
                for (int i = Index(x0); i <= Index(x1); ++i) {
                    if (i < 0 || j < 0 || i >= kSize || j >= kSize) continue;
                    const double px = (i + 0.5 - kSize / 2) * kCell;
                    const double pz = (j + 0.5 - kSize / 2) * kCell;
                    const double w1 = ((px - t.p[0].x) * (t.p[2].z - t.p[0].z) -
                                       (t.p[2].x - t.p[0].x) * (pz - t.p[0].z)) /
                                      area;
                    const double w2 = ((t.p[1].x - t.p[0].x) * (pz - t.p[0].z) -
                                       (px - t.p[0].x) * (t.p[1].z - t.p[0].z)) /
                                      area;
                    const double w0 = 1 - w1 - w2;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    const double y = w0 * t.p[0].y + w1 * t.p[1].y + w2 * t.p[2].y;
                    Cell& c = cells[size_t(j * kSize + i)];
                    if (c.covered && y <= c.height) continue;
                    const V3 n = {w0 * t.n[0].x + w1 * t.n[1].x + w2 * t.n[2].x,
                                  w0 * t.n[0].y + w1 * t.n[1].y + w2 * t.n[2].y,
                                  w0 * t.n[0].z + w1 * t.n[1].z + w2 * t.n[2].z};
                    // The light shines straight down: emission plus diffuse times N.L, as
                    // luminance.
                    const double lit = std::max(0.0, n.y / Length(n));
                    double rgb[3];
                    for (int k = 0; k < 3; ++k) rgb[k] = t.emissive[k] + t.diffuse[k] * lit;
                    c = {true, y, front, 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2], pz};
                }
            }
        }
    }
    static int Index(double v) { return static_cast<int>(std::floor(v / kCell)) + kSize / 2; }
};

TEST_P(MeshTest, FromAboveTheCameraSeesFrontFacesLitByTheLightOverhead) {
    const TopView view(World());
    int covered = 0, back = 0, dark = 0;
    double brightness = 0;
    for (const auto& c : view.cells) {
        if (!c.covered) continue;
        ++covered;
        back += c.front ? 0 : 1;
        dark += c.brightness < 0.08 ? 1 : 0;
        brightness += c.brightness;
    }
    ASSERT_GT(covered, 1000);
    // Faces culled away would leave holes: none of the top is a back face (edges aside).
    EXPECT_LE(back, covered / 200);
    // Lit well: bright on average, hardly any of it in the dark.
    EXPECT_GE(brightness / covered, 0.3);
    EXPECT_LE(dark, covered / 20);
}

class CraftTest : public MeshTest {};

TEST_P(CraftTest, PointsItsNoseTheWayTheGameFlies) {
    // The game flies a craft along +z once its yaw of 180 is applied, so the model's nose
    // lies along -z. Craft here are narrow at the nose and broad at the tail: more of the view
    // from above lies in the rear third than in the front third.
    const TopView view(World());
    double z0 = 1e9, z1 = -1e9;
    for (const auto& c : view.cells) {
        if (c.covered) z0 = std::min(z0, c.z), z1 = std::max(z1, c.z);
    }
    const double third = (z1 - z0) / 3;
    int front = 0, rear = 0;
    for (const auto& c : view.cells) {
        if (!c.covered) continue;
        front += c.z > z1 - third ? 1 : 0;
        rear += c.z < z0 + third ? 1 : 0;
    }
    EXPECT_GT(rear, front);
}

std::string ModelName(const ::testing::TestParamInfo<ModelCase>& info) {
    const std::string name = info.param.file;
    return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Station, MeshTest, ::testing::Values(kStation), ModelName);
INSTANTIATE_TEST_SUITE_P(Craft, MeshTest, ::testing::ValuesIn(kCraft), ModelName);
INSTANTIATE_TEST_SUITE_P(Craft, CraftTest, ::testing::ValuesIn(kCraft), ModelName);

// ---------------------------------------------------------------------------------------------
// Textures

struct Picture {
    int width = 0, height = 0;
    bool alpha = false;
    // RGBA in 0..1, rows from the top.
    std::vector<double> px;
    const double* at(int x, int y) const { return &px[size_t(y * width + x) * 4]; }
};

// Reads an uncompressed or run-length encoded 24/32-bit TGA, checking its header and that the
// pixels fill the file exactly.
Picture ReadTga(const fs::path& path) {
    const std::vector<uint8_t> d = ReadFile(path);
    Picture pic;
    EXPECT_GE(d.size(), 18u);
    if (d.size() < 18) return pic;
    EXPECT_EQ(d[0], 0) << "no image id";
    EXPECT_EQ(d[1], 0) << "no colour map";
    EXPECT_TRUE(d[2] == 2 || d[2] == 10) << "true colour, plain or run-length encoded";
    const int depth = d[16];
    EXPECT_TRUE(depth == 24 || depth == 32);
    EXPECT_EQ(d[17] & 0x0f, depth == 32 ? 8 : 0) << "alpha bits";
    pic.width = static_cast<int>(Le16(d, 12));
    pic.height = static_cast<int>(Le16(d, 14));
    pic.alpha = depth == 32;
    const bool top = d[17] & 0x20;
    const size_t bpp = static_cast<size_t>(depth / 8);
    const size_t total = size_t(pic.width) * size_t(pic.height);
    pic.px.assign(total * 4, 0.0);
    size_t p = 18, n = 0;
    auto put = [&](size_t at) {
        const size_t x = n % size_t(pic.width);
        size_t y = n / size_t(pic.width);
        if (!top) y = size_t(pic.height) - 1 - y;
        double* o = &pic.px[(y * size_t(pic.width) + x) * 4];
        o[0] = d[at + 2] / 255.0, o[1] = d[at + 1] / 255.0, o[2] = d[at] / 255.0;
        o[3] = bpp == 4 ? d[at + 3] / 255.0 : 1.0;
        ++n;
    };
    while (n < total) {
        size_t count = 1;
        bool run = false;
        if (d[2] == 10) {
            if (p >= d.size()) break;
            count = (d[p] & 0x7f) + 1u;
            run = d[p] & 0x80;
            ++p;
            EXPECT_LE(n + count, total) << "a packet runs past the picture";
        }
        for (size_t i = 0; i < count && n < total; ++i) {
            if (p + bpp > d.size()) break;
            put(p);
            if (!run) p += bpp;
        }
        if (run) p += bpp;
        if (p > d.size()) break;
    }
    EXPECT_EQ(n, total) << "pixels missing";
    EXPECT_EQ(p, d.size()) << "bytes after the pixels";
    return pic;
}

// The particle sprites.
const char* const kSprites[] = {"flare7.tga", "candle.tga", "candlea.tga", "dotblue.tga"};

class SpriteTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { pic_ = ReadTga(Media(std::string("bitmaps/") + GetParam())); }
    Picture pic_;
};

TEST_P(SpriteTest, IsASmallSquareWithAlpha) {
    // Square, a power of two, no more than the largest point drawn (64 pixels) needs.
    EXPECT_EQ(pic_.width, pic_.height);
    EXPECT_EQ(pic_.width & (pic_.width - 1), 0);
    EXPECT_GE(pic_.width, 16);
    EXPECT_LE(pic_.width, 64);
    EXPECT_TRUE(pic_.alpha);
}

TEST_P(SpriteTest, FadesToNothingAtItsEdgesAroundASolidWhiteCore) {
    ASSERT_GT(pic_.width, 0);
    ASSERT_EQ(pic_.width, pic_.height);
    const int w = pic_.width;
    for (int i = 0; i < w; ++i) {
        // Any alpha at the edge would draw the point's square.
        ASSERT_EQ(pic_.at(i, 0)[3], 0.0);
        ASSERT_EQ(pic_.at(i, w - 1)[3], 0.0);
        ASSERT_EQ(pic_.at(0, i)[3], 0.0);
        ASSERT_EQ(pic_.at(w - 1, i)[3], 0.0);
    }
    // The four pixels about the centre are what a small point shows.
    for (int y = w / 2 - 1; y <= w / 2; ++y) {
        for (int x = w / 2 - 1; x <= w / 2; ++x) {
            const double* c = pic_.at(x, y);
            EXPECT_GE(c[3], 0.9);
            // Near white, so the particle's own colour shows through the blend.
            EXPECT_GE(std::min({c[0], c[1], c[2]}), 0.85);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, SpriteTest, ::testing::ValuesIn(kSprites),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(Backdrop, IsA512SquareDimPictureFadingToBlackAtItsEdges) {
    const Picture pic = ReadTga(Media("bitmaps/nebula04.tga"));
    ASSERT_EQ(pic.width, 512);
    ASSERT_EQ(pic.height, 512);
    double sum = 0, top = 0;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const double* c = pic.at(x, y);
            const double l = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
            sum += l;
            top = std::max(top, l);
            // Drawn three times enlarged, its edge is on the screen: it must not show.
            if (x == 0 || y == 0 || x == pic.width - 1 || y == pic.height - 1) {
                ASSERT_LE(std::max({c[0], c[1], c[2]}), 2.0 / 255) << x << "," << y;
            }
        }
    }
    const double mean = sum / (pic.width * pic.height);
    // There is a nebula, but the stars, the border and the craft stay brighter than it.
    EXPECT_GE(top, 0.2);
    EXPECT_GE(mean, 0.02);
    EXPECT_LE(mean, 0.25);
}

// ---------------------------------------------------------------------------------------------
// Sounds

// The sixteen cues, in the game's loading order.
const char* const kCues[] = {
    "grenadethrow", "smartbomb",      "explosionchorus",  "enterarena",
    "appear",       "explosionsmall", "explosiondelayed", "explosionderez",
    "sparkshields", "leveldefender",  "gameoverrobot",    "lostsirenfall",
    "bigbonus",     "activate",       "smartprime",       "gainbonus",
};

class SoundTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { wav_ = ReadFile(Media(std::string("sounds/") + GetParam() + ".wav")); }
    std::vector<uint8_t> wav_;
};

TEST_P(SoundTest, IsAWellFormedSixteenBitMonoPcmWave) {
    ASSERT_GE(wav_.size(), 44u);
    EXPECT_EQ(std::string(wav_.begin(), wav_.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(wav_, 4), wav_.size() - 8);
    EXPECT_EQ(std::string(wav_.begin() + 8, wav_.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav_, 16), 16u);
    EXPECT_EQ(Le16(wav_, 20), 1u) << "PCM";
    EXPECT_EQ(Le16(wav_, 22), 1u) << "mono";
    const uint32_t rate = Le32(wav_, 24);
    EXPECT_TRUE(rate == 11025 || rate == 22050) << rate;
    EXPECT_EQ(Le32(wav_, 28), rate * 2);
    EXPECT_EQ(Le16(wav_, 32), 2u);
    EXPECT_EQ(Le16(wav_, 34), 16u);
    EXPECT_EQ(std::string(wav_.begin() + 36, wav_.begin() + 40), "data");
    EXPECT_EQ(Le32(wav_, 40), wav_.size() - 44);
    EXPECT_EQ(wav_.size() % 2, 0u);
}

TEST_P(SoundTest, IsAudibleUnclippedAndStartsAndEndsInSilence) {
    ASSERT_GE(wav_.size(), 46u);
    std::vector<double> s;
    for (size_t i = 44; i + 1 < wav_.size(); i += 2) {
        s.push_back(static_cast<int16_t>(Le16(wav_, i)) / 32768.0);
    }
    const double seconds = static_cast<double>(s.size()) / Le32(wav_, 24);
    EXPECT_GE(seconds, 0.1);
    EXPECT_LE(seconds, 2.5);
    double peak = 0, mean = 0;
    for (double v : s) {
        peak = std::max(peak, std::fabs(v));
        mean += v;
    }
    mean /= static_cast<double>(s.size());
    EXPECT_GE(peak, 0.3) << "too quiet to hear over the rest";
    EXPECT_LT(peak, 0.999) << "clipped";
    EXPECT_LT(std::fabs(mean), 0.01) << "offset from zero";
    // A cue that starts or stops away from zero clicks.
    EXPECT_LT(std::fabs(s.front()), 0.01);
    EXPECT_LT(std::fabs(s.back()), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Cues, SoundTest, ::testing::ValuesIn(kCues),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
