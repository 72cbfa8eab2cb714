#include "platform/d3d/image.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ImageTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() /
            ("image_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (folder_ / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    fs::path folder_;
};

// A 2 x 2 image: top row red, green; bottom row blue, white (the white half transparent).
const std::uint32_t kExpected[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};

std::vector<std::uint8_t> TgaHeader(std::uint8_t type, int bits, bool topOrigin) {
    std::vector<std::uint8_t> h(18, 0);
    h[2] = type;
    h[12] = 2;
    h[14] = 2;
    h[16] = static_cast<std::uint8_t>(bits);
    h[17] = static_cast<std::uint8_t>((topOrigin ? 0x20 : 0) | (bits == 32 ? 8 : 0));
    return h;
}

void PutPixel(std::vector<std::uint8_t>& out, std::uint32_t argb, int bits) {
    out.push_back(static_cast<std::uint8_t>(argb));
    out.push_back(static_cast<std::uint8_t>(argb >> 8));
    out.push_back(static_cast<std::uint8_t>(argb >> 16));
    if (bits == 32) out.push_back(static_cast<std::uint8_t>(argb >> 24));
}

// Rows in file order: top first for a top origin, bottom first otherwise.
std::vector<std::uint32_t> FileOrder(bool topOrigin) {
    if (topOrigin) return {kExpected[0], kExpected[1], kExpected[2], kExpected[3]};
    return {kExpected[2], kExpected[3], kExpected[0], kExpected[1]};
}

std::vector<std::uint8_t> MakeTga(bool rle, int bits, bool topOrigin) {
    std::vector<std::uint8_t> file = TgaHeader(rle ? 10 : 2, bits, topOrigin);
    const std::vector<std::uint32_t> pixels = FileOrder(topOrigin);
    if (!rle) {
        for (std::uint32_t p : pixels) PutPixel(file, p, bits);
        return file;
    }
    // One raw packet of three pixels and one run packet of the last.
    file.push_back(0x02);
    for (int i = 0; i < 3; ++i) PutPixel(file, pixels[i], bits);
    file.push_back(0x80);
    PutPixel(file, pixels[3], bits);
    return file;
}

TEST_F(ImageTest, ReadsEveryKindOfTga) {
    for (bool rle : {false, true})
        for (int bits : {24, 32})
            for (bool top : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "rle " << rle << " bits " << bits << " top " << top);
                Image image;
                ASSERT_TRUE(LoadImageFile(Write("a.tga", MakeTga(rle, bits, top)), image));
                ASSERT_EQ(2, image.width);
                ASSERT_EQ(2, image.height);
                for (int i = 0; i < 4; ++i) {
                    const std::uint32_t expected =
                        bits == 24 ? (kExpected[i] | 0xFF000000u) : kExpected[i];
                    EXPECT_EQ(expected, image.pixels[i]) << "pixel " << i;
                }
            }
}

TEST_F(ImageTest, DamagedTgaFilesFailCleanly) {
    std::vector<std::uint8_t> truncated = MakeTga(false, 32, true);
    truncated.resize(truncated.size() - 1);
    std::vector<std::uint8_t> rleTruncated = MakeTga(true, 32, true);
    rleTruncated.resize(rleTruncated.size() - 2);
    std::vector<std::uint8_t> runTooLong = TgaHeader(10, 24, true);
    runTooLong.push_back(0xFF);  // a run of 128 pixels in an image of 4
    PutPixel(runTooLong, 0, 24);
    std::vector<std::uint8_t> huge = TgaHeader(2, 24, true);
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // 65535 x 65535, no pixels
    std::vector<std::uint8_t> paletted = MakeTga(false, 24, true);
    paletted[2] = 1;
    std::vector<std::uint8_t> sixteenBits = MakeTga(false, 24, true);
    sixteenBits[16] = 16;
    const std::vector<std::uint8_t> headerOnly(10, 0);

    for (const auto& bytes :
         {truncated, rleTruncated, runTooLong, huge, paletted, sixteenBits, headerOnly}) {
        Image image;
        image.width = 7;
        EXPECT_FALSE(LoadImageFile(Write("bad.tga", bytes), image));
        EXPECT_EQ(0, image.width);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST_F(ImageTest, ReadsPngThroughTheImageLibrary) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(nullptr, surface);
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    for (int i = 0; i < 4; ++i) pixels[(i / 2) * surface->pitch / 4 + i % 2] = kExpected[i];
    const std::string path = (folder_ / "a.png").string();
    ASSERT_EQ(0, IMG_SavePNG(surface, path.c_str()));
    SDL_FreeSurface(surface);

    Image image;
    ASSERT_TRUE(LoadImageFile(path, image));
    ASSERT_EQ(2, image.width);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kExpected[i], image.pixels[i]) << "pixel " << i;
}

TEST_F(ImageTest, MissingAndUnreadableFilesFail) {
    Image image;
    EXPECT_FALSE(LoadImageFile((folder_ / "missing.png").string(), image));
    EXPECT_FALSE(LoadImageFile(Write("junk.png", {1, 2, 3, 4, 5}), image));
    EXPECT_FALSE(LoadImageFile(Write("empty.tga", {}), image));
}

TEST(ImageScaleTest, RoundsEachSideUpToAPowerOfTwo) {
    Image three{3, 1, {1, 2, 3}};
    const Image four = RoundUpToPowerOfTwo(three);
    EXPECT_EQ(4, four.width);
    EXPECT_EQ(1, four.height);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 1, 2, 3}), four.pixels);
    Image square{2, 2, {1, 2, 3, 4}};
    EXPECT_EQ(square.pixels, RoundUpToPowerOfTwo(square).pixels);
    EXPECT_EQ(0, RoundUpToPowerOfTwo(Image{}).width);
}

}  // namespace
