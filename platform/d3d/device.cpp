// The device's life cycle (creation, back buffer, default states, reset), its frames
// (scenes, clear, present), the cursor and the back buffer read back.
#include "platform/d3d/device.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/d3d/device_internal.h"

namespace {

const D3DMATRIX kIdentity = [] {
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}();

}  // namespace

// The order is fixed: a current context, then the framebuffer functions, since CreateBackBuffer
// calls them, then the default states, since those reset the state cache that CreateBackBuffer
// goes past. A null host, a zero size, missing functions or an incomplete framebuffer give
// nullptr.
IDirect3DDevice9* IDirect3DDevice9::Create(DeviceHost* host, const D3DPRESENT_PARAMETERS& pp,
                                           DWORD behaviorFlags) {
    if (!host || pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) return nullptr;
    host->MakeCurrent();
    if (!LoadFramebufferCalls()) return nullptr;
    auto* device = new IDirect3DDevice9(host, pp, behaviorFlags);
    device->bgraColors_ = SDL_GL_ExtensionSupported("GL_ARB_vertex_array_bgra") ||
                          SDL_GL_ExtensionSupported("GL_EXT_vertex_array_bgra");
    if (!device->CreateBackBuffer()) {
        // The destructor also frees the GL names of the half-made back buffer, which
        // CreateBackBuffer stores before it tests for completeness.
        delete device;
        return nullptr;
    }
    device->SetDefaultStates();
    return device;
}

IDirect3DDevice9::IDirect3DDevice9(DeviceHost* host, const D3DPRESENT_PARAMETERS& pp,
                                   DWORD behaviorFlags)
    : host_(host), pp_(pp), behavior_(behaviorFlags), gl_(std::make_unique<GLState>()) {}

