/*
 * Finds a font file through fontconfig, renders its glyphs with SDL_ttf into one ARGB atlas held
 * in memory, and draws lines of text as pieces of that atlas. A font is made in two stages: the
 * face is found and rendered without a device, then its pixels are uploaded to a texture that
 * belongs to the font. Rendered faces are shared through a cache of weak pointers, so a face stays
 * cached just as long as a font or a hold from PrepareFontFace keeps it alive. Measuring and
 * drawing both step by the glyphs' advances, which keeps alignment and wrapping in agreement with
 * what appears.
 */
#include "platform/d3d/font.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Fontconfig matches by nearness, so an unknown family normally still yields some file. An empty
// result means that fontconfig failed or had nothing to offer, not that the family is missing.
std::string FindFontFile(const char* family, bool bold, bool italic) {
    std::string file;
    if (!FcInit()) return file;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return file;
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family && *family ? family : "sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have been made first: the configuration's rules
    // and aliases, then defaults for whatever the pattern still leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* path = nullptr;
        // The string belongs to `match`, so it is copied into `file` before the pattern is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

namespace {

// Characters kept in the atlas: printable ASCII and Latin-1.
std::vector<std::uint32_t> AtlasCharacters() {
    std::vector<std::uint32_t> codes;
    // Gives 95 codes here and 96 below, 191 in all; the control codes 127 to 159 between the two
    // ranges are left out.
    for (std::uint32_t c = 32; c < 127; ++c) codes.push_back(c);
    for (std::uint32_t c = 160; c < 256; ++c) codes.push_back(c);
    return codes;
}

// The smallest power of two that is not below `v`: 63 gives 64, 64 stays 64, and 0 gives 1.
unsigned NextPowerOfTwo(unsigned v) {
    unsigned p = 1;
    while (p < v) p <<= 1;
    return p;
}

}  // namespace

// Filled in by Render and handed out only as const afterwards, so fonts and threads can share one
// without locking it.
struct ID3DXFont::Face {
    std::unordered_map<std::uint32_t, Glyph> glyphs;
    int lineHeight = 0;
    unsigned width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // ARGB, white with the glyphs' coverage in alpha

    // The face in `file` at `height` (as CreateFontObject takes it), rendered once while any
    // font holds it; null when the file does not open. Safe to call from several threads.
    static std::shared_ptr<const Face> Of(const std::string& file, int height);
    // The face nearest to `faceName` at `height`, bold or not, italic or not.
    static std::shared_ptr<const Face> Nearest(INT height, UINT weight, BOOL italic,
                                               const WCHAR* faceName);
    static std::shared_ptr<const Face> Render(const std::string& file, int height);
};

std::shared_ptr<const ID3DXFont::Face> ID3DXFont::Face::Of(const std::string& file, int height) {
    // One lock over the faces and the rendering: a face asked for while another thread renders
    // it is waited for, and SDL_ttf's start and end are never run side by side.
    static std::mutex guard;
    const std::lock_guard<std::mutex> lock(guard);
    // Weak pointers let the cache find a face without keeping it alive. The key holds the signed
    // height, because 20 and -20 give different sizes of the same file.
    static std::map<std::pair<std::string, int>, std::weak_ptr<const Face>> rendered;
    // Clears out faces that no one holds any more, so the map does not grow with every size ever
    // used. It has to come before `slot` is taken, since a new slot is itself expired until it is
    // filled.
    std::erase_if(rendered, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<const Face>& slot = rendered[{file, height}];
    std::shared_ptr<const Face> face = slot.lock();
    if (!face) {
        face = Render(file, height);
        // A failed render stores a null pointer, which counts as expired: the next request drops
        // the entry and tries the file again.
        slot = face;
    }
    return face;
}

std::shared_ptr<const ID3DXFont::Face> ID3DXFont::Face::Render(const std::string& file,
                                                               int height) {
    // The whole file in memory first: FreeType reads a face in many small pieces at scattered
    // offsets, and through a stdio stream each piece costs a seek and a re-read of the buffer.
    std::vector<char> bytes;
    if (SDL_RWops* in = SDL_RWFromFile(file.c_str(), "rb")) {
        const Sint64 size = SDL_RWsize(in);
        if (size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            // A short read counts as a failure, so a truncated buffer never reaches the font
            // parser.
            if (SDL_RWread(in, bytes.data(), 1, bytes.size()) != bytes.size()) bytes.clear();
        }
        SDL_RWclose(in);
    }
    if (bytes.empty()) return nullptr;
    if (TTF_Init() != 0) return nullptr;
    const int wanted = height < 0 ? -height : height;
    // The stream reads straight from `bytes` without copying, so the buffer must outlive the font;
    // TTF_CloseFont below comes well before it goes out of scope. The 1 hands the stream to
    // SDL_ttf to close.
    TTF_Font* ttf =
        TTF_OpenFontRW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, wanted);
    if (!ttf) {
        // SDL_ttf counts its starts, so each successful TTF_Init needs one TTF_Quit on every way
        // out.
        TTF_Quit();
        return nullptr;
    }
    // A positive height is the whole line; a negative one the characters' size alone.
    if (height > 0) {
        // The size asked for sets the characters' size, and a face's line is usually taller than
        // that. For a wanted height of 20 where size 20 gives a line of 24, the size goes down one
        // at a time until the line is at most 20, or the size reaches 1.
        for (int size = wanted; size > 1 && TTF_FontHeight(ttf) > wanted; --size)
            TTF_SetFontSize(ttf, size - 1);
    }
    TTF_SetFontHinting(ttf, TTF_HINTING_LIGHT);

    auto made = std::make_shared<ID3DXFont::Face>();
    // For a positive height the line step is exactly the height asked for, even if the shrunken
    // face came out lower. The floor of 1 keeps lines from falling on top of each other.
    made->lineHeight = std::max(1, height > 0 ? wanted : TTF_FontHeight(ttf));

    // Render every glyph, then pack them into rows of one texture.
    struct Rendered {
        std::uint32_t code;
        SDL_Surface* surface;
        int advance;
    };
    std::vector<Rendered> rendered;
    const SDL_Color white{255, 255, 255, 255};
    int cellHeight = 1;
    for (std::uint32_t code : AtlasCharacters()) {
        // A character left out here, or by a failure below, has no entry in `glyphs`; Find then
        // puts '?' in its place.
        if (!TTF_GlyphIsProvided32(ttf, code)) continue;
        int minx, maxx, miny, maxy, advance;
        if (TTF_GlyphMetrics32(ttf, code, &minx, &maxx, &miny, &maxy, &advance) != 0) continue;
        SDL_Surface* s = TTF_RenderGlyph32_Blended(ttf, code, white);
        SDL_Surface* argb = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
        if (s) SDL_FreeSurface(s);
        if (!argb) continue;
        rendered.push_back({code, argb, advance});
        cellHeight = std::max(cellHeight, argb->h);
    }
    // The surfaces in `rendered` are separate converted copies, so the font can be closed before
    // they are packed.
    TTF_CloseFont(ttf);
    TTF_Quit();

    const unsigned atlasWidth = 512;
    unsigned x = 0, y = 0;
    // A dry run of the packing, to learn how many rows are needed before the pixels are allocated.
    // The placing loop below must wrap by exactly the same rule, or it would write outside the
    // buffer.
    for (const auto& r : rendered) {
        // With 500 pixels used, a glyph 14 wide would end at 514, past 512, so it starts a new
        // row. With cells 20 high that row begins 21 lower; the spare pixel in both directions
        // keeps filtering from picking up a neighbour.
        if (x + static_cast<unsigned>(r.surface->w) > atlasWidth) {
            x = 0;
            y += static_cast<unsigned>(cellHeight) + 1;
        }
        x += static_cast<unsigned>(r.surface->w) + 1;
    }
    // If the last row starts at 42 and cells are 20 high, 63 rows are needed and the atlas becomes
    // 64 high.
    const unsigned atlasHeight = NextPowerOfTwo(y + static_cast<unsigned>(cellHeight) + 1);
    made->width = atlasWidth;
    made->height = atlasHeight;
    std::vector<std::uint32_t>& pixels = made->pixels;
    // Zero is fully transparent, so the gaps and the unused end of the atlas draw nothing.
    pixels.assign(static_cast<std::size_t>(atlasWidth) * atlasHeight, 0);
    x = y = 0;
    for (const auto& r : rendered) {
        SDL_Surface* s = r.surface;
        if (x + static_cast<unsigned>(s->w) > atlasWidth) {
            x = 0;
            y += static_cast<unsigned>(cellHeight) + 1;
        }
        SDL_LockSurface(s);
        for (int row = 0; row < s->h; ++row) {
            // Rows of a surface may be padded, so each one is found through `pitch` rather than
            // the width.
            const auto* from =
                reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                       static_cast<std::ptrdiff_t>(row) * s->pitch);
            std::uint32_t* to = &pixels[(y + static_cast<unsigned>(row)) * atlasWidth + x];
            // White glyphs: only the coverage in alpha matters.
            for (int col = 0; col < s->w; ++col) to[col] = (from[col] & 0xFF000000u) | 0x00FFFFFFu;
        }
        SDL_UnlockSurface(s);
        ID3DXFont::Glyph g{};
        // Texture coordinates run from 0 to 1 across the atlas: a cell from x 128 to 144 gets u0
        // 0.25 and u1 0.28125.
        g.u0 = static_cast<float>(x) / atlasWidth;
        g.v0 = static_cast<float>(y) / atlasHeight;
        g.u1 = static_cast<float>(x + static_cast<unsigned>(s->w)) / atlasWidth;
        g.v1 = static_cast<float>(y + static_cast<unsigned>(s->h)) / atlasHeight;
        g.width = s->w;
        g.height = s->h;
        g.advance = r.advance;
        made->glyphs[r.code] = g;
        x += static_cast<unsigned>(s->w) + 1;
        SDL_FreeSurface(s);
    }

    return made;
}

