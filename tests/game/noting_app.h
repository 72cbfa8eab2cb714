// An application that notes the operations the framework callbacks reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object_model/application.h"

// Logs the overridden calls in three separate lists: operations by name, keys with a release
// stored as the negated code, and the dt of each Tick. The order between a key and a named
// operation is therefore not kept, and nothing reaches the base class.
class NotingApp : public Application {
  public:
    void ResetDeviceAll() override { calls.push_back("ResetDeviceAll"); }
    void LostDeviceAll() override { calls.push_back("LostDeviceAll"); }
    void KeyDown(std::uint32_t key) override { keys.push_back(static_cast<int>(key)); }
    void KeyUp(std::uint32_t key) override { keys.push_back(-static_cast<int>(key)); }
    void Tick(float dt) override { calls.push_back("Tick"), ticks.push_back(dt); }
    void UpdateAll(float) override { calls.push_back("UpdateAll"); }
    void RenderAll() override { calls.push_back("RenderAll"); }
    void RenderText(TextHelper*) override { calls.push_back("RenderText"); }
    std::vector<std::string> calls;
    std::vector<int> keys;
    std::vector<float> ticks;
};
