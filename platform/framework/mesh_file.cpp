#include "platform/framework/mesh_file.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <new>
#include <utility>

#include "platform/framework/file_names.h"

namespace {

// Where the file that the game names lies.
std::string FindMeshFile(const wchar_t* name) {
    return NativeFileName(name);
}

MeshColor ToColor(const aiColor4D& c) {
    return {c.r, c.g, c.b, c.a};
}

MeshMaterial ToMaterial(const aiMaterial& source) {
    MeshMaterial material;
    aiColor4D color;
    if (source.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS) material.Diffuse = ToColor(color);
    if (source.Get(AI_MATKEY_COLOR_SPECULAR, color) == AI_SUCCESS)
        material.Specular = ToColor(color);
    if (source.Get(AI_MATKEY_COLOR_EMISSIVE, color) == AI_SUCCESS)
        material.Emissive = ToColor(color);
    float power = 0;
    if (source.Get(AI_MATKEY_SHININESS, power) == AI_SUCCESS) material.Power = power;
    // The importer files a texture under a kind guessed from its name ("...bump...",
    // "...spec..."); a .X material has one texture whatever it is called.
    for (int type = aiTextureType_DIFFUSE; type <= AI_TEXTURE_TYPE_MAX; ++type) {
        aiString name;
        if (source.GetTexture(static_cast<aiTextureType>(type), 0, &name) == AI_SUCCESS) {
            material.TextureFileName = name.C_Str();
            break;
        }
    }
    return material;
}

MeshSubset ToSubset(const aiScene& scene, const aiMesh& mesh) {
    MeshSubset subset;
    subset.Vertices.resize(mesh.mNumVertices);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        MeshVertex& v = subset.Vertices[i];
        v.Position = {mesh.mVertices[i].x, mesh.mVertices[i].y, mesh.mVertices[i].z};
        if (mesh.mNormals) v.Normal = {mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z};
        if (mesh.mTextureCoords[0]) {
            v.Tu = mesh.mTextureCoords[0][i].x;
            v.Tv = mesh.mTextureCoords[0][i].y;
        }
    }
    subset.Indices.reserve(static_cast<size_t>(mesh.mNumFaces) * 3);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3) continue;  // points and lines draw nothing
        subset.Indices.insert(subset.Indices.end(), face.mIndices, face.mIndices + 3);
    }
    if (mesh.mMaterialIndex < scene.mNumMaterials)
        subset.Material = ToMaterial(*scene.mMaterials[mesh.mMaterialIndex]);
    return subset;
}

MeshFrame ToFrame(const aiScene& scene, const aiNode& node) {
    MeshFrame frame;
    frame.Name = node.mName.C_Str();
    // assimp keeps column vectors; the file and the device keep row vectors.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) frame.TransformationMatrix.m[r][c] = node.mTransformation[c][r];
    }
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        if (node.mMeshes[i] < scene.mNumMeshes)
            frame.Subsets.push_back(ToSubset(scene, *scene.mMeshes[node.mMeshes[i]]));
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i)
        frame.Children.push_back(ToFrame(scene, *node.mChildren[i]));
    return frame;
}

const aiScene* Import(Assimp::Importer& importer, const std::string& path) {
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    if (!scene || !scene->mRootNode) return nullptr;
    // The .X importer hands its data over right-handed: z mirrored, winding reversed and v
    // flipped. The same conversion once more gives back the file's own numbers (v up to one
    // step of rounding).
    scene = importer.ApplyPostProcessing(aiProcess_ConvertToLeftHanded);
    if (!scene) return nullptr;
    // Polygons become fans from their first corner, in their own winding. Normals computed
    // here face the side from which a triangle's corners run clockwise in these left-handed
    // coordinates, which is the front.
    return importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                        aiProcess_JoinIdenticalVertices);
}

void DrawSubset(IDirect3DDevice9* /*device*/, const MeshSubset& /*subset*/,
                const Matrix& /*world*/) {}

void MakeDrawableCopy(IDirect3DDevice9* /*device*/, MeshSubset& subset) {
    subset.Drawable = true;
}

void DropDrawableCopy(MeshSubset& subset) {
    subset.Drawable = false;
}

template <typename Visit>
void ForEachSubset(MeshFrame& frame, const Visit& visit) {
    for (MeshSubset& subset : frame.Subsets) visit(subset);
    for (MeshFrame& child : frame.Children) ForEachSubset(child, visit);
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix product;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            product.m[r][c] = sum;
        }
    }
    return product;
}

void RenderFrame(IDirect3DDevice9* device, const MeshFrame& frame, const Matrix& parent) {
    const Matrix world = Multiply(frame.TransformationMatrix, parent);
    for (const MeshSubset& subset : frame.Subsets) {
        if (subset.Drawable) DrawSubset(device, subset, world);
    }
    for (const MeshFrame& child : frame.Children) RenderFrame(device, child, world);
}

}  // namespace

HRESULT MeshFileCreate(MeshFile* mesh, IDirect3DDevice9* /*device*/, const wchar_t* fileName) {
    if (!mesh) return E_INVALIDARG;
    MeshFrameDestroy(mesh);
    if (!fileName) return E_INVALIDARG;
    try {
        Assimp::Importer importer;
        const aiScene* scene = Import(importer, FindMeshFile(fileName));
        if (!scene) return E_FAIL;
        mesh->root_ = std::make_unique<MeshFrame>(ToFrame(*scene, *scene->mRootNode));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT MeshFrameRestoreDeviceObjects(MeshFile* mesh, IDirect3DDevice9* device) {
    if (!mesh || !device) return E_INVALIDARG;
    if (mesh->root_) {
        ForEachSubset(*mesh->root_, [device](MeshSubset& s) { MakeDrawableCopy(device, s); });
    }
    return S_OK;
}

HRESULT MeshFrameInvalidateDeviceObjects(MeshFile* mesh) {
    if (!mesh) return E_INVALIDARG;
    if (mesh->root_) ForEachSubset(*mesh->root_, DropDrawableCopy);
    return S_OK;
}

HRESULT MeshFrameDestroy(MeshFile* mesh) {
    if (!mesh) return E_INVALIDARG;
    if (mesh->root_) MeshFrameInvalidateDeviceObjects(mesh);
    mesh->root_.reset();
    return S_OK;
}

HRESULT MeshFileRender(MeshFile* mesh, IDirect3DDevice9* device, const Matrix& world) {
    if (!mesh || !device) return E_INVALIDARG;
    if (mesh->root_) RenderFrame(device, *mesh->root_, world);
    return S_OK;
}

const MeshFrame* MeshFileRootFrame(const MeshFile* mesh) {
    return mesh ? mesh->root_.get() : nullptr;
}
