// The device's states translated into GL's fixed-function pipeline before each draw.
#include "platform/d3d/device.h"

#include <algorithm>

#include "platform/d3d/device_internal.h"

namespace {

// Gives the four components in the r, g, b, a order that glLightfv and glMaterialfv read. Nothing
// is clamped, so a light brighter than 1 keeps its strength.
void ValueToFloats(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// D3DCMP_ALWAYS has no case of its own: it shares the default with values outside the enumeration,
// so an unknown function lets the fragment pass.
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

// A factor not listed here becomes GL_ONE, which leaves that side of the blend unscaled.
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

// Only the low four bits choose the source, so modifier flags above them are dropped.
// D3DTA_DIFFUSE takes the default branch. In texture unit 0 GL_PREVIOUS is the primary colour too,
// so current and diffuse give the same result there.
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
    // Modulate is the starting point: D3DTOP_MODULATE and operations without a case below multiply
    // the two arguments at scale 1.
    GLint mode = GL_MODULATE;
    GLenum first = StageSource(arg1), second = StageSource(arg2);
    GLfloat scale = 1.0f;
    switch (op) {
        case D3DTOP_SELECTARG1:
            mode = GL_REPLACE;
            break;
        case D3DTOP_SELECTARG2:
            mode = GL_REPLACE;
            // GL_REPLACE reads source 0 alone, so the second argument has to move into the first
            // place.
            first = second;
            break;
        case D3DTOP_MODULATE2X:
            // The product is doubled after the multiply and then clamped to 1: 0.5 × 0.5 gives
            // 0.25, which leaves the stage as 0.5.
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
    // The scale is sent for every operation, not just the doubling one; otherwise a 2 from an
    // earlier combiner would go on brightening later ones.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

}  // namespace

// Called with the vertex format of the coming draw. Each group of states is compared with the
// cache in gl_, and GL is called only where Change answers true. A GL call made past the cache
// must therefore mark its entry unknown, or a later draw would wrongly skip the call. The order
// matters for the matrices: projection first, then the light, then the model view.
void IDirect3DDevice9::ApplyStates(DWORD fvf) {
    GLState& gl = *gl_;
    const DWORD* rs = renderStates_;
    const bool pretransformed = (fvf & D3DFVF_XYZRHW) == D3DFVF_XYZRHW;
    const auto h = static_cast<GLsizei>(pp_.BackBufferHeight);

    BindFramebuffer();
    // GL counts window rows from the bottom, Direct3D from the top, so the lower edge is measured
    // from the buffer's height. With a height of 600, Y 100 and Height 200, GL gets y = 600 - 300
    // = 300.
    const GLint viewport[4] = {
        static_cast<GLint>(viewport_.X), h - static_cast<GLint>(viewport_.Y + viewport_.Height),
        static_cast<GLint>(viewport_.Width), static_cast<GLint>(viewport_.Height)};
    if (gl.viewport.Change(viewport))
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    const float depthRange[2] = {viewport_.MinZ, viewport_.MaxZ};
    if (gl.depthRange.Change(depthRange)) glDepthRange(depthRange[0], depthRange[1]);

    // The key starts zeroed and takes only the part this kind of draw uses. A new projection
    // matrix thus causes no reload during pretransformed draws, nor does a new viewport during
    // transformed ones.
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
            // Bottom and top are swapped to turn y downwards. Near 0 and far -1 make z' = 2z - 1,
            // so z 0.25 becomes -0.5, which a depth range of 0..1 turns back into 0.25.
            glOrtho(static_cast<double>(viewport_.X),
                    static_cast<double>(viewport_.X + viewport_.Width),
                    static_cast<double>(viewport_.Y + viewport_.Height),
                    static_cast<double>(viewport_.Y), 0.0, -1.0);
        } else {
            // Clip depth 0..w to OpenGL's -w..w: z' = 2z - w after the game's projection.
            static const GLfloat remap[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
            // The remap is loaded first and the projection multiplied onto it, so a vertex meets
            // the projection first. With w = 4, z 0 becomes -4 and z 4 stays 4. The game's
            // row-vector matrices have the same memory layout as GL's column-vector ones, so no
            // transpose is needed.
            glLoadMatrixf(remap);
            glMultMatrixf(&projection_.m[0][0]);
        }
        // The light and model view code below loads matrices without choosing a mode, so it relies
        // on this one being current.
        glMatrixMode(GL_MODELVIEW);
    }

    // Without normals there is nothing to light, and pretransformed vertices already carry their
    // final colour; both are drawn unlit even when the render state asks for lighting.
    const bool lighting = rs[D3DRS_LIGHTING] && !pretransformed && (fvf & D3DFVF_NORMAL);
    gl.Enable(GLState::kLighting, lighting);
    if (lighting) {
        gl.Enable(GLState::kLight0, lightEnabled_ != FALSE);
        // The light is given in world space: it is placed under the view alone.
        if (lightEnabled_ && gl.light.Change({light_, view_})) {
            // GL transforms a light's position and direction by the model view matrix current at
            // the call. That is why the view belongs to the cache key: a moved camera must send
            // the light again.
            glLoadMatrixf(&view_.m[0][0]);
            // The view without the world now sits in the model view matrix, so the entry is made
            // unknown to force the full reload further down.
            gl.modelView.known = false;
            float c[4];
            ValueToFloats(light_.Diffuse, c);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
            ValueToFloats(light_.Specular, c);
            glLightfv(GL_LIGHT0, GL_SPECULAR, c);
            ValueToFloats(light_.Ambient, c);
            glLightfv(GL_LIGHT0, GL_AMBIENT, c);
            if (light_.Type == D3DLIGHT_DIRECTIONAL) {
                // Direct3D gives the direction in which the light travels, GL wants the one
                // towards the light: a light shining down, (0, -1, 0), is sent as (0, 1, 0). The
                // fourth component 0 marks it as directional.
                const GLfloat towards[4] = {-light_.Direction.x, -light_.Direction.y,
                                            -light_.Direction.z, 0.0f};
                glLightfv(GL_LIGHT0, GL_POSITION, towards);
                // A spot or point light sent earlier may have left its cone and fall-off in
                // GL_LIGHT0, so they are put back to neutral values.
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
                // Phi is the whole cone in radians, GL takes half of it in degrees: 1.5708 × 0.5 ×
                // 57.29578 is about 45. GL accepts 0 to 90, or exactly 180 for no cone, which is
                // what a point light gets.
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
        // These settings do not vary from draw to draw, so they are sent once and again only when
        // the cache entry is no longer known. Naming diffuse alone matters because GL's default
        // would make the ambient material follow the vertex colour as well.
        if (gl.lightModel.Change(true)) {
            glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
            glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
        }
        const bool specular = rs[D3DRS_SPECULARENABLE] != 0;
        if (gl.separateSpecular.Change(specular))
            glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                          specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        // The specular switch is part of the key because it changes what is sent: with it off, a
        // black specular colour removes the highlight, so toggling it must send the material
        // again.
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
            // GL rejects a shininess outside 0 to 128 and would keep the previous one.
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
    // Vertices go through the world matrix first, then the view. After a light upload the entry is
    // unknown, so this reload happens even if neither matrix has changed.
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
    // The function is looked at only while the test is on. A change made while it is off does not
    // enter the cache, so the next draw with the test on still sees it as new. Blending and the
    // alpha test work the same way.
    if (rs[D3DRS_ZENABLE] && gl.depthFunction.Change(rs[D3DRS_ZFUNC]))
        glDepthFunc(CompareFunction(rs[D3DRS_ZFUNC]));
    SetDepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    gl.Enable(GLState::kBlend, rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (rs[D3DRS_ALPHABLENDENABLE] && gl.blend.Change({rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]}))
        glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
    gl.Enable(GLState::kAlphaTest, rs[D3DRS_ALPHATESTENABLE] != 0);
    // Only the low byte of the reference counts, in the key as well as in the call, so 0x180 and
    // 0x80 are the same. GL takes it as a fraction: 128 becomes about 0.502.
    if (rs[D3DRS_ALPHATESTENABLE] &&
        gl.alphaTest.Change({rs[D3DRS_ALPHAFUNC], rs[D3DRS_ALPHAREF] & 0xFF}))
        glAlphaFunc(CompareFunction(rs[D3DRS_ALPHAFUNC]),
                    static_cast<GLfloat>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    if (gl.fixedRaster.Change(true)) {
        // Clockwise triangles are the front faces. D3DCULL_CCW therefore removes GL's back faces
        // and D3DCULL_CW the front ones; another cull mode turns culling off.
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
    // The render state holds the bits of a float in a DWORD, so 1.0 is stored as 0x3F800000. The
    // clamp keeps the size within the device's own limits.
    const float pointSize =
        std::clamp(DWORDToFloat(rs[D3DRS_POINTSIZE]), kMinPointSize, kMaxPointSize);
    if (gl.pointSize.Change(pointSize)) glPointSize(pointSize);
    const bool sprites = rs[D3DRS_POINTSPRITEENABLE] != 0;
    gl.Enable(GLState::kPointSprite, sprites);
    // With replacement on, GL runs the texture coordinates across each point instead of using one
    // coordinate from its vertex for the whole of it.
    if (gl.coordReplace.Change(sprites))
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, sprites ? GL_TRUE : GL_FALSE);

    // Texture stage 0; a stage without a texture shows the diffuse colour.
    IDirect3DTexture9* texture = textures_[0];
    const DWORD* stage = stageStates_[0];
    // A disabled colour operation switches off the whole stage, whatever its alpha operation says.
    const bool textured = texture && texture->GLName() && stage[D3DTSS_COLOROP] != D3DTOP_DISABLE;
    if (textured) {
        gl.Enable(GLState::kTexture2D, true);
        if (gl.texture.Change(texture->GLName())) glBindTexture(GL_TEXTURE_2D, texture->GLName());
        // Filters other than linear fall back to nearest. Neither value refers to mip levels, so a
        // texture with a single level is complete for GL. Address modes other than clamp repeat
        // the texture.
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
        // glTexParameteri acts on the bound texture, so the bind above has to come first.
        for (int i = 0; i < 4; ++i) {
            if (texture->sampling_[i] != sampling[i]) {
                glTexParameteri(GL_TEXTURE_2D, kSampling[i], sampling[i]);
                texture->sampling_[i] = sampling[i];
            }
        }
        if (gl.combine.Change(true)) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // With the alpha operation disabled, the vertex alpha must pass through unchanged. This is
        // expressed as selecting a second argument of diffuse, so the combiner needs no extra
        // case.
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
        // The combiner settings stay as they are: GL ignores them while texturing is off, and
        // their cache entry remains true for the next textured draw.
        if (gl.texture.Change(0)) glBindTexture(GL_TEXTURE_2D, 0);
        gl.Enable(GLState::kTexture2D, false);
    }
}
