#include "platform/d3d/device.h"

#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The framebuffer calls are not part of OpenGL 2.1 proper; they come from the context.
namespace {

PFNGLGENFRAMEBUFFERSPROC glGenFramebuffersP;
PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffersP;
PFNGLBINDFRAMEBUFFERPROC glBindFramebufferP;
PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbufferP;
PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatusP;
PFNGLGENRENDERBUFFERSPROC glGenRenderbuffersP;
PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffersP;
PFNGLBINDRENDERBUFFERPROC glBindRenderbufferP;
PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorageP;
PFNGLGENBUFFERSPROC glGenBuffersP;
PFNGLDELETEBUFFERSPROC glDeleteBuffersP;
PFNGLBINDBUFFERPROC glBindBufferP;
PFNGLBUFFERDATAPROC glBufferDataP;
PFNGLBUFFERSUBDATAPROC glBufferSubDataP;

template <typename T>
bool Load(T& fn, const char* name) {
    fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return fn != nullptr;
}

bool LoadFramebufferCalls() {
    return Load(glGenFramebuffersP, "glGenFramebuffers") &&
           Load(glDeleteFramebuffersP, "glDeleteFramebuffers") &&
           Load(glBindFramebufferP, "glBindFramebuffer") &&
           Load(glFramebufferRenderbufferP, "glFramebufferRenderbuffer") &&
           Load(glCheckFramebufferStatusP, "glCheckFramebufferStatus") &&
           Load(glGenRenderbuffersP, "glGenRenderbuffers") &&
           Load(glDeleteRenderbuffersP, "glDeleteRenderbuffers") &&
           Load(glBindRenderbufferP, "glBindRenderbuffer") &&
           Load(glRenderbufferStorageP, "glRenderbufferStorage") &&
           Load(glGenBuffersP, "glGenBuffers") && Load(glDeleteBuffersP, "glDeleteBuffers") &&
           Load(glBindBufferP, "glBindBuffer") && Load(glBufferDataP, "glBufferData") &&
           Load(glBufferSubDataP, "glBufferSubData");
}

const D3DMATRIX kIdentity = [] {
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}();

void ColorToFloats(D3DCOLOR c, float out[4]) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>((c >> 24) & 0xFF) / 255.0f;
}