// Needs the host alive, as the GL deletions need its context current. gl_ still exists throughout,
// because members are destroyed only after this body.
IDirect3DDevice9::~IDirect3DDevice9() {
    host_->MakeCurrent();
    // What is still held outlives the device as plain memory.
    for (IDirect3DResource9* r : resources_) {
        // Must not lead to Track or Untrack, which would change resources_ under this loop.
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

// Textures, stream and indices are bound without a reference, so a resource that goes away has to
// be taken out of each slot here, or a later draw would use a dangling pointer.
void IDirect3DDevice9::Untrack(IDirect3DResource9* resource) {
    resources_.erase(std::remove(resources_.begin(), resources_.end(), resource), resources_.end());
    for (auto*& t : textures_)
        if (t == resource) t = nullptr;
    if (stream_ == resource) stream_ = nullptr;
    if (indices_ == resource) indices_ = nullptr;
}

// Makes its GL calls directly, past the state cache, so SetDefaultStates has to follow. On success
// the new framebuffer is left bound and cleared; on failure the stored names wait for
// FreeBackBuffer.
bool IDirect3DDevice9::CreateBackBuffer() {
    GLuint fb = 0, color = 0, depth = 0;
    glGenFramebuffersP(1, &fb);
    glGenTextures(1, &color);
    glGenRenderbuffersP(1, &depth);
    const auto w = static_cast<GLsizei>(pp_.BackBufferWidth);
    const auto h = static_cast<GLsizei>(pp_.BackBufferHeight);
    // The colour is a texture, so that presenting can draw it into the window.
    glBindTexture(GL_TEXTURE_2D, color);
    // The texture has a single level, and GL's default minifying filter expects mipmaps, without
    // which it could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindRenderbufferP(GL_RENDERBUFFER, depth);
    glRenderbufferStorageP(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbufferP(GL_RENDERBUFFER, 0);
    glBindFramebufferP(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2DP(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbufferP(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glFramebufferRenderbufferP(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    framebuffer_ = fb;
    colorTexture_ = color;
    depthBuffer_ = depth;
    const bool complete = glCheckFramebufferStatusP(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        // glClear obeys the depth mask, and earlier drawing may have left it off.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    return complete;
}

// Zero names are skipped and the fields end at 0, so a second call deletes nothing. TextureDeleted
// is told of the colour texture because GL may give its name to a later one.
void IDirect3DDevice9::FreeBackBuffer() {
    GLuint fb = framebuffer_, color = colorTexture_, depth = depthBuffer_;
    glBindFramebufferP(GL_FRAMEBUFFER, 0);
    if (fb) glDeleteFramebuffersP(1, &fb);
    if (color) {
        glDeleteTextures(1, &color);
        TextureDeleted(color);
    }
    if (depth) glDeleteRenderbuffersP(1, &depth);
    framebuffer_ = colorTexture_ = depthBuffer_ = 0;
}

// pp_ must already hold the new size, which the viewport takes. Nothing is sent to GL here; only
// the device's own copies and the cache are set.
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
    // Stored as the float's bits, not converted: 1.0f becomes 0x3F800000.
    renderStates_[D3DRS_POINTSIZE] = FloatToDWORD(1.0f);
    renderStates_[D3DRS_POINTSIZE_MIN] = FloatToDWORD(kMinPointSize);
    renderStates_[D3DRS_POINTSPRITEENABLE] = FALSE;
    renderStates_[D3DRS_POINTSCALEENABLE] = FALSE;
    renderStates_[D3DRS_POINTSIZE_MAX] = FloatToDWORD(kMaxPointSize);

    // Both stages start disabled, then stage 0 is switched on below. Its CURRENT argument means
    // the diffuse colour, as no stage comes before it.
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

// A zero size is refused before anything changes. After that the scene is ended and the states
// return to their defaults even when the new buffer cannot be made.
HRESULT IDirect3DDevice9::Reset(const D3DPRESENT_PARAMETERS& pp) {
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    inScene_ = false;
    FreeBackBuffer();
    // Kept so that a failed size can be undone: the old buffer is already gone and is made anew
    // from these.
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
    // The format asked for at creation or reset; the texture behind it is GL_RGBA8 whatever this
    // says.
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

// Scenes do not nest. A refusal changes nothing, so the caller can try again in a later frame.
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

// Both paths read the device's back buffer and write framebuffer 0, the window's own. That binding
// goes past the cache, so the device's framebuffer is bound again at the end and the cache is
// told.
HRESULT IDirect3DDevice9::Present() {
    if (inScene_) return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    const auto w = static_cast<GLint>(pp_.BackBufferWidth);
    const auto h = static_cast<GLint>(pp_.BackBufferHeight);
    int dw = 0, dh = 0;
    host_->GetDrawableSize(&dw, &dh);
    glBindFramebufferP(GL_FRAMEBUFFER, 0);
    if (dw == w && dh == h) {
        CopyToWindow();
    } else {
        // A window of another size gets the picture scaled to fit.
        glBindFramebufferP(GL_READ_FRAMEBUFFER, framebuffer_);
        // Each axis scales by itself: 640 × 480 in a window of 1280 × 720 is stretched by 2 across
        // and 1.5 down.
        glBlitFramebufferP(0, 0, w, h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    host_->Swap();
    glBindFramebufferP(GL_FRAMEBUFFER, framebuffer_);
    gl_->framebuffer.Change(framebuffer_);
    return S_OK;
}

// A square over the whole window, textured with the back buffer and nothing else: where the
// sizes agree each pixel takes its texel unchanged, as a framebuffer blit would give it. A
// blit on Mesa's software renderer compiles its code afresh in every run (some 60 ms before
// the first frame shows); this square is drawn with fixed-pipeline states, whose compiled code
// the renderer keeps on disk. Every state it changes is put back.
void IDirect3DDevice9::CopyToWindow() {
    // Saves the enables, texture bindings and matrix mode, but not the matrices, which are pushed
    // by themselves below. The framebuffer binding is not covered either; Present restores it.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, static_cast<GLsizei>(pp_.BackBufferWidth),
               static_cast<GLsizei>(pp_.BackBufferHeight));
    for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE,
                       GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_FOG, GL_COLOR_SUM})
        glDisable(cap);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // With identity matrices the corners at -1 and 1 are the window's edges. Texture row 0 goes to
    // the bottom, where GL keeps it, so the picture is not flipped.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glEnd();
    // Modelview is still the current mode, so it is popped first; glPopAttrib puts the mode itself
    // back last.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

// Clears within the viewport only. glClear takes no notice of GL's viewport but obeys the scissor
// box, so each rectangle is cut to viewport_ and cleared through a scissor.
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
        // glScissor takes no negative size, and an empty rectangle has nothing to clear.
        if (x2 <= x1 || y2 <= y1) return;
        // Direct3D counts rows from the top, GL from the bottom: with h 480, rows 10 to 50 become
        // a box at y 430, 40 high.
        glScissor(x1, h - y2, x2 - x1, y2 - y1);
        glClear(mask);
    };
    if (count == 0) {
        clearRect(0, 0, static_cast<LONG>(pp_.BackBufferWidth), h);
    } else {
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    // Later draws would otherwise be cut to the last rectangle. The depth mask then goes back to
    // what the render state asks.
    glDisable(GL_SCISSOR_TEST);
    SetDepthMask(renderStates_[D3DRS_ZWRITEENABLE] != 0);
    return S_OK;
}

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
    *width = pp_.BackBufferWidth;
    *height = pp_.BackBufferHeight;
    ReadFramebuffer(framebuffer_, *width, *height, argb);
    return S_OK;
}

HRESULT IDirect3DDevice9::ReadWindowBuffer(UINT* width, UINT* height,
                                           std::vector<std::uint32_t>* argb) {
    if (!width || !height || !argb) return D3DERR_INVALIDCALL;
    host_->MakeCurrent();
    int w = 0, h = 0;
    host_->GetDrawableSize(&w, &h);
    *width = static_cast<UINT>(std::max(w, 0));
    *height = static_cast<UINT>(std::max(h, 0));
    ReadFramebuffer(0, *width, *height, argb);
    // ReadFramebuffer leaves framebuffer 0 bound; this puts the device's own back.
    BindFramebuffer();
    return S_OK;
}

void IDirect3DDevice9::ReadFramebuffer(unsigned framebuffer, UINT w, UINT h,
                                       std::vector<std::uint32_t>* argb) {
    std::vector<std::uint32_t> raw(static_cast<std::size_t>(w) * h);
    if (framebuffer == framebuffer_) {
        BindFramebuffer();
    } else {
        // Read directly; the cache still names the device's own framebuffer, bound again after.
        glBindFramebufferP(GL_FRAMEBUFFER, framebuffer);
        gl_->framebuffer.known = false;
    }
    // A row of 4-byte pixels is always a multiple of 4 bytes, so rows come without padding and raw
    // holds exactly w * h pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL_BGRA bytes read as a 32-bit word on a little-endian machine give 0xAARRGGBB.
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE,
                 raw.data());
    argb->resize(raw.size());
    // OpenGL keeps the bottom row first; the back buffer has no alpha of its own.
    for (UINT y = 0; y < h; ++y) {
        // With h 480, row 0 of the result comes from row 479.
        const std::uint32_t* from = &raw[static_cast<std::size_t>(h - 1 - y) * w];
        std::uint32_t* to = &(*argb)[static_cast<std::size_t>(y) * w];
        for (UINT x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;
    }
}

// glGetString gives null when no context is current, and none is made current here. The text
// belongs to GL or is a literal, so the caller must not free it.
const char* IDirect3DDevice9::RendererName() const {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "unknown";
}
