// "net.cfg": the loader, the two readers that every driver's loader uses, and the value
// readers for numbers, truth values, ports and queue sizes.
//
// The file is read as Windows text mode reads it (CR LF as LF, Ctrl-Z ends the file), by
// counting the bytes of each line, so a NUL inside a line cannot hide where it ends.

#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "net/internal.h"

namespace {

constexpr int ctrl_z = 0x1A;
constexpr const char* config_file_name = "net.cfg";

// The one line buffer into which the key and value of read_key_value point.
char line_buffer[NET_CONFIG_LINE_SIZE];

struct Line {
    std::size_t length;  // bytes read into line_buffer, the line feed included
    bool too_long;       // the read filled the buffer: the line counts for nothing
    bool ended;          // the file ended during this read
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int next_char(std::FILE* file) {
    const int c = std::getc(file);
    if (c == ctrl_z) {
        // Put it back, so that the file keeps ending here until it is rewound.
        std::ungetc(c, file);
        return EOF;
    }
    if (c == '\r') {
        const int after = std::getc(file);
        if (after == '\n') return '\n';
        if (after != EOF) std::ungetc(after, file);
    }
    return c;
}

// Reads one line of at most 1,023 bytes. A line that fills the buffer is too long; the rest
// of it, up to its own line feed, is skipped here, so the next read starts at the next line.
// False when the file had ended and nothing was read.
bool read_line(std::FILE* file, Line& line) {
    line = {};
    std::size_t length = 0;
    while (length < NET_CONFIG_LINE_SIZE - 1) {
        const int c = next_char(file);
        if (c == EOF) {
            line.ended = true;
            break;
        }
        line_buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line_buffer[length] = '\0';
    line.length = length;
    line.too_long = length == NET_CONFIG_LINE_SIZE - 1;
    if (line.too_long && line_buffer[length - 1] != '\n') {
        int c = 0;
        while ((c = next_char(file)) != EOF && c != '\n') {
        }
        if (c == EOF) line.ended = true;
    }
    return length > 0;
}

char* trim(char* text) {
    while (is_space(*text)) ++text;
    std::size_t length = std::strlen(text);
    while (length > 0 && is_space(text[length - 1])) text[--length] = '\0';
    return text;
}

int load_from_walk(int id, void* file) {
    return load_driver_config(id, static_cast<std::FILE*>(file));
}

}  // namespace

int net_atoi(const char* text) {
    if (!text) return 0;
    while (is_space(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int config_truth(const char* value) {
    if (!value) return 0;
    return net_atoi(value) != 0 || value[0] == 'y' ? 1 : 0;
}

int config_port(const char* value) {
    const int port = net_atoi(value);
    return port >= 1 && port <= 65535 ? port : 0;
}

std::uint32_t config_queue_size(const char* value) {
    const auto wanted = static_cast<std::uint32_t>(net_atoi(value));
    if (wanted > 0x80000000u) return 16;  // every negative number but the lowest
    std::uint32_t size = 1;
    while (size < wanted && size < NET_MAX_QUEUE_SIZE) size <<= 1;
    return size;
}

int find_section(std::FILE* file, const char* name) {
    if (!file || !name) return 1;
    char header[NET_CONFIG_LINE_SIZE];
    const int length = std::snprintf(header, sizeof header, "[%s]\n", name);
    // A header that fills the line buffer could never be read as one line.
    if (length < 0 || length >= NET_CONFIG_LINE_SIZE - 1) return 1;

    std::rewind(file);
    Line line;
    while (read_line(file, line)) {
        if (!line.too_long && line.length == static_cast<std::size_t>(length) &&
            std::memcmp(line_buffer, header, line.length) == 0) {
            return 0;
        }
        if (line.ended) return 1;
    }
    return 1;
}

int read_key_value(std::FILE* file, char** key, char** value) {
    if (!file || !key || !value) return 1;
    Line line;
    while (read_line(file, line)) {
        if (line.too_long) continue;
        // From here the line is text: what follows a NUL in it is not looked at.
        char* text = line_buffer;
        if (text[0] == '#') continue;
        if (text[0] == '[') return 1;
        char* equals = std::strchr(text, '=');
        if (!equals) {
            if (line.ended) return 1;
            continue;
        }
        *equals = '\0';
        *value = trim(equals + 1);
        *key = trim(text);
        return 0;
    }
    return 1;
}

int load_driver_config(int id, std::FILE* file) {
    NetDriver* driver = find_driver(id);
    if (!driver) return 0;
    if (driver->load_conn_config) driver->load_conn_config(driver, file, "conns");
    if (driver->load_config) driver->load_config(driver, file);
    return 0;
}

int net_loadconfig(const char* path) {
    char name[NET_CONFIG_LINE_SIZE];
    const char* file_name = config_file_name;
    std::error_code error;
    if (path) {
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status)) return 1;
        if (std::filesystem::is_directory(status)) {
            const int length = std::snprintf(name, sizeof name, "%s/%s", path, config_file_name);
            // A name that does not fit names no file that can be opened.
            if (length < 0 || length >= static_cast<int>(sizeof name)) return 2;
            file_name = name;
        } else {
            file_name = path;
        }
    }
    // The system would open a directory, and reading it would fail; it is no file here.
    if (std::filesystem::is_directory(file_name, error)) return 2;

    std::FILE* file = std::fopen(file_name, "rb");
    if (!file) return 2;
    net_driverlist_foreach(net_library.registered, load_from_walk, file);
    std::fclose(file);
    return 0;
}
