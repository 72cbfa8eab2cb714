#include "platform/framework/mesh_file.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/d3d/device.h"
#include "platform/d3d/texture.h"
#include "platform/framework/framework.h"
#include "platform/win32/win32.h"

namespace {

// Where the file that the game names lies: the media search, else the name as it stands.
std::string FindMeshFile(const wchar_t* name) {
    WCHAR path[1024];
    if (SUCCEEDED(FrameworkFindMediaFile(path, 1024, name))) return NativePath(path);
    return NativePath(name);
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
    // "...specular..."); a .X material has one texture whatever it is called.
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

// ---------------------------------------------------------------------------------------------
// A look at a text .X file before the importer reads it: the importer reserves memory for
// every count as it reads it, so a count that the file cannot hold (44 bytes declaring 400
// million vertices) would cost gigabytes before the importer finds the data missing.

struct XObject {
    std::string kind;             // the template name ("Mesh"), empty for a reference
    std::vector<double> numbers;  // the object's own numbers, in order
};

bool IsCount(double value) {
    return value >= 0 && value <= 4294967295.0 &&
           value == static_cast<double>(static_cast<std::uint64_t>(value));
}

// Whether numbers[at] is a count whose elements, `per` numbers each, all follow it in the
// object; `at` then moves past the count.
bool CountFits(const std::vector<double>& numbers, std::size_t& at, std::size_t per,
               std::size_t& count) {
    if (at >= numbers.size() || !IsCount(numbers[at])) return false;
    count = static_cast<std::size_t>(numbers[at++]);
    return count <= (numbers.size() - at) / per;
}

// The counts of the templates whose counts the importer reserves memory for, each against the
// numbers that follow it. A layout that ends early is left to the importer, which fails it.
bool CountsFit(const XObject& object) {
    const std::vector<double>& n = object.numbers;
    std::size_t at = 0, count = 0;
    if (object.kind == "Mesh" || object.kind == "MeshNormals") {
        if (n.empty()) return true;
        if (!CountFits(n, at, 3, count)) return false;  // vertices of three numbers
        at += count * 3;
        if (at >= n.size()) return true;
        std::size_t faces = 0;
        if (!CountFits(n, at, 1, faces)) return false;  // faces of at least their count
        for (std::size_t f = 0; f < faces && at < n.size(); ++f) {
            if (!CountFits(n, at, 1, count)) return false;
            at += count;
        }
        return true;
    }
    const struct {
        const char* kind;
        std::size_t skip, per;  // numbers before the count; numbers per element
    } layouts[] = {
        {"MeshTextureCoords", 0, 2}, {"MeshVertexColors", 0, 5}, {"MeshMaterialList", 1, 1},
        {"SkinWeights", 0, 2},       {"AnimationKey", 1, 2},
    };
    for (const auto& layout : layouts) {
        if (object.kind != layout.kind) continue;
        at = layout.skip;
        if (at >= n.size()) return true;
        if (!CountFits(n, at, layout.per, count)) return false;
        if (object.kind != "AnimationKey") return true;
        // Each key: its time, then a count of values.
        for (std::size_t k = 0; k < count && at < n.size(); ++k) {
            ++at;
            std::size_t values = 0;
            if (!CountFits(n, at, 1, values)) return false;
            at += values;
        }
        return true;
    }
    return true;
}

// False for a file that is not a text .X file (the compressed and binary forms hide their
// counts) or that declares a count its own data cannot hold.
bool XTextCountsFit(const std::string& text) {
    if (text.size() < 16 || text.compare(0, 4, "xof ") != 0 || text.compare(8, 4, "txt ") != 0)
        return false;
    std::vector<XObject> open;
    std::vector<std::string> names;  // the words since the last brace or number
    std::size_t i = 16;
    const std::size_t end = text.size();
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    };
    while (i < end) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';') {
            ++i;
        } else if (c == '#' || (c == '/' && i + 1 < end && text[i + 1] == '/')) {
            while (i < end && text[i] != '\n') ++i;
        } else if (c == '"' || c == '<') {
            const char close = c == '"' ? '"' : '>';
            const std::size_t after = text.find(close, i + 1);
            i = after == std::string::npos ? end : after + 1;
        } else if (c == '{') {
            open.push_back({names.empty() ? std::string() : names.front(), {}});
            names.clear();
            ++i;
        } else if (c == '}') {
            if (open.empty() || !CountsFit(open.back())) return false;
            open.pop_back();
            names.clear();
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
                   c == '.') {
            char* stop = nullptr;
            const double value = std::strtod(text.c_str() + i, &stop);
            const std::size_t used = static_cast<std::size_t>(stop - (text.c_str() + i));
            if (used == 0) return false;
            if (!open.empty()) open.back().numbers.push_back(value);
            names.clear();
            i += used;
        } else if (isNameChar(c)) {
            const std::size_t start = i;
            while (i < end && isNameChar(text[i])) ++i;
            names.push_back(text.substr(start, i - start));
        } else {
            ++i;  // brackets of template declarations and the like
        }
    }
    // An object left open is the importer's to refuse, but its counts are checked first.
    for (const XObject& object : open)
        if (!CountsFit(object)) return false;
    return true;
}

