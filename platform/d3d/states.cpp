// The states a caller sets and reads back: transforms, render, texture-stage and sampler
// states, the light, the material, the viewport and the textures. They reach GL at a draw.
#include "platform/d3d/device.h"

#include "platform/d3d/device_internal.h"

// Copies the matrix into the device without touching GL; ApplyStates compares it with the cache at
// the next draw, so setting the same matrix again costs no GL call. A state other than these three
// is refused and changes nothing.
HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD:
            world_ = *matrix;
            return S_OK;
        case D3DTS_VIEW:
            view_ = *matrix;
            return S_OK;
        case D3DTS_PROJECTION:
            projection_ = *matrix;
            return S_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD:
            *matrix = world_;
            return S_OK;
        case D3DTS_VIEW:
            *matrix = view_;
            return S_OK;
        case D3DTS_PROJECTION:
            *matrix = projection_;
            return S_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The cast to an unsigned type lets one comparison catch negative values as well as large
    // ones. The value itself is not checked: ApplyStates gives unknown ones a fallback, such as no
    // culling for an unknown cull mode.
    if (static_cast<DWORD>(state) >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    renderStates_[state] = value;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const {
    if (!value || static_cast<DWORD>(state) >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return S_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD value) {
    // There are two stages, and the type serves directly as the index into the stage's array, so
    // both ends of its range are checked.
    if (stage >= 2 || type < D3DTSS_COLOROP || type > D3DTSS_ALPHAARG2) return D3DERR_INVALIDCALL;
    stageStates_[stage][type] = value;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD* value) const {
    if (!value || stage >= 2 || type < D3DTSS_COLOROP || type > D3DTSS_ALPHAARG2)
        return D3DERR_INVALIDCALL;
    *value = stageStates_[stage][type];
    return S_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    // Sampler 0 is the only one. Its states are kept by the device, and ApplyStates copies them to
    // whichever texture is bound at the draw.
    if (sampler != 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_MIPFILTER)
        return D3DERR_INVALIDCALL;
    samplerStates_[type] = value;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                          DWORD* value) const {
    if (!value || sampler != 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_MIPFILTER)
        return D3DERR_INVALIDCALL;
    *value = samplerStates_[type];
    return S_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
    // The device has a single light, so any index but 0 fails, here as in the other light methods.
    if (index != 0 || !light) return D3DERR_INVALIDCALL;
    light_ = *light;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light) const {
    if (index != 0 || !light) return D3DERR_INVALIDCALL;
    *light = light_;
    return S_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable) {
    if (index != 0) return D3DERR_INVALIDCALL;
    // Any non-zero value is stored as TRUE, so GetLightEnable reports just TRUE or FALSE.
    lightEnabled_ = enable ? TRUE : FALSE;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable) const {
    if (index != 0 || !enable) return D3DERR_INVALIDCALL;
    *enable = lightEnabled_;
    return S_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    material_ = *material;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material) const {
    if (!material) return D3DERR_INVALIDCALL;
    *material = material_;
    return S_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    // An empty viewport is refused, and the far edges are compared with the back buffer. In a
    // buffer 800 wide, X 300 with Width 500 ends at 800 and passes, while Width 501 fails. On
    // failure the previous viewport stays in force.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 ||
        viewport->X + viewport->Width > pp_.BackBufferWidth ||
        viewport->Y + viewport->Height > pp_.BackBufferHeight)
        return D3DERR_INVALIDCALL;
    viewport_ = *viewport;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) const {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return S_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    if (stage >= 2) return D3DERR_INVALIDCALL;
    // A texture's GL name is used by the device that draws with it, so one made by another device
    // is refused. Null is accepted and empties the stage.
    if (texture && texture->GetDevice() != this) return D3DERR_INVALIDCALL;
    textures_[stage] = texture;
    return S_OK;
}

// A stage out of range reads as null, just like an empty one. No reference is added here, so the
// caller must not release the result on account of this call.
IDirect3DTexture9* IDirect3DDevice9::GetTexture(DWORD stage) const {
    return stage < 2 ? textures_[stage] : nullptr;
}
