// The sprite object of the utility library: textured rectangles in back-buffer pixels, batched
// between Begin and End, each placed by a centre, a position and the sprite transform.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d/device.h"

// Begin flags.
constexpr DWORD D3DXSPRITE_DONOTSAVESTATE = 0x00000040;  // leave the sprite's states set
constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x00000010;      // blend by source alpha
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 0x00000080;    // draw grouped by texture

class ID3DXSprite {
  public:
    // Starts a batch. Fails when a batch is already open or the device is gone.
    HRESULT Begin(DWORD flags);
    // Queues the part `source` of `texture` (the whole texture when null). Its texel (0, 0) is
    // put at `position` − `center` (each (0, 0, 0) when null), then the sprite transform is
    // applied (row vectors), giving back-buffer pixels with x to the right and y downwards.
    // The texture's colours are multiplied by `color`. A null texture draws a plain rectangle
    // of the source's size in that colour.
    HRESULT Draw(IDirect3DTexture9* texture, const RECT* source, const Vector3* center,
                 const Vector3* position, D3DCOLOR color);
    // Draws what is queued; the device must be inside a scene for anything to show.
    HRESULT Flush();
    HRESULT End();
    HRESULT SetSpriteTransform(const D3DMATRIX* transform);
    HRESULT GetSpriteTransform(D3DMATRIX* transform) const;
    // The sprite holds no device state between frames, so a loss and a reset only end a batch
    // that was left open.
    HRESULT HandleLostDevice();
    HRESULT HandleResetDevice();
    IDirect3DDevice9* GetDevice() const { return device_; }
    ULONG AddRef() { return ++refs_; }
    ULONG Release();

    // Used by the font: a rectangle of a texture given in pixels on the screen, cut to `clip`
    // (no cut when null) before the sprite transform.
    HRESULT DrawPart(IDirect3DTexture9* texture, float left, float top, float right, float bottom,
                     float u0, float v0, float u1, float v1, const RECT* clip, D3DCOLOR color);

    // One corner as the device draws it.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };

  private:
    friend HRESULT CreateSpriteObject(IDirect3DDevice9* device, ID3DXSprite** sprite);
    explicit ID3DXSprite(IDirect3DDevice9* device);
    ~ID3DXSprite() = default;
    void SaveStates();
    void SetStates();
    void RestoreStates();

    struct Quad {
        IDirect3DTexture9* texture;
        float x[4], y[4], z[4];
        float u0, v0, u1, v1;
        D3DCOLOR color;
        std::uint32_t order;  // place in the batch
    };
    IDirect3DDevice9* device_;
    ULONG refs_ = 1;
    bool begun_ = false;
    DWORD flags_ = 0;
    D3DMATRIX transform_;
    // The batch and its vertices, kept from frame to frame so that drawing allocates nothing
    // once the largest batch has been seen.
    std::vector<Quad> quads_;
    std::vector<Vertex> vertices_;

    // Device states as they were at Begin.
    DWORD saved_[16] = {};
    DWORD savedFVF_ = 0;
    IDirect3DTexture9* savedTexture_ = nullptr;
};

// Makes a sprite object for `device`; `*sprite` is null on failure.
HRESULT CreateSpriteObject(IDirect3DDevice9* device, ID3DXSprite** sprite);
