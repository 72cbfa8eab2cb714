// Hooks through which a test drives the framework: a fixed clock, injected input and window
// events, a given number of frames, the back buffer read into an image or a PNG file.
#pragma once

#include <functional>
#include <string>

#include "platform/d3d/image.h"
#include "platform/win32/win32.h"

// Every frame advances the clock by exactly `seconds` (0 or less: the real clock again).
void FrameworkTestSetFixedFrameTime(float seconds);
// The main loop closes the window (WM_CLOSE, as its close button would) after this many idle
// steps; 0 or less: never.
void FrameworkTestCloseAfterFrames(int frames);
// Called after each idle step has rendered and presented, with the step's number from 1.
void FrameworkTestSetFrameHook(std::function<void(int frame)> hook);
// Called after each device callback with its name: "DeviceCreated", "DeviceReset",
// "DeviceLost", "DeviceDestroyed".
void FrameworkTestSetDeviceHook(std::function<void(const char* event)> hook);
// Runs the loop for `frames` idle steps (handling every message before each) and returns;
// returns early, false, when the window closes.
bool FrameworkTestRunFrames(int frames);
// Clears every hook above.
void FrameworkTestClearHooks();

// Input, queued as the window system would deliver it; handled before the next idle step.
void FrameworkTestInjectKey(UINT virtualKey, bool down, bool repeat = false);
// Mouse: a position in back-buffer pixels; `button` 0 for a move, 1 left, 2 middle, 3 right.
void FrameworkTestInjectMouseMove(int x, int y);
void FrameworkTestInjectMouseButton(int button, bool down, int x, int y);
enum class TestWindowEvent { Close, Resize, Minimize, Restore, FocusLost, FocusGained, Hide, Show };
// For Resize, the new client size in window pixels.
void FrameworkTestInjectWindowEvent(TestWindowEvent event, int width = 0, int height = 0);

// The window's caption as the window system shows it (empty without a window).
std::wstring FrameworkTestWindowTitle();

// The current back buffer as it stands (the last frame drawn). False without a device.
bool FrameworkTestCaptureBackBuffer(Image& out);
// The window's own buffer as the last present left it. False without a device.
bool FrameworkTestCaptureWindow(Image& out);
// Writes an image as a PNG file.
bool SaveImagePNG(const Image& image, const std::string& path);
