// The temporary-then-rename save: what a refused, failed or interrupted save leaves behind.
#include "platform/win32/safe_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<std::uint8_t> kNew(100, 'n');

class SafeFileTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        WriteBytes("table.dat", kOld);
    }
    void TearDown() override {
        SafeSaveSync = ::fsync;
        ScratchDirTest::TearDown();
    }
    static bool Save(std::string* reason = nullptr) {
        return SaveFileSafely("table.dat", kNew.data(), kNew.size(), reason);
    }
    void ExpectUntouched() {
        EXPECT_EQ(ReadBytes("table.dat"), kOld);
        EXPECT_EQ(Listing(), std::vector<std::string>{"table.dat"});
    }
};

TEST_F(SafeFileTest, ReplacesTheFileAndLeavesNothingElse) {
    std::string reason = "untouched";
    EXPECT_TRUE(Save(&reason));
    EXPECT_EQ(ReadBytes("table.dat"), kNew);
    EXPECT_EQ(Listing(), std::vector<std::string>{"table.dat"});
    EXPECT_EQ(reason, "untouched");

    // A file that is not there yet is made.
    EXPECT_TRUE(SaveFileSafely("fresh.dat", kOld.data(), kOld.size()));
    EXPECT_EQ(ReadBytes("fresh.dat"), kOld);
}

// Decided by the mode bits, so that it holds for root, whom access(2) lets write anything.
TEST_F(SafeFileTest, AFileWithoutWritePermissionIsLeftAlone) {
    for (const mode_t mode : {0444, 0400, 0555, 0066, 0000}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod("table.dat", mode), 0);
        std::string reason;
        EXPECT_FALSE(Save(&reason));
        EXPECT_EQ(reason, "the file is read-only");
        chmod("table.dat", 0644);
        ExpectUntouched();
    }
    // Write permission for the owner alone is enough for the owner.
    ASSERT_EQ(chmod("table.dat", 0200), 0);
    EXPECT_TRUE(Save());
}

TEST_F(SafeFileTest, AFullDiskFailsTheSaveAndRemovesTheTemporary) {
    std::string reason;
    {
        FileSizeLimit limit(10);
        EXPECT_FALSE(Save(&reason));
    }
    EXPECT_EQ(reason, std::string("cannot write: ") + std::strerror(EFBIG));
    ExpectUntouched();
}

TEST_F(SafeFileTest, TheTemporaryIsSyncedBeforeTheRenameAndTheFolderAfter) {
    // What each sync sees: a folder or a file, and whether the rename has happened yet.
    static std::vector<std::string>* calls;
    std::vector<std::string> seen;
    calls = &seen;
    SafeSaveSync = [](int fd) {
        struct stat st {};
        fstat(fd, &st);
        const bool renamed = ReadBytes("table.dat") == kNew;
        calls->push_back(std::string(S_ISDIR(st.st_mode) ? "folder" : "file") +
                         (renamed ? " after" : " before"));
        return ::fsync(fd);
    };
    EXPECT_TRUE(Save());
    EXPECT_EQ(seen, (std::vector<std::string>{"file before", "folder after"}));
}

TEST_F(SafeFileTest, AFailedSyncOfTheTemporaryKeepsTheOldFile) {
    SafeSaveSync = [](int) {
        errno = EIO;
        return -1;
    };
    std::string reason;
    EXPECT_FALSE(Save(&reason));
    EXPECT_EQ(reason, std::string("cannot sync: ") + std::strerror(EIO));
    ExpectUntouched();
}

TEST_F(SafeFileTest, AMissingFolderFailsWithItsReason) {
    std::string reason;
    EXPECT_FALSE(SaveFileSafely("no/such/folder.dat", kNew.data(), kNew.size(), &reason));
    EXPECT_EQ(reason.rfind("cannot create the temporary file: ", 0), 0u) << reason;
    ExpectUntouched();
}

}  // namespace
