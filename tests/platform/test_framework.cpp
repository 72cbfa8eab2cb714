// The framework's life cycle, loop, time and input, driven through its test hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/gl_sanitizer_options.h"
#include "tests/support/test_window.h"

namespace {

// Everything the callbacks heard, in order.
struct Record {
    // Mouse and Messages add nothing here, so the exact event lists in the tests are not disturbed
    // by window messages or clicks.
    std::vector<std::string> events;
    std::vector<std::pair<UINT, UINT>> resetSizes;
    std::vector<float> frameTimes;
    std::vector<double> times;
    std::vector<std::pair<UINT, bool>> keys;
    std::vector<UINT> messages;
    std::vector<std::pair<int, int>> mouse;
    int renders = 0;
    // Makes Messages set noFurther, which keeps the framework from acting on the message.
    bool claimMessages = false;
    // What Reset returns. It has to be S_OK while the window opens, so a test that wants a failure
    // sets it afterwards.
    HRESULT resetResult = S_OK;
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// record through this pointer. It must be set for as long as the framework can call them.
Record* R = nullptr;

HRESULT Created(IDirect3DDevice9*, const D3DSURFACE_DESC*) {
    R->events.push_back("created");
    return S_OK;
}
HRESULT Reset(IDirect3DDevice9*, const D3DSURFACE_DESC* bb) {
    R->events.push_back("reset");
    R->resetSizes.emplace_back(bb->Width, bb->Height);
    return R->resetResult;
}
void Lost() {
    R->events.push_back("lost");
}
void Destroyed() {
    R->events.push_back("destroyed");
}
void Move(IDirect3DDevice9*, double time, float dt) {
    R->events.push_back("move");
    R->frameTimes.push_back(dt);
    R->times.push_back(time);
}
void Render(IDirect3DDevice9*, double, float) {
    R->events.push_back("render");
    ++R->renders;
}
void Keyboard(UINT vk, bool down, bool) {
    R->events.push_back("key");
    R->keys.emplace_back(vk, down);
}
void Mouse(bool, bool, bool, bool, bool, int, int x, int y) {
    R->mouse.emplace_back(x, y);
}
// Writes noFurther just when the message is claimed and otherwise leaves the caller's value as it
// was.
LRESULT Messages(HWND, UINT message, WPARAM, LPARAM, bool* noFurther) {
    R->messages.push_back(message);
    if (R->claimMessages) *noFurther = true;
    return 0;
}

class FrameworkTest : public ::testing::Test {
  protected:
    // The callbacks go in before the window opens, because opening it creates the device and
    // already calls Created and Reset. The fixed frame time then makes each step 0.02 s long,
    // whatever the real clock says.
    void SetUp() override {
        R = &record;
        FrameworkSetCallbackDeviceCreated(Created);
        FrameworkSetCallbackDeviceReset(Reset);
        FrameworkSetCallbackDeviceLost(Lost);
        FrameworkSetCallbackDeviceDestroyed(Destroyed);
        FrameworkSetCallbackMsgProc(Messages);
        FrameworkSetCallbackKeyboard(Keyboard);
        // The false asks for no calls on plain mouse moves; the mouse test below depends on it.
        FrameworkSetCallbackMouse(Mouse, false);
        FrameworkSetCallbackFrameRender(Render);
        FrameworkSetCallbackFrameMove(Move);
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"Framework test", 320, 240));
        FrameworkTestSetFixedFrameTime(0.02f);
    }
    // The hooks go first, since a frame hook may refer to locals of a test body that has ended. R
    // is cleared last, because shutting down calls Lost and Destroyed, which write through it. One
    // test has already shut the framework down itself, so a second shutdown has to be harmless.
    void TearDown() override {
        FrameworkTestClearHooks();
        FrameworkShutdown();
        R = nullptr;
    }
    // The events since the last call.
    std::vector<std::string> Take() {
        auto e = std::move(record.events);
        // A moved-from vector has unspecified contents, so it is emptied explicitly before new
        // events are added.
        record.events.clear();
        return e;
    }
    Record record;
};

using Events = std::vector<std::string>;

