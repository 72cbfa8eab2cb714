// Saving a whole file so that a failed or interrupted save leaves the old one whole: the
// bytes go to a temporary file beside it, are written, synced and closed with every step
// checked, and only then does the temporary replace the file (POSIX rename); the folder is
// synced after, so that a power cut leaves either the old file or the new one.
#pragma once

#include <cstddef>
#include <string>

// False when the save failed, with `reason` (when given) saying why in a few words. The file
// at `path` is then as it was, unless only the folder's sync failed: the file then holds the
// new bytes, which a power cut may still undo. An existing file that our user may not write
// (by its mode bits, for root as well) is left alone. No temporary is left behind.
bool SaveFileSafely(const char* path, const void* data, std::size_t size,
                    std::string* reason = nullptr);

// The sync that the save calls on the temporary and on the folder; a test may put its own
// in its place to see the calls or make them fail.
extern int (*SafeSaveSync)(int fd);
