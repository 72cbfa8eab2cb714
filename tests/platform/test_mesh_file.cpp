// Mesh files: text .X files read into frames, subsets and materials, left-handed as written.
#include "platform/framework/mesh_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// A top frame with a transform; under it "Hull", two triangles with normals and two materials
// (the first textured), and "Fin", a quad without normals whose front faces up (+y).
const char* const ShipX = R"(xof 0303txt 0032

Material Red {
  1.0;0.0;0.0;0.75;;
  8.0;
  0.5;0.25;0.125;;
  0.0;0.0;0.0625;;
  TextureFilename {
    "bitmaps\hull.tga";
  }
}

Frame Ship {
  FrameTransformMatrix {
    0.0,0.0,-1.0,0.0,
    0.0,1.0,0.0,0.0,
    1.0,0.0,0.0,0.0,
    10.5,-20.25,30.125,1.0;;
  }
  Frame Hull {
    FrameTransformMatrix {
      2.0,0.0,0.0,0.0,
      0.0,2.0,0.0,0.0,
      0.0,0.0,2.0,0.0,
      0.0,0.0,-7.5,1.0;;
    }
    Mesh HullMesh {
      4;
      0.0;1.0;2.5;,
      1.5;-1.0;2.5;,
      -1.25;-1.0;2.5;,
      0.5;0.75;-3.0;;
      2;
      3;0,1,2;,
      3;0,3,1;;
      MeshNormals {
        2;
        0.0;0.0;-1.0;,
        0.6;0.0;0.8;;
        2;
        3;0,0,0;,
        3;1,1,1;;
      }
      MeshTextureCoords {
        4;
        0.25;0.5;,
        0.75;0.125;,
        1.0;0.0;,
        0.0;1.0;;
      }
      MeshMaterialList {
        2;
        2;
        0,
        1;;
        {Red}
        Material Green {
          0.0;1.0;0.0;1.0;;
          2.0;
          1.0;1.0;1.0;;
          0.0;0.5;0.0;;
        }
      }
    }
  }
  Frame Fin {
    FrameTransformMatrix {
      1.0,0.0,0.0,0.0,
      0.0,1.0,0.0,0.0,
      0.0,0.0,1.0,0.0,
      0.0,4.0,0.0,1.0;;
    }
    Mesh FinMesh {
      4;
      0.0;0.0;0.0;,
      0.0;0.0;1.0;,
      1.0;0.0;1.0;,
      1.0;0.0;0.0;;
      1;
      4;0,1,2,3;;
      MeshMaterialList {
        1;
        1;
        0;;
        {Red}
      }
    }
  }
}
)";

using Corners = std::vector<std::array<float, 3>>;

// Follows the index list, so the result has one entry per triangle corner in drawing order and
// does not depend on how vertices are numbered or shared. The fin's quad has 4 vertices but gives
// 6 entries. An index past the vertices makes at() throw, which fails the test.
Corners PositionsOf(const MeshSubset& subset) {
    Corners corners;
    for (DWORD index : subset.Indices) {
        const Vector3& p = subset.Vertices.at(index).Position;
        corners.push_back({p.x, p.y, p.z});
    }
    return corners;
}

// Walks the indices as PositionsOf does, so entry i of both results describes the same corner.
Corners NormalsOf(const MeshSubset& subset) {
    Corners corners;
    for (DWORD index : subset.Indices) {
        const Vector3& n = subset.Vertices.at(index).Normal;
        corners.push_back({n.x, n.y, n.z});
    }
    return corners;
}

std::vector<std::array<float, 2>> TexCoordsOf(const MeshSubset& subset) {
    std::vector<std::array<float, 2>> corners;
    for (DWORD index : subset.Indices) {
        const MeshVertex& v = subset.Vertices.at(index);
        corners.push_back({v.Tu, v.Tv});
    }
    return corners;
}

// Compares exactly, without a tolerance. That works because the colours in these tests, such as
// 0.0625 and 0.75, have an exact float form.
void ExpectColor(const MeshColor& c, float r, float g, float b, float a) {
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}

