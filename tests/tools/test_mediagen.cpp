// The generator itself: it rewrites media/ exactly, fails plainly, and the arithmetic it
// builds on agrees with the standard library.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/mediagen/numeric.h"

// POSIX leaves the declaration of environ to the program. RunMediagen hands it to posix_spawn, so
// the child sees the same environment as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs mediagen with the given arguments (no shell in between); its exit code, or -1.
int RunMediagen(std::vector<std::string> args) {
    std::string program = MEDIAGEN_PATH;
    // The argument array holds raw pointers into program and args, so neither may change before
    // the spawn. Taking args by value gives this function writable characters of its own, and the
    // closing null marks the end of the list.
    std::vector<char*> argv = {program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit code and gives -1, so a crash cannot pass for the
    // codes 1 and 2 that tests below expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file of the three folders mediagen writes, by path relative to `root`.
std::map<std::string, std::vector<char>> ReadMedia(const fs::path& root) {
    std::map<std::string, std::vector<char>> files;
    for (const char* sub : {"X", "bitmaps", "sounds"}) {
        if (!fs::is_directory(root / sub)) continue;
        for (const auto& entry : fs::directory_iterator(root / sub)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[std::string(sub) + "/" + entry.path().filename().string()] =
                std::vector<char>(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// A folder of this test process's own, so tests running side by side do not meet.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name)
        : path_(fs::current_path() / (name + "_" + std::to_string(getpid()))) {
        // Process ids come round again, so a run that was killed may have left this path behind.
        // The folder is only cleared, not created: mediagen has to make it, and another test puts
        // a plain file there.
        fs::remove_all(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(Mediagen, RegeneratedMediaMatchTheCommittedFilesByteForByte) {
    ScratchFolder out("mediagen_out");
    ASSERT_EQ(RunMediagen({out.path().string()}), 0);

    const auto made = ReadMedia(out.path());
    const auto committed = ReadMedia(fs::path(QUAR_SOURCE_DIR) / "media");
    ASSERT_EQ(made.size(), 27u);  // 6 meshes, 5 textures, 16 sounds
    for (const auto& [name, bytes] : made) {
        const auto it = committed.find(name);
        // This has to be an ASSERT, because the next check dereferences the iterator. The second
        // loop looks the other way and finds committed files that the generator no longer writes.
        ASSERT_NE(it, committed.end()) << name << " is not committed under media/";
        EXPECT_TRUE(bytes == it->second) << name << " differs from media/" << name
                                         << ": run mediagen on media/ and commit what it writes";
    }
    for (const auto& entry : committed) {
        EXPECT_TRUE(made.count(entry.first)) << "media/" << entry.first << " is not generated";
    }
}

TEST(Mediagen, WithoutAFolderItExplainsItselfAndWritesNothing) {
    EXPECT_EQ(RunMediagen({}), 2);
    EXPECT_EQ(RunMediagen({"a", "b"}), 2);
}

TEST(Mediagen, AFolderThatCannotBeMadeFails) {
    ScratchFolder blocker("mediagen_blocker");
    // The temporary stream closes at the end of this statement, so the file exists before mediagen
    // starts. No folder can be made beneath a plain file, whatever rights the test runs with.
    std::ofstream(blocker.path()) << "a file where a folder should go";
    EXPECT_EQ(RunMediagen({(blocker.path() / "media").string()}), 1);
}

TEST(Numeric, SineAndCosineMatchTheLibrary) {
    // The range covers about nine and a half periods on each side of zero, so the reduction of
    // large and negative angles is tried too.
    for (double x = -60.0; x <= 60.0; x += 0.00731) {
        ASSERT_NEAR(mediagen::Sin(x), std::sin(x), 1e-12) << x;
        ASSERT_NEAR(mediagen::Cos(x), std::cos(x), 1e-12) << x;
    }
}

TEST(Numeric, ExponentialAndLogarithmMatchTheLibrary) {
    for (double x = -40.0; x <= 40.0; x += 0.0173) {
        // The exponential runs from about 4e-18 to 2e17 over this range, so the ratio is checked;
        // one absolute tolerance could not suit both ends.
        ASSERT_NEAR(mediagen::Exp(x) / std::exp(x), 1.0, 1e-13) << x;
        ASSERT_NEAR(mediagen::Tanh(x), std::tanh(x), 1e-13) << x;
    }
    EXPECT_EQ(mediagen::Exp(-1000.0), 0.0);
    for (double x = 1e-9; x < 1e9; x *= 1.37) {
        // The tolerance is absolute near x = 1, where the logarithm nears zero, and relative
        // farther out: at 1e-9 the logarithm is about -20.7, which allows about 2.1e-12.
        ASSERT_NEAR(mediagen::Log(x), std::log(x), 1e-13 * std::fmax(1.0, std::fabs(std::log(x))))
            << x;
    }
}

TEST(Numeric, FixedPrintsRoundedDecimalsWithAPointAndNoNegativeZero) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 4, "0.0000"},         {-0.0, 4, "0.0000"},      {-0.00004, 4, "0.0000"},
        {1.23456, 4, "1.2346"},     {-1.23456, 4, "-1.2346"}, {-2.5, 1, "-2.5"},
        {12345.678, 2, "12345.68"}, {0.05, 3, "0.050"},       {7.0, 0, "7"},
        {-180.0, 6, "-180.000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mediagen::Fixed(c.value, c.decimals), c.text) << c.value;
    }
}

TEST(Numeric, TheGeneratorRepeatsForASeedAndStaysInRange) {
    mediagen::Rng a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const double u = a.Uniform();
        // Equality is exact on purpose: a seed has to give the same sequence bit for bit, with a
        // and b drawn once each per turn.
        ASSERT_EQ(u, b.Uniform());
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        differs = differs || u != c.Uniform();
    }
    EXPECT_TRUE(differs);
}

}  // namespace
