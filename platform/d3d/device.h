// The 3D device: a fixed-function device over OpenGL 2.1 (compatibility profile).
//
// Matrices are row vectors, left-handed, as the game computes them (platform/d3d/math.h); depth
// runs 0..1 in clip space. Front faces are clockwise on screen. Vertex colours are 32-bit ARGB.
// A freshly created or reset device holds the default states listed at IDirect3DDevice9::Reset.
//
// Resources (textures, vertex and index buffers) live in the managed pool: they keep their
// contents across resets and are freed by their last Release().
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d/math.h"
#include "platform/win32/win32.h"

// ---------------------------------------------------------------------------------------------
// Results

constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);

// ---------------------------------------------------------------------------------------------
// Basic types

using D3DCOLOR = DWORD;  // 0xAARRGGBB
constexpr D3DCOLOR D3DCOLOR_ARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
    return ((a & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
constexpr D3DCOLOR D3DCOLOR_XRGB(unsigned r, unsigned g, unsigned b) {
    return D3DCOLOR_ARGB(0xFF, r, g, b);
}

struct D3DCOLORVALUE {
    float r = 0, g = 0, b = 0, a = 0;
};
// A colour with components 0..1 to a packed ARGB value (each clamped, rounded to nearest).
D3DCOLOR ColorValueToD3DCOLOR(const D3DCOLORVALUE& c);

using D3DVECTOR = Vector3;
using D3DMATRIX = Matrix;

enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};
// "X8R8G8B8" and the like, for the statistics text.
const WCHAR* FormatName(D3DFORMAT format);

enum D3DPOOL : DWORD {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
};

enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DDEVTYPE : DWORD {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
};

constexpr UINT D3DADAPTER_DEFAULT = 0;

// Usage flags.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x00000001;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x00000002;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x00000008;
constexpr DWORD D3DUSAGE_POINTS = 0x00000040;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x00000200;
constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x00080000;

// Lock flags.
constexpr DWORD D3DLOCK_READONLY = 0x00000010;
constexpr DWORD D3DLOCK_DISCARD = 0x00002000;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x00001000;

// Behaviour flags of a device.
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x00000010;

// Device capabilities.
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD DevCaps = 0;
    float MaxPointSize = 64.0f;
    DWORD MaxActiveLights = 1;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Width = 0;
    UINT Height = 0;
};

struct D3DDISPLAYMODE {
    UINT Width = 0;
    UINT Height = 0;
    UINT RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_X8R8G8B8;
};

// Presentation intervals.
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0x00000000;  // wait for the vertical blank
constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x00000001;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_X8R8G8B8;
    UINT BackBufferCount = 1;
    BOOL Windowed = TRUE;
    BOOL EnableAutoDepthStencil = TRUE;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_D24S8;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
};

// ---------------------------------------------------------------------------------------------
// States

enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_WORLD = 256,
};

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_COLORVERTEX = 141,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSIZE_MAX = 166,
};
constexpr int D3DRS_COUNT = 256;

enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};

// A float render state (D3DRS_POINTSIZE) travels as the bits of the float.
inline DWORD FloatToDWORD(float f) {
    DWORD d;
    static_assert(sizeof d == sizeof f);
    __builtin_memcpy(&d, &f, sizeof d);
    return d;
}
inline float DWORDToFloat(DWORD d) {
    float f;
    __builtin_memcpy(&f, &d, sizeof f);
    return f;
}

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
};
enum D3DTEXTUREOP : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_ADD = 7,
};
// Texture-stage arguments.
constexpr DWORD D3DTA_DIFFUSE = 0x00000000;
constexpr DWORD D3DTA_CURRENT = 0x00000001;
constexpr DWORD D3DTA_TEXTURE = 0x00000002;

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
enum D3DTEXTUREADDRESS : DWORD { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3 };
enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DLIGHTTYPE : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

struct D3DLIGHT9 {
    D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range = 0;
    float Falloff = 0;
    float Attenuation0 = 0;
    float Attenuation1 = 0;
    float Attenuation2 = 0;
    float Theta = 0;
    float Phi = 0;
};

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power = 0;
};

// ---------------------------------------------------------------------------------------------
// Vertex formats. A vertex holds its parts in this order: position (3 floats, or 4 with RHW),
// normal (3 floats), diffuse colour (ARGB), texture coordinates (2 floats per set).

constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;  // already in back-buffer pixels; no transform, no light
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_TEX1 = 0x100;
// Bytes of one vertex of the format; 0 for a format this device cannot draw.
UINT VertexSizeOfFVF(DWORD fvf);

enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Clear flags.
constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;
constexpr DWORD D3DCLEAR_STENCIL = 0x00000004;

