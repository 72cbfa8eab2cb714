#include "platform/win32/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

int (*SafeSaveSync)(int fd) = ::fsync;

namespace {

bool InOurGroups(gid_t group) {
    if (group == getegid()) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

// The mode bits alone, as for an ordinary user: access(2) would let root write anything, and
// a file the player made read-only must stay as it is whoever runs the game.
bool WritableByUs(const struct stat& file) {
    if (file.st_uid == geteuid()) return (file.st_mode & S_IWUSR) != 0;
    if (InOurGroups(file.st_gid)) return (file.st_mode & S_IWGRP) != 0;
    return (file.st_mode & S_IWOTH) != 0;
}

bool Fail(std::string* reason, const char* what, int error = 0) {
    if (reason) *reason = error ? std::string(what) + ": " + std::strerror(error) : what;
    return false;
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// The folder holding `path`, whose entry the rename changed.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool SaveFileSafely(const char* path, const void* data, std::size_t size, std::string* reason) {
    struct stat existing {};
    if (::stat(path, &existing) == 0) {
        if (!WritableByUs(existing)) return Fail(reason, "the file is read-only");
    } else if (errno != ENOENT) {
        return Fail(reason, "cannot look at the file", errno);
    }

    // Same folder as the file, so the rename never crosses file systems.
    const std::string temporary = std::string(path) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(reason, "cannot create the temporary file", errno);
    const char* failed = nullptr;
    int error = 0;
    if (!WriteAll(fd, static_cast<const unsigned char*>(data), size)) {
        failed = "cannot write";
        error = errno;
    } else if (SafeSaveSync(fd) != 0) {
        failed = "cannot sync";
        error = errno;
    }
    if (::close(fd) != 0 && !failed) {
        failed = "cannot close";
        error = errno;
    }
    if (!failed && ::rename(temporary.c_str(), path) != 0) {
        failed = "cannot replace the file";
        error = errno;
    }
    if (failed) {
        ::unlink(temporary.c_str());
        return Fail(reason, failed, error);
    }

    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Fail(reason, "cannot open the folder to sync it", errno);
    const bool synced = SafeSaveSync(folder) == 0;
    error = errno;
    ::close(folder);
    // Some file systems cannot sync a folder at all; there is nothing more to do there.
    if (!synced && error != EINVAL && error != ENOTSUP)
        return Fail(reason, "cannot sync the folder", error);
    return true;
}
