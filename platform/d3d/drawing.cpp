// Drawing: vertex formats, the stream and indices, and the draws that read them.
#include "platform/d3d/device.h"

#include <cstring>

#include "platform/d3d/device_internal.h"

namespace {

// Gives the number of vertices or indices that `primitives` consumes. In strips and fans the first
// primitive takes a full set and each later one adds a single vertex, so 4 triangles need 12 as a
// list but 6 as a strip. Zero primitives must give 0, not the strip's extra 1 or 2, because the
// draws test for 0 to return early.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
        case D3DPT_POINTLIST:
            return primitives;
        case D3DPT_LINELIST:
            return primitives * 2;
        case D3DPT_LINESTRIP:
            return primitives ? primitives + 1 : 0;
        case D3DPT_TRIANGLELIST:
            return primitives * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return primitives ? primitives + 2 : 0;
    }
    // Not reached from the draws, which check the type with ValidPrimitive first.
    return 0;
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST:
            return GL_POINTS;
        case D3DPT_LINELIST:
            return GL_LINES;
        case D3DPT_LINESTRIP:
            return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST:
            return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN:
            return GL_TRIANGLE_FAN;
    }
    return GL_POINTS;
}

// Relies on the enumerators running without gaps from point list to triangle fan.
bool ValidPrimitive(D3DPRIMITIVETYPE type) {
    return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN;
}

}  // namespace

// Adds up the bytes of one vertex, and doubles as the format check: 0 means the draws cannot
// handle this format. Position, normal, diffuse and one texture coordinate pair give 12 + 12 + 4 +
// 8 = 36. The parts and sizes here must agree with the offsets worked out in Draw.
UINT VertexSizeOfFVF(DWORD fvf) {
    UINT size = 0;
    // Exactly one of the two position kinds must be set; neither or both ends in 0.
    const DWORD position = fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW);
    if (position == D3DFVF_XYZ)
        size += 12;
    else if (position == D3DFVF_XYZRHW)
        size += 16;
    else
        return 0;
    // Any bit outside this list would add or move data that Draw doesn't account for, so the whole
    // format is refused.
    if (fvf & ~(D3DFVF_XYZ | D3DFVF_XYZRHW | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1))
        return 0;
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_TEX1) size += 8;
    return size;
}

// Zero is accepted as "no format set", but the draws then fail, since its vertex size is 0. A
// refused format leaves the previous one in place.
HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
    if (fvf != 0 && VertexSizeOfFVF(fvf) == 0) return D3DERR_INVALIDCALL;
    fvf_ = fvf;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) const {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return S_OK;
}

// Only stream 0 exists. A null buffer is accepted and unsets the stream. Offset and stride are
// stored as given; each draw checks them against the format and the buffer's length, as either may
// change in between.
HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                          UINT stride) {
    if (stream != 0) return D3DERR_INVALIDCALL;
    if (buffer && buffer->GetDevice() != this) return D3DERR_INVALIDCALL;
    stream_ = buffer;
    streamOffset_ = offset;
    streamStride_ = stride;
    return S_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indices) {
    if (indices && indices->GetDevice() != this) return D3DERR_INVALIDCALL;
    indices_ = indices;
    return S_OK;
}

