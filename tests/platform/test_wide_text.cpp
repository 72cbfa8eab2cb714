// Wide text as the game formats it, and its conversion to and from UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32.h"

namespace {

TEST(WideText, FormatsIntoItsBufferAndNoFurther) {
    WCHAR buffer[16];
    EXPECT_EQ(wsprintfW(buffer, L"Version %d.%02d", 1, 34), 12);
    EXPECT_EQ(std::wstring(buffer), L"Version 1.34");
    WCHAR small[6];
    EXPECT_LT(wsprintfW(small, L"%ls", L"much too long"), 0);
    EXPECT_EQ(small[5], L'\0');
    EXPECT_EQ(WideToUtf8(L"Gr\u00fc\u00dfe \u2713"),
              "Gr\xc3\xbc\xc3\x9f"
              "e \xe2\x9c\x93");
    EXPECT_EQ(Utf8ToWide("Gr\xc3\xbc\xc3\x9f"
                         "e \xe2\x9c\x93"),
              L"Gr\u00fc\u00dfe \u2713");
    EXPECT_EQ(Utf8ToWide("bad \xff end"), L"bad \ufffd end");
}

}  // namespace
