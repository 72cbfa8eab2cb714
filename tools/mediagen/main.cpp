// mediagen OUTPUT_FOLDER: writes every media file the game reads, X/ (meshes), bitmaps/
// (textures) and sounds/ (cues), under the folder given. The same program on any machine
// writes the same bytes; after a change to a generator, run it on the media/ folder and commit
// the result (tools_tests checks that the two agree).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/mediagen/models.h"
#include "tools/mediagen/sounds.h"
#include "tools/mediagen/textures.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mediagen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mediagen OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::error_code error;
    for (const char* sub : {"X", "bitmaps", "sounds"}) {
        std::filesystem::create_directories(root / sub, error);
        if (error) {
            std::fprintf(stderr, "mediagen: cannot make %s: %s\n", (root / sub).string().c_str(),
                         error.message().c_str());
            return 1;
        }
    }

    bool ok = true;
    for (const mediagen::Model& model : mediagen::BuildModels()) {
        const std::string text = mediagen::XFileText(model.root);
        ok = WriteFile(root / "X" / model.file, text.data(), text.size()) && ok;
    }
    for (const mediagen::Texture& texture : mediagen::BuildTextures()) {
        const std::vector<uint8_t> tga = mediagen::TgaFile(texture.image, texture.kind);
        ok = WriteFile(root / "bitmaps" / texture.file, tga.data(), tga.size()) && ok;
    }
    for (const mediagen::Sound& sound : mediagen::BuildSounds()) {
        const std::vector<uint8_t> wav = mediagen::WavFile(sound);
        ok = WriteFile(root / "sounds" / sound.file, wav.data(), wav.size()) && ok;
    }
    return ok ? 0 : 1;
}
