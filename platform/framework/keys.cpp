/*
 * Translates between SDL key descriptions and Windows virtual-key codes, in both directions.
 * Letters and digits are computed from their offsets within contiguous ranges; other keys go
 * through one constant table that both directions search from the top. From SDL to Windows, the
 * character a key gives is tried before its place on the keyboard, and the way back fills in both.
 * The functions keep no state, so they can be called in any order.
 */
#include "platform/framework/keys.h"

namespace {

// One row ties a key's SDL keycode and scancode to its virtual-key code. Several rows may share a
// vk, as both Shift keys do, so row order decides which key the reverse lookup yields.
struct KeyPair {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    UINT vk;
};

// Keys other than letters and digits.
const KeyPair kKeys[] = {
    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB},
    {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDLK_LALT, SDL_SCANCODE_LALT, VK_MENU},
    {SDLK_RALT, SDL_SCANCODE_RALT, VK_MENU},
    {SDLK_PAUSE, SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},
    {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDLK_END, SDL_SCANCODE_END, VK_END},
    {SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME},
    {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
    {SDLK_UP, SDL_SCANCODE_UP, VK_UP},
    {SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
    {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
    {SDLK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT},
    {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
    {SDLK_LGUI, SDL_SCANCODE_LGUI, VK_LWIN},
    {SDLK_RGUI, SDL_SCANCODE_RGUI, VK_RWIN},
    {SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0},
    {SDLK_KP_1, SDL_SCANCODE_KP_1, VK_NUMPAD1},
    {SDLK_KP_2, SDL_SCANCODE_KP_2, VK_NUMPAD2},
    {SDLK_KP_3, SDL_SCANCODE_KP_3, VK_NUMPAD3},
    {SDLK_KP_4, SDL_SCANCODE_KP_4, VK_NUMPAD4},
    {SDLK_KP_5, SDL_SCANCODE_KP_5, VK_NUMPAD5},
    {SDLK_KP_6, SDL_SCANCODE_KP_6, VK_NUMPAD6},
    {SDLK_KP_7, SDL_SCANCODE_KP_7, VK_NUMPAD7},
    {SDLK_KP_8, SDL_SCANCODE_KP_8, VK_NUMPAD8},
    {SDLK_KP_9, SDL_SCANCODE_KP_9, VK_NUMPAD9},
    {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
    {SDLK_F2, SDL_SCANCODE_F2, VK_F2},
    {SDLK_F3, SDL_SCANCODE_F3, VK_F3},
    {SDLK_F4, SDL_SCANCODE_F4, VK_F4},
    {SDLK_F5, SDL_SCANCODE_F5, VK_F5},
    {SDLK_F6, SDL_SCANCODE_F6, VK_F6},
    {SDLK_F7, SDL_SCANCODE_F7, VK_F7},
    {SDLK_F8, SDL_SCANCODE_F8, VK_F8},
    {SDLK_F9, SDL_SCANCODE_F9, VK_F9},
    {SDLK_F10, SDL_SCANCODE_F10, VK_F10},
    {SDLK_F11, SDL_SCANCODE_F11, VK_F11},
    {SDLK_F12, SDL_SCANCODE_F12, VK_F12},
    {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDLK_EQUALS, SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDLK_COMMA, SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDLK_MINUS, SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDLK_PERIOD, SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDLK_SLASH, SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
};

}  // namespace

// Returns the virtual-key code for an SDL key, or 0 when neither its keycode nor its scancode is
// known. Modifiers are not looked at.
UINT VirtualKeyOf(const SDL_Keysym& key) {
    const SDL_Keycode sym = key.sym;
    // SDL letter keycodes are the lower-case characters while virtual-key codes are the upper-case
    // ones, so SDLK_c gives 'A' + 2 = 'C'.
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<UINT>('A' + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<UINT>('0' + (sym - SDLK_0));
    for (const KeyPair& k : kKeys)
        if (k.sym == sym) return k.vk;
    // A layout whose key gives no character we know: fall back on the key's place.
    const SDL_Scancode sc = key.scancode;
    // With a Cyrillic layout, for example, the key in the A position has a keycode outside the
    // ranges and table above, yet still yields 'A' here.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<UINT>('A' + (sc - SDL_SCANCODE_A));
    // Scancodes run 1 to 9 and then 0, unlike the characters, so zero needs its own test.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<UINT>('1' + (sc - SDL_SCANCODE_1));
    if (sc == SDL_SCANCODE_0) return '0';
    for (const KeyPair& k : kKeys)
        if (k.scancode == sc) return k.vk;
    return 0;
}

// Builds the SDL key for a virtual-key code, such that VirtualKeyOf on the result gives the same
// code back. A code with no match leaves both fields unknown, which VirtualKeyOf turns into 0.
SDL_Keysym KeysymOf(UINT vk) {
    SDL_Keysym key{};
    key.sym = SDLK_UNKNOWN;
    key.scancode = SDL_SCANCODE_UNKNOWN;
    if (vk >= 'A' && vk <= 'Z') {
        key.sym = static_cast<SDL_Keycode>(SDLK_a + static_cast<int>(vk - 'A'));
        key.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + static_cast<int>(vk - 'A'));
    } else if (vk >= '0' && vk <= '9') {
        key.sym = static_cast<SDL_Keycode>(SDLK_0 + static_cast<int>(vk - '0'));
        // '0' must be split off because its scancode follows that of 9; '3' becomes SDL_SCANCODE_1
        // + 2, which is SDL_SCANCODE_3.
        key.scancode = vk == '0'
                           ? SDL_SCANCODE_0
                           : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + static_cast<int>(vk - '1'));
    } else {
        // The first matching row wins: VK_RETURN gives the main Return key rather than keypad
        // Enter, and VK_SHIFT, VK_CONTROL and VK_MENU give the left-hand keys. Reordering the
        // table would change this.
        for (const KeyPair& k : kKeys)
            if (k.vk == vk) {
                key.sym = k.sym;
                key.scancode = k.scancode;
                break;
            }
    }
    return key;
}
