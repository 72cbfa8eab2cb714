// The font object of the utility library: lines of text drawn from a glyph atlas through a
// sprite. Faces are found through fontconfig ("Arial" comes out as the system's nearest sans).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d/device.h"
#include "platform/d3d/sprite.h"

// Weights, character sets, precisions, qualities, pitches: the creation's choices. Only the
// weight (bold from FW_SEMIBOLD on) and italic change what is drawn.
constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_SEMIBOLD = 600;
constexpr UINT FW_BOLD = 700;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

// DrawText layout flags.
constexpr DWORD DT_TOP = 0x0000;
constexpr DWORD DT_LEFT = 0x0000;
constexpr DWORD DT_CENTER = 0x0001;
constexpr DWORD DT_RIGHT = 0x0002;
constexpr DWORD DT_VCENTER = 0x0004;
constexpr DWORD DT_BOTTOM = 0x0008;
constexpr DWORD DT_WORDBREAK = 0x0010;
constexpr DWORD DT_SINGLELINE = 0x0020;
constexpr DWORD DT_NOCLIP = 0x0100;
constexpr DWORD DT_CALCRECT = 0x0400;

class ID3DXFont {
  public:
    // Draws `text` (its first `count` characters; -1: up to the terminating zero) in `rect` in
    // `color`, through `sprite` when given (it must be begun), else through the font's own.
    // Lines break at '\n' and, with DT_WORDBREAK, between words that would pass the right edge.
    // Without DT_NOCLIP, what lies outside `rect` is cut off. With DT_CALCRECT nothing is drawn:
    // `rect` gets the size the text needs. Returns the height of the text in pixels (0 on
    // failure).
    INT DrawTextW(ID3DXSprite* sprite, const WCHAR* text, INT count, RECT* rect, DWORD format,
                  D3DCOLOR color);
    // Pixels from one line's top to the next.
    INT LineHeight() const { return lineHeight_; }
    // Glyphs are kept in a managed texture, so a loss and a reset change nothing.
    HRESULT HandleLostDevice() { return S_OK; }
    HRESULT HandleResetDevice() { return S_OK; }
    IDirect3DDevice9* GetDevice() const { return device_; }
    ULONG AddRef() { return ++refs_; }
    ULONG Release();

  private:
    friend HRESULT CreateFontObject(IDirect3DDevice9*, INT, UINT, UINT, UINT, BOOL, DWORD, DWORD,
                                    DWORD, DWORD, const WCHAR*, ID3DXFont**);
    friend std::shared_ptr<const void> PrepareFontFace(INT, UINT, BOOL, const WCHAR*);
    struct Glyph {
        float u0, v0, u1, v1;
        int width, height;  // of the glyph's cell in the atlas
        int advance;
    };
    // The glyphs of one face at one size, laid out in the atlas's pixels: shared by every font
    // made alike while any of them lives, so that a face is rendered once.
    struct Face;
    explicit ID3DXFont(IDirect3DDevice9* device) : device_(device) {}
    ~ID3DXFont();
    const Glyph* Find(std::uint32_t code) const;
    int LineWidth(const WCHAR* begin, const WCHAR* end) const;

    IDirect3DDevice9* device_;
    ULONG refs_ = 1;
    IDirect3DTexture9* atlas_ = nullptr;
    ID3DXSprite* ownSprite_ = nullptr;
    std::shared_ptr<const Face> face_;
    std::unordered_map<std::uint32_t, Glyph> glyphs_;
    int lineHeight_ = 0;
    // The lines of the text being drawn, kept so that drawing allocates nothing once warm.
    struct Line {
        const WCHAR* begin;
        const WCHAR* end;
    };
    std::vector<Line> lines_;
};

// Makes a font of `height` pixels per line (a negative height: the characters' own height)
// with the face nearest to `faceName`. `*font` is null on failure.
HRESULT CreateFontObject(IDirect3DDevice9* device, INT height, UINT width, UINT weight,
                         UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                         DWORD quality, DWORD pitchAndFamily, const WCHAR* faceName,
                         ID3DXFont** font);

// Renders, without a device and on any thread, the face that CreateFontObject would take for
// these, and keeps it while the returned hold lives: a font made meanwhile takes it as it is
// (waiting for it while it is still being rendered). Null when no face is found.
std::shared_ptr<const void> PrepareFontFace(INT height, UINT weight, BOOL italic,
                                            const WCHAR* faceName);

// The file of the face that fontconfig matches to `family` (empty when none).
std::string FindFontFile(const char* family, bool bold, bool italic);
