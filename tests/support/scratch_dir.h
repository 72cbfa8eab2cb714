// A fresh empty folder per test, made the working directory for the test's length, since
// the game reads and writes its files there and the platform opens media by relative names.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quar-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    static std::vector<std::uint8_t> ReadBytes(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void WriteBytes(const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // The game's media beside the working folder, as ./run.sh lays them out.
    void LinkMedia(std::initializer_list<const char*> folders = {"X", "bitmaps", "sounds"}) {
        for (const char* folder : folders)
            std::filesystem::create_directory_symlink(
                std::filesystem::path(QUAR_SOURCE_DIR) / "media" / folder, dir_ / folder);
    }

    // Writes a file, making the folders on its way.
    static void WriteFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path(name);
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // The names in the folder, so a test can see that no temporary was left behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Takes the write permission off the folder; false when that does not stop writing (as
    // for root), and the test should then be skipped.
    bool MakeFolderReadOnly() {
        std::filesystem::permissions(
            dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const std::filesystem::path probe = dir_ / "probe";
        std::ofstream(probe.string()).put('x');
        if (!std::filesystem::exists(probe)) return true;
        std::filesystem::remove(probe);
        return false;
    }

    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

// While it lives, no file of this process can grow beyond `bytes`: writes past it fail (as
// on a full disk) instead of raising SIGXFSZ. Works for root too.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// While it lives, standard error goes into a pipe (not a file, which a file-size limit would
// cut short); Text() ends the capture and gives what was written.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (pipe(pipe_) == 0) dup2(pipe_[1], STDERR_FILENO);
    }
    ~StderrCapture() { Text(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Text() {
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        close(pipe_[1]);
        char buffer[512];
        for (ssize_t got; (got = read(pipe_[0], buffer, sizeof buffer)) > 0;)
            text_.append(buffer, static_cast<std::size_t>(got));
        close(pipe_[0]);
        return text_;
    }

  private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
    std::string text_;
};