bool ReadText(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Faces of fewer than three corners draw nothing, and one of none trips the importer's own
// assertion in its triangulation: they go before any post-processing. The scene is the
// importer's to change (it hands it out read-only only to keep callers from freeing it).
void DropFacesBelowThreeCorners(const aiScene& scene) {
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh& mesh = *scene.mMeshes[m];
        unsigned kept = 0;
        unsigned types = 0;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices < 3) continue;
            types |= face.mNumIndices == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
            // Swapped, not copied: the faces left past the new end still free their own
            // indices with the mesh.
            std::swap(face.mNumIndices, mesh.mFaces[kept].mNumIndices);
            std::swap(face.mIndices, mesh.mFaces[kept].mIndices);
            ++kept;
        }
        if (kept == mesh.mNumFaces) continue;
        mesh.mNumFaces = kept;
        mesh.mPrimitiveTypes = types;
    }
}

const aiScene* Import(Assimp::Importer& importer, const std::string& path) {
    std::string text;
    if (!ReadText(path, text) || !XTextCountsFit(text)) return nullptr;
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    if (!scene || !scene->mRootNode) return nullptr;
    DropFacesBelowThreeCorners(*scene);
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

constexpr DWORD kMeshFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr UINT kMeshVertexBytes = 32;

D3DCOLORVALUE ToColorValue(const MeshColor& c) {
    return {c.r, c.g, c.b, c.a};
}

void DrawSubset(IDirect3DDevice9* device, const MeshSubset& subset, const Matrix& world) {
    if (!subset.VertexBuffer || !subset.IndexBuffer) return;
    D3DMATERIAL9 material;
    material.Diffuse = ToColorValue(subset.Material.Diffuse);
    // The file gives no ambient colour; the face's own colour answers ambient light.
    material.Ambient = material.Diffuse;
    material.Specular = ToColorValue(subset.Material.Specular);
    material.Emissive = ToColorValue(subset.Material.Emissive);
    material.Power = subset.Material.Power;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetMaterial(&material);
    device->SetTexture(0, subset.Texture);
    device->SetFVF(kMeshFVF);
    device->SetStreamSource(0, subset.VertexBuffer, 0, kMeshVertexBytes);
    device->SetIndices(subset.IndexBuffer);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                 static_cast<UINT>(subset.Vertices.size()), 0,
                                 static_cast<UINT>(subset.Indices.size() / 3));
    device->SetTexture(0, nullptr);
}

void DropDrawableCopy(MeshSubset& subset) {
    if (subset.VertexBuffer) subset.VertexBuffer->Release();
    if (subset.IndexBuffer) subset.IndexBuffer->Release();
    if (subset.Texture) subset.Texture->Release();
    subset.VertexBuffer = nullptr;
    subset.IndexBuffer = nullptr;
    subset.Texture = nullptr;
    subset.Drawable = false;
}

