/*
 * Draws lines of text one below another. A line that is drawn moves the position down by the line
 * height, and formatted text is expanded first and then takes the same path.
 */
#include "platform/framework/framework.h"

#include <cstdarg>
#include <cwchar>
#include <iterator>

TextHelper::TextHelper(ID3DXFont* font, ID3DXSprite* sprite, int lineHeight)
    : font_(font), sprite_(sprite), lineHeight_(lineHeight) {}

void TextHelper::Begin() {
    if (sprite_) sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
}

void TextHelper::End() {
    if (sprite_) sprite_->End();
}

HRESULT TextHelper::DrawTextLine(const WCHAR* text) {
    if (!font_ || !text) return E_INVALIDARG;
    RECT rc{x_, y_, 0, 0};
    font_->DrawTextW(sprite_, text, -1, &rc, DT_NOCLIP, ColorValueToD3DCOLOR(color_));
    y_ += lineHeight_;
    return S_OK;
}

HRESULT TextHelper::DrawFormattedTextLine(const WCHAR* format, ...) {
    if (!format) return E_INVALIDARG;
    WCHAR text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(text, std::size(text), format, args);
    va_end(args);
    // A negative result means the text did not fit in 512 characters or could not be converted;
    // the last element then ends the string.
    if (n < 0) text[std::size(text) - 1] = L'\0';
    return DrawTextLine(text);
}