std::shared_ptr<const ID3DXFont::Face> ID3DXFont::Face::Nearest(INT height, UINT weight,
                                                                BOOL italic,
                                                                const WCHAR* faceName) {
    const bool bold = weight >= FW_SEMIBOLD;
    std::string file = FindFontFile(WideToUtf8(faceName).c_str(), bold, italic != FALSE);
    // Reached only when fontconfig gave no file at all, since a merely unknown family has already
    // been replaced by its nearest match.
    if (file.empty()) file = FindFontFile("DejaVu Sans", bold, italic != FALSE);
    if (file.empty()) return nullptr;
    return Of(file, height);
}

// The caller gets the face as an untyped pointer that still shares ownership. While it is held,
// the cache entry stays alive, and CreateFontObject with the same height and matching file finds
// it without rendering.
std::shared_ptr<const void> PrepareFontFace(INT height, UINT weight, BOOL italic,
                                            const WCHAR* faceName) {
    if (height == 0) return nullptr;
    return ID3DXFont::Face::Nearest(height, weight, italic, faceName);
}

HRESULT CreateFontObject(IDirect3DDevice9* device, INT height, UINT, UINT weight, UINT, BOOL italic,
                         DWORD, DWORD, DWORD, DWORD, const WCHAR* faceName, ID3DXFont** font) {
    if (!font) return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (!device || height == 0) return D3DERR_INVALIDCALL;

    std::shared_ptr<const ID3DXFont::Face> face =
        ID3DXFont::Face::Nearest(height, weight, italic, faceName);
    if (!face) return D3DERR_NOTAVAILABLE;
    auto* made = new ID3DXFont(device);
    made->face_ = face;
    // The glyph table is copied into the font, while `face_` is kept so that the cache entry lives
    // as long as the font does.
    made->glyphs_ = face->glyphs;
    made->lineHeight_ = face->lineHeight;
    const unsigned atlasWidth = face->width, atlasHeight = face->height;
    const std::vector<std::uint32_t>& pixels = face->pixels;

    HRESULT hr = device->CreateTexture(atlasWidth, atlasHeight, 1, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, &made->atlas_, nullptr);
    if (SUCCEEDED(hr)) hr = made->atlas_->SetPixels(pixels.data());
    if (SUCCEEDED(hr)) hr = CreateSpriteObject(device, &made->ownSprite_);
    if (FAILED(hr)) {
        // The new font holds a single reference, so this destroys it along with whatever was
        // already created; members not yet made are still null and are skipped.
        made->Release();
        return hr;
    }
    *font = made;
    return S_OK;
}

