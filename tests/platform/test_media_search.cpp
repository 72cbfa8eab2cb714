// File names as the game writes them and the media search.
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/framework.h"
#include "platform/win32/win32.h"
#include "tests/platform/image_folder.h"

namespace {

using FilesTest = ImageFolderTest;

TEST_F(FilesTest, NamesWithBackslashesAndAnotherCaseFindTheFile) {
    EXPECT_EQ(NativePath(L"files_test\\bitmaps\\DOT.PNG"), "files_test/Bitmaps/Dot.png");
    EXPECT_EQ(NativePath("files_test\\Bitmaps\\Dot.png"), "files_test/Bitmaps/Dot.png");
    // A name that matches nothing comes back with its separators turned only.
    EXPECT_EQ(NativePath(L"files_test\\none\\x.png"), "files_test/none/x.png");
}

TEST_F(FilesTest, TheMediaSearchLooksInTheWorkingFolderFirst) {
    WCHAR path[260];
    ASSERT_EQ(FrameworkFindMediaFile(path, 260, L"files_test\\BITMAPS\\dot.png"), S_OK);
    EXPECT_EQ(WideToUtf8(path), "files_test/Bitmaps/Dot.png");
    EXPECT_EQ(FrameworkFindMediaFile(path, 260, L"files_test\\missing.x"),
              FRAMEWORK_ERR_MEDIANOTFOUND);
    EXPECT_EQ(std::wstring(path), L"files_test\\missing.x");
    WCHAR small[8];
    EXPECT_TRUE(FAILED(FrameworkFindMediaFile(small, 8, L"files_test\\BITMAPS\\dot.png")));
    EXPECT_EQ(small[7], L'\0');
}

}  // namespace