void ValueToFloats(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

GLenum CompareFunction(DWORD f) {
    switch (f) {
        case D3DCMP_NEVER:
            return GL_NEVER;
        case D3DCMP_LESS:
            return GL_LESS;
        case D3DCMP_EQUAL:
            return GL_EQUAL;
        case D3DCMP_LESSEQUAL:
            return GL_LEQUAL;
        case D3DCMP_GREATER:
            return GL_GREATER;
        case D3DCMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

GLenum BlendFactor(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_ONE:
            return GL_ONE;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        default:
            return GL_ONE;
    }
}

GLenum StageSource(DWORD arg) {
    switch (arg & 0x0F) {
        case D3DTA_TEXTURE:
            return GL_TEXTURE;
        case D3DTA_CURRENT:
            return GL_PREVIOUS;
        default:
            return GL_PRIMARY_COLOR;
    }
}

// One combiner channel (colour or alpha) of texture stage 0.
void SetCombiner(bool alpha, DWORD op, DWORD arg1, DWORD arg2) {
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum src0 = alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB;
    const GLenum src1 = alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB;
    const GLenum operand0 = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB;
    const GLenum operand1 = alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB;
    const GLint operand = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    GLint mode = GL_MODULATE;
    GLenum first = StageSource(arg1), second = StageSource(arg2);
    GLfloat scale = 1.0f;
    switch (op) {
        case D3DTOP_SELECTARG1:
            mode = GL_REPLACE;
            break;
        case D3DTOP_SELECTARG2:
            mode = GL_REPLACE;
            first = second;
            break;
        case D3DTOP_MODULATE2X:
            scale = 2.0f;
            break;
        case D3DTOP_ADD:
            mode = GL_ADD;
            break;
        case D3DTOP_DISABLE:
            mode = GL_REPLACE;
            first = GL_PRIMARY_COLOR;
            break;
        default:
            break;
    }
    glTexEnvi(GL_TEXTURE_ENV, combine, mode);
    glTexEnvi(GL_TEXTURE_ENV, src0, static_cast<GLint>(first));
    glTexEnvi(GL_TEXTURE_ENV, src1, static_cast<GLint>(second));
    glTexEnvi(GL_TEXTURE_ENV, operand0, operand);
    glTexEnvi(GL_TEXTURE_ENV, operand1, operand);
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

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

bool ValidPrimitive(D3DPRIMITIVETYPE type) {
    return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN;
}

constexpr float kMinPointSize = 1.0f;
constexpr float kMaxPointSize = 64.0f;

}  // namespace

// What the context was last given, so that a draw sends only what changed. Everything starts
// unknown (after creation and every reset); the device's own direct calls keep it up to date.
struct IDirect3DDevice9::GLState {
    // A value as last sent; compared and copied as plain bytes (floats by their bits).
    template <typename T>
    struct Sent {
        T value;
        bool known = false;
        // True (and remembered) when `v` differs from what was sent.
        bool Change(const T& v) {
            if (known && std::memcmp(&value, &v, sizeof v) == 0) return false;
            std::memcpy(&value, &v, sizeof v);
            known = true;
            return true;
        }
    };

    enum Cap {
        kLighting,
        kLight0,
        kColorMaterial,
        kNormalize,
        kDepthTest,
        kBlend,
        kAlphaTest,
        kCullFace,
        kPointSprite,
        kTexture2D,
        kCapCount
    };
    static constexpr GLenum kCapNames[kCapCount] = {
        GL_LIGHTING, GL_LIGHT0,     GL_COLOR_MATERIAL, GL_NORMALIZE,    GL_DEPTH_TEST,
        GL_BLEND,    GL_ALPHA_TEST, GL_CULL_FACE,      GL_POINT_SPRITE, GL_TEXTURE_2D,
    };
    Sent<bool> caps[kCapCount];
    void Enable(Cap cap, bool on) {
        if (caps[cap].Change(on)) on ? glEnable(kCapNames[cap]) : glDisable(kCapNames[cap]);
    }

    enum Array { kVertexArray, kNormalArray, kColorArray, kTexCoordArray, kArrayCount };
    static constexpr GLenum kArrayNames[kArrayCount] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY,
                                                        GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY};
    Sent<bool> arrays[kArrayCount];
    // Where each array reads: the buffer bound when it was given, the place, the stride and
    // the format (a buffer's new storage keeps its arrays).
    struct Pointer {
        unsigned buffer;
        std::uintptr_t at;
        GLsizei stride;
        GLenum format;
    };
    Sent<Pointer> pointers[kArrayCount];
    bool Point(Array array, GLenum format, GLsizei stride, std::uintptr_t at) {
        return pointers[array].Change({arrayBuffer.value, at, stride, format});
    }
    void EnableArray(Array array, bool on) {
        if (arrays[array].Change(on))
            on ? glEnableClientState(kArrayNames[array]) : glDisableClientState(kArrayNames[array]);
    }

    struct Projection {
        bool pretransformed;
        D3DVIEWPORT9 viewport;  // for pretransformed vertices
        D3DMATRIX matrix;       // for the others
    };
    struct ModelView {
        bool pretransformed;
        D3DMATRIX view, world;
    };
    struct Light {
        D3DLIGHT9 light;
        D3DMATRIX view;
    };
    struct Material {
        D3DMATERIAL9 material;
        bool specular;
    };
    struct Combiner {
        DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    };
    struct Blend {
        DWORD source, destination;
    };
    struct AlphaTest {
        DWORD function, reference;
    };

    Sent<unsigned> framebuffer;
    Sent<unsigned> arrayBuffer, elementBuffer;
    Sent<GLint[4]> viewport;
    Sent<float[2]> depthRange;
    Sent<Projection> projection;
    Sent<ModelView> modelView;  // unknown while the light's placement is loaded
    Sent<Light> light;
    Sent<D3DCOLOR> ambient;
    Sent<bool> lightModel;  // the fixed parts: local viewer, one side, colour material
    Sent<bool> separateSpecular;
    Sent<Material> material;
    Sent<DWORD> depthFunction;
    Sent<bool> depthMask;
    Sent<Blend> blend;
    Sent<AlphaTest> alphaTest;
    Sent<bool> fixedRaster;  // front faces clockwise, no point smoothing
    Sent<GLenum> cullFace;
    Sent<GLenum> polygonMode;
    Sent<float> pointSize;
    Sent<bool> coordReplace;
    Sent<unsigned> texture;
    Sent<bool> combine;
    Sent<Combiner> combiner;
    Sent<bool> zeroNormal;  // the current normal is (0, 0, 0)
    Sent<std::uint32_t> constantColor;
};

// ---------------------------------------------------------------------------------------------

D3DCOLOR ColorValueToD3DCOLOR(const D3DCOLORVALUE& c) {
    auto byte = [](float v) {
        if (!(v > 0.0f)) return 0u;  // NaN too
        if (v >= 1.0f) return 255u;
        return static_cast<unsigned>(std::lround(v * 255.0f));
    };
    return D3DCOLOR_ARGB(byte(c.a), byte(c.r), byte(c.g), byte(c.b));
}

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

UINT VertexSizeOfFVF(DWORD fvf) {
    UINT size = 0;
    const DWORD position = fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW);
    if (position == D3DFVF_XYZ)
        size += 12;
    else if (position == D3DFVF_XYZRHW)
        size += 16;
    else
        return 0;
    if (fvf & ~(D3DFVF_XYZ | D3DFVF_XYZRHW | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1))
        return 0;
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_TEX1) size += 8;
    return size;
}

// ---------------------------------------------------------------------------------------------
// Resources

IDirect3DResource9::IDirect3DResource9(IDirect3DDevice9* device) : device_(device) {
    if (device_) device_->Track(this);
}

IDirect3DResource9::~IDirect3DResource9() = default;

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

