// Saving a whole file so that a failed or interrupted save leaves the old one whole: the
// bytes go to a temporary file beside it, every write and the close are checked, and only
// then does the temporary replace the file.
#pragma once

#include <cstddef>

// False when nothing was saved; the file at `path` is then as it was.
bool SaveFileSafely(const char* path, const void* data, std::size_t size);
