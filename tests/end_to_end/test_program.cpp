// The program from its entry function to its exit: start-up order, the overlay on a captured
// frame, closing the window, the exit-time clean-up.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include <string>
#include <vector>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/game.h"
#include "game/state.h"
#include "object_model/application.h"
#include "object_model/object_list.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/end_to_end/program_fixture.h"
#include "tests/gl_sanitizer_options.h"

namespace {

// One device callback as the program went through it.
struct DeviceStep {
    std::string event;
    bool gameExists;
    UINT width, height;
    bool windowed;
};

class ProgramTest : public ProgramTestOn<> {
  protected:
    void SetUp() override {
        ProgramTestOn::SetUp();
        FrameworkTestSetDeviceHook([this](const char* event) {
            const D3DSURFACE_DESC* bb = FrameworkGetBackBufferDesc();
            steps.push_back({event, Application::Instance != nullptr, bb->Width, bb->Height,
                             FrameworkIsWindowed()});
        });
    }
    static std::uint32_t At(const Image& image, int x, int y) {
        return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
    // The rows in [top, bottom) that hold a pixel of the colour class within 100 <= x < 400:
    // on a wide screen the camera shows the arena's blue left border in the first 80 columns.
    template <typename Test>
    static std::vector<int> Rows(const Image& image, int top, int bottom, Test test) {
        std::vector<int> rows;
        for (int y = std::max(0, top); y < std::min(image.height, bottom); ++y)
            for (int x = 100; x < std::min(400, image.width); ++x)
                if (test(At(image, x, y))) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    static int LeftmostIn(const Image& image, int top, int bottom, bool (*test)(std::uint32_t)) {
        int left = image.width;
        for (int y = std::max(0, top); y < std::min(image.height, bottom); ++y)
            for (int x = 0; x < left; ++x)
                if (test(At(image, x, y))) left = x;
        return left;
    }
    // The overlay's own colours at full strength: the world's stars never reach 192 in any
    // component, so they cannot pass for overlay text.
    static bool Blue(std::uint32_t p) {
        return (p & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && ((p >> 16) & 0xFF) < 60;
    }
    static bool Yellow(std::uint32_t p) {
        return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 60;
    }

    std::vector<DeviceStep> steps;
};

TEST_F(ProgramTest, StartsWindowedAt640x480ThenGoesFullScreenWithTheGame) {
    std::wstring title;
    bool windowedAtFirstFrame = true;
    const int code = Run(2, [&](int frame) {
        if (frame == 1) {
            title = FrameworkTestWindowTitle();
            windowedAtFirstFrame = FrameworkIsWindowed();
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(title.rfind(L"Quarvennix 3D", 0), 0u);
    EXPECT_FALSE(windowedAtFirstFrame);

    ASSERT_GE(steps.size(), 4u);
    // Inside device creation, before the game exists.
    EXPECT_EQ(steps[0].event, "DeviceCreated");
    EXPECT_FALSE(steps[0].gameExists);
    EXPECT_EQ(steps[1].event, "DeviceReset");
    EXPECT_FALSE(steps[1].gameExists);
    EXPECT_TRUE(steps[1].windowed);
    EXPECT_EQ(steps[1].width, 640u);
    EXPECT_EQ(steps[1].height, 480u);
    // The switch to full screen at the end of the game's set-up reaches the game.
    EXPECT_EQ(steps[2].event, "DeviceLost");
    EXPECT_TRUE(steps[2].gameExists);
    EXPECT_EQ(steps[3].event, "DeviceReset");
    EXPECT_TRUE(steps[3].gameExists);
    EXPECT_FALSE(steps[3].windowed);
    EXPECT_GT(steps[3].width, 640u);
    // The game's view follows the full-screen back buffer.
    EXPECT_NEAR(ProjectionMatrix.m[1][1] / ProjectionMatrix.m[0][0],
                static_cast<float>(steps[3].width) / static_cast<float>(steps[3].height), 1e-4);
}

TEST_F(ProgramTest, ClosingTheWindowShutsTheGameDownAndTheExitCleanUpTouchesNoGame) {
    const int code = Run(0, [](int frame) {
        if (frame == 3) FrameworkTestInjectWindowEvent(TestWindowEvent::Close);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Application::Instance, nullptr);
    EXPECT_EQ(Game::Instance, nullptr);
    EXPECT_TRUE(ObjectList.empty());

    const std::size_t before = steps.size();
    FrameworkShutdown();  // what the exit handlers run
    ASSERT_EQ(steps.size(), before + 2);
    EXPECT_EQ(steps[before].event, "DeviceLost");
    EXPECT_FALSE(steps[before].gameExists);
    EXPECT_EQ(steps[before + 1].event, "DeviceDestroyed");
    EXPECT_FALSE(steps[before + 1].gameExists);
    EXPECT_EQ(OverlayFont, nullptr);
    EXPECT_EQ(OverlaySprite, nullptr);
}

TEST_F(ProgramTest, EscapeOnTheAttractScreenClosesTheProgram) {
    int frames = 0;
    const int code = Run(0, [&](int frame) {
        frames = frame;
        if (frame == 2) FrameworkTestInjectKey(VK_ESCAPE, true);
        if (frame > 10) FrameworkTestInjectWindowEvent(TestWindowEvent::Close);  // a safety net
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(frames, 2);
}

TEST_F(ProgramTest, TheOverlayAsksForF1InBlueAtTheBottomLeft) {
    Image frame;
    Run(3, [&](int n) {
        if (n == 3) FrameworkTestCaptureBackBuffer(frame);
    });
    ASSERT_GT(frame.height, 0);
    SaveImagePNG(frame, "overlay.png");
    const int h = frame.height;
    const std::vector<int> blue = Rows(frame, h - 60, h, Blue);
    ASSERT_FALSE(blue.empty()) << "no blue line";
    EXPECT_GE(blue.front(), h - 20);
    EXPECT_LE(blue.back(), h - 6);
    const int left = LeftmostIn(frame, h - 20, h - 5, Blue);
    EXPECT_GE(left, 5);
    EXPECT_LE(left, 8);
    EXPECT_TRUE(Rows(frame, h - 60, h, Yellow).empty());
}

TEST_F(ProgramTest, WithTheOptionsShownTheOverlayListsStatisticsInYellow) {
    Image frame;
    Run(4, [&](int n) {
        if (n == 1) FrameworkTestInjectKey(VK_F1, true);
        if (n == 4) FrameworkTestCaptureBackBuffer(frame);
    });
    ASSERT_GT(frame.height, 0);
    SaveImagePNG(frame, "overlay_options.png");
    const int h = frame.height;
    EXPECT_TRUE(Rows(frame, h - 60, h, Blue).empty());
    // Three yellow lines, upwards from H - 20 in steps of 15.
    for (int line = 0; line < 3; ++line) {
        const int top = h - 20 - 15 * line;
        const std::vector<int> rows = Rows(frame, top, top + 15, Yellow);
        EXPECT_FALSE(rows.empty()) << "no yellow line at " << top;
        const int left = LeftmostIn(frame, top, top + 15, Yellow);
        EXPECT_GE(left, 5);
        EXPECT_LE(left, 8);
    }
    EXPECT_TRUE(Rows(frame, 0, h - 52, Yellow).empty());
}

// The exit-time save of the options fails under a file-size limit, and the program still ends
// as it should rather than by the signal such a write raises.
TEST_F(ProgramTest, AFileSizeLimitFailsTheSaveWithoutEndingTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runLimited = [this] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 10;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::exit(Run(2) == 0 ? 7 : 1);
    };
    EXPECT_EXIT(runLimited(), ::testing::ExitedWithCode(7), "");
}

}  // namespace