struct D3DRECT {
    LONG x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct D3DVIEWPORT9 {
    DWORD X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

// ---------------------------------------------------------------------------------------------
// Resources

class IDirect3DDevice9;
using GLenumValue = unsigned;  // a GL enumerant, without GL's headers

// What every resource shares: a reference count and the device it belongs to. A resource
// outlives its device harmlessly: once the device is gone it only holds its memory.
class IDirect3DResource9 {
  public:
    ULONG AddRef() { return ++refs_; }
    ULONG Release();
    IDirect3DDevice9* GetDevice() const { return device_; }

  protected:
    explicit IDirect3DResource9(IDirect3DDevice9* device);
    virtual ~IDirect3DResource9();
    // Frees what the device context holds for this resource; called once, while it exists.
    virtual void FreeDeviceObjects() {}

  private:
    friend class IDirect3DDevice9;
    ULONG refs_ = 1;
    IDirect3DDevice9* device_;
};

class IDirect3DTexture9 : public IDirect3DResource9 {
  public:
    // The top level's size, format and pool.
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    UINT GetLevelCount() const { return 1; }
    // Replaces the whole level with 32-bit ARGB pixels, top row first (width × height of the
    // texture).
    HRESULT SetPixels(const std::uint32_t* argb);
    unsigned GLName() const { return name_; }

  private:
    friend class IDirect3DDevice9;
    IDirect3DTexture9(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                      D3DPOOL pool);
    void FreeDeviceObjects() override;
    UINT width_, height_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    unsigned name_ = 0;
    int sampling_[4] = {-1, -1, -1, -1};  // filters and addressing as last given to GL
};

// What vertex and index buffers share: their bytes in system memory and, while the device
// lives, a GL buffer object holding the same bytes, uploaded at creation and on every Unlock.
class IDirect3DBuffer9 : public IDirect3DResource9 {
  public:
    // Gives the bytes from `offset` on (size 0: to the end). A discard lock may hand back the
    // old contents or anything else; the caller rewrites what it draws.
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    UINT Length() const { return static_cast<UINT>(bytes_.size()); }
    const std::uint8_t* Bytes() const { return bytes_.data(); }

  protected:
    IDirect3DBuffer9(IDirect3DDevice9* device, UINT length, unsigned target);
    void FreeDeviceObjects() override;
    // After an upload.
    virtual void Uploaded() {}
    std::vector<std::uint8_t> bytes_;

  private:
    friend class IDirect3DDevice9;
    unsigned target_;  // GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER
    unsigned name_ = 0;
    bool locked_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
    DWORD lockFlags_ = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DBuffer9 {
  public:
    DWORD FVF() const { return fvf_; }

  private:
    friend class IDirect3DDevice9;
    IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf);
    DWORD fvf_;
};

class IDirect3DIndexBuffer9 : public IDirect3DBuffer9 {
  public:
    D3DFORMAT Format() const { return format_; }

  private:
    friend class IDirect3DDevice9;
    IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length, D3DFORMAT format);
    void Uploaded() override;
    D3DFORMAT format_;
    std::uint32_t largest_ = 0;  // the largest index in the buffer
};

// ---------------------------------------------------------------------------------------------
// The device

// How the device reaches the window system: the framework supplies these when it creates the
// device (making the context current, the size of the back buffer in the window, the cursor).
struct DeviceHost {
    virtual ~DeviceHost() = default;
    virtual void MakeCurrent() = 0;
    virtual bool IsMinimized() const = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual void SetCursorPosition(int x, int y) = 0;
    // The window's drawing area in pixels.
    virtual void GetDrawableSize(int* width, int* height) const = 0;
    // Shows what was drawn into the window's own buffer.
    virtual void Swap() = 0;
};

class IDirect3DDevice9 {
  public:
    // Made by the framework once a GL context is current; `host` stays valid while the device
    // lives. Fails (null) when the context lacks what the device needs.
    static IDirect3DDevice9* Create(DeviceHost* host, const D3DPRESENT_PARAMETERS& pp,
                                    DWORD behaviorFlags);
    ~IDirect3DDevice9();
    IDirect3DDevice9(const IDirect3DDevice9&) = delete;
    IDirect3DDevice9& operator=(const IDirect3DDevice9&) = delete;