void MakeDrawableCopy(IDirect3DDevice9* device, MeshSubset& subset) {
    DropDrawableCopy(subset);
    subset.Drawable = true;
    const std::size_t vertices = subset.Vertices.size();
    const std::size_t indices = subset.Indices.size() / 3 * 3;
    // Nothing to draw, or more than a buffer's 32-bit length holds.
    if (vertices == 0 || indices == 0 || vertices > UINT_MAX / kMeshVertexBytes ||
        indices > UINT_MAX / 4)
        return;
    if (FAILED(device->CreateVertexBuffer(static_cast<UINT>(vertices) * kMeshVertexBytes, 0,
                                          kMeshFVF, D3DPOOL_MANAGED, &subset.VertexBuffer,
                                          nullptr)) ||
        FAILED(device->CreateIndexBuffer(static_cast<UINT>(indices) * 4, 0, D3DFMT_INDEX32,
                                         D3DPOOL_MANAGED, &subset.IndexBuffer, nullptr))) {
        DropDrawableCopy(subset);
        subset.Drawable = true;
        return;
    }
    void* data = nullptr;
    if (SUCCEEDED(subset.VertexBuffer->Lock(0, 0, &data, 0))) {
        auto* out = static_cast<std::uint8_t*>(data);
        for (const MeshVertex& v : subset.Vertices) {
            const float f[8] = {v.Position.x, v.Position.y, v.Position.z, v.Normal.x,
                                v.Normal.y,   v.Normal.z,   v.Tu,         v.Tv};
            std::memcpy(out, f, sizeof f);
            out += kMeshVertexBytes;
        }
        subset.VertexBuffer->Unlock();
    }
    if (SUCCEEDED(subset.IndexBuffer->Lock(0, 0, &data, 0))) {
        auto* out = static_cast<std::uint32_t*>(data);
        // An index past the vertices would read outside the buffer: it points at vertex 0.
        for (std::size_t i = 0; i < indices; ++i)
            out[i] = subset.Indices[i] < vertices ? subset.Indices[i] : 0;
        subset.IndexBuffer->Unlock();
    }
    const std::string& textureName = subset.Material.TextureFileName;
    if (!textureName.empty()) {
        const std::wstring wide = Utf8ToWide(textureName.c_str());
        WCHAR path[1024];
        if (SUCCEEDED(FrameworkFindMediaFile(path, 1024, wide.c_str())))
            CreateTextureFromImageFile(device, path, &subset.Texture);
    }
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

// One file's hierarchy and drawable copy, shared by every MeshFile of the file.
struct MeshFile::Shared {
    MeshFrame root;
    int holders = 0;  // MeshFiles restored and not invalidated since
    IDirect3DDevice9* device = nullptr;
    bool made = false;
    ~Shared() {
        if (made) ForEachSubset(root, DropDrawableCopy);
    }
};

namespace {

// Taken for every use of the files loaded: a file asked for while another thread preloads it is
// waited for.
std::mutex& LoadedFilesGuard() {
    static std::mutex guard;
    return guard;
}

// The files loaded, by path, modification time and size, for as long as a MeshFile holds them.
std::map<std::string, std::weak_ptr<MeshFile::Shared>>& LoadedFiles() {
    static std::map<std::string, std::weak_ptr<MeshFile::Shared>> files;
    return files;
}

std::string FileKey(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return {};
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return {};
    return path + '\n' + std::to_string(size) + '\n' +
           std::to_string(written.time_since_epoch().count());
}

// Whether the copy was made on `device` (and not on one that has gone since).
bool MadeOn(MeshFrame& root, IDirect3DDevice9* device) {
    bool on = true;
    ForEachSubset(root, [&](MeshSubset& s) {
        if ((s.VertexBuffer && s.VertexBuffer->GetDevice() != device) ||
            (s.IndexBuffer && s.IndexBuffer->GetDevice() != device) ||
            (s.Texture && s.Texture->GetDevice() != device))
            on = false;
    });
    return on;
}

}  // namespace

MeshFile::~MeshFile() {
    MeshFrameDestroy(this);
}

HRESULT MeshFileCreate(MeshFile* mesh, IDirect3DDevice9* /*device*/, const wchar_t* fileName) {
    if (!mesh) return E_INVALIDARG;
    MeshFrameDestroy(mesh);
    if (!fileName) return E_INVALIDARG;
    try {
        const std::string path = FindMeshFile(fileName);
        const std::string key = FileKey(path);
        const std::lock_guard<std::mutex> lock(LoadedFilesGuard());
        auto& files = LoadedFiles();
        std::erase_if(files, [](const auto& entry) { return entry.second.expired(); });
        if (!key.empty()) {
            const auto found = files.find(key);
            if (found != files.end()) mesh->shared_ = found->second.lock();
            if (mesh->shared_) return S_OK;
        }
        Assimp::Importer importer;
        const aiScene* scene = Import(importer, path);
        if (!scene) return E_FAIL;
        auto shared = std::make_shared<MeshFile::Shared>();
        shared->root = ToFrame(*scene, *scene->mRootNode);
        if (!key.empty()) files[key] = shared;
        mesh->shared_ = std::move(shared);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

MeshPreload MeshFilesPreload(const std::vector<const wchar_t*>& fileNames) {
    struct Job {
        std::string path, key;
        std::shared_ptr<MeshFile::Shared> loaded;
    };
    std::vector<Job> jobs;
    const std::lock_guard<std::mutex> lock(LoadedFilesGuard());
    auto& files = LoadedFiles();
    std::erase_if(files, [](const auto& entry) { return entry.second.expired(); });
    for (const wchar_t* name : fileNames) {
        if (!name) continue;
        Job job;
        job.path = FindMeshFile(name);
        job.key = FileKey(job.path);
        if (job.key.empty() || files.count(job.key)) continue;
        if (std::none_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.key == job.key; }))
            jobs.push_back(std::move(job));
    }
    // Each thread has an importer of its own, which is all the importer asks of threads.
    auto load = [](Job& job) {
        try {
            Assimp::Importer importer;
            const aiScene* scene = Import(importer, job.path);
            if (!scene) return;
            auto shared = std::make_shared<MeshFile::Shared>();
            shared->root = ToFrame(*scene, *scene->mRootNode);
            job.loaded = std::move(shared);
        } catch (const std::bad_alloc&) {
        }
    };
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        try {
            threads.emplace_back(load, std::ref(job));
        } catch (const std::system_error&) {
            load(job);  // no thread to be had: the file loads here
        }
    }
    for (std::thread& t : threads) t.join();
    MeshPreload held;
    for (Job& job : jobs) {
        if (!job.loaded) continue;
        files[job.key] = job.loaded;
        held.push_back(std::move(job.loaded));
    }
    return held;
}

