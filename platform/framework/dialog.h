// The framework's retained dialogs: a panel with an optional caption bar, a background colour
// and controls (static texts, buttons, check boxes, sliders), each known by an id. The owner
// places it on every device reset, offers it window messages, which it takes or leaves, and
// draws it inside the scene. It tells its owner's callback of the player's own changes only;
// what code sets is never reported.
//
// A dialog whose caption bar is off and that is minimised is hidden: it draws nothing and takes
// nothing. With the caption bar on, a click on the bar minimises the dialog to the bar or opens
// it again. Controls are placed inside the dialog, below the caption bar when it is on.
//
// The dialogs draw with one sprite and one font of their own, made on each device's first reset
// and released with the device (DialogResourcesOnResetDevice ...; the framework calls these).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/device.h"
#include "platform/win32/win32.h"

// Event codes passed to the owner's callback.
constexpr UINT EVENT_BUTTON_CLICKED = 1;
constexpr UINT EVENT_CHECKBOX_CHANGED = 2;
constexpr UINT EVENT_SLIDER_VALUE_CHANGED = 3;

enum class DialogControlType { Static, Button, CheckBox, Slider };

class Dialog;
class DialogControl;

using DialogEventCallback = void (*)(UINT event, int controlId, DialogControl* control);

class DialogControl {
  public:
    DialogControl(Dialog* dialog, DialogControlType type, int id);
    virtual ~DialogControl() = default;
    DialogControl(const DialogControl&) = delete;
    DialogControl& operator=(const DialogControl&) = delete;

    int GetID() const { return id_; }
    DialogControlType GetType() const { return type_; }
    Dialog* GetDialog() const { return dialog_; }
    // Inside the dialog, in pixels.
    void SetLocation(int x, int y) { x_ = x, y_ = y; }
    void SetSize(int width, int height) { width_ = width, height_ = height; }
    RECT GetRect() const { return RECT{x_, y_, x_ + width_, y_ + height_}; }
    // A disabled control is drawn dimmed and takes no input.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return enabled_; }

    // A mouse message at `x`, `y` inside the dialog; true when the control took it.
    virtual bool HandleMouse(UINT message, int x, int y) = 0;
    // The dialog is hidden or the control is disabled: a press in progress ends unreported.
    virtual void CancelPress() {}
    virtual void Render(int originX, int originY) = 0;

  protected:
    bool Contains(int x, int y) const {
        return x >= x_ && x < x_ + width_ && y >= y_ && y < y_ + height_;
    }
    Dialog* dialog_;
    DialogControlType type_;
    int id_;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    bool enabled_ = true;
};

class DialogStatic : public DialogControl {
  public:
    DialogStatic(Dialog* dialog, int id, const WCHAR* text,
                 DialogControlType type = DialogControlType::Static);
    // Kept whole, whatever its length (null: empty).
    void SetText(const WCHAR* text) { text_ = text ? text : L""; }
    const WCHAR* GetText() const { return text_.c_str(); }
    bool HandleMouse(UINT, int, int) override { return false; }
    void Render(int originX, int originY) override;

  protected:
    std::wstring text_;
};

// Reports EVENT_BUTTON_CLICKED when the left button is pressed and released on it.
class DialogButton : public DialogStatic {
  public:
    DialogButton(Dialog* dialog, int id, const WCHAR* text,
                 DialogControlType type = DialogControlType::Button);
    bool HandleMouse(UINT message, int x, int y) override;
    void CancelPress() override { pressed_ = false; }
    void Render(int originX, int originY) override;
    bool IsPressed() const { return pressed_; }

  protected:
    // The press ended on the control.
    virtual void OnClick();
    bool pressed_ = false;
};

// A click flips it and reports EVENT_CHECKBOX_CHANGED.
class DialogCheckBox : public DialogButton {
  public:
    DialogCheckBox(Dialog* dialog, int id, const WCHAR* text, bool checked);
    bool GetChecked() const { return checked_; }
    // Set by code: no event.
    void SetChecked(bool checked) { checked_ = checked; }
    void Render(int originX, int originY) override;

  protected:
    void OnClick() override;
    bool checked_;
};

// A value from min to max, set by pressing on the track and dragging; reports
// EVENT_SLIDER_VALUE_CHANGED for every change of the value the player makes.
class DialogSlider : public DialogControl {
  public:
    DialogSlider(Dialog* dialog, int id, int min, int max, int value);
    int GetValue() const { return value_; }
    // Set by code, kept within the range: no event.
    void SetValue(int value);
    // A range with max below min is taken as min..min; the value is kept within it.
    void SetRange(int min, int max);
    void GetRange(int& min, int& max) const { min = min_, max = max_; }
    bool HandleMouse(UINT message, int x, int y) override;
    void CancelPress() override { pressed_ = false; }
    void Render(int originX, int originY) override;
    bool IsPressed() const { return pressed_; }
    // The thumb's width in pixels; its centre travels from the track's left end plus half of
    // it to the right end minus half of it.
    static constexpr int kThumbWidth = 10;
    // The dialog x of the thumb's centre for `value`.
    int ThumbCentre(int value) const;

