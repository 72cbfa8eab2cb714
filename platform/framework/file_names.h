// File names as the game writes them ("sounds\grenadethrow.wav", wide text, '\' between folders)
// turned into the paths the system opens.
#pragma once

#include <string>

// UTF-8, each '\' turned into '/'; a character that is no Unicode scalar value becomes '?'.
// A null name gives an empty path.
std::string NativeFileName(const wchar_t* name);