IDirect3DTexture9::IDirect3DTexture9(IDirect3DDevice9* device, UINT width, UINT height,
                                     D3DFORMAT format, D3DPOOL pool)
    : IDirect3DResource9(device), width_(width), height_(height), format_(format), pool_(pool) {
    GLuint name = 0;
    glGenTextures(1, &name);
    name_ = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (device) device->TextureUnbound();
}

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

HRESULT IDirect3DTexture9::SetPixels(const std::uint32_t* argb) {
    if (!argb || !GetDevice() || !name_) return D3DERR_INVALIDCALL;
    std::vector<std::uint32_t> opaque;
    if (format_ == D3DFMT_X8R8G8B8) {
        opaque.assign(argb, argb + static_cast<std::size_t>(width_) * height_);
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

HRESULT IDirect3DBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (!data || locked_ || offset > bytes_.size()) return D3DERR_INVALIDCALL;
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
    locked_ = false;
    IDirect3DDevice9* device = GetDevice();
    if (!device || !name_) return S_OK;
    device->host_->MakeCurrent();
    device->BindBuffer(target_, name_);
    // A discarded buffer gets new storage, so that no draw still reading the old one is
    // waited for.
    if (lockFlags_ & D3DLOCK_DISCARD)
        glBufferDataP(target_, static_cast<GLsizeiptr>(bytes_.size()), nullptr, GL_STREAM_DRAW);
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

void IDirect3DIndexBuffer9::Uploaded() {
    std::uint32_t largest = 0;
    if (format_ == D3DFMT_INDEX32) {
        for (std::size_t at = 0; at + 4 <= bytes_.size(); at += 4) {
            std::uint32_t index;
            std::memcpy(&index, bytes_.data() + at, 4);
            largest = std::max(largest, index);
        }
    } else {
        for (std::size_t at = 0; at + 2 <= bytes_.size(); at += 2) {
            std::uint16_t index;
            std::memcpy(&index, bytes_.data() + at, 2);
            largest = std::max<std::uint32_t>(largest, index);
        }
    }
    largest_ = largest;
}

// ---------------------------------------------------------------------------------------------
// The device

IDirect3DDevice9* IDirect3DDevice9::Create(DeviceHost* host, const D3DPRESENT_PARAMETERS& pp,
                                           DWORD behaviorFlags) {
    if (!host || pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) return nullptr;
    host->MakeCurrent();
    if (!LoadFramebufferCalls()) return nullptr;
    auto* device = new IDirect3DDevice9(host, pp, behaviorFlags);
    device->bgraColors_ = SDL_GL_ExtensionSupported("GL_ARB_vertex_array_bgra") ||
                          SDL_GL_ExtensionSupported("GL_EXT_vertex_array_bgra");
    if (!device->CreateBackBuffer()) {
        delete device;
        return nullptr;
    }
    device->SetDefaultStates();
    return device;
}

IDirect3DDevice9::IDirect3DDevice9(DeviceHost* host, const D3DPRESENT_PARAMETERS& pp,
                                   DWORD behaviorFlags)
    : host_(host), pp_(pp), behavior_(behaviorFlags), gl_(std::make_unique<GLState>()) {}

IDirect3DDevice9::~IDirect3DDevice9() {
    host_->MakeCurrent();
    // What is still held outlives the device as plain memory.
    for (IDirect3DResource9* r : resources_) {
        r->FreeDeviceObjects();
        r->device_ = nullptr;
    }
    resources_.clear();
    if (streamBuffer_) {
        GLuint name = streamBuffer_;
        glDeleteBuffersP(1, &name);
    }
    FreeBackBuffer();
}

void IDirect3DDevice9::Track(IDirect3DResource9* resource) {
    resources_.push_back(resource);
}

void IDirect3DDevice9::Untrack(IDirect3DResource9* resource) {
    resources_.erase(std::remove(resources_.begin(), resources_.end(), resource), resources_.end());
    for (auto*& t : textures_)
        if (t == resource) t = nullptr;
    if (stream_ == resource) stream_ = nullptr;
    if (indices_ == resource) indices_ = nullptr;
}

bool IDirect3DDevice9::CreateBackBuffer() {
    GLuint fb = 0, color = 0, depth = 0;
    glGenFramebuffersP(1, &fb);
    glGenRenderbuffersP(1, &color);
    glGenRenderbuffersP(1, &depth);
    const auto w = static_cast<GLsizei>(pp_.BackBufferWidth);
    const auto h = static_cast<GLsizei>(pp_.BackBufferHeight);
    glBindRenderbufferP(GL_RENDERBUFFER, color);
    glRenderbufferStorageP(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbufferP(GL_RENDERBUFFER, depth);
    glRenderbufferStorageP(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbufferP(GL_RENDERBUFFER, 0);
    glBindFramebufferP(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbufferP(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glFramebufferRenderbufferP(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glFramebufferRenderbufferP(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    framebuffer_ = fb;
    colorBuffer_ = color;
    depthBuffer_ = depth;
    const bool complete = glCheckFramebufferStatusP(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    return complete;
}

void IDirect3DDevice9::FreeBackBuffer() {
    GLuint fb = framebuffer_, color = colorBuffer_, depth = depthBuffer_;
    glBindFramebufferP(GL_FRAMEBUFFER, 0);
    if (fb) glDeleteFramebuffersP(1, &fb);
    if (color) glDeleteRenderbuffersP(1, &color);
    if (depth) glDeleteRenderbuffersP(1, &depth);
    framebuffer_ = colorBuffer_ = depthBuffer_ = 0;
}

void IDirect3DDevice9::SetDefaultStates() {
    // The back buffer was just made with direct calls: nothing sent before is known to hold.
    *gl_ = GLState{};
    world_ = view_ = projection_ = kIdentity;
    std::fill(std::begin(renderStates_), std::end(renderStates_), 0);
    renderStates_[D3DRS_ZENABLE] = D3DZB_TRUE;
    renderStates_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    renderStates_[D3DRS_ZWRITEENABLE] = TRUE;
    renderStates_[D3DRS_ALPHATESTENABLE] = FALSE;
    renderStates_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    renderStates_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    renderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
    renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    renderStates_[D3DRS_ALPHAREF] = 0;
    renderStates_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    renderStates_[D3DRS_ALPHABLENDENABLE] = FALSE;
    renderStates_[D3DRS_SPECULARENABLE] = FALSE;
    renderStates_[D3DRS_LIGHTING] = TRUE;
    renderStates_[D3DRS_AMBIENT] = 0;
    renderStates_[D3DRS_COLORVERTEX] = TRUE;
    renderStates_[D3DRS_NORMALIZENORMALS] = FALSE;
    renderStates_[D3DRS_POINTSIZE] = FloatToDWORD(1.0f);
    renderStates_[D3DRS_POINTSIZE_MIN] = FloatToDWORD(kMinPointSize);
    renderStates_[D3DRS_POINTSPRITEENABLE] = FALSE;
    renderStates_[D3DRS_POINTSCALEENABLE] = FALSE;
    renderStates_[D3DRS_POINTSIZE_MAX] = FloatToDWORD(kMaxPointSize);

    for (auto& stage : stageStates_) {
        stage[D3DTSS_COLOROP] = D3DTOP_DISABLE;
        stage[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stage[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    }
    stageStates_[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
    stageStates_[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;

    std::fill(std::begin(samplerStates_), std::end(samplerStates_), 0);
    samplerStates_[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    samplerStates_[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    samplerStates_[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    samplerStates_[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    samplerStates_[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;

    light_ = D3DLIGHT9{};
    lightEnabled_ = FALSE;
    material_ = D3DMATERIAL9{};
    material_.Diffuse = {1, 1, 1, 1};
    viewport_ = {0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
    for (auto& t : textures_) t = nullptr;
    fvf_ = 0;
    stream_ = nullptr;
    streamOffset_ = streamStride_ = 0;
    indices_ = nullptr;
}

HRESULT IDirect3DDevice9::Reset(const D3DPRESENT_PARAMETERS& pp) {
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    inScene_ = false;
    FreeBackBuffer();
    const D3DPRESENT_PARAMETERS previous = pp_;
    pp_ = pp;
    if (!CreateBackBuffer()) {
        FreeBackBuffer();
        pp_ = previous;
        CreateBackBuffer();
        SetDefaultStates();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    SetDefaultStates();
    return S_OK;
}

HRESULT IDirect3DDevice9::GetBackBufferDesc(D3DSURFACE_DESC* desc) const {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = pp_.BackBufferFormat;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = D3DUSAGE_RENDERTARGET;
    desc->Pool = D3DPOOL_DEFAULT;
    desc->Width = pp_.BackBufferWidth;
    desc->Height = pp_.BackBufferHeight;
    return S_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const {
    if (!caps) return D3DERR_INVALIDCALL;
    IDirect3D9 d3d;
    return d3d.GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, caps);
}

HRESULT IDirect3DDevice9::BeginScene() {
    if (inScene_ || failBeginScene_ || host_->IsMinimized()) return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    BindFramebuffer();
    inScene_ = true;
    return S_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    glFlush();
    return S_OK;
}

HRESULT IDirect3DDevice9::Present() {
    if (inScene_) return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    glBindFramebufferP(GL_READ_FRAMEBUFFER, framebuffer_);
    host_->Present(framebuffer_, pp_.BackBufferWidth, pp_.BackBufferHeight);
    glBindFramebufferP(GL_FRAMEBUFFER, framebuffer_);
    gl_->framebuffer.Change(framebuffer_);
    return S_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil) {
    if ((count != 0 && !rects) ||
        !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    BindFramebuffer();
    float c[4];
    ColorToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    glClearStencil(static_cast<GLint>(stencil));
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
    // A clear ignores the write masks of drawing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    SetDepthMask(true);
    glStencilMask(0xFFFFFFFFu);
    const auto h = static_cast<LONG>(pp_.BackBufferHeight);
    glEnable(GL_SCISSOR_TEST);
    auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max<LONG>(x1, static_cast<LONG>(viewport_.X));
        y1 = std::max<LONG>(y1, static_cast<LONG>(viewport_.Y));
        x2 = std::min<LONG>(x2, static_cast<LONG>(viewport_.X + viewport_.Width));
        y2 = std::min<LONG>(y2, static_cast<LONG>(viewport_.Y + viewport_.Height));
        if (x2 <= x1 || y2 <= y1) return;
        glScissor(x1, h - y2, x2 - x1, y2 - y1);
        glClear(mask);
    };
    if (count == 0) {
        clearRect(0, 0, static_cast<LONG>(pp_.BackBufferWidth), h);
    } else {
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    glDisable(GL_SCISSOR_TEST);
    SetDepthMask(renderStates_[D3DRS_ZWRITEENABLE] != 0);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// States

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
    if (texture && texture->GetDevice() != this) return D3DERR_INVALIDCALL;
    textures_[stage] = texture;
    return S_OK;
}

IDirect3DTexture9* IDirect3DDevice9::GetTexture(DWORD stage) const {
    return stage < 2 ? textures_[stage] : nullptr;
}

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

// ---------------------------------------------------------------------------------------------
// Drawing

void IDirect3DDevice9::BindFramebuffer() {
    if (gl_->framebuffer.Change(framebuffer_)) glBindFramebufferP(GL_FRAMEBUFFER, framebuffer_);
}

void IDirect3DDevice9::SetDepthMask(bool on) {
    if (gl_->depthMask.Change(on)) glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void IDirect3DDevice9::BindBuffer(unsigned target, unsigned name) {
    auto& sent = target == GL_ARRAY_BUFFER ? gl_->arrayBuffer : gl_->elementBuffer;
    if (sent.Change(name)) glBindBufferP(target, name);
}

void IDirect3DDevice9::BufferDeleted(unsigned name) {
    // Deleting a bound buffer leaves none bound there, nor under any array that read it.
    for (auto* sent : {&gl_->arrayBuffer, &gl_->elementBuffer})
        if (sent->known && sent->value == name) sent->Change(0);
    for (auto& pointer : gl_->pointers)
        if (pointer.known && pointer.value.buffer == name) pointer.known = false;
}

void IDirect3DDevice9::TextureUnbound() {
    gl_->texture.Change(0);
}

void IDirect3DDevice9::TextureDeleted(unsigned name) {
    // Deleting the bound texture leaves none bound.
    if (gl_->texture.known && gl_->texture.value == name) gl_->texture.Change(0);
}

void IDirect3DDevice9::ApplyStates(DWORD fvf) {
    GLState& gl = *gl_;
    const DWORD* rs = renderStates_;
    const bool pretransformed = (fvf & D3DFVF_XYZRHW) == D3DFVF_XYZRHW;
    const auto h = static_cast<GLsizei>(pp_.BackBufferHeight);

    BindFramebuffer();
    const GLint viewport[4] = {
        static_cast<GLint>(viewport_.X), h - static_cast<GLint>(viewport_.Y + viewport_.Height),
        static_cast<GLint>(viewport_.Width), static_cast<GLint>(viewport_.Height)};
    if (gl.viewport.Change(viewport))
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    const float depthRange[2] = {viewport_.MinZ, viewport_.MaxZ};
    if (gl.depthRange.Change(depthRange)) glDepthRange(depthRange[0], depthRange[1]);

    GLState::Projection projection{};
    projection.pretransformed = pretransformed;
    if (pretransformed)
        projection.viewport = viewport_;
    else
        projection.matrix = projection_;
    if (gl.projection.Change(projection)) {
        glMatrixMode(GL_PROJECTION);
        if (pretransformed) {
            // Back-buffer pixels, y downwards, z 0..1 straight into depth.
            glLoadIdentity();
            glOrtho(static_cast<double>(viewport_.X),
                    static_cast<double>(viewport_.X + viewport_.Width),
                    static_cast<double>(viewport_.Y + viewport_.Height),
                    static_cast<double>(viewport_.Y), 0.0, -1.0);
        } else {
            // Clip depth 0..w to OpenGL's -w..w: z' = 2z - w after the game's projection.
            static const GLfloat remap[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
            glLoadMatrixf(remap);
            glMultMatrixf(&projection_.m[0][0]);
        }
        glMatrixMode(GL_MODELVIEW);
    }

    const bool lighting = rs[D3DRS_LIGHTING] && !pretransformed && (fvf & D3DFVF_NORMAL);
    gl.Enable(GLState::kLighting, lighting);
    if (lighting) {
        gl.Enable(GLState::kLight0, lightEnabled_ != FALSE);
        // The light is given in world space: it is placed under the view alone.
        if (lightEnabled_ && gl.light.Change({light_, view_})) {
            glLoadMatrixf(&view_.m[0][0]);
            gl.modelView.known = false;
            float c[4];
            ValueToFloats(light_.Diffuse, c);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
            ValueToFloats(light_.Specular, c);
            glLightfv(GL_LIGHT0, GL_SPECULAR, c);
            ValueToFloats(light_.Ambient, c);
            glLightfv(GL_LIGHT0, GL_AMBIENT, c);
            if (light_.Type == D3DLIGHT_DIRECTIONAL) {
                const GLfloat towards[4] = {-light_.Direction.x, -light_.Direction.y,
                                            -light_.Direction.z, 0.0f};
                glLightfv(GL_LIGHT0, GL_POSITION, towards);
                glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
                glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f);
                glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.0f);
                glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.0f);
            } else {
                const GLfloat at[4] = {light_.Position.x, light_.Position.y, light_.Position.z,
                                       1.0f};
                glLightfv(GL_LIGHT0, GL_POSITION, at);
                const GLfloat dir[3] = {light_.Direction.x, light_.Direction.y, light_.Direction.z};
                glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, dir);
                glLightf(GL_LIGHT0, GL_SPOT_CUTOFF,
                         light_.Type == D3DLIGHT_SPOT
                             ? std::clamp(light_.Phi * 0.5f * 57.29578f, 0.0f, 90.0f)
                             : 180.0f);
                glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, light_.Attenuation0);
                glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, light_.Attenuation1);
                glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, light_.Attenuation2);
            }
        }
        if (gl.ambient.Change(rs[D3DRS_AMBIENT])) {
            float ambient[4];
            ColorToFloats(rs[D3DRS_AMBIENT], ambient);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        }
        if (gl.lightModel.Change(true)) {
            glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
            glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
        }
        const bool specular = rs[D3DRS_SPECULARENABLE] != 0;
        if (gl.separateSpecular.Change(specular))
            glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                          specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        if (gl.material.Change({material_, specular})) {
            float c[4];
            ValueToFloats(material_.Diffuse, c);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
            ValueToFloats(material_.Ambient, c);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
            ValueToFloats(material_.Emissive, c);
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
            if (specular) {
                ValueToFloats(material_.Specular, c);
            } else {
                c[0] = c[1] = c[2] = c[3] = 0.0f;
            }
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(material_.Power, 0.0f, 128.0f));
        }
        // Colour material follows the vertices' colour into the diffuse material, so the
        // material sent last is no longer what GL holds once it has been on.
        const bool colorMaterial = rs[D3DRS_COLORVERTEX] && (fvf & D3DFVF_DIFFUSE);
        if (colorMaterial) gl.material.known = false;
        gl.Enable(GLState::kColorMaterial, colorMaterial);
        gl.Enable(GLState::kNormalize, rs[D3DRS_NORMALIZENORMALS] != 0);
    } else {
        gl.Enable(GLState::kColorMaterial, false);
        gl.Enable(GLState::kNormalize, false);
    }
    GLState::ModelView modelView{};
    modelView.pretransformed = pretransformed;
    if (!pretransformed) {
        modelView.view = view_;
        modelView.world = world_;
    }
    if (gl.modelView.Change(modelView)) {
        if (pretransformed) {
            glLoadIdentity();
        } else {
            glLoadMatrixf(&view_.m[0][0]);
            glMultMatrixf(&world_.m[0][0]);
        }
    }

    // Depth, blending, alpha test, culling, fill.
    gl.Enable(GLState::kDepthTest, rs[D3DRS_ZENABLE] != 0);
    if (rs[D3DRS_ZENABLE] && gl.depthFunction.Change(rs[D3DRS_ZFUNC]))
        glDepthFunc(CompareFunction(rs[D3DRS_ZFUNC]));
    SetDepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    gl.Enable(GLState::kBlend, rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (rs[D3DRS_ALPHABLENDENABLE] && gl.blend.Change({rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]}))
        glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
    gl.Enable(GLState::kAlphaTest, rs[D3DRS_ALPHATESTENABLE] != 0);
    if (rs[D3DRS_ALPHATESTENABLE] &&
        gl.alphaTest.Change({rs[D3DRS_ALPHAFUNC], rs[D3DRS_ALPHAREF] & 0xFF}))
        glAlphaFunc(CompareFunction(rs[D3DRS_ALPHAFUNC]),
                    static_cast<GLfloat>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    if (gl.fixedRaster.Change(true)) {
        glFrontFace(GL_CW);
        glDisable(GL_POINT_SMOOTH);
    }
    const DWORD cull = rs[D3DRS_CULLMODE];
    gl.Enable(GLState::kCullFace, cull == D3DCULL_CCW || cull == D3DCULL_CW);
    if (cull == D3DCULL_CCW || cull == D3DCULL_CW) {
        const GLenum face = cull == D3DCULL_CCW ? GL_BACK : GL_FRONT;
        if (gl.cullFace.Change(face)) glCullFace(face);
    }
    const GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                        : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                  : GL_FILL;
    if (gl.polygonMode.Change(fill)) glPolygonMode(GL_FRONT_AND_BACK, fill);
    const float pointSize =
        std::clamp(DWORDToFloat(rs[D3DRS_POINTSIZE]), kMinPointSize, kMaxPointSize);
    if (gl.pointSize.Change(pointSize)) glPointSize(pointSize);
    const bool sprites = rs[D3DRS_POINTSPRITEENABLE] != 0;
    gl.Enable(GLState::kPointSprite, sprites);
    if (gl.coordReplace.Change(sprites))
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, sprites ? GL_TRUE : GL_FALSE);

    // Texture stage 0; a stage without a texture shows the diffuse colour.
    IDirect3DTexture9* texture = textures_[0];
    const DWORD* stage = stageStates_[0];
    const bool textured = texture && texture->GLName() && stage[D3DTSS_COLOROP] != D3DTOP_DISABLE;
    if (textured) {
        gl.Enable(GLState::kTexture2D, true);
        if (gl.texture.Change(texture->GLName())) glBindTexture(GL_TEXTURE_2D, texture->GLName());
        auto filter = [](DWORD f) { return f == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST; };
        auto address = [](DWORD a) {
            return a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        };
        // Filtering and addressing belong to the texture object: each remembers its own.
        const GLint sampling[4] = {
            filter(samplerStates_[D3DSAMP_MAGFILTER]), filter(samplerStates_[D3DSAMP_MINFILTER]),
            address(samplerStates_[D3DSAMP_ADDRESSU]), address(samplerStates_[D3DSAMP_ADDRESSV])};
        static constexpr GLenum kSampling[4] = {GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER,
                                                GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
        for (int i = 0; i < 4; ++i) {
            if (texture->sampling_[i] != sampling[i]) {
                glTexParameteri(GL_TEXTURE_2D, kSampling[i], sampling[i]);
                texture->sampling_[i] = sampling[i];
            }
        }
        if (gl.combine.Change(true)) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        const bool alphaOff = stage[D3DTSS_ALPHAOP] == D3DTOP_DISABLE;
        const GLState::Combiner combiner{
            stage[D3DTSS_COLOROP],
            stage[D3DTSS_COLORARG1],
            stage[D3DTSS_COLORARG2],
            alphaOff ? static_cast<DWORD>(D3DTOP_SELECTARG2) : stage[D3DTSS_ALPHAOP],
            stage[D3DTSS_ALPHAARG1],
            alphaOff ? D3DTA_DIFFUSE : stage[D3DTSS_ALPHAARG2]};
        if (gl.combiner.Change(combiner)) {
            SetCombiner(false, combiner.colorOp, combiner.colorArg1, combiner.colorArg2);
            SetCombiner(true, combiner.alphaOp, combiner.alphaArg1, combiner.alphaArg2);
        }
    } else {
        if (gl.texture.Change(0)) glBindTexture(GL_TEXTURE_2D, 0);
        gl.Enable(GLState::kTexture2D, false);
    }
}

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
    const std::size_t diffuseAt = normalAt + (hasNormal ? 12 : 0);
    const std::size_t texAt = diffuseAt + (hasDiffuse ? 4 : 0);
    const auto glStride = static_cast<GLsizei>(stride);
    auto part = [at](std::size_t offset) { return reinterpret_cast<const void*>(at + offset); };

    ApplyStates(fvf);
    GLState& gl = *gl_;
    gl.EnableArray(GLState::kVertexArray, true);
    if (gl.Point(GLState::kVertexArray, GL_FLOAT, glStride, at))
        glVertexPointer(3, GL_FLOAT, glStride, part(0));
    gl.EnableArray(GLState::kNormalArray, hasNormal);
    if (hasNormal) {
        if (gl.Point(GLState::kNormalArray, GL_FLOAT, glStride, at + normalAt))
            glNormalPointer(GL_FLOAT, glStride, part(normalAt));
        gl.zeroNormal.known = false;  // what a normal array leaves behind is undefined
    } else if (gl.zeroNormal.Change(true)) {
        glNormal3f(0, 0, 0);
    }
    gl.EnableArray(GLState::kColorArray, hasDiffuse);
    if (hasDiffuse) {
        if (bgraColors_) {
            if (gl.Point(GLState::kColorArray, GL_BGRA, glStride, at + diffuseAt))
                glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, glStride, part(diffuseAt));
        } else {
            colors_.resize(static_cast<std::size_t>(vertexCount) * 4);
            for (UINT i = 0; i < vertexCount; ++i) {
                std::uint32_t argb;
                std::memcpy(&argb, vertices + static_cast<std::size_t>(i) * stride + diffuseAt, 4);
                colors_[i * 4 + 0] = static_cast<std::uint8_t>(argb >> 16);
                colors_[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
                colors_[i * 4 + 2] = static_cast<std::uint8_t>(argb);
                colors_[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
            }
            const unsigned buffer = gl.arrayBuffer.value;
            BindBuffer(GL_ARRAY_BUFFER, 0);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
            gl.pointers[GLState::kColorArray].known = false;
            BindBuffer(GL_ARRAY_BUFFER, buffer);
        }
        gl.constantColor.known = false;
    } else if (gl.constantColor.Change(0xFFFFFFFFu)) {
        glColor4ub(255, 255, 255, 255);  // no diffuse colour: opaque white
    }
    gl.EnableArray(GLState::kTexCoordArray, hasTex);
    if (hasTex && gl.Point(GLState::kTexCoordArray, GL_FLOAT, glStride, at + texAt))
        glTexCoordPointer(2, GL_FLOAT, glStride, part(texAt));
    const GLenum mode = PrimitiveMode(type);
    if (indexCount)
        glDrawElements(mode, static_cast<GLsizei>(indexCount), indexType,
                       reinterpret_cast<const void*>(indices));
    else
        glDrawArrays(mode, 0, static_cast<GLsizei>(VertexCount(type, primitiveCount)));
}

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
    const std::uint64_t begin = static_cast<std::uint64_t>(streamOffset_) +
                                static_cast<std::uint64_t>(startVertex) * stride;
    const std::uint64_t end = begin + static_cast<std::uint64_t>(count) * stride;
    if (count == 0) return S_OK;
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
    const std::size_t bytes = static_cast<std::size_t>(count - 1) * stride + VertexSizeOfFVF(fvf_);
    const std::uintptr_t at = StreamVertices(vertices, bytes);
    Draw(type, primitiveCount, at, static_cast<const std::uint8_t*>(vertices), count, stride, fvf_,
         0, 0, 0);
    // A draw from user memory leaves no stream set: stream draws need SetStreamSource again.
    stream_ = nullptr;
    return S_OK;
}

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
    const std::uint64_t vertexTotal = available >= VertexSizeOfFVF(fvf_)
                                          ? (available - VertexSizeOfFVF(fvf_)) / streamStride_ + 1
                                          : 0;
    BindBuffer(GL_ARRAY_BUFFER, stream_->name_);
    // Every index of the buffer within reach of the stream: GL reads the indices in place.
    if (baseVertex >= 0 && indices_->name_ &&
        static_cast<std::uint64_t>(indices_->largest_) + static_cast<std::uint64_t>(baseVertex) <
            vertexTotal) {
        const std::uint64_t at =
            streamOffset_ + static_cast<std::uint64_t>(baseVertex) * streamStride_;
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->name_);
        Draw(type, primitiveCount, static_cast<std::uintptr_t>(at), stream_->Bytes() + at,
             static_cast<UINT>(vertexTotal - static_cast<std::uint64_t>(baseVertex)), streamStride_,
             fvf_, static_cast<std::uintptr_t>(startIndex) * indexSize,
             indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, count);
        return S_OK;
    }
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
        const std::int64_t v = static_cast<std::int64_t>(index) + baseVertex;
        if (v < 0 || static_cast<std::uint64_t>(v) >= vertexTotal) return D3DERR_INVALIDCALL;
        expanded_[i] = static_cast<std::uint32_t>(v);
    }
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
        if (index >= vertexTotal) return D3DERR_INVALIDCALL;
        expanded_[i] = index;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(vertexTotal - 1) * stride + VertexSizeOfFVF(fvf_);
    const std::uintptr_t at = StreamVertices(vertices, bytes);
    BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    Draw(type, primitiveCount, at, static_cast<const std::uint8_t*>(vertices), vertexTotal, stride,
         fvf_, reinterpret_cast<std::uintptr_t>(expanded_.data()), GL_UNSIGNED_INT, count);
    stream_ = nullptr;
    indices_ = nullptr;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Resources

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8))
        return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    *texture = new IDirect3DTexture9(this, width, height, format, pool);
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

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL,
                                            IDirect3DIndexBuffer9** buffer, void*) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new IDirect3DIndexBuffer9(this, length, format);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

BOOL IDirect3DDevice9::ShowCursor(BOOL show) {
    const BOOL before = cursorShown_ ? TRUE : FALSE;
    cursorShown_ = show != FALSE;
    host_->ShowCursor(cursorShown_);
    return before;
}

void IDirect3DDevice9::SetCursorPosition(int x, int y, DWORD) {
    host_->SetCursorPosition(x, y);
}

HRESULT IDirect3DDevice9::ReadBackBuffer(UINT* width, UINT* height,
                                         std::vector<std::uint32_t>* argb) {
    if (!width || !height || !argb) return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    const UINT w = pp_.BackBufferWidth, h = pp_.BackBufferHeight;
    std::vector<std::uint32_t> raw(static_cast<std::size_t>(w) * h);
    BindFramebuffer();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE,
                 raw.data());
    argb->resize(raw.size());
    // OpenGL keeps the bottom row first; the back buffer has no alpha of its own.
    for (UINT y = 0; y < h; ++y) {
        const std::uint32_t* from = &raw[static_cast<std::size_t>(h - 1 - y) * w];
        std::uint32_t* to = &(*argb)[static_cast<std::size_t>(y) * w];
        for (UINT x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;
    }
    *width = w;
    *height = h;
    return S_OK;
}

const char* IDirect3DDevice9::RendererName() const {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "unknown";
}

// ---------------------------------------------------------------------------------------------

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

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) const {
    if (!caps || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{};
    caps->DeviceType = deviceType;
    caps->AdapterOrdinal = adapter;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->MaxPointSize = kMaxPointSize;
    caps->MaxActiveLights = 1;
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    return S_OK;
}
