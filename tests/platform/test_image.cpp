/*
 * Checks the image loader and the power-of-two scaling against files that the tests make
 * themselves. TGA files are built byte by byte, from a header, pixels in file order and optional
 * run-length packets, so that damaged ones can be made too; BMP, JPEG and PNG files are written
 * with SDL. They go into a temporary folder that lasts for one test, are read back with
 * LoadImageFile, and are compared as 0xAARRGGBB pixels from the top left, row by row. The scaling
 * tests need no files.
 */
#include "platform/d3d/image.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ImageTest : public testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of one run do not see each other's files.
        folder_ =
            fs::temp_directory_path() /
            ("image_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Writes the bytes unchanged and returns the full path. Binary mode matters: in text mode
    // Windows would turn a 0x0A in the pixels into two bytes. The file is closed before returning,
    // so the loader finds it complete.
    std::string Write(const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (folder_ / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // An empty vector may have a null data pointer, so the write is skipped; the file still
        // exists, with no bytes in it.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    fs::path folder_;
};

// A 2 x 2 image: top row red, green; bottom row blue, white (the white half transparent).
const std::uint32_t kExpected[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};

// Builds the 18-byte header for a 2 x 2 image. Width is at bytes 12 and 13 and height at 14 and
// 15, low byte first, so tests for other sizes overwrite those. The descriptor in byte 17 has 0x20
// for a top origin, 0x10 for a right origin, and the number of alpha bits in its low four bits,
// which is 8 at 32 bits a pixel.
std::vector<std::uint8_t> TgaHeader(std::uint8_t type, int bits, bool topOrigin,
                                    bool rightOrigin = false) {
    std::vector<std::uint8_t> h(18, 0);
    h[2] = type;
    h[12] = 2;
    h[14] = 2;
    h[16] = static_cast<std::uint8_t>(bits);
    h[17] = static_cast<std::uint8_t>((topOrigin ? 0x20 : 0) | (rightOrigin ? 0x10 : 0) |
                                      (bits == 32 ? 8 : 0));
    return h;
}

// TGA stores blue first, so the low byte of the colour goes out first: 0xFF112233 becomes 33 22
// 11, followed by FF at 32 bits. At 24 bits the alpha is dropped.
void PutPixel(std::vector<std::uint8_t>& out, std::uint32_t argb, int bits) {
    out.push_back(static_cast<std::uint8_t>(argb));
    out.push_back(static_cast<std::uint8_t>(argb >> 8));
    out.push_back(static_cast<std::uint8_t>(argb >> 16));
    if (bits == 32) out.push_back(static_cast<std::uint8_t>(argb >> 24));
}

// Rows in file order: top first for a top origin, bottom first otherwise; each row right to
// left for a right origin.
std::vector<std::uint32_t> FileOrder(bool topOrigin, bool rightOrigin = false) {
    // For example, a bottom-left origin gives blue, white, red, green, and a bottom-right origin
    // gives white, blue, green, red.
    std::vector<std::uint32_t> order;
    for (int row : topOrigin ? std::vector<int>{0, 1} : std::vector<int>{1, 0})
        for (int column : rightOrigin ? std::vector<int>{1, 0} : std::vector<int>{0, 1})
            order.push_back(kExpected[row * 2 + column]);
    return order;
}

// Type 2 is plain true colour and type 10 its run-length form. The raw packet of three pixels goes
// past the end of the first row, as rows are two wide, so the loader has to carry a packet over to
// the next row.
std::vector<std::uint8_t> MakeTga(bool rle, int bits, bool topOrigin, bool rightOrigin = false) {
    std::vector<std::uint8_t> file = TgaHeader(rle ? 10 : 2, bits, topOrigin, rightOrigin);
    const std::vector<std::uint32_t> pixels = FileOrder(topOrigin, rightOrigin);
    if (!rle) {
        for (std::uint32_t p : pixels) PutPixel(file, p, bits);
        return file;
    }
    // One raw packet of three pixels and one run packet of the last.
    file.push_back(0x02);
    for (int i = 0; i < 3; ++i) PutPixel(file, pixels[i], bits);
    // The top bit marks a run and the low seven bits hold the length less one, so 0x80 is a run of
    // one pixel, while 0x02 above is three stored pixels.
    file.push_back(0x80);
    PutPixel(file, pixels[3], bits);
    return file;
}

// Runs all 16 combinations. Whatever the order in the file, the loaded pixels must come out from
// the top left. The upper-case name on half of them shows that the case of the extension does not
// matter.
TEST_F(ImageTest, ReadsEveryKindOfTga) {
    for (bool rle : {false, true})
        for (int bits : {24, 32})
            for (bool top : {false, true})
                for (bool right : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "rle " << rle << " bits " << bits << " top "
                                                    << top << " right " << right);
                    Image image;
                    ASSERT_TRUE(LoadImageFile(
                        Write(right ? "b.TGA" : "a.tga", MakeTga(rle, bits, top, right)), image));
                    ASSERT_EQ(2, image.width);
                    ASSERT_EQ(2, image.height);
                    for (int i = 0; i < 4; ++i) {
                        // A 24-bit file has no alpha, so its pixels load as opaque: 0x80FFFFFF is
                        // expected as 0xFFFFFFFF.
                        const std::uint32_t expected =
                            bits == 24 ? (kExpected[i] | 0xFF000000u) : kExpected[i];
                        EXPECT_EQ(expected, image.pixels[i]) << "pixel " << i;
                    }
                }
}

// Each file breaks one rule of the format, and the loader must return false without reading past
// the data or trusting the claimed sizes.
TEST_F(ImageTest, DamagedTgaFilesFailCleanly) {
    std::vector<std::uint8_t> truncated = MakeTga(false, 32, true);
    // The last pixel lacks its alpha byte: 15 of the 16 pixel bytes are left.
    truncated.resize(truncated.size() - 1);
    std::vector<std::uint8_t> rleTruncated = MakeTga(true, 32, true);
    rleTruncated.resize(rleTruncated.size() - 2);
    std::vector<std::uint8_t> runTooLong = TgaHeader(10, 24, true);
    runTooLong.push_back(0xFF);  // a run of 128 pixels in an image of 4
    PutPixel(runTooLong, 0, 24);
    std::vector<std::uint8_t> huge = TgaHeader(2, 24, true);
    // 65535 x 65535 does not fit in a signed 32-bit int, so a careless size calculation would
    // wrap.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // 65535 x 65535, no pixels
    std::vector<std::uint8_t> paletted = MakeTga(false, 24, true);
    paletted[2] = 1;
    std::vector<std::uint8_t> sixteenBits = MakeTga(false, 24, true);
    sixteenBits[16] = 16;
    // Ten bytes, where the header alone needs 18.
    const std::vector<std::uint8_t> headerOnly(10, 0);
    std::vector<std::uint8_t> hugeRle = TgaHeader(10, 32, true);
    hugeRle[12] = hugeRle[13] = hugeRle[14] = hugeRle[15] = 0xFF;
    hugeRle.push_back(0xFF);  // one run of 128 where 4 billion pixels are claimed
    PutPixel(hugeRle, 0xFFFFFFFFu, 32);
    std::vector<std::uint8_t> idPastTheEnd = MakeTga(false, 24, true);
    // The id claims 255 bytes, but just 12 bytes of pixels follow the header.
    idPastTheEnd[0] = 0xFF;  // an image id longer than the rest of the file
    std::vector<std::uint8_t> mapPastTheEnd = MakeTga(false, 24, true);
    mapPastTheEnd[1] = 1;  // a colour map of 65535 entries that is not there
    mapPastTheEnd[5] = mapPastTheEnd[6] = 0xFF;
    mapPastTheEnd[7] = 32;
    std::vector<std::uint8_t> noWidth = MakeTga(false, 24, true);
    // The high byte of the width is already zero, so this makes the width 0.
    noWidth[12] = 0;
    std::vector<std::uint8_t> rawPacketTooLong = TgaHeader(10, 24, true);
    rawPacketTooLong.push_back(0x04);  // five stored pixels in an image of 4
    // All five pixels are really there, so the file is not short; the packet has to be refused for
    // holding more than the image has room for.
    for (int i = 0; i < 5; ++i) PutPixel(rawPacketTooLong, 0, 24);

    int index = 0;
    for (const auto& bytes :
         {truncated, rleTruncated, runTooLong, huge, paletted, sixteenBits, headerOnly, hugeRle,
          idPastTheEnd, mapPastTheEnd, noWidth, rawPacketTooLong}) {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        Image image;
        // A leftover width, to show that a failed load empties the image instead of leaving its
        // old contents.
        image.width = 7;
        EXPECT_FALSE(LoadImageFile(Write("bad.tga", bytes), image));
        EXPECT_EQ(0, image.width);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST_F(ImageTest, SkipsTheImageIdAndAnUnusedColourMap) {
    std::vector<std::uint8_t> file = MakeTga(false, 32, true);
    file[0] = 3;  // three bytes of image id
    file[1] = 1;  // a colour map of two 24-bit entries
    file[5] = 2;
    file[7] = 24;
    // Nine bytes go in straight after the 18-byte header: three of id, then two map entries of
    // three bytes. The type is still 2, so the map is not used for the pixels and just has to be
    // stepped over.
    file.insert(file.begin() + 18, {'i', 'd', '!', 1, 2, 3, 4, 5, 6});
    Image image;
    ASSERT_TRUE(LoadImageFile(Write("a.tga", file), image));
    EXPECT_EQ(std::vector<std::uint32_t>(kExpected, kExpected + 4), image.pixels);
}

// 128 + 100 + 72 makes the 300 pixels. The first run ends 28 pixels into the second row and the
// second one 28 pixels into the third, so neither stops at the end of a row.
TEST_F(ImageTest, RunsOfTheLongestLengthFillAcrossRows) {
    // 100 x 3: a run of 128 (the longest a packet holds), one of 100, then 72 raw pixels.
    std::vector<std::uint8_t> file = TgaHeader(10, 24, true);
    file[12] = 100;
    file[14] = 3;
    file.push_back(0xFF);
    PutPixel(file, 0xFF112233u, 24);
    // Length less one again: 99 with the top bit set is a run of 100, and 71 without it below is
    // 72 stored pixels.
    file.push_back(0x80 | 99);
    PutPixel(file, 0xFF445566u, 24);
    file.push_back(71);
    // The blue byte counts up from 0 to 71, so a stored pixel that is lost or shifted shows up in
    // the comparison.
    for (int i = 0; i < 72; ++i) PutPixel(file, 0xFF000000u | static_cast<std::uint32_t>(i), 24);
    Image image;
    ASSERT_TRUE(LoadImageFile(Write("a.tga", file), image));
    ASSERT_EQ(300u, image.pixels.size());
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t expected = i < 128 ? 0xFF112233u
                                       : i < 228
                                           ? 0xFF445566u
                                           : 0xFF000000u | static_cast<std::uint32_t>(i - 228);
        ASSERT_EQ(expected, image.pixels[i]) << "pixel " << i;
    }
}

TEST_F(ImageTest, ReadsBmpAndJpegThroughTheImageLibrary) {
    // An opaque 8 x 8 image: BMP keeps it exactly, JPEG within its loss.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(nullptr, surface);
    SDL_FillRect(surface, nullptr, 0x00C08040u);
    const std::string bmp = (folder_ / "a.bmp").string();
    const std::string jpeg = (folder_ / "a.jpg").string();
    ASSERT_EQ(0, SDL_SaveBMP(surface, bmp.c_str()));
    ASSERT_EQ(0, IMG_SaveJPG(surface, jpeg.c_str(), 95));
    SDL_FreeSurface(surface);

    Image image;
    ASSERT_TRUE(LoadImageFile(bmp, image));
    ASSERT_EQ(8, image.width);
    ASSERT_EQ(8, image.height);
    // The surface format has no alpha, so the fill colour 0x00C08040 comes back with alpha 0xFF.
    for (std::uint32_t p : image.pixels) EXPECT_EQ(0xFFC08040u, p);

    // The image still holds the BMP's pixels here; the count of 64 shows that a load replaces them
    // and does not append.
    ASSERT_TRUE(LoadImageFile(jpeg, image));
    ASSERT_EQ(64u, image.pixels.size());
    for (std::uint32_t p : image.pixels) {
        EXPECT_EQ(0xFFu, p >> 24);
        EXPECT_NEAR(0xC0, static_cast<int>((p >> 16) & 0xFF), 6);
        EXPECT_NEAR(0x80, static_cast<int>((p >> 8) & 0xFF), 6);
        EXPECT_NEAR(0x40, static_cast<int>(p & 0xFF), 6);
    }
}

TEST_F(ImageTest, ReadsPngThroughTheImageLibrary) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(nullptr, surface);
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    // The pitch is in bytes and may include padding, so it is divided by 4 to step in pixels. With
    // a pitch of 8, i = 3 gives 1 * 8 / 4 + 1 = 3.
    for (int i = 0; i < 4; ++i) pixels[(i / 2) * surface->pitch / 4 + i % 2] = kExpected[i];
    const std::string path = (folder_ / "a.png").string();
    ASSERT_EQ(0, IMG_SavePNG(surface, path.c_str()));
    SDL_FreeSurface(surface);

    Image image;
    ASSERT_TRUE(LoadImageFile(path, image));
    ASSERT_EQ(2, image.width);
    // The last pixel has alpha 0x80 and full colour, so this also shows that alpha is kept and not
    // multiplied into the colour.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kExpected[i], image.pixels[i]) << "pixel " << i;
}

// A run-length TGA of one colour: runs of 128, as few bytes as the sides allow.
std::vector<std::uint8_t> FlatRleTga(int width, int height) {
    // The sides set by the header are replaced, low byte first: 4097 is 0x1001, stored as 01 10.
    std::vector<std::uint8_t> file = TgaHeader(10, 32, true);
    file[12] = static_cast<std::uint8_t>(width);
    file[13] = static_cast<std::uint8_t>(width >> 8);
    file[14] = static_cast<std::uint8_t>(height);
    file[15] = static_cast<std::uint8_t>(height >> 8);
    std::size_t left = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    while (left > 0) {
        // A packet holds at most 128 pixels. 300 pixels, for example, become runs of 128, 128 and
        // 44, the last with the packet byte 0xAB.
        const std::size_t run = std::min<std::size_t>(left, 128);
        file.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        PutPixel(file, 0xFF336699u, 32);
        left -= run;
    }
    return file;
}

// A file of half a megabyte that would decode to 64 MB is refused from its header.
TEST_F(ImageTest, AnImageAboveThePixelBoundIsRefused) {
    // 4097 x 4097 is 16,785,409 pixels, just above the bound of 4096 x 4096, or 16,777,216. The
    // larger file is complete and well formed, so its size is the one reason to refuse it.
    const std::string path = Write("huge.tga", FlatRleTga(4097, 4097));
    Image image;
    EXPECT_FALSE(LoadImageFile(path, image));
    EXPECT_TRUE(image.pixels.empty());
    ASSERT_TRUE(LoadImageFile(Write("large.tga", FlatRleTga(4096, 4096)), image));
    // An image of exactly the bound still loads, so the limit is inclusive.
    EXPECT_EQ(kMaxImagePixels, image.pixels.size());
}

// The device's largest texture bounds each side, for every format the loader reads.
TEST_F(ImageTest, AnImageWiderOrHigherThanTheBoundIsRefused) {
    // 9000 pixels are far below the bound on the total, so a refusal has to come from the limit on
    // one side. The two shapes test width and height separately.
    const struct { int width, height; } sides[] = {{9000, 1}, {1, 9000}};
    for (const auto& side : sides) {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, side.width, side.height, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(nullptr, surface);
        SDL_FillRect(surface, nullptr, 0x00C08040u);
        const std::string png = (folder_ / "a.png").string();
        const std::string bmp = (folder_ / "a.bmp").string();
        const std::string jpeg = (folder_ / "a.jpg").string();
        ASSERT_EQ(0, IMG_SavePNG(surface, png.c_str()));
        ASSERT_EQ(0, SDL_SaveBMP(surface, bmp.c_str()));
        ASSERT_EQ(0, IMG_SaveJPG(surface, jpeg.c_str(), 90));
        SDL_FreeSurface(surface);
        const std::string tga = Write("a.tga", FlatRleTga(side.width, side.height));
        for (const std::string& path : {png, bmp, jpeg, tga}) {
            SCOPED_TRACE(path + " " + std::to_string(side.width) + "x" +
                         std::to_string(side.height));
            Image image;
            EXPECT_FALSE(LoadImageFile(path, image, 8192, 8192));
            EXPECT_TRUE(image.pixels.empty());
            // The same file loads once the limits are exactly its longer side, which shows that
            // the file is sound and that these limits are inclusive too.
            ASSERT_TRUE(LoadImageFile(path, image, 9000, 9000));
            EXPECT_EQ(side.width, image.width);
            EXPECT_EQ(side.height, image.height);
        }
    }
}

TEST_F(ImageTest, MissingAndUnreadableFilesFail) {
    Image image;
    EXPECT_FALSE(LoadImageFile((folder_ / "missing.png").string(), image));
    EXPECT_FALSE(LoadImageFile(Write("junk.png", {1, 2, 3, 4, 5}), image));
    EXPECT_FALSE(LoadImageFile(Write("empty.tga", {}), image));
    EXPECT_FALSE(LoadImageFile(folder_.string(), image));  // a folder
    // The eight-byte PNG signature under a .tga name: too short for a TGA header, and not a whole
    // PNG either.
    EXPECT_FALSE(LoadImageFile(Write("png.tga", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}), image));
}

