// Resources: textures, vertex and index buffers, and the device's calls that make them.
#include "platform/d3d/device.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d/device_internal.h"

// The device keeps track of its resources from construction until the last Release, which must
// take this one off again before the memory goes.
IDirect3DResource9::IDirect3DResource9(IDirect3DDevice9* device) : device_(device) {
    if (device_) device_->Track(this);
}

IDirect3DResource9::~IDirect3DResource9() = default;

// Returns the remaining count. The last call frees the GL object while the derived object is still
// whole, and needs the device's context current for that. Without a device there is no GL work,
// only the delete.
ULONG IDirect3DResource9::Release() {
    if (--refs_ > 0) return refs_;
    if (device_) {
        device_->Untrack(this);
        device_->host_->MakeCurrent();
        FreeDeviceObjects();
    }
    delete this;
    return 0;
}

// Allocates storage with undefined contents, which SetPixels fills later. The GL context must
// already be current, as CreateTexture arranges.
IDirect3DTexture9::IDirect3DTexture9(IDirect3DDevice9* device, UINT width, UINT height,
                                     D3DFORMAT format, D3DPOOL pool)
    : IDirect3DResource9(device), width_(width), height_(height), format_(format), pool_(pool) {
    GLuint name = 0;
    glGenTextures(1, &name);
    name_ = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // There is only level 0. Without this limit GL's default minifying filter would expect a full
    // mipmap chain and treat the texture as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The binding was changed directly through GL, so the device is told that no texture is bound
    // now.
    if (device) device->TextureUnbound();
}

// Clearing the name makes a second call harmless. The device hears of the deletion because GL may
// hand out the same number again for a new texture.
void IDirect3DTexture9::FreeDeviceObjects() {
    GLuint name = name_;
    if (name) glDeleteTextures(1, &name);
    if (name && GetDevice()) GetDevice()->TextureDeleted(name);
    name_ = 0;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
    if (level != 0 || !desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_TEXTURE;
    desc->Usage = 0;
    desc->Pool = pool_;
    desc->Width = width_;
    desc->Height = height_;
    return S_OK;
}

// Replaces the whole texture. The caller must supply width * height pixels, tightly packed with no
// gap between rows.
HRESULT IDirect3DTexture9::SetPixels(const std::uint32_t* argb) {
    if (!argb || !GetDevice() || !name_) return D3DERR_INVALIDCALL;
    // Declared outside the branch because argb may point into it until the upload is done.
    std::vector<std::uint32_t> opaque;
    if (format_ == D3DFMT_X8R8G8B8) {
        opaque.assign(argb, argb + static_cast<std::size_t>(width_) * height_);
        // The X format has no meaningful alpha, but the GL storage is RGBA, so alpha is forced to
        // full: 0x00FF8040 becomes 0xFFFF8040.
        for (auto& p : opaque) p |= 0xFF000000u;
        argb = opaque.data();
    }
    glBindTexture(GL_TEXTURE_2D, name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                    static_cast<GLsizei>(height_), GL_BGRA, GL_UNSIGNED_BYTE, argb);
    glBindTexture(GL_TEXTURE_2D, 0);
    GetDevice()->TextureUnbound();
    return S_OK;
}

// Keeps a copy in memory beside the GL buffer of the same size. Lock hands out the copy, and
// Unlock sends the locked range on to GL.
IDirect3DBuffer9::IDirect3DBuffer9(IDirect3DDevice9* device, UINT length, unsigned target)
    : IDirect3DResource9(device), bytes_(length), target_(target) {
    if (!device) return;
    GLuint name = 0;
    glGenBuffersP(1, &name);
    name_ = name;
    device->BindBuffer(target_, name_);
    glBufferDataP(target_, static_cast<GLsizeiptr>(bytes_.size()), bytes_.data(), GL_STATIC_DRAW);
}

void IDirect3DBuffer9::FreeDeviceObjects() {
    GLuint name = name_;
    if (name) {
        glDeleteBuffersP(1, &name);
        if (GetDevice()) GetDevice()->BufferDeleted(name);
    }
    name_ = 0;
}

// One lock at a time. A size of 0 means everything from the offset to the end: in a 100-byte
// buffer, offset 60 locks 40 bytes.
HRESULT IDirect3DBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (!data || locked_ || offset > bytes_.size()) return D3DERR_INVALIDCALL;
    // The offset was checked first, so the subtraction cannot wrap. Comparing offset + size with
    // the length instead could overflow for a large size.
    if (size != 0 && size > bytes_.size() - offset) return D3DERR_INVALIDCALL;
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size != 0 ? size : static_cast<UINT>(bytes_.size()) - offset;
    lockFlags_ = flags;
    *data = bytes_.data() + offset;
    return S_OK;
}

