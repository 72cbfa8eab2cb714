// Mesh files on the device: drawable copies made and dropped around a reset, drawn through
// the frame hierarchy with a world matrix, lit by their materials and normals, textured from
// the file their material names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/framework.h"
#include "platform/framework/mesh_file.h"
#include "platform/framework/testing.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_window.h"

namespace {

// A 2 × 2 square at y = 0 whose front faces up (+y), in a frame moved 2 units along −x.
std::string SquareX(const char* diffuse, const char* texture = nullptr) {
    std::string material = std::string("  Material {\n   ") + diffuse +
                           ";;\n   0.0;\n   0.0;0.0;0.0;;\n   0.0;0.0;0.0;;\n";
    if (texture) material += std::string("   TextureFilename { \"") + texture + "\"; }\n";
    material += "  }\n";
    return "xof 0303txt 0032\n"
           "Frame Square {\n"
           " FrameTransformMatrix {\n"
           "  1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, -2.0,0.0,0.0,1.0;;\n"
           " }\n"
           " Mesh {\n"
           "  4;\n"
           "  -1.0;0.0;-1.0;, -1.0;0.0;1.0;, 1.0;0.0;1.0;, 1.0;0.0;-1.0;;\n"
           "  2;\n"
           "  3;0,1,2;, 3;0,2,3;;\n"
           "  MeshTextureCoords { 4; 0.0;1.0;, 0.0;0.0;, 1.0;0.0;, 1.0;1.0;; }\n"
           "  MeshMaterialList { 1; 2; 0, 0;;\n" +
           material +
           "  }\n"
           " }\n"
           "}\n";
}

// An uncompressed 24-bit TGA of one colour.
std::string FlatTGA(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(size);
    tga[14] = static_cast<char>(size);
    tga[16] = 24;
    for (int i = 0; i < size * size; ++i) {
        tga += static_cast<char>(b);
        tga += static_cast<char>(g);
        tga += static_cast<char>(r);
    }
    return tga;
}

class MeshDrawTest : public ScratchDirTest {
  protected:
    static constexpr int kSize = 128;

    void SetUp() override {
        ScratchDirTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"Meshes", kSize, kSize));
        device = FrameworkGetDevice();
        ASSERT_NE(device, nullptr);
        SetView();
    }
    // A reset returns every state to its default: the view, projection and light again.
    void SetView() {
        // Straight down on the arena plane, +z up the screen.
        const Matrix view = LookAtMatrixLH({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
        const Matrix projection = PerspectiveFovMatrixLH(0.7853982f, 1.0f, 1.0f, 100.0f);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        SetLight({0, -1, 0});
    }
    void TearDown() override {
        MeshFrameDestroy(&mesh);
        FrameworkShutdown();
        ScratchDirTest::TearDown();
    }
    void SetLight(const Vector3& direction) {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = direction;
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
    }
    void Load(const std::string& text, const wchar_t* name = L"X\\SQUARE.X",
              const char* path = "X/SQUARE.X") {
        WriteFile(path, text);
        ASSERT_EQ(MeshFileCreate(&mesh, device, name), S_OK);
        ASSERT_EQ(MeshFrameRestoreDeviceObjects(&mesh, device), S_OK);
    }
    // The frame after drawing the mesh with `world`: pixel colours by position.
    Image Draw(const Matrix& world, MeshFile* which = nullptr) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        EXPECT_EQ(device->BeginScene(), S_OK);
        EXPECT_EQ(MeshFileRender(which ? which : &mesh, device, world), S_OK);
        device->EndScene();
        Image image;
        EXPECT_TRUE(FrameworkTestCaptureBackBuffer(image));
        return image;
    }
    static std::uint32_t At(const Image& image, int x, int y) {
        return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
    // The centre of the window, where the square lands once the world undoes its frame.
    static std::uint32_t Centre(const Image& image) { return At(image, kSize / 2, kSize / 2); }
    const MeshSubset& Subset() { return MeshFileRootFrame(&mesh)->Subsets.at(0); }

    IDirect3DDevice9* device = nullptr;
    MeshFile mesh;
};

TEST_F(MeshDrawTest, ASquareLitFromAboveShowsItsMaterialThroughTheFrameAndTheWorldMatrix) {
    Load(SquareX("1.0;0.0;0.0;1.0"));
    const Image placed = Draw(TranslationMatrix(2, 0, 0));  // undoes the frame's −2
    EXPECT_EQ(Centre(placed), 0xFF0000u);
    // 2 units across at distance 10 with a 45-degree view: about 31 pixels.
    int red = 0;
    for (std::uint32_t p : placed.pixels)
        if ((p & 0xFFFFFFu) == 0xFF0000u) ++red;
    EXPECT_GT(red, 28 * 28);
    EXPECT_LT(red, 34 * 34);

    // Without the world's help the frame puts it 2 units to the left of the centre.
    const Image framed = Draw(IdentityMatrix());
    EXPECT_EQ(Centre(framed), 0u);
    EXPECT_EQ(At(framed, kSize / 2 - 31, kSize / 2), 0xFF0000u);
    // A world turned half around about x shows the square's back, which is culled.
    EXPECT_EQ(Centre(Draw(MultiplyMatrix(RotationMatrixYawPitchRoll(0, 3.14159265f, 0),
                                         TranslationMatrix(2, 0, 0)))),
              0u);
}

TEST_F(MeshDrawTest, TheComputedNormalsFaceUpSoALightFromBelowLeavesItDark) {
    Load(SquareX("0.0;1.0;0.0;1.0"));
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0x00FF00u);
    SetLight({0, 1, 0});
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0u);
    // Scaled down, the normals shrink with it unless the device renormalises them.
    SetLight({0, -1, 0});
    const Matrix small =
        MultiplyMatrix(ScalingMatrix(0.5f, 0.5f, 0.5f), TranslationMatrix(1, 0, 0));
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    EXPECT_EQ(Centre(Draw(small)), 0x00FF00u);
}