TEST(ImageScaleTest, RoundsEachSideUpToAPowerOfTwo) {
    Image three{3, 1, {1, 2, 3}};
    const Image four = RoundUpToPowerOfTwo(three);
    EXPECT_EQ(4, four.width);
    EXPECT_EQ(1, four.height);
    // Column x takes source column x * 3 / 4, rounded down: 0, 0, 1, 2. The height of 1 is already
    // a power of two and stays.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 1, 2, 3}), four.pixels);
    Image square{2, 2, {1, 2, 3, 4}};
    EXPECT_EQ(square.pixels, RoundUpToPowerOfTwo(square).pixels);
    // An empty image stays empty and is not rounded up to a side of 1.
    EXPECT_EQ(0, RoundUpToPowerOfTwo(Image{}).width);
    // 5 x 3 becomes 8 x 4, each sample the nearest one to its left and above.
    std::vector<std::uint32_t> grid(15);
    for (int i = 0; i < 15; ++i) grid[i] = static_cast<std::uint32_t>(i);
    // Columns follow x * 5 / 8, giving 0, 0, 1, 1, 2, 3, 3, 4, and rows y * 3 / 4, giving 0, 0, 1,
    // 2. The last row therefore comes from source row 2, which starts at 10 and ends at 14.
    const Image wide = RoundUpToPowerOfTwo(Image{5, 3, grid});
    ASSERT_EQ(8, wide.width);
    ASSERT_EQ(4, wide.height);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 1, 1, 2, 3, 3, 4}),
              std::vector<std::uint32_t>(wide.pixels.begin(), wide.pixels.begin() + 8));
    EXPECT_EQ(10u, wide.pixels[3 * 8]);
    EXPECT_EQ(14u, wide.pixels.back());
    // Pixels that do not match the sides are handed back rather than read past.
    const Image broken{3, 3, {1, 2}};
    EXPECT_EQ(broken.pixels, RoundUpToPowerOfTwo(broken).pixels);
}

}  // namespace