// Common end of the four draws. The caller has validated everything and bound the array buffer
// that holds the vertices; `at` is the byte offset of the first one there. `vertices` points to
// the same data in memory and is read only when colours have to be converted. `indices` is an
// offset when an element buffer is bound, and a memory address when none is.
void IDirect3DDevice9::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, std::uintptr_t at,
                            const std::uint8_t* vertices, UINT vertexCount, UINT stride, DWORD fvf,
                            std::uintptr_t indices, GLenumValue indexType, UINT indexCount) {
    const bool pretransformed = (fvf & D3DFVF_XYZRHW) == D3DFVF_XYZRHW;
    const bool hasNormal = fvf & D3DFVF_NORMAL;
    const bool hasDiffuse = fvf & D3DFVF_DIFFUSE;
    const bool hasTex = fvf & D3DFVF_TEX1;
    // GL reads every part in place, with the vertex's stride: the position's x, y, z (a
    // pretransformed w is left unread), the normal, the ARGB colour as BGRA bytes where the
    // context can read them so (else copied out as RGBA), the texture coordinates.
    const std::size_t normalAt = pretransformed ? 16 : 12;
    // Absent parts take no room. With an untransformed position and all parts, the normal is at
    // 12, the colour at 24 and the texture coordinates at 28; pretransformed without a normal, the
    // colour is at 16 and the coordinates at 20.
    const std::size_t diffuseAt = normalAt + (hasNormal ? 12 : 0);
    const std::size_t texAt = diffuseAt + (hasDiffuse ? 4 : 0);
    const auto glStride = static_cast<GLsizei>(stride);
    auto part = [at](std::size_t offset) { return reinterpret_cast<const void*>(at + offset); };

    ApplyStates(fvf);
    GLState& gl = *gl_;
    gl.EnableArray(GLState::kVertexArray, true);
    // Point records the new value as sent, so a true result must be followed by the matching GL
    // call or the cache would be wrong.
    if (gl.Point(GLState::kVertexArray, GL_FLOAT, glStride, at))
        glVertexPointer(3, GL_FLOAT, glStride, part(0));
    gl.EnableArray(GLState::kNormalArray, hasNormal);
    if (hasNormal) {
        if (gl.Point(GLState::kNormalArray, GL_FLOAT, glStride, at + normalAt))
            glNormalPointer(GL_FLOAT, glStride, part(normalAt));
        gl.zeroNormal.known = false;  // what a normal array leaves behind is undefined
    } else if (gl.zeroNormal.Change(true)) {
        // With a zero normal the light's direction contributes nothing, whatever normal was
        // current before.
        glNormal3f(0, 0, 0);
    }
    gl.EnableArray(GLState::kColorArray, hasDiffuse);
    if (hasDiffuse) {
        if (bgraColors_) {
            if (gl.Point(GLState::kColorArray, GL_BGRA, glStride, at + diffuseAt))
                glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, glStride, part(diffuseAt));
        } else {
            // Four bytes a vertex, for every vertex the draw may reach, as an index can name any
            // of them.
            colors_.resize(static_cast<std::size_t>(vertexCount) * 4);
            for (UINT i = 0; i < vertexCount; ++i) {
                std::uint32_t argb;
                // Copied by bytes, as a vertex in memory need not be aligned for a 32-bit read.
                std::memcpy(&argb, vertices + static_cast<std::size_t>(i) * stride + diffuseAt, 4);
                // 0x80FF4020 becomes the bytes FF, 40, 20, 80: red, green, blue, alpha.
                colors_[i * 4 + 0] = static_cast<std::uint8_t>(argb >> 16);
                colors_[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
                colors_[i * 4 + 2] = static_cast<std::uint8_t>(argb);
                colors_[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
            }
            // With a buffer bound GL would take the address of `colors_` as an offset into it, so
            // the binding is dropped for this one call. It is put back because the texture
            // coordinates below are still read from the vertex buffer.
            const unsigned buffer = gl.arrayBuffer.value;
            BindBuffer(GL_ARRAY_BUFFER, 0);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
            // The colour pointer now refers to `colors_`, which the cache doesn't describe;
            // forgetting it makes the next buffered colour array be sent again.
            gl.pointers[GLState::kColorArray].known = false;
            BindBuffer(GL_ARRAY_BUFFER, buffer);
        }
        // After a draw with a colour array the current colour is undefined, so white must be sent
        // again when next needed.
        gl.constantColor.known = false;
    } else if (gl.constantColor.Change(0xFFFFFFFFu)) {
        glColor4ub(255, 255, 255, 255);  // no diffuse colour: opaque white
    }
    gl.EnableArray(GLState::kTexCoordArray, hasTex);
    if (hasTex && gl.Point(GLState::kTexCoordArray, GL_FLOAT, glStride, at + texAt))
        glTexCoordPointer(2, GL_FLOAT, glStride, part(texAt));
    const GLenum mode = PrimitiveMode(type);
    // Zero stands for a draw without indices; the indexed draws return before this point when
    // their count is 0. The array draw starts at vertex 0 because the start vertex is already part
    // of `at`.
    if (indexCount)
        glDrawElements(mode, static_cast<GLsizei>(indexCount), indexType,
                       reinterpret_cast<const void*>(indices));
    else
        glDrawArrays(mode, 0, static_cast<GLsizei>(VertexCount(type, primitiveCount)));
}

// Leaves the device's buffer bound, as Draw expects, and returns the offset of the vertices in it,
// which is 0 because each upload replaces the whole contents.
std::uintptr_t IDirect3DDevice9::StreamVertices(const void* vertices, std::size_t bytes) {
    // Vertices from memory go through a buffer object of the device's, new storage each time.
    if (!streamBuffer_) {
        GLuint name = 0;
        glGenBuffersP(1, &name);
        streamBuffer_ = name;
    }
    BindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    glBufferDataP(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
    return 0;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                        UINT primitiveCount) {
    if (!inScene_ || !ValidPrimitive(type) || !stream_ || VertexSizeOfFVF(fvf_) == 0)
        return D3DERR_INVALIDCALL;
    const UINT stride = streamStride_;
    const UINT count = VertexCount(type, primitiveCount);
    if (stride < VertexSizeOfFVF(fvf_)) return D3DERR_INVALIDCALL;
    // Worked out in 64 bits so that a large start vertex cannot wrap round and pass the length
    // check.
    const std::uint64_t begin = static_cast<std::uint64_t>(streamOffset_) +
                                static_cast<std::uint64_t>(startVertex) * stride;
    const std::uint64_t end = begin + static_cast<std::uint64_t>(count) * stride;
    // Must come before the length check, where `end - stride` assumes at least one vertex.
    if (count == 0) return S_OK;
    // The last vertex needs only its own bytes, not a full stride: 3 vertices of 24 bytes at
    // stride 32 need 96 - 32 + 24 = 88.
    if (end - stride + VertexSizeOfFVF(fvf_) > stream_->Length()) return D3DERR_INVALIDCALL;
    BindBuffer(GL_ARRAY_BUFFER, stream_->name_);
    Draw(type, primitiveCount, static_cast<std::uintptr_t>(begin), stream_->Bytes() + begin, count,
         stride, fvf_, 0, 0, 0);
    return S_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                          const void* vertices, UINT stride) {
    if (!inScene_ || !ValidPrimitive(type) || !vertices || VertexSizeOfFVF(fvf_) == 0 ||
        stride < VertexSizeOfFVF(fvf_))
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0) return S_OK;
    // Stops at the end of the last vertex's data, so the caller's memory isn't read past it when
    // the stride is larger than the format.
    const std::size_t bytes = static_cast<std::size_t>(count - 1) * stride + VertexSizeOfFVF(fvf_);
    const std::uintptr_t at = StreamVertices(vertices, bytes);
    Draw(type, primitiveCount, at, static_cast<const std::uint8_t*>(vertices), count, stride, fvf_,
         0, 0, 0);
    // A draw from user memory leaves no stream set: stream draws need SetStreamSource again.
    stream_ = nullptr;
    return S_OK;
}

// Draws straight from the index buffer when its largest index fits the stream; otherwise checks
// the indices of this draw one by one and draws from a copy. The two unnamed parameters, the
// caller's vertex range, are ignored.
HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT,
                                               UINT startIndex, UINT primitiveCount) {
    if (!inScene_ || !ValidPrimitive(type) || !stream_ || !indices_ || VertexSizeOfFVF(fvf_) == 0 ||
        streamStride_ < VertexSizeOfFVF(fvf_))
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0) return S_OK;
    const UINT indexSize = indices_->Format() == D3DFMT_INDEX32 ? 4 : 2;
    if (static_cast<std::uint64_t>(startIndex + count) * indexSize > indices_->Length())
        return D3DERR_INVALIDCALL;
    const std::uint64_t available =
        stream_->Length() > streamOffset_ ? (stream_->Length() - streamOffset_) : 0;
    // Counts the whole vertices after the offset; the last may lack its padding. With 100 bytes,
    // stride 32 and size 24 this is 76 / 32 + 1 = 3. The stride can't be 0 here, since it was
    // checked against the format's size.
    const std::uint64_t vertexTotal = available >= VertexSizeOfFVF(fvf_)
                                          ? (available - VertexSizeOfFVF(fvf_)) / streamStride_ + 1
                                          : 0;
    BindBuffer(GL_ARRAY_BUFFER, stream_->name_);
    // Every index of the buffer within reach of the stream: GL reads the indices in place.
    if (baseVertex >= 0 && indices_->name_ &&
        static_cast<std::uint64_t>(indices_->largest_) + static_cast<std::uint64_t>(baseVertex) <
            vertexTotal) {
        // The base vertex is applied by moving the start of the arrays, so the indices stay as
        // they are. The vertex count passed on shrinks by the same amount.
        const std::uint64_t at =
            streamOffset_ + static_cast<std::uint64_t>(baseVertex) * streamStride_;
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->name_);
        Draw(type, primitiveCount, static_cast<std::uintptr_t>(at), stream_->Bytes() + at,
             static_cast<UINT>(vertexTotal - static_cast<std::uint64_t>(baseVertex)), streamStride_,
             fvf_, static_cast<std::uintptr_t>(startIndex) * indexSize,
             indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, count);
        return S_OK;
    }
    // Reached when the base is negative, the buffer has no GL name, or some index in it is out of
    // reach. That index may lie outside this draw's range, so the draw can still succeed.
    expanded_.resize(count);
    const std::uint8_t* raw = indices_->Bytes() + static_cast<std::size_t>(startIndex) * indexSize;
    for (UINT i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        if (indexSize == 4) {
            std::memcpy(&index, raw + i * 4, 4);
        } else {
            std::uint16_t small = 0;
            std::memcpy(&small, raw + i * 2, 2);
            index = small;
        }
        // Signed 64-bit, so index 2 with base -5 gives -3 and is refused instead of wrapping to a
        // huge index.
        const std::int64_t v = static_cast<std::int64_t>(index) + baseVertex;
        if (v < 0 || static_cast<std::uint64_t>(v) >= vertexTotal) return D3DERR_INVALIDCALL;
        expanded_[i] = static_cast<std::uint32_t>(v);
    }
    // With no element buffer bound, GL takes the address of `expanded_` as memory. The base is
    // already added to the indices, so the arrays start at the stream offset itself.
    BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    Draw(type, primitiveCount, streamOffset_, stream_->Bytes() + streamOffset_,
         static_cast<UINT>(vertexTotal), streamStride_, fvf_,
         reinterpret_cast<std::uintptr_t>(expanded_.data()), GL_UNSIGNED_INT, count);
    return S_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex,
                                                 UINT numVertices, UINT primitiveCount,
                                                 const void* indices, D3DFORMAT indexFormat,
                                                 const void* vertices, UINT stride) {
    if (!inScene_ || !ValidPrimitive(type) || !indices || !vertices || VertexSizeOfFVF(fvf_) == 0 ||
        stride < VertexSizeOfFVF(fvf_) ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0) return S_OK;
    // Indices count from the start of `vertices`, not from `minIndex`, so everything from vertex 0
    // is uploaded: `minIndex` 4 with 6 vertices makes 10.
    const UINT vertexTotal = minIndex + numVertices;
    expanded_.resize(count);
    for (UINT i = 0; i < count; ++i) {
        std::uint32_t index;
        if (indexFormat == D3DFMT_INDEX32) {
            std::memcpy(&index, static_cast<const std::uint8_t*>(indices) + i * 4, 4);
        } else {
            std::uint16_t small;
            std::memcpy(&small, static_cast<const std::uint8_t*>(indices) + i * 2, 2);
            index = small;
        }
        // Also covers a total of 0: every index is then refused, so the subtraction below never
        // starts from 0.
        if (index >= vertexTotal) return D3DERR_INVALIDCALL;
        expanded_[i] = index;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(vertexTotal - 1) * stride + VertexSizeOfFVF(fvf_);
    const std::uintptr_t at = StreamVertices(vertices, bytes);
    BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    Draw(type, primitiveCount, at, static_cast<const std::uint8_t*>(vertices), vertexTotal, stride,
         fvf_, reinterpret_cast<std::uintptr_t>(expanded_.data()), GL_UNSIGNED_INT, count);
    // As in DrawPrimitiveUP, but the indices are unset too. Calls refused above leave both as they
    // were.
    stream_ = nullptr;
    indices_ = nullptr;
    return S_OK;
}
