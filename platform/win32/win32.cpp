/*
 * Stands in for a few Windows services on Linux: a millisecond clock, a module handle, window
 * messages, text conversion and file paths. Sent messages go straight to the one installed
 * procedure, while posted ones wait in a queue until TakePostedMessage fetches them. NativePath
 * turns Windows-style names into paths as spelled on disk, and its wide overload goes through
 * WideToUtf8 first.
 */
#include "platform/win32/win32.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <deque>

// The monotonic clock does not jump when the system time is set. Compare ticks by unsigned
// subtraction, which survives the wrap: from 0xFFFFFFFB to 5 is 10 ms.
DWORD GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);  // 32 bits of milliseconds: wraps every 49.7 days
}

// ---------------------------------------------------------------------------------------------

namespace {

struct ModuleHandleTag {};
// Only its address matters: it serves as a non-null handle that is the same on every call and for
// any module name.
ModuleHandleTag TheModule;

WindowProcedure InstalledProcedure = nullptr;

struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::deque<PostedMessage>& PostedMessages() {
    static std::deque<PostedMessage> queue;
    return queue;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR) {
    return reinterpret_cast<HMODULE>(&TheModule);
}

// Removing the procedure also drops the messages still waiting, but replacing it with another
// keeps them for the new one.
void SetWindowProcedure(WindowProcedure procedure) {
    InstalledProcedure = procedure;
    if (!procedure) PostedMessages().clear();
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!InstalledProcedure) return 0;
    return InstalledProcedure(window, message, wParam, lParam);
}

// Refuses the message when no procedure is installed. Otherwise it only queues it; the procedure
// does not run here.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!InstalledProcedure) return FALSE;
    PostedMessages().push_back({window, message, wParam, lParam});
    return TRUE;
}

// Hands out messages in the order they were posted. When the queue is empty it returns false and
// leaves the arguments unchanged.
bool TakePostedMessage(HWND& window, UINT& message, WPARAM& wParam, LPARAM& lParam) {
    auto& queue = PostedMessages();
    if (queue.empty()) return false;
    // Must be a copy, since pop_front destroys the element.
    const PostedMessage m = queue.front();
    queue.pop_front();
    window = m.window;
    message = m.message;
    wParam = m.wParam;
    lParam = m.lParam;
    return true;
}

// ---------------------------------------------------------------------------------------------

std::string WideToUtf8(const WCHAR* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so each becomes the
        // replacement character U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Utf8ToWide(const char* text) {
    std::wstring out;
    if (!text) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        // The lead byte gives the first bits and the number of bytes to follow. E2 82 AC starts
        // with c = 2 and extra = 2, then grows to 0x82 and 0x20AC.
        std::uint32_t c = *p;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;  // a stray continuation byte
        }
        ++p;
        for (int i = 0; i < extra; ++i) {
            // The offending byte is not consumed, so E2 41 gives U+FFFD and then 'A'. The
            // terminating zero fails this test too, so a sequence cut off at the end never reads
            // past the string.
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        out += static_cast<WCHAR>(c);
    }
    return out;
}

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `part` without regard to case, or `part` itself.
std::string MatchPart(const std::string& folder, const std::string& part) {
    // A folder that cannot be opened yields the part as given, so NativePath still returns a path
    // and the failure shows when the caller uses it.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return part;
    std::string found = part;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, part.c_str()) == 0) {
            // Copies the name, because entry belongs to the directory stream that closedir
            // releases.
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

std::string NativePath(const char* name) {
    if (!name) return {};
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    // A path that exists as spelled wins without any folder being read.
    if (path.empty() || Exists(path)) return path;

    // Walk the parts, taking each from the folder as it is spelled on disk.
    std::string resolved;
    std::size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    // The last part ends at path.size(), so start then becomes size + 1 and the loop stops. Empty
    // parts are skipped, so "a//b/" comes out as "a/b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty()) {
            const std::string folder = resolved;
            // A part with no match keeps the caller's spelling, so a file yet to be created gets
            // its given name inside the folder found on disk.
            const std::string spelled = (part == "." || part == "..")
                                            ? part
                                            : MatchPart(folder.empty() ? "." : folder, part);
            if (!resolved.empty() && resolved.back() != '/') resolved += '/';
            resolved += spelled;
        }
        start = end + 1;
    }
    return resolved;
}

std::string NativePath(const WCHAR* name) {
    if (!name) return {};
    return NativePath(WideToUtf8(name).c_str());
}
