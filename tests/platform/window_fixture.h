// A framework window with its device, made fresh for every test and torn down after it. On a
// ScratchDirTest it also runs in a folder of its own, for tests that write files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d/device.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_window.h"

template <class Base = ::testing::Test>
class WindowTestOn : public Base {
  protected:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 128;

    void SetUp() override {
        Base::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"Test", kWidth, kHeight));
        device = FrameworkGetDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        FrameworkTestClearHooks();
        FrameworkShutdown();
        Base::TearDown();
    }

    // The back buffer as it stands.
    Image Capture() {
        Image image;
        EXPECT_TRUE(FrameworkTestCaptureBackBuffer(image));
        return image;
    }
    static std::uint32_t At(const Image& image, int x, int y) {
        return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0x00FFFFFFu;
    }
    static int Count(const Image& image, std::uint32_t rgb) {
        int n = 0;
        for (auto p : image.pixels)
            if ((p & 0x00FFFFFFu) == rgb) ++n;
        return n;
    }
    void ClearBlack() { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }

    IDirect3DDevice9* device = nullptr;
};
using WindowTest = WindowTestOn<>;

// Vertices in back-buffer pixels.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
