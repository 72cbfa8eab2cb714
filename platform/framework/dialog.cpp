/*
 * Draws the dialogs and turns mouse messages into control changes and events for the owner. A
 * message goes to the control holding the capture, else to the caption bar, else to the controls
 * from the last added back to the first; a button or slider that takes a press captures the mouse
 * until the release. Rendering begins one sprite shared by all dialogs, and the drawing helpers
 * work only while it is begun. DialogResourcesOnResetDevice has to run before anything can show,
 * and the sprite and font it makes go when the device does.
 */
#include "platform/framework/dialog.h"

#include <algorithm>
#include <new>

#include "platform/d3d/font.h"
#include "platform/d3d/sprite.h"

namespace {

// The look: flat panels, a light outline on what can be pressed, white text.
constexpr D3DCOLOR kText = 0xFFFFFFFF;
constexpr D3DCOLOR kTextDisabled = 0xFF8088A0;
constexpr D3DCOLOR kCaptionBar = 0xFF102868;  // the same whether the dialog is open or folded
constexpr D3DCOLOR kOutline = 0xFFC8D4FF;
// An alpha of 0xF0 is 240 of 255, so a button face lets a little of what lies behind it through.
// This relies on OnRender beginning the sprite with alpha blending.
constexpr D3DCOLOR kButton = 0xF0284890;
constexpr D3DCOLOR kButtonPressed = 0xF0142450;
constexpr D3DCOLOR kBoxInside = 0xF0101830;
constexpr D3DCOLOR kMark = 0xFFFFD040;
constexpr D3DCOLOR kTrack = 0xFF50608C;
constexpr D3DCOLOR kTrackFilled = 0xFF8CC4FF;
constexpr D3DCOLOR kThumb = 0xFFE8EEFF;
constexpr D3DCOLOR kThumbPressed = 0xFFFFD040;

constexpr int kCheckBoxSide = 14;
constexpr int kCaptionPadding = 6;

// One set serves all dialogs. The sprite and font are owned and released here; the device is a
// borrowed pointer, kept to notice a change of device and to ask whether a scene is open.
struct Resources {
    IDirect3DDevice9* device = nullptr;
    ID3DXSprite* sprite = nullptr;
    ID3DXFont* font = nullptr;
    bool drawing = false;  // inside a dialog's OnRender, the sprite begun
};
Resources R;

// The range runs from 0x0200 to 0x020C, so it takes in the wheel (0x020A) and the double clicks of
// the left, right and middle buttons.
bool IsMouseMessage(UINT m) {
    return m >= WM_MOUSEMOVE && m <= WM_XBUTTONUP;
}
// The second press of a quick pair arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN. If it
// did not count as a press, every second click of fast clicking would be lost.
bool IsPress(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK;
}

// right and bottom are exclusive: a box from 0 to 10 has its right edge in column 9. The side
// strips leave out the top and bottom rows, so no corner is blended twice when the colour is
// translucent.
void Outline(int left, int top, int right, int bottom, D3DCOLOR color) {
    DialogFillRect(left, top, right, top + 1, color);
    DialogFillRect(left, bottom - 1, right, bottom, color);
    DialogFillRect(left, top + 1, left + 1, bottom - 1, color);
    DialogFillRect(right - 1, top + 1, right, bottom - 1, color);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Resources and drawing

namespace {

// Condensed, so that the labels fit the narrow controls games give them.
constexpr INT kFontHeight = 15;
constexpr UINT kFontWeight = FW_BOLD;
constexpr const WCHAR* kFontFace = L"DejaVu Sans Condensed";

}  // namespace

// The sprite and font belong to the device that made them, so a different device drops the old
// pair first. On a later reset of the same device they are kept, and one that is still null is
// tried again.
void DialogResourcesOnResetDevice(IDirect3DDevice9* device) {
    if (R.device != device) DialogResourcesOnDestroyDevice();
    R.device = device;
    if (!R.font)
        CreateFontObject(device, kFontHeight, 0, kFontWeight, 1, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         kFontFace, &R.font);
    if (!R.sprite) CreateSpriteObject(device, &R.sprite);
}

// The height, weight, italic flag and face must stay the same as those given to CreateFontObject
// on reset, or the face prepared here is not the one the dialogs use.
std::shared_ptr<const void> DialogResourcesPrepare() {
    return PrepareFontFace(kFontHeight, kFontWeight, FALSE, kFontFace);
}

// Both objects are kept for the next reset. Clearing the flag makes the drawing helpers do nothing
// until OnRender begins the sprite again.
void DialogResourcesOnLostDevice() {
    if (R.sprite) R.sprite->HandleLostDevice();
    R.drawing = false;
}

// Assigning a fresh Resources nulls the pointers, so a second call releases nothing and the next
// reset builds everything anew.
void DialogResourcesOnDestroyDevice() {
    if (R.sprite) R.sprite->Release();
    if (R.font) R.font->Release();
    R = Resources{};
}

// The rectangle is passed on as a size and a position: 10 to 30 across becomes a source 0 to 20
// wide placed at x = 10. Empty or inverted rectangles are dropped, so callers may inset small
// controls without checking the result.
void DialogFillRect(int left, int top, int right, int bottom, D3DCOLOR color) {
    if (!R.drawing || right <= left || bottom <= top) return;
    const RECT source{0, 0, right - left, bottom - top};
    const Vector3 position{static_cast<float>(left), static_cast<float>(top), 0.0f};
    R.sprite->Draw(nullptr, &source, nullptr, &position, color);
}

// The font takes a writable rectangle, so it gets a copy and the caller's stays untouched.
// DT_SINGLELINE is added here because DT_VCENTER has an effect only together with it.
void DialogDrawText(const WCHAR* text, const RECT& rect, DWORD format, D3DCOLOR color) {
    if (!R.drawing || !R.font || !text) return;
    RECT r = rect;
    R.font->DrawTextW(R.sprite, text, -1, &r, format | DT_SINGLELINE, color);
}

// ---------------------------------------------------------------------------------------------
// Controls

DialogControl::DialogControl(Dialog* dialog, DialogControlType type, int id)
    : dialog_(dialog), type_(type), id_(id) {}

// Disabling must also give up the capture. Otherwise MsgProc would keep sending every mouse
// message to this control, which refuses them all, and no other control would get any.
// ReleaseCapture leaves another control's capture alone.
void DialogControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        CancelPress();
        dialog_->ReleaseCapture(this);
    }
}

