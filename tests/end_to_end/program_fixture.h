// The whole program run through its entry function on a fixed clock of 60 frames a second, with
// what a run leaves behind put back so the next test in this process starts on the attract
// screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "game/dialogs.h"
#include "game/state.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/support/scratch_dir.h"

template <class Base = ::testing::Test>
class ProgramTestOn : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        FrameworkTestSetFixedFrameTime(1.0f / 60.0f);
    }
    void TearDown() override {
        FrameworkTestClearHooks();
        FrameworkShutdown();
        OptionsVisible = false;
        CursorUsers = 0;
        // A game over leaves the name entry open.
        NameEntry = false;
        NameLength = 0;
        Base::TearDown();
    }
    // Runs the program for `frames` frames; `onFrame` is called after each frame with its number.
    int Run(int frames, std::function<void(int)> onFrame = nullptr) {
        FrameworkTestCloseAfterFrames(frames);
        if (onFrame) FrameworkTestSetFrameHook(std::move(onFrame));
        return WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

// In a scratch working folder with the game's media beside it, as ./run.sh lays them out.
class ProgramWithMediaTest : public ProgramTestOn<ScratchDirTest> {
  protected:
    void SetUp() override {
        ProgramTestOn::SetUp();
        LinkMedia();
    }
};