// Takes the 16 numbers in the order the file lists them: element i is row i / 4, column i % 4.
// Element 14 is therefore row 3, column 2, where Hull has its -7.5.
void ExpectMatrix(const Matrix& m, const std::array<float, 16>& rowByRow) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i / 4][i % 4], rowByRow[i]) << "element " << i;
}

// The mesh is a member, not a local of Load, because the frames that Load returns belong to it and
// must outlive the call.
class MeshFileTest : public ScratchDirTest {
  protected:
    // Returns a reference into mesh_, so it holds only until mesh_ is loaded again or destroyed.
    // Each call overwrites the same file.
    const MeshFrame& Load(const char* text) {
        WriteFile("X/SHIP.X", text);
        // The file is written with a forward slash and opened with a backslash; both spellings
        // have to reach the same file. A failure here is recorded without stopping, as ASSERT_EQ
        // cannot be used in a function that returns a value.
        EXPECT_EQ(MeshFileCreate(&mesh_, nullptr, L"X\\SHIP.X"), S_OK);
        const MeshFrame* root = MeshFileRootFrame(&mesh_);
        if (!root) {
            ADD_FAILURE() << "nothing loaded";
            // Gives the caller something valid to refer to after a failed load. It is static
            // because the reference outlives this call; it has no children, so a caller's
            // Children.at(0) throws instead of reading past the end.
            static const MeshFrame none;
            return none;
        }
        return *root;
    }

    MeshFile mesh_;
};

TEST_F(MeshFileTest, FramesKeepTheirNamesOrderAndMatricesAsWritten) {
    const MeshFrame& ship = Load(ShipX);
    EXPECT_EQ(ship.Name, "Ship");
    // The translation is the last row, not the last column, just as the file writes it.
    ExpectMatrix(ship.TransformationMatrix,
                 {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10.5f, -20.25f, 30.125f, 1});
    // Ship holds only a matrix and two child frames; the meshes sit in the children, so it has
    // nothing to draw itself.
    EXPECT_TRUE(ship.Subsets.empty());
    ASSERT_EQ(ship.Children.size(), 2u);
    EXPECT_EQ(ship.Children[0].Name, "Hull");
    ExpectMatrix(ship.Children[0].TransformationMatrix,
                 {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, -7.5f, 1});
    EXPECT_EQ(ship.Children[1].Name, "Fin");
    ExpectMatrix(ship.Children[1].TransformationMatrix,
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1});
    EXPECT_TRUE(ship.Children[0].Children.empty());
}

// The material list of HullMesh is 0, 1: face 0 goes to the first subset and face 1 to the second,
// in the order of the list's materials.
TEST_F(MeshFileTest, EachMaterialGetsASubsetWithTheFilesCornersInTheFilesWinding) {
    const MeshFrame& hull = Load(ShipX).Children.at(0);
    ASSERT_EQ(hull.Subsets.size(), 2u);
    EXPECT_EQ(PositionsOf(hull.Subsets[0]),
              (Corners{{0, 1, 2.5f}, {1.5f, -1, 2.5f}, {-1.25f, -1, 2.5f}}));
    // Face 1 is written 0,3,1, so its corners are vertices 0, 3 and 1 in that order. Swapping any
    // two would turn the triangle's front away.
    EXPECT_EQ(PositionsOf(hull.Subsets[1]),
              (Corners{{0, 1, 2.5f}, {0.5f, 0.75f, -3}, {1.5f, -1, 2.5f}}));
    EXPECT_EQ(TexCoordsOf(hull.Subsets[0]),
              (std::vector<std::array<float, 2>>{{0.25f, 0.5f}, {0.75f, 0.125f}, {1, 0}}));
    // Texture coordinates are listed per vertex, so they follow the same 0,3,1: vertex 3 brings
    // (0, 1) to the middle corner.
    EXPECT_EQ(TexCoordsOf(hull.Subsets[1]),
              (std::vector<std::array<float, 2>>{{0.25f, 0.5f}, {0, 1}, {0.75f, 0.125f}}));
}

