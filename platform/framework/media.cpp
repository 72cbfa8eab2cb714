/*
 * Finds the path of an existing regular file for a media name. Candidates are tried in order, the
 * working directory before the program's folder and its parents, and the first hit wins. With no
 * hit, or one too long for the caller's buffer, the buffer gets the name itself, cut to fit, with
 * a failure code.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/framework/framework.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void CopyOut(WCHAR* out, int cch, const std::wstring& text) {
    if (!out || cch <= 0) return;
    // One place is kept for the terminator: with cch 4, "abcdef" becomes "abc".
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(cch) - 1);
    text.copy(out, n);
    out[n] = L'\0';
}

}  // namespace

HRESULT FrameworkFindMediaFile(WCHAR* path, int cchPath, const WCHAR* name) {
    if (!path || cchPath <= 0 || !name || !*name) return E_INVALIDARG;
    const std::string relative = NativePath(name);
    std::vector<std::string> candidates{relative, "media/" + relative};
    if (relative.empty() || relative[0] != '/') {
        std::string folder = ProgramFolder();
        // From /opt/game/bin this visits that folder, /opt/game and /opt, then stops because the
        // next parent comes out empty.
        for (int up = 0; up <= 3 && !folder.empty(); ++up) {
            candidates.push_back(folder + "/" + relative);
            candidates.push_back(folder + "/media/" + relative);
            const auto slash = folder.rfind('/');
            folder =
                slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
        }
    }
    for (const std::string& c : candidates) {
        const std::string resolved = NativePath(c.c_str());
        if (IsFile(resolved)) {
            const std::wstring wide = Utf8ToWide(resolved.c_str());
            if (wide.size() + 1 > static_cast<std::size_t>(cchPath)) {
                CopyOut(path, cchPath, name);
                return E_INVALIDARG;  // the path does not fit
            }
            CopyOut(path, cchPath, wide);
            return S_OK;
        }
    }
    CopyOut(path, cchPath, name);
    return FRAMEWORK_ERR_MEDIANOTFOUND;
}