DialogStatic::DialogStatic(Dialog* dialog, int id, const WCHAR* text, DialogControlType type)
    : DialogControl(dialog, type, id) {
    SetText(text);
}

void DialogStatic::Render(int ox, int oy) {
    const RECT r{ox + x_, oy + y_, ox + x_ + width_, oy + y_ + height_};
    DialogDrawText(text_.c_str(), r, DT_LEFT | DT_VCENTER, enabled_ ? kText : kTextDisabled);
}

DialogButton::DialogButton(Dialog* dialog, int id, const WCHAR* text, DialogControlType type)
    : DialogStatic(dialog, id, text, type) {}

// A press inside takes the capture, so the release arrives here even when the pointer has left the
// button. The press and the capture are cleared before OnClick, so the callback finds the button
// idle. No member is touched after OnClick; keep it so, because a callback that calls
// RemoveAllControls deletes this button.
bool DialogButton::HandleMouse(UINT message, int x, int y) {
    if (!enabled_) return false;
    if (IsPress(message) && Contains(x, y)) {
        pressed_ = true;
        dialog_->SetCapture(this);
        return true;
    }
    if (!pressed_) return false;
    if (message == WM_LBUTTONUP) {
        pressed_ = false;
        dialog_->ReleaseCapture(this);
        // Released off the control: the player changed their mind.
        if (Contains(x, y)) OnClick();
    }
    return true;  // the press holds the mouse until it ends
}

void DialogButton::OnClick() {
    dialog_->SendEvent(EVENT_BUTTON_CLICKED, this);
}

// pressed_ stays set while the pointer is dragged off, so the pressed colour holds until the
// release, even where that release will not count as a click.
void DialogButton::Render(int ox, int oy) {
    const int l = ox + x_, t = oy + y_, r = l + width_, b = t + height_;
    DialogFillRect(l, t, r, b, pressed_ && enabled_ ? kButtonPressed : kButton);
    Outline(l, t, r, b, enabled_ ? kOutline : kTextDisabled);
    DialogDrawText(text_.c_str(), RECT{l + 2, t, r - 2, b}, DT_CENTER | DT_VCENTER,
                   enabled_ ? kText : kTextDisabled);
}