HRESULT MeshFrameRestoreDeviceObjects(MeshFile* mesh, IDirect3DDevice9* device) {
    if (!mesh || !device) return E_INVALIDARG;
    if (!mesh->shared_) return S_OK;
    MeshFile::Shared& shared = *mesh->shared_;
    if (!mesh->restored_) {
        mesh->restored_ = true;
        ++shared.holders;
    }
    if (!shared.made || shared.device != device || !MadeOn(shared.root, device)) {
        ForEachSubset(shared.root, [device](MeshSubset& s) { MakeDrawableCopy(device, s); });
        shared.made = true;
        shared.device = device;
    }
    return S_OK;
}

HRESULT MeshFrameInvalidateDeviceObjects(MeshFile* mesh) {
    if (!mesh) return E_INVALIDARG;
    if (!mesh->shared_ || !mesh->restored_) return S_OK;
    mesh->restored_ = false;
    MeshFile::Shared& shared = *mesh->shared_;
    if (--shared.holders == 0 && shared.made) {
        ForEachSubset(shared.root, DropDrawableCopy);
        shared.made = false;
        shared.device = nullptr;
    }
    return S_OK;
}

HRESULT MeshFrameDestroy(MeshFile* mesh) {
    if (!mesh) return E_INVALIDARG;
    MeshFrameInvalidateDeviceObjects(mesh);
    mesh->shared_.reset();
    return S_OK;
}

HRESULT MeshFileRender(MeshFile* mesh, IDirect3DDevice9* device, const Matrix& world) {
    if (!mesh || !device) return E_INVALIDARG;
    if (mesh->shared_ && mesh->restored_) RenderFrame(device, mesh->shared_->root, world);
    return S_OK;
}

const MeshFrame* MeshFileRootFrame(const MeshFile* mesh) {
    return mesh && mesh->shared_ ? &mesh->shared_->root : nullptr;
}
