#include "game/dialogs.h"

#include "object_model/application.h"
#include "platform/framework/framework.h"

// The dialogs themselves are not built yet: F1 and the menu buttons only count their users of
// the cursor, and no message is taken.

bool OptionsVisible = false;
std::int32_t CursorUsers = 0;

HRESULT InitApp() {
    return S_OK;
}

void LayoutDialogs(UINT, UINT) {}

bool OfferMessageToDialogs(HWND, UINT, WPARAM, LPARAM, bool*) {
    return false;
}

void RenderDialogs(float) {}

void ShowMenuButtons(bool show) {
    CursorUsers += show ? 1 : -1;
}

void KeyboardProc(UINT key, bool keyDown, bool) {
    if (!keyDown) {
        Application::Instance->KeyUp(key);
        return;
    }
    switch (key) {
        case VK_PAUSE:
            if (FrameworkIsTimePaused())
                FrameworkPause(false, false);
            else
                FrameworkPause(true, false);
            break;
        case VK_ESCAPE:
            OnEscape();
            break;
        case VK_F1:
            OptionsVisible = !OptionsVisible;
            CursorUsers += OptionsVisible ? 1 : -1;
            break;
        case VK_F2:
            FrameworkSetShowSettingsDialog(!FrameworkGetShowSettingsDialog());
            break;
        default:
            Application::Instance->KeyDown(key);
            break;
    }
}
