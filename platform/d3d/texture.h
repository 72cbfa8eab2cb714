// Textures from image files (TGA, PNG, JPEG, BMP), the utility library's loader.
#pragma once

#include "platform/d3d/device.h"

// Sizes and counts that the loader takes from the file or chooses itself.
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;          // the file's size rounded up to a power of two
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;  // the file's size as it is
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;        // the file's size as it is
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

// Filters for the rescale to a power of two.
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
};

struct D3DXIMAGE_INFO {
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 1;
    UINT MipLevels = 1;
    D3DFORMAT Format = D3DFMT_A8R8G8B8;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_TGA;
};

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

// Loads `file` (a name as the game writes it, see NativePath) into a new texture of `device`.
// Width and height: D3DX_DEFAULT rounds the file's size up to powers of two, D3DX_DEFAULT_NONPOW2
// or D3DX_FROM_FILE (or 0) keep it, anything else is the size asked for. One mip level is made
// whatever is asked. A non-zero colour key turns pixels of exactly that ARGB value into
// transparent black. The texture is always managed: it survives device resets. On failure
// `*texture` is null and the result says why (D3DERR_INVALIDCALL without a device or a file,
// D3DERR_NOTAVAILABLE for a file that cannot be read).
HRESULT CreateTextureFromImageFileEx(IDirect3DDevice9* device, const WCHAR* file, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);
// The same with every choice at its default.
HRESULT CreateTextureFromImageFile(IDirect3DDevice9* device, const WCHAR* file,
                                   IDirect3DTexture9** texture);