// Nothing has called Take yet, so the events from SetUp are still in the record.
TEST_F(FrameworkTest, CreationRunsCreatedThenResetWithTheWindowedSize) {
    EXPECT_EQ(Take(), (Events{"created", "reset"}));
    EXPECT_EQ(record.resetSizes.front(), std::make_pair(320u, 240u));
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_NE(FrameworkGetWindow(), nullptr);
}

// Both directions go through the same pair of callbacks, with the device lost before it is reset.
// The first Take drops the creation events so that the later lists start clean.
TEST_F(FrameworkTest, FullScreenIsALossAndAResetWithTheDesktopSizeAndBack) {
    Take();
    ASSERT_EQ(FrameworkToggleFullScreen(), S_OK);
    EXPECT_EQ(Take(), (Events{"lost", "reset"}));
    EXPECT_FALSE(FrameworkIsWindowed());
    const auto [w, h] = record.resetSizes.back();
    EXPECT_GT(w, 320u);  // the test display is larger than the window
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Width, w);
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Height, h);

    ASSERT_EQ(FrameworkToggleFullScreen(), S_OK);
    EXPECT_EQ(Take(), (Events{"lost", "reset"}));
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_EQ(record.resetSizes.back(), std::make_pair(320u, 240u));
}

TEST_F(FrameworkTest, AResizeOfTheWindowResetsTheDeviceWithTheNewSize) {
    Take();
    // The injected event waits until the next step handles it, hence the single frame. That step
    // may also move and render, so the test checks just the first two events.
    FrameworkTestInjectWindowEvent(TestWindowEvent::Resize, 400, 300);
    FrameworkTestRunFrames(1);
    const Events e = Take();
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0], "lost");
    EXPECT_EQ(e[1], "reset");
    EXPECT_EQ(record.resetSizes.back(), std::make_pair(400u, 300u));
}

TEST_F(FrameworkTest, EachIdleStepMovesThenRendersWithTheFrameTime) {
    Take();
    ASSERT_TRUE(FrameworkTestRunFrames(3));
    EXPECT_EQ(Take(), (Events{"move", "render", "move", "render", "move", "render"}));
    for (float dt : record.frameTimes) EXPECT_FLOAT_EQ(dt, 0.02f);
    // The time passed to Move already includes the current frame: three steps of 0.02 s end at
    // 0.06, not 0.04.
    EXPECT_NEAR(record.times.back(), 0.06, 1e-6);
}

// The 3 s step is cut to 0.25 s before the program sees it, so one long stall cannot make the
// simulation jump.
TEST_F(FrameworkTest, AStallArrivesAsAtMostAQuarterOfASecond) {
    FrameworkTestSetFixedFrameTime(3.0f);
    FrameworkTestRunFrames(1);
    EXPECT_FLOAT_EQ(record.frameTimes.back(), 0.25f);
}

// The time pause is a counter. Here it goes 1, 2, then 1 (still paused), 0, 0 again for the
// surplus release, and finally 1. Move is called throughout, with a frame time of zero while the
// counter is above zero.
TEST_F(FrameworkTest, PausedTimeGivesZeroFrameTimesAndIsCounted) {
    FrameworkPause(true, false);
    FrameworkPause(true, false);
    EXPECT_TRUE(FrameworkIsTimePaused());
    FrameworkTestRunFrames(2);
    EXPECT_FLOAT_EQ(record.frameTimes.back(), 0.0f);
    const double stood = record.times.back();

    FrameworkPause(false, false);  // one level off: still paused
    FrameworkTestRunFrames(1);
    EXPECT_FLOAT_EQ(record.frameTimes.back(), 0.0f);
    FrameworkPause(false, false);
    FrameworkPause(false, false);  // never below zero
    FrameworkTestRunFrames(1);
    EXPECT_FLOAT_EQ(record.frameTimes.back(), 0.02f);
    // The clock goes on from where it stood, so the paused frames are not made up for: the first
    // running step adds just its own 0.02 s.
    EXPECT_NEAR(record.times.back(), stood + 0.02, 1e-6);
    FrameworkPause(true, false);
    EXPECT_TRUE(FrameworkIsTimePaused());  // a fall below zero would have needed two
}

