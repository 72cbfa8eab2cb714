// A fixture that leaves no application and no listed object behind, so each test starts
// from the state before the entry function.
#pragma once

#include <gtest/gtest.h>

#include "object_model/application.h"
#include "object_model/scene_object.h"

class CleanWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Application::Instance, nullptr);
        ASSERT_TRUE(ObjectList.empty());
    }
    void TearDown() override {
        delete Application::Instance;
        while (!ObjectList.empty()) DeleteSceneObject(ObjectList.front());
    }
};