DialogCheckBox::DialogCheckBox(Dialog* dialog, int id, const WCHAR* text, bool checked)
    : DialogButton(dialog, id, text, DialogControlType::CheckBox), checked_(checked) {}

// The flip comes before the event, so a callback that reads GetChecked gets the new state. This
// replaces the button's OnClick, so no EVENT_BUTTON_CLICKED is sent as well.
void DialogCheckBox::OnClick() {
    checked_ = !checked_;
    dialog_->SendEvent(EVENT_CHECKBOX_CHANGED, this);
}

// The box is centred on the height: a control 24 high puts it (24 - 14) / 2 = 5 pixels down. The
// label is part of the control's rectangle, so clicking the text flips the box too.
void DialogCheckBox::Render(int ox, int oy) {
    const int l = ox + x_, t = oy + y_;
    const int bt = t + (height_ - kCheckBoxSide) / 2;
    DialogFillRect(l, bt, l + kCheckBoxSide, bt + kCheckBoxSide,
                   pressed_ ? kButtonPressed : kBoxInside);
    Outline(l, bt, l + kCheckBoxSide, bt + kCheckBoxSide, enabled_ ? kOutline : kTextDisabled);
    if (checked_)
        DialogFillRect(l + 3, bt + 3, l + kCheckBoxSide - 3, bt + kCheckBoxSide - 3, kMark);
    DialogDrawText(text_.c_str(), RECT{l + kCheckBoxSide + 5, t, l + width_, t + height_},
                   DT_LEFT | DT_VCENTER, enabled_ ? kText : kTextDisabled);
}

// A max below min collapses the range to min alone. std::clamp requires this, as its behaviour is
// undefined when the low bound exceeds the high one.
DialogSlider::DialogSlider(Dialog* dialog, int id, int min, int max, int value)
    : DialogControl(dialog, DialogControlType::Slider, id), min_(min), max_(std::max(min, max)) {
    value_ = std::clamp(value, min_, max_);
}

void DialogSlider::SetValue(int value) {
    value_ = std::clamp(value, min_, max_);
}

// The bounds are settled before the value is clamped to them, so 80 becomes 50 when the range
// turns into 0 to 50. No event reports such a move.
void DialogSlider::SetRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    value_ = std::clamp(value_, min_, max_);
}

// Scales the value's distance from min_ to the pixels the thumb can travel. With x_ = 20, a width
// of 110 and a range of 0 to 50, the travel is 100 and the value 25 lands at 20 + 5 + 25 * 100 /
// 50 = 75. The sums are 64-bit because max_ - min_ can exceed an int; an empty range keeps the
// thumb at the left end.
int DialogSlider::ThumbCentre(int value) const {
    const int travel = std::max(0, width_ - kThumbWidth);
    const long long span = static_cast<long long>(max_) - min_;
    const long long offset = static_cast<long long>(std::clamp(value, min_, max_)) - min_;
    return x_ + kThumbWidth / 2 + (span > 0 ? static_cast<int>(offset * travel / span) : 0);
}

// The inverse of ThumbCentre. On a slider at x_ = 20, 110 wide, from 0 to 50, x = 76 is 51 pixels
// along, and (51 * 50 + 50) / 100 gives 26. A pointer beyond either end gives min_ or max_, and a
// travel of at least 1 avoids dividing by zero on a very narrow slider.
int DialogSlider::ValueAt(int x) const {
    const int travel = std::max(1, width_ - kThumbWidth);
    const long long span = static_cast<long long>(max_) - min_;
    const long long along = std::clamp(x - (x_ + kThumbWidth / 2), 0, travel);
    // The nearest value to the pointer.
    return min_ + static_cast<int>((along * span + travel / 2) / travel);
}