// The second argument of FrameworkPause counts rendering separately from time. The release passes
// false for both; the time counter is already at zero and stays there.
TEST_F(FrameworkTest, PausedRenderingSkipsFrameRenderOnly) {
    Take();
    FrameworkPause(false, true);
    FrameworkTestRunFrames(2);
    EXPECT_EQ(Take(), (Events{"move", "move"}));
    FrameworkPause(false, false);
    FrameworkTestRunFrames(1);
    EXPECT_EQ(Take(), (Events{"move", "render"}));
}

TEST_F(FrameworkTest, KeysArriveAsVirtualKeyCodesBeforeTheFrame) {
    const struct {
        UINT vk;
    } keys[] = {{'A'},       {'Z'},       {'0'},      {'9'},        {VK_F1},
                {VK_F2},     {VK_ESCAPE}, {VK_PAUSE}, {VK_NUMPAD5}, {VK_LEFT},
                {VK_RETURN}, {VK_SPACE},  {VK_PRIOR}};
    Take();
    for (const auto& k : keys) {
        FrameworkTestInjectKey(k.vk, true);
        FrameworkTestInjectKey(k.vk, false);
    }
    FrameworkTestRunFrames(1);
    const Events e = Take();
    // 13 keys give 26 key events, and the single step adds move and render, 28 in all. With move
    // second to last, the whole queue was delivered before the frame.
    ASSERT_EQ(e.size(), 2 * std::size(keys) + 2);
    EXPECT_EQ(e[e.size() - 2], "move");
    ASSERT_EQ(record.keys.size(), 2 * std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(record.keys[2 * i], std::make_pair(keys[i].vk, true));
        EXPECT_EQ(record.keys[2 * i + 1], std::make_pair(keys[i].vk, false));
    }
    // The message callback hears them after the keyboard callback.
    EXPECT_EQ(std::count(record.messages.begin(), record.messages.end(), WM_KEYDOWN),
              static_cast<long>(std::size(keys)));
}

// A repeat is recorded as one more key down. Losing focus releases W and VK_UP, so three downs and
// two ups make five entries.
TEST_F(FrameworkTest, AutoRepeatsArriveAndAHeldKeyGetsItsKeyUpWhenFocusIsLost) {
    FrameworkTestInjectKey('W', true);
    FrameworkTestInjectKey('W', true, true);
    FrameworkTestInjectKey(VK_UP, true);
    FrameworkTestInjectWindowEvent(TestWindowEvent::FocusLost);
    FrameworkTestRunFrames(1);
    ASSERT_EQ(record.keys.size(), 5u);
    EXPECT_EQ(record.keys[0], std::make_pair(UINT{'W'}, true));
    EXPECT_EQ(record.keys[1], std::make_pair(UINT{'W'}, true));
    EXPECT_EQ(record.keys[2], std::make_pair(UINT{VK_UP}, true));
    // Released in code order.
    EXPECT_EQ(record.keys[3], std::make_pair(UINT{VK_UP}, false));
    // VK_UP is 0x26 and W is 0x57, so the arrow is released first although it was pressed last.
    EXPECT_EQ(record.keys[4], std::make_pair(UINT{'W'}, false));
}

// The move reaches the message callback but not the mouse callback, which was registered without
// moves. Button 1 is the left one, and its press and release give the two mouse entries.
TEST_F(FrameworkTest, TheMouseCallbackHearsButtonsInBackBufferPixelsButNoMoves) {
    FrameworkTestInjectMouseMove(30, 40);
    FrameworkTestInjectMouseButton(1, true, 100, 50);
    FrameworkTestInjectMouseButton(1, false, 100, 50);
    FrameworkTestRunFrames(1);
    ASSERT_EQ(record.mouse.size(), 2u);
    EXPECT_EQ(record.mouse[0], std::make_pair(100, 50));
    EXPECT_EQ(std::count(record.messages.begin(), record.messages.end(), WM_MOUSEMOVE), 1);
    EXPECT_EQ(std::count(record.messages.begin(), record.messages.end(), WM_LBUTTONDOWN), 1);
}

