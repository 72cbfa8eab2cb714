// What a dialog reports to its callback, noted in order, for the tests of the dialogs on their
// own and through the window.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/dialog.h"

struct Event {
    UINT event;
    int id;
    bool operator==(const Event&) const = default;
};
inline std::vector<Event> events;
inline void Record(UINT event, int id, DialogControl* control) {
    EXPECT_EQ(control->GetID(), id);
    events.push_back({event, id});
}