  private:
    int ValueAt(int x) const;
    int min_, max_, value_;
    bool pressed_ = false;
};

class Dialog {
  public:
    Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // The owner's event callback (null: none).
    void SetCallback(DialogEventCallback callback) { callback_ = callback; }

    // Controls at (x, y) inside the dialog, `width` × `height`. An id already in use, or a
    // control that could not be made, fails with E_INVALIDARG / E_OUTOFMEMORY.
    HRESULT AddStatic(int id, const WCHAR* text, int x, int y, int width, int height,
                      DialogStatic** created = nullptr);
    HRESULT AddButton(int id, const WCHAR* text, int x, int y, int width, int height,
                      DialogButton** created = nullptr);
    HRESULT AddCheckBox(int id, const WCHAR* text, int x, int y, int width, int height,
                        bool checked = false, DialogCheckBox** created = nullptr);
    HRESULT AddSlider(int id, int x, int y, int width, int height, int min = 0, int max = 100,
                      int value = 50, DialogSlider** created = nullptr);
    void RemoveAllControls();

    // The control with `id` (of the given kind), or null.
    DialogControl* GetControl(int id) const;
    DialogControl* GetControl(int id, DialogControlType type) const;
    DialogStatic* GetStatic(int id) const;
    DialogButton* GetButton(int id) const;
    DialogCheckBox* GetCheckBox(int id) const;
    DialogSlider* GetSlider(int id) const;
    std::size_t ControlCount() const { return controls_.size(); }

    // Drawn behind the controls; alpha 0 (the default, transparent black) draws none.
    void SetBackgroundColors(D3DCOLOR allCorners) { background_ = allCorners; }
    D3DCOLOR GetBackgroundColor() const { return background_; }
    // Kept whole, whatever its length (null: empty).
    void SetCaptionText(const WCHAR* text) { caption_ = text ? text : L""; }
    const WCHAR* GetCaptionText() const { return caption_.c_str(); }
    void SetCaptionHeight(int height) { captionHeight_ = height > 0 ? height : 0; }
    int GetCaptionHeight() const { return captionHeight_; }
    void EnableCaption(bool enable);
    bool GetCaptionEnabled() const { return captionOn_; }
    void SetMinimized(bool minimized);
    bool GetMinimized() const { return minimized_; }
    // Neither minimised nor hidden: the controls show and take input.
    bool IsOpen() const { return !minimized_; }
    // Hidden: caption bar off and minimised.
    bool IsHidden() const { return minimized_ && !captionOn_; }

    // In back-buffer pixels.
    void SetLocation(int x, int y) { x_ = x, y_ = y; }
    void SetSize(int width, int height) { width_ = width, height_ = height; }
    int GetX() const { return x_; }
    int GetY() const { return y_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // Where control coordinates start, in back-buffer pixels.
    int ControlOriginX() const { return x_; }
    int ControlOriginY() const { return y_ + (captionOn_ ? captionHeight_ : 0); }

    // A window message; mouse positions are in back-buffer pixels, as the framework gives them.
    // True when the dialog took it. Keys are never taken: the dialogs have no keyboard
    // navigation.
    bool MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Draws the dialog through the dialogs' sprite and font; the device must be in a scene.
    HRESULT OnRender(float elapsedTime);

    // For the controls: the press in progress, which gets every mouse message until it ends.
    void SetCapture(DialogControl* control) { captured_ = control; }
    void ReleaseCapture(DialogControl* control) {
        if (captured_ == control) captured_ = nullptr;
    }
    // For the controls: the player changed `control`.
    void SendEvent(UINT event, DialogControl* control);

  private:
    HRESULT Add(std::unique_ptr<DialogControl> control, int x, int y, int width, int height);
    bool InCaption(int x, int y) const;
    void CancelPresses();

    std::vector<std::unique_ptr<DialogControl>> controls_;
    DialogEventCallback callback_ = nullptr;
    DialogControl* captured_ = nullptr;
    bool captionPressed_ = false;
    D3DCOLOR background_ = 0;
    std::wstring caption_;
    int captionHeight_ = 18;
    bool captionOn_ = false;
    bool minimized_ = false;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

// The dialogs' sprite and font, made on the device's first reset and released with it.
void DialogResourcesOnResetDevice(IDirect3DDevice9* device);
void DialogResourcesOnLostDevice();
void DialogResourcesOnDestroyDevice();
// Renders the dialogs' font face ahead, on any thread, and keeps it while the hold lives.
std::shared_ptr<const void> DialogResourcesPrepare();

// Drawing helpers shared by the controls and the framework's own dialogs, in back-buffer
// pixels; they do nothing outside a dialog's OnRender.
void DialogFillRect(int left, int top, int right, int bottom, D3DCOLOR color);
void DialogDrawText(const WCHAR* text, const RECT& rect, DWORD format, D3DCOLOR color);
