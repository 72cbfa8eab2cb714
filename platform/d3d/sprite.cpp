/*
 * Queues textured rectangles between Begin and End and draws them in batches through the device.
 * Draw and DrawPart transform the corners at once and store a quad, so a later transform change
 * does not touch quads already queued. Flush optionally sorts the quads by texture, sets its own
 * device states, issues one draw call per run of equal textures and normally puts the old states
 * back. End flushes and closes the batch, while HandleLostDevice drops whatever is queued.
 */
#include "platform/d3d/sprite.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

// XYZRHW marks the vertices as already transformed, so positions are screen pixels and the
// device's world, view and projection matrices do not apply.
constexpr DWORD kSpriteFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The vertex must match kSpriteFVF byte for byte: four position floats, a 32-bit colour and two
// texture coordinates make 16 + 4 + 8 = 28.
static_assert(sizeof(ID3DXSprite::Vertex) == 28);
using SpriteVertex = ID3DXSprite::Vertex;

// The render states the sprite sets, in the order they are saved.
constexpr D3DRENDERSTATETYPE kRenderStates[] = {
    D3DRS_ZENABLE,   D3DRS_ZWRITEENABLE,      D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
    D3DRS_DESTBLEND, D3DRS_ALPHATESTENABLE,   D3DRS_CULLMODE,         D3DRS_FILLMODE,
    D3DRS_LIGHTING,  D3DRS_POINTSPRITEENABLE,
};
// Each stage state that SetStates changes must be listed here, and each render state in the list
// above, or the sprite's value would stay on the device after a flush.
constexpr D3DTEXTURESTAGESTATETYPE kStageStates[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
};
constexpr D3DSAMPLERSTATETYPE kSamplerStates[] = {
    D3DSAMP_MAGFILTER,
    D3DSAMP_MINFILTER,
    D3DSAMP_ADDRESSU,
    D3DSAMP_ADDRESSV,
};
static_assert(std::size(kRenderStates) + std::size(kStageStates) + std::size(kSamplerStates) <= 24);

// Transforms a point with w = 1 and ignores column 3 of the matrix, so there is no perspective
// divide and the transform should be affine.
Vector3 Apply(const D3DMATRIX& m, float x, float y, float z) {
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}

}  // namespace

ID3DXSprite::ID3DXSprite(IDirect3DDevice9* device) : device_(device) {
    // Sets only the diagonal, so the identity relies on the other elements starting at zero.
    for (int i = 0; i < 4; ++i) transform_.m[i][i] = 1.0f;
}

HRESULT CreateSpriteObject(IDirect3DDevice9* device, ID3DXSprite** sprite) {
    if (!sprite) return D3DERR_INVALIDCALL;
    *sprite = nullptr;
    if (!device) return D3DERR_INVALIDCALL;
    *sprite = new ID3DXSprite(device);
    return S_OK;
}

ULONG ID3DXSprite::Release() {
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
}

HRESULT ID3DXSprite::SetSpriteTransform(const D3DMATRIX* transform) {
    if (!transform) return D3DERR_INVALIDCALL;
    transform_ = *transform;
    return S_OK;
}

HRESULT ID3DXSprite::GetSpriteTransform(D3DMATRIX* transform) const {
    if (!transform) return D3DERR_INVALIDCALL;
    *transform = transform_;
    return S_OK;
}

// Refuses to nest, and refuses a missing device, which is why Flush can use device_ without
// checking it once a batch has begun.
HRESULT ID3DXSprite::Begin(DWORD flags) {
    if (begun_ || !device_) return D3DERR_INVALIDCALL;
    begun_ = true;
    flags_ = flags;
    quads_.clear();
    return S_OK;
}

