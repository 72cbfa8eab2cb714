/*
 * Walks the wide name once and appends one to four UTF-8 bytes for each character, picked by the
 * size of its code point.
 */
#include "platform/framework/file_names.h"

#include <cstdint>

std::string NativeFileName(const wchar_t* name) {
    std::string path;
    if (!name) return path;
    for (; *name; ++name) {
        const auto c = static_cast<std::uint32_t>(*name);
        if (c == '\\') {
            path += '/';
        } else if (c < 0x80) {
            path += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 gives 0xC3 0xA9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
            path += static_cast<char>(0xC0 | (c >> 6));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Surrogates are refused one at a time, so a UTF-16 pair comes out as two question
            // marks.
            if (c >= 0xD800 && c <= 0xDFFF) {
                path += '?';
                continue;
            }
            path += static_cast<char>(0xE0 | (c >> 12));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            path += static_cast<char>(0xF0 | (c >> 18));
            path += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            path += '?';
        }
    }
    return path;
}
