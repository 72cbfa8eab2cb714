// Work run beside the caller: on a thread of its own, finished once the task is let go of, and
// leaving none of SDL's per-thread storage behind (the leak check would see it).
#include "platform/framework/side_task.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SideTaskTest, RunsOnAThreadOfItsOwnAndIsDoneWhenLetGoOf) {
    std::thread::id ranOn;
    int runs = 0;
    {
        SideTask task([&] {
            ranOn = std::this_thread::get_id();
            ++runs;
            SDL_SetError("a failure leaves its message in the thread's storage");
        });
    }
    EXPECT_EQ(runs, 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