// Queues the source rectangle, or the whole texture when source is null, with center placed at
// position before the transform. For a 64x32 texture, source (16, 0, 32, 16), center (8, 8) and
// position (100, 50), the quad starts at (92, 42), is 16x16, and has u from 0.25 to 0.5 and v from
// 0 to 0.5. No reference to the texture is added here, so the caller keeps it alive until the
// flush.
HRESULT ID3DXSprite::Draw(IDirect3DTexture9* texture, const RECT* source, const Vector3* center,
                          const Vector3* position, D3DCOLOR color) {
    if (!begun_) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    // Without a texture the size stays 1x1, which keeps the divisions below valid and draws a
    // single unit when no source is given.
    desc.Width = desc.Height = 1;
    if (texture) texture->GetLevelDesc(0, &desc);
    RECT r{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (source) r = *source;
    const float c[2] = {center ? center->x : 0.0f, center ? center->y : 0.0f};
    const float p[3] = {position ? position->x : 0.0f, position ? position->y : 0.0f,
                        position ? position->z : 0.0f};
    const float cz = center ? center->z : 0.0f;
    const float left = p[0] - c[0], top = p[1] - c[1];
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    const float tw = static_cast<float>(desc.Width), th = static_cast<float>(desc.Height);
    Quad q{};
    q.texture = texture;
    // Corners run top left, top right, bottom right, bottom left. Flush relies on this order when
    // it pairs them with texture coordinates and splits the quad into triangles.
    const float xs[4] = {left, left + w, left + w, left};
    const float ys[4] = {top, top, top + h, top + h};
    for (int i = 0; i < 4; ++i) {
        const Vector3 v = Apply(transform_, xs[i], ys[i], p[2] - cz);
        q.x[i] = v.x;
        q.y[i] = v.y;
        q.z[i] = v.z;
    }
    q.u0 = static_cast<float>(r.left) / tw;
    q.v0 = static_cast<float>(r.top) / th;
    q.u1 = static_cast<float>(r.right) / tw;
    q.v1 = static_cast<float>(r.bottom) / th;
    q.color = color;
    q.order = static_cast<std::uint32_t>(quads_.size());
    quads_.push_back(q);
    return S_OK;
}

// Takes explicit edges and texture coordinates. The clip rectangle is in the same coordinates as
// the edges, before the transform, so a scaling or moving transform affects it as well.
HRESULT ID3DXSprite::DrawPart(IDirect3DTexture9* texture, float left, float top, float right,
                              float bottom, float u0, float v0, float u1, float v1,
                              const RECT* clip, D3DCOLOR color) {
    if (!begun_) return D3DERR_INVALIDCALL;
    if (clip) {
        const float cl = static_cast<float>(clip->left), ct = static_cast<float>(clip->top);
        const float cr = static_cast<float>(clip->right), cb = static_cast<float>(clip->bottom);
        // A part that only touches the clip's edge counts as outside. It is skipped with success,
        // since nothing needed drawing.
        if (right <= cl || left >= cr || bottom <= ct || top >= cb) return S_OK;
        // Texture units per unit of length, taken before any trimming so both sides use the same
        // slope. With edges 0 to 100, u from 0 to 1 and a clip from 25 to 75, du is 0.01 and u
        // becomes 0.25 to 0.75. A part of zero width makes du useless, but having passed the test
        // above it lies strictly inside the clip in that direction, so du is not used.
        const float du = (u1 - u0) / (right - left), dv = (v1 - v0) / (bottom - top);
        if (left < cl) {
            u0 += (cl - left) * du;
            left = cl;
        }
        if (right > cr) {
            u1 -= (right - cr) * du;
            right = cr;
        }
        if (top < ct) {
            v0 += (ct - top) * dv;
            top = ct;
        }
        if (bottom > cb) {
            v1 -= (bottom - cb) * dv;
            bottom = cb;
        }
    }
    Quad q{};
    q.texture = texture;
    const float xs[4] = {left, right, right, left};
    const float ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        const Vector3 v = Apply(transform_, xs[i], ys[i], 0.0f);
        q.x[i] = v.x;
        q.y[i] = v.y;
        q.z[i] = v.z;
    }
    q.u0 = u0;
    q.v0 = v0;
    q.u1 = u1;
    q.v1 = v1;
    q.color = color;
    q.order = static_cast<std::uint32_t>(quads_.size());
    quads_.push_back(q);
    return S_OK;
}

// Fills saved_ in the order of the two lists, which RestoreStates walks in the same order. The
// sampler states are kept separately, in a local array of Flush.
void ID3DXSprite::SaveStates() {
    int i = 0;
    for (auto s : kRenderStates) device_->GetRenderState(s, &saved_[i++]);
    for (auto s : kStageStates) device_->GetTextureStageState(0, s, &saved_[i++]);
    (void)i;
    device_->GetFVF(&savedFVF_);
    savedTexture_ = device_->GetTexture(0);
}

