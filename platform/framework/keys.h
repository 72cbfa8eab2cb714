// SDL keys to Windows virtual-key codes.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include "platform/win32/win32.h"

// The virtual-key code of a key, or 0 for a key that has none. Letters and digits are their
// upper-case ASCII codes, keypad Enter is VK_RETURN, both shift, control and alt keys give the
// generic VK_SHIFT, VK_CONTROL and VK_MENU.
UINT VirtualKeyOf(const SDL_Keysym& key);
// The SDL key for a virtual-key code (for injected test input); SDLK_UNKNOWN when none.
SDL_Keysym KeysymOf(UINT virtualKey);