// Private, so a font can only end through Release. The face is not freed here: its shared pointer
// lets go by itself, and the pixels vanish with the last holder.
ID3DXFont::~ID3DXFont() {
    if (atlas_) atlas_->Release();
    if (ownSprite_) ownSprite_->Release();
}

ULONG ID3DXFont::Release() {
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
}

// Null only when the face has neither the character nor '?'; callers then skip the character and
// add no width.
const ID3DXFont::Glyph* ID3DXFont::Find(std::uint32_t code) const {
    auto it = glyphs_.find(code);
    if (it != glyphs_.end()) return &it->second;
    it = glyphs_.find('?');
    return it != glyphs_.end() ? &it->second : nullptr;
}

// Adds up the advances without kerning, taking each WCHAR as one character. The drawing loop in
// DrawTextW must advance in the same way, or centred and right-aligned text would shift.
int ID3DXFont::LineWidth(const WCHAR* begin, const WCHAR* end) const {
    int width = 0;
    for (const WCHAR* p = begin; p < end; ++p)
        if (const Glyph* g = Find(static_cast<std::uint32_t>(*p))) width += g->advance;
    return width;
}

INT ID3DXFont::DrawTextW(ID3DXSprite* sprite, const WCHAR* text, INT count, RECT* rect,
                         DWORD format, D3DCOLOR color) {
    if (!text || !rect) return 0;
    // The terminating zero is looked for even when `count` is given, so `text` must be terminated
    // in either case. A count beyond the end is cut to the real length.
    const std::size_t length =
        count < 0 ? std::wcslen(text)
                  : std::min<std::size_t>(static_cast<std::size_t>(count), std::wcslen(text));
    const WCHAR* const end = text + length;
    const int areaWidth = rect->right - rect->left;

    // Break into lines.
    std::vector<Line>& lines = lines_;
    lines.clear();
    const WCHAR* start = text;
    while (true) {
        const WCHAR* stop = start;
        while (stop < end && *stop != L'\n') ++stop;
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && areaWidth > 0) {
            // Take words while they fit; a word wider than the area stands alone.
            const WCHAR* lineStart = start;
            // With advances of 10 and an area of 50, "aaa bbb ccc" measures 110. The last space
            // that fits ends "aaa" at 30; the remaining "bbb ccc" at 70 is cut after "bbb", and
            // "ccc" fits.
            while (LineWidth(lineStart, stop) > areaWidth) {
                const WCHAR* cut = lineStart;
                for (const WCHAR* p = lineStart; p < stop; ++p)
                    if (*p == L' ' && LineWidth(lineStart, p) <= areaWidth) cut = p;
                if (cut == lineStart) break;
                lines.push_back({lineStart, cut});
                // The space at the cut belongs to neither line, so the next one does not start
                // indented.
                lineStart = cut + 1;
            }
            lines.push_back({lineStart, stop});
        } else {
            lines.push_back({start, stop});
        }
        if (stop >= end || (format & DT_SINGLELINE)) break;
        // Text that ends in '\n' comes round once more with nothing left and adds an empty line,
        // so "a\n" is two lines high; empty text is one.
        start = stop + 1;
    }
    if (format & DT_SINGLELINE) {
        lines.resize(1);
        lines[0].end = end;
        for (const WCHAR* p = lines[0].begin; p < end; ++p)
            if (*p == L'\n') {
                lines[0].end = p;
                break;
            }
    }

    const int total = static_cast<int>(lines.size()) * lineHeight_;
    if (format & DT_CALCRECT) {
        int widest = 0;
        // Measured after wrapping, so with DT_WORDBREAK the width given back is that of the widest
        // wrapped line. Left and top stay as they were.
        for (const Line& l : lines) widest = std::max(widest, LineWidth(l.begin, l.end));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }

    ID3DXSprite* target = sprite ? sprite : ownSprite_;
    if (!target) return 0;
    // Only the font's own sprite is begun and ended here; a sprite passed in stays begun for the
    // caller's further drawing.
    if (!sprite && FAILED(target->Begin(D3DXSPRITE_ALPHABLEND))) return 0;

    // In a rectangle from 10 to 50, two lines of 15 start at 10 by default, at 20 with DT_BOTTOM
    // and at 15 with DT_VCENTER. DT_BOTTOM wins when both are set, as DT_RIGHT does over DT_CENTER
    // below. Text taller than the rectangle starts above it in those two cases.
    float top = static_cast<float>(rect->top);
    if (format & DT_BOTTOM)
        top = static_cast<float>(rect->bottom - total);
    else if (format & DT_VCENTER)
        top = static_cast<float>(rect->top) +
              static_cast<float>((rect->bottom - rect->top) - total) / 2.0f;
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
    for (const Line& l : lines) {
        const int width = LineWidth(l.begin, l.end);
        float x = static_cast<float>(rect->left);
        if (format & DT_RIGHT)
            x = static_cast<float>(rect->right - width);
        else if (format & DT_CENTER)
            x = static_cast<float>(rect->left) + static_cast<float>(areaWidth - width) / 2.0f;
        x = static_cast<float>(static_cast<int>(x));  // whole pixels keep the glyphs sharp
        const float y = static_cast<float>(static_cast<int>(top));
        for (const WCHAR* p = l.begin; p < l.end; ++p) {
            const Glyph* g = Find(static_cast<std::uint32_t>(*p));
            if (!g) continue;
            // A space draws nothing but still moves `x` on.
            if (*p != L' ')
                target->DrawPart(atlas_, x, y, x + static_cast<float>(g->width),
                                 y + static_cast<float>(g->height), g->u0, g->v0, g->u1, g->v1,
                                 clip, color);
            x += static_cast<float>(g->advance);
        }
        top += static_cast<float>(lineHeight_);
    }
    if (!sprite) target->End();
    return total;
}