void ID3DXSprite::SetStates() {
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // With blending on, the result is source * alpha + destination * (1 - alpha). Without the
    // flag, the sprite overwrites what is behind it.
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE,
                            (flags_ & D3DXSPRITE_ALPHABLEND) ? TRUE : FALSE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    // Multiplies the texture by the vertex colour, in alpha too, so 0xFFFFFFFF leaves the texels
    // as they are and 0x80FFFFFF makes them about half transparent.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetFVF(kSpriteFVF);
}

void ID3DXSprite::RestoreStates() {
    int i = 0;
    for (auto s : kRenderStates) device_->SetRenderState(s, saved_[i++]);
    for (auto s : kStageStates) device_->SetTextureStageState(0, s, saved_[i++]);
    device_->SetFVF(savedFVF_);
    device_->SetTexture(0, savedTexture_);
}

// Draws what is queued but leaves the batch open, so more Draw calls may follow. An empty queue
// returns before any device state is touched.
HRESULT ID3DXSprite::Flush() {
    if (!begun_) return D3DERR_INVALIDCALL;
    if (quads_.empty()) return S_OK;
    // Grouped by texture, each group in the order drawn: a stable sort, made of an in-place one
    // with the order as the second key so that no buffer is allocated.
    if (flags_ & D3DXSPRITE_SORT_TEXTURE)
        std::sort(quads_.begin(), quads_.end(), [](const Quad& a, const Quad& b) {
            // std::less gives a consistent order even for pointers to unrelated objects, which a
            // plain < does not promise.
            if (a.texture != b.texture) return std::less<>()(a.texture, b.texture);
            return a.order < b.order;
        });
    DWORD samplers[std::size(kSamplerStates)];
    for (std::size_t i = 0; i < std::size(kSamplerStates); ++i)
        device_->GetSamplerState(0, kSamplerStates[i], &samplers[i]);
    SaveStates();
    SetStates();
    // Sprites are smoothly filtered and never wrap, whatever the scene uses.
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    HRESULT result = S_OK;
    std::vector<SpriteVertex>& vertices = vertices_;
    std::size_t start = 0;
    // Each pass draws one run of neighbouring quads with the same texture. The sequence A, A, B, A
    // takes three draw calls unsorted and two when sorted by texture.
    while (start < quads_.size()) {
        std::size_t end = start;
        while (end < quads_.size() && quads_[end].texture == quads_[start].texture) ++end;
        vertices.clear();
        for (std::size_t i = start; i < end; ++i) {
            const Quad& q = quads_[i];
            const float us[4] = {q.u0, q.u1, q.u1, q.u0};
            const float vs[4] = {q.v0, q.v0, q.v1, q.v1};
            // Two triangles share the diagonal from top left to bottom right, so each quad becomes
            // six vertices.
            static constexpr int order[6] = {0, 1, 2, 0, 2, 3};
            for (int k : order)
                vertices.push_back(
                    {q.x[k], q.y[k], std::clamp(q.z[k], 0.0f, 1.0f), 1.0f, q.color, us[k], vs[k]});
        }
        device_->SetTexture(0, quads_[start].texture);
        const HRESULT hr =
            device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3),
                                     vertices.data(), sizeof(SpriteVertex));
        // A failed draw does not stop the remaining runs. The caller gets the last failure.
        if (FAILED(hr)) result = hr;
        start = end;
    }
    quads_.clear();
    // With the do-not-save flag the sprite's states stay on the device, and the caller must set
    // its own before drawing anything else.
    if (!(flags_ & D3DXSPRITE_DONOTSAVESTATE)) {
        RestoreStates();
        for (std::size_t i = 0; i < std::size(kSamplerStates); ++i)
            device_->SetSamplerState(0, kSamplerStates[i], samplers[i]);
    }
    return result;
}

// The batch is closed even when the flush reports a failure, so the next Begin is accepted.
HRESULT ID3DXSprite::End() {
    if (!begun_) return D3DERR_INVALIDCALL;
    const HRESULT hr = Flush();
    begun_ = false;
    return hr;
}

// Discards queued quads without drawing them and closes the batch, so a following End fails while
// Begin works again.
HRESULT ID3DXSprite::HandleLostDevice() {
    quads_.clear();
    begun_ = false;
    return S_OK;
}

// Vertices are passed from memory at each draw, so there is no vertex buffer to create again.
HRESULT ID3DXSprite::HandleResetDevice() {
    return S_OK;
}