bool DialogSlider::HandleMouse(UINT message, int x, int y) {
    if (!enabled_) return false;
    if (IsPress(message) && Contains(x, y)) {
        pressed_ = true;
        dialog_->SetCapture(this);
    } else if (!pressed_) {
        return false;
    } else if (message == WM_LBUTTONUP) {
        pressed_ = false;
        dialog_->ReleaseCapture(this);
        return true;
    } else if (message != WM_MOUSEMOVE) {
        return true;
    }
    // Only a press or a move gets this far, so pressing on the track brings the thumb there at
    // once, while the release changes nothing. Several pixels can share one value, hence the
    // comparison: moves within it send no event. The value is stored first, so the callback reads
    // the new one.
    const int value = ValueAt(x);
    if (value != value_) {
        value_ = value;
        dialog_->SendEvent(EVENT_SLIDER_VALUE_CHANGED, this);
    }
    return true;
}

void DialogSlider::Render(int ox, int oy) {
    const int l = ox + x_, t = oy + y_, r = l + width_;
    const int mid = t + height_ / 2;
    // ThumbCentre already includes x_, so only the dialog's origin is added.
    const int thumb = ox + ThumbCentre(value_);
    DialogFillRect(l + kThumbWidth / 2, mid - 2, r - kThumbWidth / 2, mid + 2, kTrack);
    DialogFillRect(l + kThumbWidth / 2, mid - 2, thumb, mid + 2, kTrackFilled);
    const int half = std::min(8, height_ / 2);
    DialogFillRect(thumb - kThumbWidth / 2, mid - half, thumb + kThumbWidth / 2, mid + half,
                   pressed_ ? kThumbPressed : kThumb);
}

// ---------------------------------------------------------------------------------------------
// The dialog

HRESULT Dialog::Add(std::unique_ptr<DialogControl> control, int x, int y, int width, int height) {
    // The dialog owns the control from here on; on either failure the unique_ptr destroys it. A
    // new control goes to the end of the list, which puts it on top when drawn and first in line
    // for the mouse.
    if (!control) return E_OUTOFMEMORY;
    if (GetControl(control->GetID())) return E_INVALIDARG;
    control->SetLocation(x, y);
    control->SetSize(width, height);
    controls_.push_back(std::move(control));
    return S_OK;
}

// A control that Add refused is destroyed with Add's argument, so its address must not reach the
// caller, who gets null instead.
template <typename T>
static HRESULT Made(HRESULT hr, T* control, T** created) {
    if (created) *created = SUCCEEDED(hr) ? control : nullptr;
    return hr;
}

HRESULT Dialog::AddStatic(int id, const WCHAR* text, int x, int y, int width, int height,
                          DialogStatic** created) {
    // With nothrow a failed allocation gives null, which Add reports as E_OUTOFMEMORY; the other
    // Add methods below do the same.
    auto* c = new (std::nothrow) DialogStatic(this, id, text);
    return Made(Add(std::unique_ptr<DialogControl>(c), x, y, width, height), c, created);
}

HRESULT Dialog::AddButton(int id, const WCHAR* text, int x, int y, int width, int height,
                          DialogButton** created) {
    auto* c = new (std::nothrow) DialogButton(this, id, text);
    return Made(Add(std::unique_ptr<DialogControl>(c), x, y, width, height), c, created);
}

HRESULT Dialog::AddCheckBox(int id, const WCHAR* text, int x, int y, int width, int height,
                            bool checked, DialogCheckBox** created) {
    auto* c = new (std::nothrow) DialogCheckBox(this, id, text, checked);
    return Made(Add(std::unique_ptr<DialogControl>(c), x, y, width, height), c, created);
}

HRESULT Dialog::AddSlider(int id, int x, int y, int width, int height, int min, int max, int value,
                          DialogSlider** created) {
    auto* c = new (std::nothrow) DialogSlider(this, id, min, max, value);
    return Made(Add(std::unique_ptr<DialogControl>(c), x, y, width, height), c, created);
}

// The capture points into the list, so it is cleared along with it. Pointers obtained earlier from
// the Add or Get methods dangle after this.
void Dialog::RemoveAllControls() {
    captured_ = nullptr;
    controls_.clear();
}

DialogControl* Dialog::GetControl(int id) const {
    for (const auto& c : controls_)
        if (c->GetID() == id) return c.get();
    return nullptr;
}

// The exact match of type is what makes the static_casts in the getters below valid. A check box
// derives from DialogButton but carries its own type, so GetButton returns null for its id.
DialogControl* Dialog::GetControl(int id, DialogControlType type) const {
    DialogControl* c = GetControl(id);
    return c && c->GetType() == type ? c : nullptr;
}

