// The GL calls the device fetches from the context.
#include "platform/d3d/device.h"

#include <SDL2/SDL.h>

#include "platform/d3d/device_internal.h"

// These pointers are null until LoadFramebufferCalls has filled them, so it must succeed before
// any of them is called.
PFNGLGENFRAMEBUFFERSPROC glGenFramebuffersP;
PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffersP;
PFNGLBINDFRAMEBUFFERPROC glBindFramebufferP;
PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbufferP;
PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2DP;
PFNGLBLITFRAMEBUFFERPROC glBlitFramebufferP;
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

namespace {

// The type of the pointer passed in decides the cast, and nothing checks that it fits `name`; the
// two must be kept in step by hand. On some platforms, GLX among them, a non-null address does not
// prove that the context supports the call.
template <typename T>
bool Load(T& fn, const char* name) {
    fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return fn != nullptr;
}

}  // namespace

// Needs a current GL context, since SDL looks the addresses up for it. The chain stops at the
// first call not found and leaves the later pointers untouched, so after false the set may be only
// partly filled. A newly added pointer needs its own Load here, or it stays null.
bool LoadFramebufferCalls() {
    return Load(glGenFramebuffersP, "glGenFramebuffers") &&
           Load(glDeleteFramebuffersP, "glDeleteFramebuffers") &&
           Load(glBindFramebufferP, "glBindFramebuffer") &&
           Load(glFramebufferRenderbufferP, "glFramebufferRenderbuffer") &&
           Load(glFramebufferTexture2DP, "glFramebufferTexture2D") &&
           Load(glBlitFramebufferP, "glBlitFramebuffer") &&
           Load(glCheckFramebufferStatusP, "glCheckFramebufferStatus") &&
           Load(glGenRenderbuffersP, "glGenRenderbuffers") &&
           Load(glDeleteRenderbuffersP, "glDeleteRenderbuffers") &&
           Load(glBindRenderbufferP, "glBindRenderbuffer") &&
           Load(glRenderbufferStorageP, "glRenderbufferStorage") &&
           Load(glGenBuffersP, "glGenBuffers") && Load(glDeleteBuffersP, "glDeleteBuffers") &&
           Load(glBindBufferP, "glBindBuffer") && Load(glBufferDataP, "glBufferData") &&
           Load(glBufferSubDataP, "glBufferSubData");
}