// Normals have their own index lists in the file: face 0 uses normal 0 at its three corners and
// face 1 uses normal 1. Vertices 0 and 1 belong to both faces and so need a different normal in
// each subset, which a single normal per position could not give.
TEST_F(MeshFileTest, NormalsInTheFileAreKept) {
    const MeshFrame& hull = Load(ShipX).Children.at(0);
    ASSERT_EQ(hull.Subsets.size(), 2u);
    EXPECT_EQ(NormalsOf(hull.Subsets[0]), (Corners{{0, 0, -1}, {0, 0, -1}, {0, 0, -1}}));
    EXPECT_EQ(NormalsOf(hull.Subsets[1]),
              (Corners{{0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}}));
}

// For the first three corners, the edges from corner 0 are (0,0,1) and (1,0,1). Their cross
// product is (0,1,0), the upward side from which the corners run clockwise.
TEST_F(MeshFileTest, MissingNormalsAreComputedFacingTheClockwiseSide) {
    const MeshFrame& fin = Load(ShipX).Children.at(1);
    ASSERT_EQ(fin.Subsets.size(), 1u);
    // The quad is a fan from its first corner, clockwise seen from above like the file's quad.
    EXPECT_EQ(PositionsOf(fin.Subsets[0]),
              (Corners{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}, {1, 0, 0}}));
    EXPECT_EQ(NormalsOf(fin.Subsets[0]), Corners(6, {0, 1, 0}));
    // FinMesh has no texture coordinates, and each corner then gets (0, 0).
    EXPECT_EQ(TexCoordsOf(fin.Subsets[0]), (std::vector<std::array<float, 2>>(6, {0, 0})));
}

// Face 0 has the normal (0, s, s) and face 1 (0, s, -s), where s is the square root of a half.
// Vertices 0 and 2 lie on the ridge and belong to both, so the z parts cancel and the mean, made
// unit length again, is (0, 1, 0). Vertices 1 and 3 each belong to one face and keep its normal.
TEST_F(MeshFileTest, ComputedNormalsAreTheMeanOfTheFacesAtAPosition) {
    // A roof of two faces meeting along the x axis, each sloping 45 degrees down.
    const MeshFrame& root = Load(R"(xof 0303txt 0032
Frame Roof {
  Mesh {
    4;
    0.0;0.0;0.0;, 0.0;-1.0;1.0;, 1.0;0.0;0.0;, 0.0;-1.0;-1.0;;
    2;
    3;0,1,2;, 3;0,2,3;;
  }
}
)");
    ASSERT_EQ(root.Subsets.size(), 1u);
    const MeshSubset& roof = root.Subsets[0];
    const float s = 0.70710677f;
    const Corners normals = NormalsOf(roof);
    // In corner order: vertices 0, 1, 2 of the first face, then 0, 2, 3 of the second. Only the
    // second and the last entry lie off the ridge.
    const Corners expected{{0, 1, 0}, {0, s, s}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, s, -s}};
    // Checked before the loop, which indexes both lists by the same i.
    ASSERT_EQ(normals.size(), expected.size());
    // A tolerance is needed because s is a rounded square root.
    for (size_t i = 0; i < normals.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(normals[i][k], expected[i][k], 1e-6f) << i;
    }
}

// Covers both ways a mesh names a material: Red is defined at the top of the file and referred to
// as {Red}, Green is written out inside the material list.
TEST_F(MeshFileTest, MaterialsCarryTheirColoursPowerAndTextureName) {
    const MeshFrame& ship = Load(ShipX);
    const MeshMaterial& red = ship.Children.at(0).Subsets.at(0).Material;
    ExpectColor(red.Diffuse, 1, 0, 0, 0.75f);
    // The file gives three numbers for the specular and emissive colours, against four for the
    // diffuse one; the missing alpha is filled in as 1.
    ExpectColor(red.Specular, 0.5f, 0.25f, 0.125f, 1);
    EXPECT_EQ(red.Power, 8);
    ExpectColor(red.Emissive, 0, 0, 0.0625f, 1);
    // The name keeps its single backslash and its folder; it is not turned into a path of the host
    // system.
    EXPECT_EQ(red.TextureFileName, "bitmaps\\hull.tga");

    const MeshMaterial& green = ship.Children.at(0).Subsets.at(1).Material;
    ExpectColor(green.Diffuse, 0, 1, 0, 1);
    ExpectColor(green.Specular, 1, 1, 1, 1);
    EXPECT_EQ(green.Power, 2);
    ExpectColor(green.Emissive, 0, 0.5f, 0, 1);
    // Green has no TextureFilename block, which shows as an empty name.
    EXPECT_EQ(green.TextureFileName, "");

    // The fin refers to the same Red from another mesh and gets its texture name too.
    EXPECT_EQ(ship.Children.at(1).Subsets.at(0).Material.TextureFileName, "bitmaps\\hull.tga");
}

