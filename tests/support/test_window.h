// The framework's window with its device, opened as a window test starts; FrameworkShutdown
// closes it. Call it under ASSERT_NO_FATAL_FAILURE so a set-up that fails goes no further.
#pragma once

#include <gtest/gtest.h>

#include "platform/framework/framework.h"

inline void OpenTestWindow(const wchar_t* title, int width, int height,
                           FrameworkCallbackIsDeviceAcceptable acceptable = nullptr,
                           FrameworkCallbackModifyDeviceSettings modify = nullptr) {
    ASSERT_EQ(FrameworkInit(false, false, false), S_OK);
    ASSERT_EQ(FrameworkCreateWindow(title), S_OK);
    ASSERT_EQ(FrameworkCreateDevice(D3DADAPTER_DEFAULT, true, width, height, acceptable, modify),
              S_OK);
}
