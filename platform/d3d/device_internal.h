// What the 3D device's own source files share, and nothing outside platform/d3d includes:
// GL's headers, the calls the context supplies, the device's limits and the cache of what GL
// was last sent.
#pragma once

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>

#include "platform/d3d/device.h"

// The framebuffer calls are not part of OpenGL 2.1 proper; they come from the context.
extern PFNGLGENFRAMEBUFFERSPROC glGenFramebuffersP;
extern PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffersP;
extern PFNGLBINDFRAMEBUFFERPROC glBindFramebufferP;
extern PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbufferP;
extern PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2DP;
extern PFNGLBLITFRAMEBUFFERPROC glBlitFramebufferP;
extern PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatusP;
extern PFNGLGENRENDERBUFFERSPROC glGenRenderbuffersP;
extern PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffersP;
extern PFNGLBINDRENDERBUFFERPROC glBindRenderbufferP;
extern PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorageP;
extern PFNGLGENBUFFERSPROC glGenBuffersP;
extern PFNGLDELETEBUFFERSPROC glDeleteBuffersP;
extern PFNGLBINDBUFFERPROC glBindBufferP;
extern PFNGLBUFFERDATAPROC glBufferDataP;
extern PFNGLBUFFERSUBDATAPROC glBufferSubDataP;
// Fetches them all from the current context; false when it lacks one.
bool LoadFramebufferCalls();

inline void ColorToFloats(D3DCOLOR c, float out[4]) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>((c >> 24) & 0xFF) / 255.0f;
}

// Point sizes are clamped to these; the caps report the largest.
constexpr float kMinPointSize = 1.0f;
constexpr float kMaxPointSize = 64.0f;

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