TEST_F(MeshFileTest, AFileThatDoesNotLoadLeavesAnEmptyMesh) {
    const std::string ship = ShipX;
    // Cut off just before the normals, so the vertices and faces are complete but the braces of
    // the mesh and its frames never close.
    WriteFile("X/TRUNCATED.X", ship.substr(0, ship.find("MeshNormals")));
    WriteFile("X/GARBAGE.X", "xof 0303txt 0032\nFrame { Mesh { 3; 0;0;0;, oops }\n");
    WriteFile("X/EMPTY.X", "");
    WriteFile("X/NOTX.X", "this is no mesh file at all\n");
    // The last name, X, is the folder that holds the files, so it exists but cannot be read as
    // one.
    for (const wchar_t* name :
         {L"X\\MISSING.X", L"X\\TRUNCATED.X", L"X\\GARBAGE.X", L"X\\EMPTY.X", L"X\\NOTX.X", L"X"}) {
        MeshFile mesh;
        EXPECT_TRUE(FAILED(MeshFileCreate(&mesh, nullptr, name))) << static_cast<const void*>(name);
        EXPECT_EQ(MeshFileRootFrame(&mesh), nullptr);
        // Both calls must accept a mesh that holds nothing, so a caller can clean up without
        // checking whether the load worked.
        EXPECT_EQ(MeshFrameInvalidateDeviceObjects(&mesh), S_OK);
        EXPECT_EQ(MeshFrameDestroy(&mesh), S_OK);
    }
}

TEST_F(MeshFileTest, PreloadedFilesAreTheOnesACreateFindsWhileTheyAreHeld) {
    const std::string ship = ShipX;
    WriteFile("X/SHIP.X", ship);
    WriteFile("X/COPY.X", ship);
    WriteFile("X/NOTX.X", "this is no mesh file at all\n");
    // Five names but two results: SHIP.X is named twice, MISSING.X does not exist and NOTX.X does
    // not load. The result has to stay alive for the rest of the test, since files are found only
    // while it is held.
    const MeshPreload held =
        MeshFilesPreload({L"X\\SHIP.X", L"X\\MISSING.X", L"X\\SHIP.X", L"X\\NOTX.X", L"X\\COPY.X"});
    EXPECT_EQ(held.size(), 2u);  // each file once; those that do not load are left out

    // The same bytes spoiled, with the same size and time: only a preloaded file still loads.
    const auto written = std::filesystem::last_write_time("X/SHIP.X");
    // The length is kept and the old time is put back below, so neither can give the change away.
    // If the create read the file again it would find only exclamation marks and fail.
    WriteFile("X/SHIP.X", std::string(ship.size(), '!'));
    std::filesystem::last_write_time("X/SHIP.X", written);
    MeshFile preloaded;
    ASSERT_EQ(MeshFileCreate(&preloaded, nullptr, L"X\\SHIP.X"), S_OK);
    MeshFile fresh;
    // COPY.X has the original bytes and was not spoiled, so it serves as the pattern for what the
    // preloaded SHIP.X must contain.
    ASSERT_EQ(MeshFileCreate(&fresh, nullptr, L"X\\COPY.X"), S_OK);
    const MeshFrame* a = MeshFileRootFrame(&preloaded);
    const MeshFrame* b = MeshFileRootFrame(&fresh);
    // Both pointers are followed below, so the test has to stop here if either is null.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Name, b->Name);
    ASSERT_EQ(a->Children.size(), b->Children.size());
    for (std::size_t i = 0; i < a->Children.size(); ++i) {
        const MeshFrame& x = a->Children[i];
        const MeshFrame& y = b->Children[i];
        EXPECT_EQ(x.Name, y.Name);
        ASSERT_EQ(x.Subsets.size(), y.Subsets.size());
        for (std::size_t k = 0; k < x.Subsets.size(); ++k) {
            EXPECT_EQ(PositionsOf(x.Subsets[k]), PositionsOf(y.Subsets[k]));
            EXPECT_EQ(NormalsOf(x.Subsets[k]), NormalsOf(y.Subsets[k]));
        }
    }
    MeshFile missing;
    // A file that the preload left out is not remembered as loaded: a create still fails for it.
    EXPECT_TRUE(FAILED(MeshFileCreate(&missing, nullptr, L"X\\NOTX.X")));
}

