/*
 * Turns an image file into a texture in one pass: the name is made native, the image decoded
 * within the device's size limits, brought to the wanted size, colour-keyed and copied into a new
 * texture. The caller's image information is taken between decoding and resizing, so it describes
 * the file and not the texture. The output pointer is set only after the last step has succeeded.
 */
#include "platform/d3d/texture.h"

#include <strings.h>

#include <string>

#include "platform/d3d/image.h"

namespace {

// Goes by the letters after the last dot, in either case, and not by the file's contents. A name
// without a known extension is reported as TGA.
D3DXIMAGE_FILEFORMAT FileFormatOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (strcasecmp(ext.c_str(), "png") == 0) return D3DXIFF_PNG;
    if (strcasecmp(ext.c_str(), "jpg") == 0 || strcasecmp(ext.c_str(), "jpeg") == 0)
        return D3DXIFF_JPG;
    if (strcasecmp(ext.c_str(), "bmp") == 0) return D3DXIFF_BMP;
    return D3DXIFF_TGA;
}

// Nearest-sample rescale to an exact size.
Image Resample(const Image& image, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Scales the row down to the source: from 4 rows to 2 it picks 0 and 2, from 2 to 4 it
        // picks 0, 0, 1, 1. As y stays below height, the result stays below the image's height.
        // The wider type keeps the product from overflowing.
        const int sy = static_cast<int>(static_cast<long long>(y) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * image.width / width);
            out.pixels[static_cast<std::size_t>(y) * width + x] =
                image.pixels[static_cast<std::size_t>(sy) * image.width + sx];
        }
    }
    return out;
}

}  // namespace

HRESULT CreateTextureFromImageFileEx(IDirect3DDevice9* device, const WCHAR* file, UINT width,
                                     UINT height, UINT, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD, DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY*, IDirect3DTexture9** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !file) return D3DERR_INVALIDCALL;

    const std::string path = NativePath(file);
    // What the device cannot take as a texture is refused before its pixels are decoded.
    D3DCAPS9 caps{};
    if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_NOTAVAILABLE;
    Image image;
    if (!LoadImageFile(path, image, static_cast<int>(caps.MaxTextureWidth),
                       static_cast<int>(caps.MaxTextureHeight)) ||
        image.width <= 0 || image.height <= 0)
        return D3DERR_NOTAVAILABLE;
    if (info) {
        *info = D3DXIMAGE_INFO{};
        info->Width = static_cast<UINT>(image.width);
        info->Height = static_cast<UINT>(image.height);
        info->ImageFileFormat = FileFormatOf(path);
    }

    const bool keepSize = [&] {
        auto keeps = [](UINT v) {
            return v == 0 || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE;
        };
        return keeps(width) && keeps(height);
    }();
    // One side at D3DX_DEFAULT is enough to round both, and a size given for the other side is
    // then not used.
    if (width == D3DX_DEFAULT || height == D3DX_DEFAULT) {
        image = RoundUpToPowerOfTwo(image);
    } else if (!keepSize) {
        // A side left to the file keeps its own length while the other is stretched: a 100 × 50
        // image with width 0 and height 256 becomes 100 × 256.
        const int w =
            (width == 0 || width >= D3DX_FROM_FILE) ? image.width : static_cast<int>(width);
        const int h =
            (height == 0 || height >= D3DX_FROM_FILE) ? image.height : static_cast<int>(height);
        if (w > 8192 || h > 8192) return D3DERR_INVALIDCALL;
        if (w != image.width || h != image.height) image = Resample(image, w, h);
    }
    if (colorKey != 0)
        for (auto& p : image.pixels)
            if (p == colorKey) p = 0;

    // Only two formats are made: any request but X8R8G8B8, D3DFMT_UNKNOWN included, gets one with
    // alpha, which the colour key needs to show.
    if (format != D3DFMT_X8R8G8B8) format = D3DFMT_A8R8G8B8;
    IDirect3DTexture9* made = nullptr;
    HRESULT hr =
        device->CreateTexture(static_cast<UINT>(image.width), static_cast<UINT>(image.height), 1,
                              usage, format, pool, &made, nullptr);
    if (FAILED(hr)) return hr;
    hr = made->SetPixels(image.pixels.data());
    if (FAILED(hr)) {
        // The new texture has not been handed out yet, so it must be released here or it would
        // leak.
        made->Release();
        return hr;
    }
    *texture = made;
    return S_OK;
}

HRESULT CreateTextureFromImageFile(IDirect3DDevice9* device, const WCHAR* file,
                                   IDirect3DTexture9** texture) {
    return CreateTextureFromImageFileEx(device, file, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                        D3DX_FILTER_LINEAR, 0, nullptr, nullptr, texture);
}
