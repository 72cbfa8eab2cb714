// The framework's retained dialogs on their own: what the player's mouse changes and reports
// and what code changes without a report.
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/dialog.h"
#include "tests/platform/dialog_events.h"

namespace {

LPARAM Pos(int x, int y) {
    return MAKELPARAM(x, y);
}

// A dialog with one control of each kind, offered messages directly.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        events.clear();
        dialog.SetCallback(Record);
        dialog.SetLocation(100, 50);
        dialog.SetSize(200, 150);
        dialog.SetCaptionHeight(20);
        dialog.EnableCaption(true);
        ASSERT_EQ(dialog.AddStatic(1, L"LABEL", 10, 0, 100, 20), S_OK);
        ASSERT_EQ(dialog.AddButton(2, L"PRESS", 10, 25, 80, 20), S_OK);
        ASSERT_EQ(dialog.AddCheckBox(3, L"CHECK", 10, 50, 150, 20), S_OK);
        // 0..10 over a travel of 140 pixels: one step every 14.
        ASSERT_EQ(dialog.AddSlider(4, 10, 75, 150, 20, 0, 10, 0), S_OK);
    }
    // Back-buffer pixels of a point inside the dialog's control area.
    POINT P(int x, int y) const {
        return POINT{dialog.ControlOriginX() + x, dialog.ControlOriginY() + y};
    }
    bool Send(UINT message, POINT p, WPARAM buttons = 0) {
        return dialog.MsgProc(nullptr, message, buttons, Pos(p.x, p.y));
    }
    bool Click(POINT p) {
        const bool down = Send(WM_LBUTTONDOWN, p, MK_LBUTTON);
        const bool up = Send(WM_LBUTTONUP, p);
        EXPECT_EQ(down, up);
        return down;
    }
    Dialog dialog;
};

TEST_F(DialogTest, ACheckBoxClickFlipsItAndReportsOnceWhileCodeReportsNothing) {
    DialogCheckBox* box = dialog.GetCheckBox(3);
    EXPECT_TRUE(Click(P(12, 60)));
    EXPECT_TRUE(box->GetChecked());
    EXPECT_TRUE(Click(P(140, 60)));  // on its label
    EXPECT_FALSE(box->GetChecked());
    EXPECT_EQ(events,
              (std::vector<Event>{{EVENT_CHECKBOX_CHANGED, 3}, {EVENT_CHECKBOX_CHANGED, 3}}));
    events.clear();
    box->SetChecked(true);
    box->SetChecked(false);
    dialog.GetSlider(4)->SetValue(7);
    dialog.GetSlider(4)->SetRange(0, 5);
    EXPECT_TRUE(events.empty());
}

TEST_F(DialogTest, AButtonReportsOnlyAPressAndAReleaseBothOnIt) {
    struct Case {
        POINT down, up;
        bool clicked;
    };
    const Case cases[] = {
        {P(20, 30), P(80, 40), true},
        {P(20, 30), P(120, 30), false},  // released beside it
        {P(120, 30), P(20, 30), false},  // pressed beside it
    };
    for (const Case& c : cases) {
        events.clear();
        Send(WM_LBUTTONDOWN, c.down, MK_LBUTTON);
        Send(WM_LBUTTONUP, c.up);
        EXPECT_EQ(events.size(), c.clicked ? 1u : 0u);
        if (c.clicked) {
            EXPECT_EQ(events[0], (Event{EVENT_BUTTON_CLICKED, 2}));
        }
        EXPECT_FALSE(dialog.GetButton(2)->IsPressed());
    }
    // A disabled button takes nothing.
    dialog.GetButton(2)->SetEnabled(false);
    events.clear();
    EXPECT_FALSE(Click(P(20, 30)));
    EXPECT_TRUE(events.empty());
}