// A preload may run on another thread: a create made meanwhile waits for it and finds the file
// as the preload imported it.
TEST_F(MeshFileTest, ACreateMadeWhileAnotherThreadPreloadsFindsTheFileItImported) {
    // Loads the file once on this thread alone, to learn what the creates below should find.
    const std::string ship = ShipX;
    WriteFile("X/SHIP.X", ship);
    MeshFile plain;
    ASSERT_EQ(MeshFileCreate(&plain, nullptr, L"X\\SHIP.X"), S_OK);
    const MeshFrame* expected = MeshFileRootFrame(&plain);
    ASSERT_NE(expected, nullptr);
    // Copied out, because expected points into a frame that goes away when plain is destroyed.
    const std::string name = expected->Name;
    const std::size_t children = expected->Children.size();
    MeshFrameDestroy(&plain);  // no longer loaded: the preload imports it afresh

    // Which thread gets there first is not fixed, so the race is run several times.
    for (int round = 0; round < 3; ++round) {
        // Declared outside the thread's function, which assigns to it. This thread must leave it
        // alone until the join.
        MeshPreload held;
        std::thread preloading([&] { held = MeshFilesPreload({L"X\\SHIP.X"}); });
        MeshFile mesh;
        const HRESULT created = MeshFileCreate(&mesh, nullptr, L"X\\SHIP.X");
        // Joined before the first ASSERT: a failing one returns from the test, and destroying a
        // thread that is still joinable ends the whole process.
        preloading.join();
        ASSERT_EQ(created, S_OK);
        const MeshFrame* root = MeshFileRootFrame(&mesh);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Name, name);
        EXPECT_EQ(root->Children.size(), children);
        // Whichever came first, both share one import.
        MeshFile again;
        ASSERT_EQ(MeshFileCreate(&again, nullptr, L"X\\SHIP.X"), S_OK);
        // Compares the pointers, not the contents: an equal copy from a second import would not
        // pass.
        EXPECT_EQ(MeshFileRootFrame(&again), root);
    }
}

