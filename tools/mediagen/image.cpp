#include "tools/mediagen/image.h"

#include <cmath>

#include "tools/mediagen/numeric.h"

namespace mediagen {

uint8_t Byte(double v) {
    return static_cast<uint8_t>(std::lround(Clamp(v, 0.0, 1.0) * 255.0));
}

namespace {

void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

}  // namespace

std::vector<uint8_t> TgaFile(const Image& image, TgaKind kind) {
    const bool rle = kind == TgaKind::kRgbRle;
    const int depth = rle ? 24 : 32;
    std::vector<uint8_t> out;
    out.push_back(0);                              // no image id
    out.push_back(0);                              // no colour map
    out.push_back(rle ? 10 : 2);                   // true colour, run-length encoded or not
    for (int i = 0; i < 5; ++i) out.push_back(0);  // colour map fields, unused
    Put16(out, 0);                                 // x origin
    Put16(out, 0);                                 // y origin
    Put16(out, image.width());
    Put16(out, image.height());
    out.push_back(static_cast<uint8_t>(depth));
    // Bit 5: the first row is the top one; bits 0-3: alpha bits per pixel.
    out.push_back(static_cast<uint8_t>(0x20 | (rle ? 0 : 8)));

    for (int y = 0; y < image.height(); ++y) {
        std::vector<std::array<uint8_t, 4>> row;
        for (int x = 0; x < image.width(); ++x) {
            const Pixel& p = image.at(x, y);
            row.push_back({Byte(p.b), Byte(p.g), Byte(p.r), Byte(p.a)});
        }
        const size_t bytes = static_cast<size_t>(depth / 8);
        if (!rle) {
            for (const auto& px : row) out.insert(out.end(), px.begin(), px.begin() + 4);
            continue;
        }
        // Packets stay within a row, at most 128 pixels each: a run of one colour repeated, or
        // a stretch of pixels as they are.
        size_t x = 0;
        while (x < row.size()) {
            size_t run = 1;
            while (x + run < row.size() && run < 128 && row[x + run] == row[x]) ++run;
            if (run >= 2) {
                out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                out.insert(out.end(), row[x].begin(), row[x].begin() + static_cast<long>(bytes));
                x += run;
                continue;
            }
            size_t raw = 1;
            while (x + raw < row.size() && raw < 128 &&
                   !(x + raw + 1 < row.size() && row[x + raw] == row[x + raw + 1])) {
                ++raw;
            }
            out.push_back(static_cast<uint8_t>(raw - 1));
            for (size_t i = 0; i < raw; ++i) {
                out.insert(out.end(), row[x + i].begin(),
                           row[x + i].begin() + static_cast<long>(bytes));
            }
            x += raw;
        }
    }
    return out;
}

}  // namespace mediagen
