/*
 * Runs a given function beside the caller; the thread reaches it through the task itself, so the
 * destructor waits before the members go.
 */
#include "platform/framework/side_task.h"

#include <SDL2/SDL.h>

#include <utility>

SideTask::SideTask(std::function<void()> work) : work_(std::move(work)) {
    thread_ = SDL_CreateThread(
        [](void* task) {
            static_cast<SideTask*>(task)->work_();
            return 0;
        },
        "side task", this);
    if (!thread_) work_();
}

SideTask::~SideTask() {
    if (thread_) SDL_WaitThread(thread_, nullptr);
}