// Reads the whole file unchanged, in binary mode. A file that cannot be opened gives an empty
// string.
std::string Fixture(const char* name) {
    std::ifstream in(std::string(QUAR_SOURCE_DIR) + "/tests/platform/fixtures/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The peak of the process's resident memory so far, in megabytes.
long PeakMegabytes() {
    // Linux reports ru_maxrss in kilobytes, hence the division. The peak never goes down, even
    // after memory is freed.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A face with no corners made the importer's triangulation abort the process; faces of one
// and two corners draw nothing either. The mesh loads with the others as written.
TEST_F(MeshFileTest, FacesOfFewerThanThreeCornersAreDropped) {
    std::string fewer = Fixture("zero_corner_face.x");
    // Puts a face of one corner and a face of two corners in front of the face with none.
    fewer.replace(fewer.find("\n 0;,"), 5, "\n 1;2;,\n 2;0,1;,\n 0;,");
    // The face count must grow with the two added faces, from 3 to 5. The search text includes the
    // first face, so that the right 3 is found, but only its first 4 characters are replaced.
    fewer.replace(fewer.find(" 3;\n 3;0,1,2"), 4, " 5;\n");
    for (const std::string& text : {Fixture("zero_corner_face.x"), fewer}) {
        SCOPED_TRACE(text);
        const MeshFrame& root = Load(text.c_str());
        ASSERT_EQ(root.Subsets.size(), 1u);
        // Only the two triangles are left, in the file's order and winding, whichever of the short
        // faces stood among them.
        EXPECT_EQ(PositionsOf(root.Subsets[0]),
                  (Corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}));
    }
}

// Each count is checked against the numbers that follow it before the importer, which
// reserves memory for a count as it reads it, sees the file.
TEST_F(MeshFileTest, ACountThatTheFileCannotHoldIsRefusedBeforeAnythingIsReserved) {
    const std::string ship = ShipX;
    // Replaces the first match of from in a copy of the ship. A text that is not found is a
    // failure, since the case would otherwise test a file with nothing wrong in it. Counts such as
    // 4 occur in several places, so the callers pass the block's name or the neighbouring lines
    // along with them.
    const auto changed = [&](const char* from, const char* to) {
        std::string text = ship;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, std::strlen(from), to);
        return text;
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"the 36-byte fixture", Fixture("huge_count.x")},
        {"vertices", changed("HullMesh {\n      4;", "HullMesh {\n      429967295;")},
        {"faces", changed("      2;\n      3;0,1,2;,", "      429967295;\n      3;0,1,2;,")},
        {"corners of a face", changed("3;0,1,2;,", "429967295;0,1,2;,")},
        {"normals", changed("MeshNormals {\n        2;", "MeshNormals {\n        429967295;")},
        {"texture coordinates",
         changed("MeshTextureCoords {\n        4;", "MeshTextureCoords {\n        429967295;")},
        {"material indices", changed("MeshMaterialList {\n        2;\n        2;",
                                     "MeshMaterialList {\n        2;\n        429967295;")},
        {"a negative count", changed("HullMesh {\n      4;", "HullMesh {\n      -4;")},
        {"the binary form, whose counts cannot be read", changed("0303txt", "0303bin")},
    };
    // Taken after the cases' texts are built, so that only the loads count towards the growth.
    const long before = PeakMegabytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("X/BAD.X", c.text);
        MeshFile mesh;
        // Asks for E_FAIL itself, not just any failure code as the other tests do.
        EXPECT_EQ(MeshFileCreate(&mesh, nullptr, L"X\\BAD.X"), E_FAIL);
        EXPECT_EQ(MeshFileRootFrame(&mesh), nullptr);
    }
    // One limit covers all the cases together. Filling 429967295 positions of three floats would
    // take about 4900 megabytes, so a single count that got through and was filled would go far
    // past it.
    EXPECT_LT(PeakMegabytes() - before, 256);
    // Counts that the data fills exactly still load.
    EXPECT_EQ(Load(ShipX).Children.size(), 2u);
}

// A failed create must not leave the earlier ship in place, or the caller would go on drawing a
// file it did not ask for.
TEST_F(MeshFileTest, AFailedLoadEmptiesAMeshThatHeldAFile) {
    Load(ShipX);
    EXPECT_TRUE(FAILED(MeshFileCreate(&mesh_, nullptr, L"X\\MISSING.X")));
    EXPECT_EQ(MeshFileRootFrame(&mesh_), nullptr);
}

TEST_F(MeshFileTest, DestroyFreesEverything) {
    Load(ShipX);
    EXPECT_EQ(MeshFrameDestroy(&mesh_), S_OK);
    EXPECT_EQ(MeshFileRootFrame(&mesh_), nullptr);
    // Destroying a mesh that is already empty succeeds as well, so a second call does no harm.
    EXPECT_EQ(MeshFrameDestroy(&mesh_), S_OK);
    // It can load again.
    EXPECT_EQ(Load(ShipX).Children.size(), 2u);
}

}  // namespace