TEST_F(DialogTest, ASliderDragReportsEveryChangeOfValueAndNothingElse) {
    DialogSlider* slider = dialog.GetSlider(4);
    const int y = 85;
    std::vector<int> values;
    // Pressed on the thumb where it stands: no change, no event.
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, P(slider->ThumbCentre(0), y), MK_LBUTTON));
    EXPECT_TRUE(events.empty());
    for (int x = slider->ThumbCentre(0); x <= 400; ++x) {
        const std::size_t before = events.size();
        EXPECT_TRUE(Send(WM_MOUSEMOVE, P(x, y), MK_LBUTTON));  // far off it, too
        if (events.size() > before) values.push_back(slider->GetValue());
    }
    // Back to the start, off the slider's height.
    for (int x = 400; x >= -50; --x) {
        const std::size_t before = events.size();
        Send(WM_MOUSEMOVE, P(x, y + 60), MK_LBUTTON);
        if (events.size() > before) values.push_back(slider->GetValue());
    }
    EXPECT_TRUE(Send(WM_LBUTTONUP, P(-50, y + 60)));
    EXPECT_FALSE(slider->IsPressed());
    EXPECT_EQ(values,
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    for (const Event& e : events) EXPECT_EQ(e, (Event{EVENT_SLIDER_VALUE_CHANGED, 4}));

    // Released, moves no longer reach it.
    events.clear();
    EXPECT_FALSE(Send(WM_MOUSEMOVE, P(slider->ThumbCentre(5), y), MK_LBUTTON));
    EXPECT_EQ(slider->GetValue(), 0);
    // A press on the track jumps to the value there.
    EXPECT_TRUE(Click(P(slider->ThumbCentre(6), y)));
    EXPECT_EQ(slider->GetValue(), 6);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(DialogTest, CodeKeepsTheSliderWithinItsRange) {
    DialogSlider* slider = dialog.GetSlider(4);
    struct Case {
        int set, expected;
    };
    for (const Case c : {Case{-5, 0}, Case{11, 10}, Case{1000000, 10}, Case{7, 7}}) {
        slider->SetValue(c.set);
        EXPECT_EQ(slider->GetValue(), c.expected);
    }
    slider->SetRange(0, 5);
    EXPECT_EQ(slider->GetValue(), 5);
    slider->SetRange(8, 3);  // upside down: a single value
    int min, max;
    slider->GetRange(min, max);
    EXPECT_EQ(min, 8);
    EXPECT_EQ(max, 8);
    EXPECT_EQ(slider->GetValue(), 8);
    EXPECT_TRUE(events.empty());
}

TEST_F(DialogTest, TheCaptionBarMinimisesAndOpensAndAHiddenDialogTakesNothing) {
    const POINT bar{dialog.GetX() + 50, dialog.GetY() + 10};
    EXPECT_EQ(dialog.ControlOriginY(), dialog.GetY() + 20);
    EXPECT_TRUE(Click(bar));
    EXPECT_TRUE(dialog.GetMinimized());
    // Minimised to its bar: the controls take nothing, the bar still does.
    EXPECT_FALSE(Click(P(12, 60)));
    EXPECT_FALSE(dialog.GetCheckBox(3)->GetChecked());
    // Pressed on the bar, released off it: no change, though the press was the dialog's.
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, bar, MK_LBUTTON));
    EXPECT_TRUE(Send(WM_LBUTTONUP, P(12, 60)));
    EXPECT_TRUE(dialog.GetMinimized());
    EXPECT_TRUE(Click(bar));
    EXPECT_FALSE(dialog.GetMinimized());
    EXPECT_TRUE(Click(P(12, 60)));

    // Caption off and minimised: hidden.
    dialog.EnableCaption(false);
    dialog.SetMinimized(true);
    EXPECT_TRUE(dialog.IsHidden());
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN})
        EXPECT_FALSE(Send(m, P(12, 60)));
    EXPECT_FALSE(Send(WM_LBUTTONDOWN, POINT{dialog.GetX() + 50, dialog.GetY() + 5}));
    // Caption off and open (a bar of buttons): the controls start at the top.
    dialog.SetMinimized(false);
    EXPECT_EQ(dialog.ControlOriginY(), dialog.GetY());
    EXPECT_TRUE(Click(P(20, 30)));
    EXPECT_EQ(events.back(), (Event{EVENT_BUTTON_CLICKED, 2}));
}

TEST_F(DialogTest, OnlyPressesOnControlsAreTakenAndAPressHoldsTheMouseUntilItEnds) {
    EXPECT_FALSE(Send(WM_MOUSEMOVE, P(20, 30)));    // hovering over a button
    EXPECT_FALSE(Click(P(180, 120)));               // the background
    EXPECT_FALSE(Click(P(20, 5)));                  // a static text
    EXPECT_FALSE(Send(WM_RBUTTONDOWN, P(20, 30)));  // another button of the mouse
    EXPECT_FALSE(dialog.MsgProc(nullptr, WM_KEYDOWN, VK_SPACE, 0));
    EXPECT_FALSE(dialog.MsgProc(nullptr, WM_CHAR, 'x', 0));
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, P(20, 30), MK_LBUTTON));
    EXPECT_TRUE(Send(WM_MOUSEMOVE, POINT{0, 0}, MK_LBUTTON));
    EXPECT_TRUE(Send(WM_LBUTTONUP, P(20, 30)));
    EXPECT_EQ(events.size(), 1u);
    // Hiding the dialog in the middle of a press ends it without a click.
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, P(20, 30), MK_LBUTTON));
    dialog.SetMinimized(true);
    dialog.SetMinimized(false);
    EXPECT_FALSE(dialog.GetButton(2)->IsPressed());
    EXPECT_FALSE(Send(WM_LBUTTONUP, P(180, 120)));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(DialogTest, TextsAreKeptWholeWhateverTheirLength) {
    const std::wstring longText(100000, L'W');
    dialog.GetStatic(1)->SetText(longText.c_str());
    dialog.GetButton(2)->SetText((longText + L"B").c_str());
    dialog.SetCaptionText((longText + L"C").c_str());
    ASSERT_EQ(dialog.AddCheckBox(5, longText.c_str(), 0, 0, 10, 10), S_OK);
    EXPECT_EQ(dialog.GetStatic(1)->GetText(), longText);
    EXPECT_EQ(dialog.GetButton(2)->GetText(), longText + L"B");
    EXPECT_EQ(dialog.GetCaptionText(), longText + L"C");
    EXPECT_EQ(dialog.GetCheckBox(5)->GetText(), longText);
    dialog.GetStatic(1)->SetText(nullptr);
    EXPECT_STREQ(dialog.GetStatic(1)->GetText(), L"");
}

TEST_F(DialogTest, ControlsAreFoundByIdAndKindAndIdsAreUnique) {
    EXPECT_EQ(dialog.AddButton(3, L"AGAIN", 0, 0, 10, 10), E_INVALIDARG);
    DialogSlider* made = nullptr;
    EXPECT_EQ(dialog.AddSlider(9, 0, 0, 10, 10, 0, 5, 2, &made), S_OK);
    EXPECT_EQ(dialog.GetSlider(9), made);
    EXPECT_EQ(dialog.GetControl(3)->GetType(), DialogControlType::CheckBox);
    EXPECT_EQ(dialog.GetButton(3), nullptr);  // a check box, not a button
    EXPECT_EQ(dialog.GetSlider(1), nullptr);
    EXPECT_EQ(dialog.GetControl(42), nullptr);
    dialog.RemoveAllControls();
    EXPECT_EQ(dialog.ControlCount(), 0u);
    EXPECT_FALSE(Click(P(20, 30)));
}

}  // namespace