    // A new back buffer of the given size and every state back at its default:
    //   depth test on with D3DCMP_LESSEQUAL, depth write on, lighting on, ambient 0, colour
    //   vertex on, specular off, normalising off, blending off (ONE, ZERO), alpha test off,
    //   culling of counter-clockwise faces, solid fill, point size 1 (sizes clamp to 1..64),
    //   point sprites off; texture stage 0 colour = texture × diffuse, alpha = texture alpha
    //   (stage 1 and up disabled); point filtering, wrap addressing; no texture, no stream;
    //   world, view and projection the identity; light 0 off and zeroed; a white material;
    //   the viewport the whole back buffer. Managed resources keep their contents.
    HRESULT Reset(const D3DPRESENT_PARAMETERS& pp);
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return pp_; }
    HRESULT GetBackBufferDesc(D3DSURFACE_DESC* desc) const;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) const;
    DWORD BehaviorFlags() const { return behavior_; }

    // Frames. BeginScene fails while the window is minimised (and while a test says so); a
    // draw outside a scene draws nothing and fails.
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil);
    HRESULT Present();
    bool InScene() const { return inScene_; }

    // States.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);  // only light 0 exists
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable) const;
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material) const;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport) const;
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture);  // holds no reference
    IDirect3DTexture9* GetTexture(DWORD stage) const;

    // Geometry.
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf) const;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride);

    // Resources, in the managed pool whatever pool is asked (a resource here always survives a
    // reset). Formats: A8R8G8B8 and X8R8G8B8 textures; INDEX16 and INDEX32 indices.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void* sharedHandle);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle);

    // The mouse cursor over the window. Returns whether it was shown before.
    BOOL ShowCursor(BOOL show);
    void SetCursorPosition(int x, int y, DWORD flags);

    // The back buffer as 32-bit ARGB pixels, top row first (for tests and screenshots).
    HRESULT ReadBackBuffer(UINT* width, UINT* height, std::vector<std::uint32_t>* argb);
    // The same of the window's own buffer, as the last present left it (for tests).
    HRESULT ReadWindowBuffer(UINT* width, UINT* height, std::vector<std::uint32_t>* argb);

    // Test hook: while set, BeginScene fails.
    void SetFailBeginScene(bool fail) { failBeginScene_ = fail; }

    // The GL context's description, for the device statistics text.
    const char* RendererName() const;

  private:
    friend class IDirect3DResource9;
    friend class IDirect3DTexture9;
    friend class IDirect3DBuffer9;
    struct GLState;
    IDirect3DDevice9(DeviceHost* host, const D3DPRESENT_PARAMETERS& pp, DWORD behaviorFlags);
    // Through the state cache.
    void BindFramebuffer();
    void SetDepthMask(bool on);
    void TextureUnbound();
    void TextureDeleted(unsigned name);
    void BindBuffer(unsigned target, unsigned name);
    // Uploads vertices drawn from memory; returns where they start in the bound buffer.
    std::uintptr_t StreamVertices(const void* vertices, std::size_t bytes);
    void BufferDeleted(unsigned name);
    bool CreateBackBuffer();
    void FreeBackBuffer();
    // Draws the back buffer into the window's own buffer of the same size, texel for pixel.
    void CopyToWindow();
    // `width` × `height` pixels of `framebuffer` as ARGB, top row first.
    void ReadFramebuffer(unsigned framebuffer, UINT width, UINT height,
                         std::vector<std::uint32_t>* argb);
    void SetDefaultStates();
    // Vertices at `at` in the bound array buffer (or in memory when none is bound), their
    // bytes at `vertices` in memory; indices from the bound element buffer or memory.
    void Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, std::uintptr_t at,
              const std::uint8_t* vertices, UINT vertexCount, UINT stride, DWORD fvf,
              std::uintptr_t indices, GLenumValue indexType, UINT indexCount);
    void ApplyStates(DWORD fvf);
    void Track(IDirect3DResource9* resource);
    void Untrack(IDirect3DResource9* resource);

    DeviceHost* host_;
    D3DPRESENT_PARAMETERS pp_;
    DWORD behavior_;
    bool inScene_ = false;
    bool failBeginScene_ = false;
    bool cursorShown_ = true;

    // The back buffer: a framebuffer of a colour texture and a depth-and-stencil buffer.
    unsigned framebuffer_ = 0, colorTexture_ = 0, depthBuffer_ = 0;

    D3DMATRIX world_, view_, projection_;
    DWORD renderStates_[D3DRS_COUNT] = {};
    DWORD stageStates_[2][8] = {};
    DWORD samplerStates_[8] = {};
    D3DLIGHT9 light_;
    BOOL lightEnabled_ = FALSE;
    D3DMATERIAL9 material_;
    D3DVIEWPORT9 viewport_;
    IDirect3DTexture9* textures_[2] = {};
    DWORD fvf_ = 0;
    IDirect3DVertexBuffer9* stream_ = nullptr;
    UINT streamOffset_ = 0, streamStride_ = 0;
    IDirect3DIndexBuffer9* indices_ = nullptr;

    std::unique_ptr<GLState> gl_;  // what the context holds, as far as the device knows
    std::vector<IDirect3DResource9*> resources_;
    bool bgraColors_ = false;    // the context reads ARGB vertex colours in place
    unsigned streamBuffer_ = 0;  // a buffer object for vertices drawn from memory
    // Scratch arrays for a draw: colours where they cannot be read in place, indices made
    // 32-bit and relative to the stream.
    std::vector<std::uint8_t> colors_;
    std::vector<std::uint32_t> expanded_;
};

// The device's maker: the format check behind device acceptance, and the adapter's mode.
class IDirect3D9 {
  public:
    // S_OK when the adapter can make the resource of `checkFormat` with the given usage while
    // showing `adapterFormat`; D3DERR_NOTAVAILABLE otherwise. Textures and render targets of
    // A8R8G8B8 and X8R8G8B8 can be blended after the pixel stage.
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                              DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT checkFormat) const;
    UINT GetAdapterCount() const { return 1; }
    // What a device on this adapter offers before one is made.
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) const;
};