DialogStatic* Dialog::GetStatic(int id) const {
    return static_cast<DialogStatic*>(GetControl(id, DialogControlType::Static));
}
DialogButton* Dialog::GetButton(int id) const {
    return static_cast<DialogButton*>(GetControl(id, DialogControlType::Button));
}
DialogCheckBox* Dialog::GetCheckBox(int id) const {
    return static_cast<DialogCheckBox*>(GetControl(id, DialogControlType::CheckBox));
}
DialogSlider* Dialog::GetSlider(int id) const {
    return static_cast<DialogSlider*>(GetControl(id, DialogControlType::Slider));
}

void Dialog::CancelPresses() {
    for (const auto& c : controls_) c->CancelPress();
    captured_ = nullptr;
    captionPressed_ = false;
}

// Turning the bar off on a minimised dialog hides it. A hidden dialog takes no messages and would
// never see the button come up, so presses in progress end here.
void Dialog::EnableCaption(bool enable) {
    captionOn_ = enable;
    if (IsHidden()) CancelPresses();
}

void Dialog::SetMinimized(bool minimized) {
    minimized_ = minimized;
    // The controls go out of sight: a press on one of them ends without a click.
    if (minimized) {
        for (const auto& c : controls_) c->CancelPress();
        captured_ = nullptr;
        // While the bar still shows, a press on it can go on and be completed by its release;
        // without the bar there is nothing left to release on.
        if (!captionOn_) captionPressed_ = false;
    }
}

// The right and bottom edges are exclusive, so with an 18 pixel bar at y_ = 50 row 67 is caption
// and row 68 belongs to the controls.
bool Dialog::InCaption(int x, int y) const {
    return captionOn_ && x >= x_ && x < x_ + width_ && y >= y_ && y < y_ + captionHeight_;
}

void Dialog::SendEvent(UINT event, DialogControl* control) {
    if (callback_) callback_(event, control->GetID(), control);
}

bool Dialog::MsgProc(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (!IsMouseMessage(message) || IsHidden()) return false;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // Controls work in their own coordinates. With the dialog at (100, 50) and an 18 pixel bar, a
    // pointer at (130, 80) is (30, 12) to them; the caption test uses the unshifted position.
    const int cx = x - ControlOriginX(), cy = y - ControlOriginY();

    // The capture comes before the caption, so a slider dragged across the bar keeps following the
    // mouse and the release there does not fold the dialog.
    if (captured_) return captured_->HandleMouse(message, cx, cy);

    // A click on the caption bar (pressed and released on it) opens or minimises the dialog.
    if (captionOn_) {
        if (IsPress(message) && InCaption(x, y)) {
            captionPressed_ = true;
            return true;
        }
        if (captionPressed_) {
            if (message == WM_LBUTTONUP) {
                captionPressed_ = false;
                if (InCaption(x, y)) SetMinimized(!minimized_);
            }
            return true;
        }
    }
    if (minimized_) return false;

    // Later controls are drawn over earlier ones, so they are asked first.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if ((*it)->HandleMouse(message, cx, cy)) return true;
    return false;
}

HRESULT Dialog::OnRender(float) {
    // Having nothing to draw, or no scene to draw in, counts as success. The failure codes are
    // left for the sprite itself.
    if (IsHidden() || !R.sprite || !R.device || !R.device->InScene()) return S_OK;
    if (FAILED(R.sprite->Begin(D3DXSPRITE_ALPHABLEND))) return E_FAIL;
    R.drawing = true;
    // The background starts at y_, beneath the caption bar, while control coordinates start below
    // it. With an 18 pixel bar the controls therefore have height_ - 18 pixels of panel.
    if (!minimized_ && (background_ >> 24) != 0)
        DialogFillRect(x_, y_, x_ + width_, y_ + height_, background_);
    if (captionOn_) {
        DialogFillRect(x_, y_, x_ + width_, y_ + captionHeight_, kCaptionBar);
        DialogDrawText(
            caption_.c_str(),
            RECT{x_ + kCaptionPadding, y_, x_ + width_ - kCaptionPadding, y_ + captionHeight_},
            DT_LEFT | DT_VCENTER, kText);
    }
    if (!minimized_)
        for (const auto& c : controls_) c->Render(ControlOriginX(), ControlOriginY());
    R.drawing = false;
    return R.sprite->End();
}
