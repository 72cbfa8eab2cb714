// Formats and the adapter: colour conversion, format names, the format check and what a
// device on the adapter offers.
#include "platform/d3d/device.h"

#include <cmath>

#include "platform/d3d/device_internal.h"

// Clamps each channel to the range 0 to 1 and rounds to the nearest byte: 0.5 becomes 127.5 and
// then 128, so opaque (1, 0.5, 0) packs to 0xFFFF8000.
D3DCOLOR ColorValueToD3DCOLOR(const D3DCOLORVALUE& c) {
    auto byte = [](float v) {
        if (!(v > 0.0f)) return 0u;  // NaN too
        if (v >= 1.0f) return 255u;
        return static_cast<unsigned>(std::lround(v * 255.0f));
    };
    return D3DCOLOR_ARGB(byte(c.a), byte(c.r), byte(c.g), byte(c.b));
}

// Returns string literals, so the result is never null and must not be freed.
const WCHAR* FormatName(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8:
            return L"R8G8B8";
        case D3DFMT_A8R8G8B8:
            return L"A8R8G8B8";
        case D3DFMT_X8R8G8B8:
            return L"X8R8G8B8";
        case D3DFMT_R5G6B5:
            return L"R5G6B5";
        case D3DFMT_D24S8:
            return L"D24S8";
        case D3DFMT_D24X8:
            return L"D24X8";
        case D3DFMT_D16:
            return L"D16";
        case D3DFMT_INDEX16:
            return L"INDEX16";
        case D3DFMT_INDEX32:
            return L"INDEX32";
        default:
            return L"Unknown";
    }
}

// Answers from fixed lists without asking the driver. Of the usage bits only the depth-stencil one
// matters: with it the depth formats pass, without it just the two 32-bit colour formats do.
// R5G6B5 has a name above but is refused here.
HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT checkFormat) const {
    if (adapter != D3DADAPTER_DEFAULT || deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    const bool colour = checkFormat == D3DFMT_A8R8G8B8 || checkFormat == D3DFMT_X8R8G8B8;
    switch (resourceType) {
        case D3DRTYPE_TEXTURE:
        case D3DRTYPE_SURFACE:
            if (usage & D3DUSAGE_DEPTHSTENCIL)
                return (checkFormat == D3DFMT_D24S8 || checkFormat == D3DFMT_D24X8 ||
                        checkFormat == D3DFMT_D16)
                           ? S_OK
                           : D3DERR_NOTAVAILABLE;
            return colour ? S_OK : D3DERR_NOTAVAILABLE;
        default:
            return D3DERR_NOTAVAILABLE;
    }
}

// Everything not set below reads as zero after the reset, so a caller sees those abilities as
// absent. The device type is handed back as given, without a check.
HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) const {
    if (!caps || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{};
    caps->DeviceType = deviceType;
    caps->AdapterOrdinal = adapter;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->MaxPointSize = kMaxPointSize;
    caps->MaxActiveLights = 1;
    // A constant limit, not one queried from the GL context.
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    return S_OK;
}
