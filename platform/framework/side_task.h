// One piece of work run on a thread beside the caller's, joined when the task is let go of.
// The thread is one of SDL's, which free what SDL keeps per thread (the last error message,
// left behind by many a call that failed) when they end; a thread of another kind would leave
// it behind. Where no thread can be had, the work is done at once on the caller's.
#pragma once

#include <functional>

struct SDL_Thread;

class SideTask {
  public:
    explicit SideTask(std::function<void()> work);
    ~SideTask();
    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

  private:
    std::function<void()> work_;
    SDL_Thread* thread_ = nullptr;
};
