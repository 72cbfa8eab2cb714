#include "game/safe_file.h"

#include <cstdio>
#include <string>

bool SaveFileSafely(const char* path, const void* data, std::size_t size) {
    // Same folder as the file, so the rename never crosses file systems.
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size && std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