TEST_F(FrameworkTest, ClosingTheWindowEndsTheLoopAfterTheCurrentStep) {
    Take();
    FrameworkTestInjectWindowEvent(TestWindowEvent::Close);
    // The close is handled before the first of the five steps, so none of them runs and the result
    // is false.
    EXPECT_FALSE(FrameworkTestRunFrames(5));
    EXPECT_EQ(Take(), Events{});               // no frame after the close
    EXPECT_EQ(FrameworkMainLoop(), S_OK);      // returns at once
    EXPECT_NE(FrameworkGetDevice(), nullptr);  // the device lives until the clean-up
    // Shutting down is what loses and destroys the device, in that order; closing the window just
    // ends the loop.
    FrameworkShutdown();
    EXPECT_EQ(Take(), (Events{"lost", "destroyed"}));
    EXPECT_EQ(FrameworkGetDevice(), nullptr);
    EXPECT_EQ(FrameworkGetExitCode(), 0);
}

// Claiming WM_CLOSE stops the framework from ending the loop, so the next step still runs. The
// callback hears both closes, the refused one and the accepted one.
TEST_F(FrameworkTest, TheCloseMessageReachesTheMessageCallbackAndCanBeRefused) {
    record.claimMessages = true;
    SendMessageW(FrameworkGetWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(FrameworkTestRunFrames(1));  // the program kept its window
    record.claimMessages = false;
    SendMessageW(FrameworkGetWindow(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(FrameworkTestRunFrames(1));
    EXPECT_EQ(std::count(record.messages.begin(), record.messages.end(), WM_CLOSE), 2);
}

TEST_F(FrameworkTest, CloseAfterFramesEndsTheMainLoop) {
    FrameworkTestCloseAfterFrames(4);
    int hooked = 0;
    // The hook receives a frame number that counts from 1, so after four frames it has last seen
    // 4. It holds a reference to a local, which is fine as long as TearDown clears it before
    // anything else runs.
    FrameworkTestSetFrameHook([&](int frame) { hooked = frame; });
    EXPECT_EQ(FrameworkMainLoop(), S_OK);
    EXPECT_EQ(hooked, 4);
    EXPECT_EQ(record.renders, 4);
}

// The dialog takes over the whole step: no move, no render, and neither keys nor messages reach
// the callbacks.
TEST_F(FrameworkTest, WhileTheSettingsDialogShowsTheProgramHearsNothing) {
    Take();
    FrameworkSetShowSettingsDialog(true);
    FrameworkTestInjectKey('A', true);
    FrameworkTestInjectKey('A', false);
    FrameworkTestRunFrames(2);
    EXPECT_EQ(Take(), Events{});
    EXPECT_TRUE(record.keys.empty());
    EXPECT_TRUE(record.messages.empty());
    FrameworkTestInjectKey(VK_ESCAPE, true);  // its Cancel
    FrameworkTestRunFrames(1);
    EXPECT_FALSE(FrameworkGetShowSettingsDialog());
    // Escape closes the dialog before the frame part of the same step, so the program moves and
    // renders at once. The key itself is not passed on, or a key event would come first.
    EXPECT_EQ(Take(), (Events{"move", "render"}));
}

// The error from the reset callback is returned by the toggle. Lost is called a second time so
// that the program can release what the failed reset had begun to create, and the loop then
// refuses to run another step.
TEST_F(FrameworkTest, AFailedResetEndsTheProgramWithAnExitCode) {
    record.resetResult = E_FAIL;
    Take();
    EXPECT_EQ(FrameworkToggleFullScreen(), E_FAIL);
    EXPECT_EQ(Take(), (Events{"lost", "reset", "lost"}));
    EXPECT_FALSE(FrameworkTestRunFrames(1));
    EXPECT_EQ(FrameworkGetExitCode(), 6);
}

TEST_F(FrameworkTest, StatisticsNameTheFrameRateSizeAndRenderer) {
    // 60 steps of 0.02 s make 1.2 s, and 1 / 0.02 gives the 50.00 fps looked for below.
    FrameworkTestRunFrames(60);  // more than a second of fixed frames
    const std::wstring frame = FrameworkGetFrameStats(true);
    EXPECT_NE(frame.find(L"50.00 fps"), std::wstring::npos) << WideToUtf8(frame.c_str());
    EXPECT_NE(frame.find(L"320x240"), std::wstring::npos) << WideToUtf8(frame.c_str());
    const std::wstring device = FrameworkGetDeviceStats();
    EXPECT_NE(device.find(L"OpenGL"), std::wstring::npos);
}

}  // namespace

namespace {

// A back buffer of 0 x 0 cannot be created, so the resize must not lead to a reset. The old size
// of 320 x 240 stays in force.
TEST_F(FrameworkTest, AWindowWithoutAreaMakesNoBackBuffer) {
    Take();
    FrameworkTestInjectWindowEvent(TestWindowEvent::Resize, 0, 0);
    FrameworkTestInjectWindowEvent(TestWindowEvent::Minimize);
    FrameworkTestRunFrames(1);
    const Events e = Take();
    EXPECT_EQ(std::count(e.begin(), e.end(), "reset"), 0);
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Width, 320u);
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Height, 240u);
}

}  // namespace