HRESULT IDirect3DBuffer9::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    // Cleared before the device check, so the buffer can be locked again even when there is no GL
    // buffer to update.
    locked_ = false;
    IDirect3DDevice9* device = GetDevice();
    if (!device || !name_) return S_OK;
    device->host_->MakeCurrent();
    device->BindBuffer(target_, name_);
    // A discarded buffer gets new storage, so that no draw still reading the old one is
    // waited for.
    if (lockFlags_ & D3DLOCK_DISCARD)
        glBufferDataP(target_, static_cast<GLsizeiptr>(bytes_.size()), nullptr, GL_STREAM_DRAW);
    // Locking at the very end with size 0 is allowed and leaves nothing to send.
    if (lockSize_ > 0)
        glBufferSubDataP(target_, static_cast<GLintptr>(lockOffset_),
                         static_cast<GLsizeiptr>(lockSize_), bytes_.data() + lockOffset_);
    Uploaded();
    return S_OK;
}

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD,
                                               DWORD fvf)
    : IDirect3DBuffer9(device, length, GL_ARRAY_BUFFER), fvf_(fvf) {}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length,
                                             D3DFORMAT format)
    : IDirect3DBuffer9(device, length, GL_ELEMENT_ARRAY_BUFFER), format_(format) {}

// Finds the largest index after an upload. It scans the whole buffer, not just the locked range,
// because the write may have replaced the old maximum: if 9 in {5, 9, 2} becomes 1, the answer
// drops to 5. The cost therefore grows with the buffer's length at each Unlock.
void IDirect3DIndexBuffer9::Uploaded() {
    std::uint32_t largest = 0;
    if (format_ == D3DFMT_INDEX32) {
        for (std::size_t at = 0; at + 4 <= bytes_.size(); at += 4) {
            std::uint32_t index;
            std::memcpy(&index, bytes_.data() + at, 4);
            largest = std::max(largest, index);
        }
    } else {
        // Bytes left over at the end that do not fill an index are ignored: a length of 7 holds
        // three 16-bit indices.
        for (std::size_t at = 0; at + 2 <= bytes_.size(); at += 2) {
            std::uint16_t index;
            std::memcpy(&index, bytes_.data() + at, 2);
            largest = std::max<std::uint32_t>(largest, index);
        }
    }
    largest_ = largest;
}

// Accepts sides from 1 to 8192 and two 32-bit formats. The level count and usage are ignored, and
// the output is null after any failure with a valid pointer.
HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8))
        return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    *texture = new IDirect3DTexture9(this, width, height, format, pool);
    // A zero name means that GL created no texture. The object goes through Release, not a plain
    // delete, so that the device stops tracking it.
    if (!(*texture)->GLName()) {
        (*texture)->Release();
        *texture = nullptr;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return S_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL,
                                             IDirect3DVertexBuffer9** buffer, void*) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0) return D3DERR_INVALIDCALL;
    *buffer = new IDirect3DVertexBuffer9(this, length, usage, fvf);
    return S_OK;
}

// The format matters beyond this check: it sets the index width that Uploaded uses when it scans
// the data.
HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL,
                                            IDirect3DIndexBuffer9** buffer, void*) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new IDirect3DIndexBuffer9(this, length, format);
    return S_OK;
}
