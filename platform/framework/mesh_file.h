// Mesh files: a .X file read with assimp into a hierarchy of frames kept in system memory, each
// frame with its transformation matrix and its meshes' face subsets (vertices, triangles and
// one material each). Positions, normals, matrices and triangle winding are the file's own:
// left-handed, front faces clockwise, row vectors (numbers as assimp reads them, which for a
// decimal without an exact binary value can be one float step off). A mesh without normals
// gets them computed: at each vertex the mean of the front-facing normals of its subset's
// faces that meet at that position. Polygons are split into fans from their first corner;
// faces of fewer than three corners are dropped. Only the text form is read, and a file that
// declares a count its own data cannot hold is refused before the importer reads it.
//
// Order of use: construct, MeshFileCreate, MeshFrameRestoreDeviceObjects; around every device
// reset MeshFrameInvalidateDeviceObjects, then MeshFrameRestoreDeviceObjects again;
// MeshFileRender inside a scene; MeshFrameDestroy (or the destructor) frees everything. A
// MeshFile whose file did not load is empty and draws nothing.
//
// Every MeshFile of one file (the same path, unchanged since) shares one imported hierarchy and
// one drawable copy: the file is read once however many objects show it, the copy is made when
// the first of them restores it and dropped when the last one invalidates it. A MeshFile that
// has been invalidated draws nothing, whatever the others do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/math.h"
#include "platform/win32/win32.h"

class IDirect3DDevice9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DTexture9;

struct MeshColor {
    float r = 0, g = 0, b = 0, a = 0;
};

struct MeshMaterial {
    MeshColor Diffuse;            // the face colour, with its alpha
    MeshColor Specular;           // alpha 1
    float Power = 0;              // the specular exponent
    MeshColor Emissive;           // alpha 1
    std::string TextureFileName;  // as the file writes it ("bitmaps\hull.tga"); empty for none
};

struct MeshVertex {
    Vector3 Position;
    Vector3 Normal;
    float Tu = 0, Tv = 0;  // 0 when the file gives no texture coordinates
};

// The triangles of one mesh that share one material.
struct MeshSubset {
    std::vector<MeshVertex> Vertices;
    std::vector<DWORD> Indices;  // three per triangle, in the file's order of corners
    MeshMaterial Material;
    bool Drawable = false;  // a drawable copy exists on the device
    // The drawable copy: vertices (position, normal, one texture coordinate pair), 32-bit
    // indices and the material's texture (none when it names none or it does not load).
    IDirect3DVertexBuffer9* VertexBuffer = nullptr;
    IDirect3DIndexBuffer9* IndexBuffer = nullptr;
    IDirect3DTexture9* Texture = nullptr;
};

struct MeshFrame {
    std::string Name;
    Matrix TransformationMatrix;  // this frame's space to its parent's
    std::vector<MeshSubset> Subsets;
    std::vector<MeshFrame> Children;
};

class MeshFile {
  public:
    MeshFile() = default;
    // Frees what MeshFrameDestroy frees.
    ~MeshFile();
    MeshFile(const MeshFile&) = delete;
    MeshFile& operator=(const MeshFile&) = delete;
    struct Shared;  // what every MeshFile of one file holds together

  private:
    friend HRESULT MeshFileCreate(MeshFile*, IDirect3DDevice9*, const wchar_t*);
    friend HRESULT MeshFrameRestoreDeviceObjects(MeshFile*, IDirect3DDevice9*);
    friend HRESULT MeshFrameInvalidateDeviceObjects(MeshFile*);
    friend HRESULT MeshFrameDestroy(MeshFile*);
    friend HRESULT MeshFileRender(MeshFile*, IDirect3DDevice9*, const Matrix&);
    friend const MeshFrame* MeshFileRootFrame(const MeshFile*);

    std::shared_ptr<Shared> shared_;
    bool restored_ = false;  // this file's hold on the drawable copy
};

// Loads the .X file `fileName` (as the game writes it: "X\BIGSHIP1.X"), found by the media
// search, in place of what the mesh held. E_FAIL when the file is missing or cannot be read;
// the mesh is then empty.
HRESULT MeshFileCreate(MeshFile* mesh, IDirect3DDevice9* device, const wchar_t* fileName);

// What MeshFilesPreload loaded: while it lives, MeshFileCreate finds those files ready.
using MeshPreload = std::vector<std::shared_ptr<MeshFile::Shared>>;

// Imports the distinct files among `fileNames` side by side, one thread each. A file that does
// not load is left out, and MeshFileCreate then answers for it as it would have. May run on any
// thread: a MeshFileCreate meanwhile waits for it.
MeshPreload MeshFilesPreload(const std::vector<const wchar_t*>& fileNames);

// Makes every subset's drawable copy on `device` from its system-memory copy, and drops them.
HRESULT MeshFrameRestoreDeviceObjects(MeshFile* mesh, IDirect3DDevice9* device);
HRESULT MeshFrameInvalidateDeviceObjects(MeshFile* mesh);

// Frees every frame and mesh that the file loaded; the mesh is empty afterwards.
HRESULT MeshFrameDestroy(MeshFile* mesh);

// Draws the whole hierarchy, each frame placed by its matrix, its parents' and then `world`:
// for each subset with a drawable copy, the world transform, its material and its texture on
// stage 0 (none without one), then its triangles. The world transform is left at the last
// frame's and stage 0 without a texture.
HRESULT MeshFileRender(MeshFile* mesh, IDirect3DDevice9* device, const Matrix& world);

// The top of the hierarchy; null while the mesh is empty.
const MeshFrame* MeshFileRootFrame(const MeshFile* mesh);