TEST_F(MeshDrawTest, TheDrawableCopyIsDroppedOnLossAndMadeAgainOnReset) {
    Load(SquareX("0.0;0.0;1.0;1.0"));
    EXPECT_TRUE(Subset().Drawable);
    EXPECT_NE(Subset().VertexBuffer, nullptr);
    EXPECT_NE(Subset().IndexBuffer, nullptr);
    EXPECT_EQ(MeshFrameInvalidateDeviceObjects(&mesh), S_OK);
    EXPECT_FALSE(Subset().Drawable);
    EXPECT_EQ(Subset().VertexBuffer, nullptr);
    EXPECT_EQ(Subset().IndexBuffer, nullptr);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0u);  // nothing to draw meanwhile
    // A real reset of the device in between, then the copy again.
    D3DPRESENT_PARAMETERS pp = device->PresentParameters();
    ASSERT_EQ(device->Reset(pp), S_OK);
    SetView();
    ASSERT_EQ(MeshFrameRestoreDeviceObjects(&mesh, device), S_OK);
    EXPECT_TRUE(Subset().Drawable);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0x0000FFu);
    // Restoring twice makes one copy, not two.
    ASSERT_EQ(MeshFrameRestoreDeviceObjects(&mesh, device), S_OK);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0x0000FFu);
}

TEST_F(MeshDrawTest, MeshFilesOfOneFileShareOneHierarchyAndOneCopy) {
    Load(SquareX("1.0;0.0;0.0;1.0"));
    MeshFile other;
    ASSERT_EQ(MeshFileCreate(&other, device, L"X\\SQUARE.X"), S_OK);
    ASSERT_EQ(MeshFrameRestoreDeviceObjects(&other, device), S_OK);
    EXPECT_EQ(MeshFileRootFrame(&other), MeshFileRootFrame(&mesh));  // read once
    const IDirect3DVertexBuffer9* copy = Subset().VertexBuffer;

    // Invalidated, one draws nothing while the other still draws from the one copy.
    EXPECT_EQ(MeshFrameInvalidateDeviceObjects(&mesh), S_OK);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0u);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0), &other)), 0xFF0000u);
    ASSERT_EQ(MeshFrameRestoreDeviceObjects(&mesh, device), S_OK);
    EXPECT_EQ(Subset().VertexBuffer, copy);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0xFF0000u);

    // The last one to let go drops the copy.
    EXPECT_EQ(MeshFrameInvalidateDeviceObjects(&mesh), S_OK);
    EXPECT_EQ(MeshFrameInvalidateDeviceObjects(&other), S_OK);
    EXPECT_FALSE(Subset().Drawable);
    EXPECT_EQ(Subset().VertexBuffer, nullptr);

    // A file that has changed since is read anew.
    WriteFile("X/SQUARE.X", SquareX("0.0;1.0;0.0;1.0") + "\n");
    MeshFile changed;
    ASSERT_EQ(MeshFileCreate(&changed, device, L"X\\SQUARE.X"), S_OK);
    ASSERT_EQ(MeshFrameRestoreDeviceObjects(&changed, device), S_OK);
    EXPECT_NE(MeshFileRootFrame(&changed), MeshFileRootFrame(&mesh));
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0), &changed)), 0x00FF00u);
}

TEST_F(MeshDrawTest, AMaterialsTextureIsLoadedThroughTheMediaSearch) {
    WriteFile("media/bitmaps/green.tga", FlatTGA(4, 0, 255, 0));
    Load(SquareX("1.0;1.0;1.0;1.0", "bitmaps\\\\green.tga"), L"X\\SQUARE.X",
         "media/X/SQUARE.X");  // the mesh too is found in the media folder
    ASSERT_NE(Subset().Texture, nullptr);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0x00FF00u);
    DWORD colorOp = 0;
    EXPECT_EQ(device->GetTexture(0), nullptr);  // left without a texture
    device->GetTextureStageState(0, D3DTSS_COLOROP, &colorOp);
    EXPECT_EQ(colorOp, static_cast<DWORD>(D3DTOP_MODULATE));
}

TEST_F(MeshDrawTest, AMissingTextureDrawsTheMaterialAlone) {
    Load(SquareX("1.0;0.0;1.0;1.0", "bitmaps\\\\nothere.tga"));
    EXPECT_EQ(Subset().Texture, nullptr);
    EXPECT_EQ(Centre(Draw(TranslationMatrix(2, 0, 0))), 0xFF00FFu);
}

TEST_F(MeshDrawTest, AnEmptyMeshDrawsNothingAndRefusesNoCall) {
    MeshFile empty;
    EXPECT_EQ(MeshFrameRestoreDeviceObjects(&empty, device), S_OK);
    ASSERT_EQ(device->BeginScene(), S_OK);
    EXPECT_EQ(MeshFileRender(&empty, device, IdentityMatrix()), S_OK);
    device->EndScene();
    EXPECT_EQ(MeshFrameInvalidateDeviceObjects(&empty), S_OK);
}

}  // namespace