namespace {

TEST_F(FrameworkTest, APostedCloseIsHandledBeforeTheNextFrame) {
    // Posting just queues the message. The callback hears it when the next step empties the queue,
    // and that step then ends without a frame.
    EXPECT_TRUE(PostMessageW(FrameworkGetWindow(), WM_CLOSE, 0, 0));
    EXPECT_TRUE(record.messages.empty());  // not yet
    Take();
    EXPECT_FALSE(FrameworkTestRunFrames(1));
    EXPECT_EQ(Take(), Events{});
    EXPECT_EQ(std::count(record.messages.begin(), record.messages.end(), WM_CLOSE), 1);
}

}  // namespace

namespace {

// Out of sight, by either way the window system has of saying so, and back.
const std::pair<TestWindowEvent, TestWindowEvent> kOutOfSight[] = {
    {TestWindowEvent::Minimize, TestWindowEvent::Restore},
    {TestWindowEvent::Hide, TestWindowEvent::Show},
};

// While out of sight the program still moves, with a frame time of zero, but does not render. The
// return is handled before the frame, so the very first step afterwards renders and has a full
// 0.02 s again. Both pairs share one window, so the second also shows that the first left no pause
// behind.
TEST_F(FrameworkTest, AWindowOutOfSightRestsWithTimeAndRenderingPausedUntilItShowsAgain) {
    for (const auto& [away, back] : kOutOfSight) {
        Take();
        FrameworkTestInjectWindowEvent(away);
        FrameworkTestRunFrames(2);
        EXPECT_TRUE(FrameworkIsTimePaused());
        EXPECT_TRUE(FrameworkIsRenderingPaused());
        EXPECT_EQ(Take(), (Events{"move", "move"}));  // nothing drawn, nothing presented
        EXPECT_FLOAT_EQ(record.frameTimes.back(), 0.0f);

        FrameworkTestInjectWindowEvent(back);
        FrameworkTestRunFrames(1);
        EXPECT_FALSE(FrameworkIsTimePaused());
        EXPECT_FALSE(FrameworkIsRenderingPaused());
        EXPECT_EQ(Take(), (Events{"move", "render"}));
        EXPECT_FLOAT_EQ(record.frameTimes.back(), 0.02f);
    }
}

// The time counter goes from 1 to 2 on the first minimize, stays at 2 on the second, and returns
// to 1 on the restore. Had the second one counted, a single restore would leave rendering paused
// as well.
TEST_F(FrameworkTest, RestingTakesOneLevelOfTheCountedPauseAndGivesItBack) {
    FrameworkPause(true, false);  // the program's own pause
    FrameworkTestInjectWindowEvent(TestWindowEvent::Minimize);
    FrameworkTestInjectWindowEvent(TestWindowEvent::Minimize);  // told twice, rests once
    FrameworkTestRunFrames(1);
    FrameworkTestInjectWindowEvent(TestWindowEvent::Restore);
    FrameworkTestRunFrames(1);
    Take();
    FrameworkTestRunFrames(1);
    EXPECT_TRUE(FrameworkIsTimePaused());
    EXPECT_FALSE(FrameworkIsRenderingPaused());
    EXPECT_EQ(Take(), (Events{"move", "render"}));  // a paused game still shows its picture
    EXPECT_FLOAT_EQ(record.frameTimes.back(), 0.0f);
}

}  // namespace
