// Wide text converted to and from UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32.h"

namespace {

// Checks two- and three-byte characters both ways, and that an invalid UTF-8 byte becomes U+FFFD
// while the text around it survives.
TEST(WideText, ConvertsToUtf8AndBack) {
    // The literal is split because the "e" would otherwise be read as part of the hex escape.
    EXPECT_EQ(WideToUtf8(L"Gr\u00fc\u00dfe \u2713"),
              "Gr\xc3\xbc\xc3\x9f"
              "e \xe2\x9c\x93");
    EXPECT_EQ(Utf8ToWide("Gr\xc3\xbc\xc3\x9f"
                         "e \xe2\x9c\x93"),
              L"Gr\u00fc\u00dfe \u2713");
    EXPECT_EQ(Utf8ToWide("bad \xff end"), L"bad \ufffd end");
}

}  // namespace
