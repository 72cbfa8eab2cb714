/*
 * Runs the application's whole-list operations and the shutdown over the global object list, and
 * checks which objects they reach and in what order. A subclass logs the per-object calls and then
 * forwards to the base, so a test can compare the log with the expected order and also see the
 * base's effect on the objects. Tests share Application::Instance and ObjectList: constructing an
 * application makes it current, and one held as a local is gone before the fixture's TearDown
 * deletes what is left in the list.
 */
#include "object_model/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/object_model/clean_world.h"

namespace {

using ApplicationTest = CleanWorld;

// Records which object each per-object operation reached, then does what the base does.
class RecordingApp : public Application {
  public:
    explicit RecordingApp(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~RecordingApp() override {
        // The flag belongs to the test, because the application itself can no longer be asked once
        // it is deleted.
        if (destroyed_ != nullptr) *destroyed_ = true;
        // The derived part goes first: the application is still current here.
        stillCurrentAtDestruction = Instance == this;
    }
    void DestroyObject(SceneObject* object) override {
        // The pointer is logged before the base runs, since the object does not outlive that call.
        // From then on the log entry serves for comparing addresses and must not be dereferenced.
        calls.push_back({"destroy", object});
        // The forward is needed for progress: DestroyAllObjects goes on until the list is empty,
        // and an override that only logged would leave the object in it.
        Application::DestroyObject(object);
    }
    void ResetDeviceObject(SceneObject* object) override {
        calls.push_back({"reset", object});
        Application::ResetDeviceObject(object);
    }
    void LostDeviceObject(SceneObject* object) override {
        calls.push_back({"lost", object});
        Application::LostDeviceObject(object);
    }
    void UpdateObject(SceneObject* object, float dt) override {
        calls.push_back({"update", object});
        Application::UpdateObject(object, dt);
    }
    void RenderObject(SceneObject* object) override {
        calls.push_back({"render", object});
        Application::RenderObject(object);
    }

    struct Call {
        std::string operation;
        SceneObject* object;
        // Lets a test compare the whole log in one expectation; objects are matched by address,
        // not by content.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    // Static so that it can be read after the destructor has written it. Any RecordingApp
    // destroyed by an earlier test writes it too, so a test must reset it before relying on it.
    inline static bool stillCurrentAtDestruction = false;

  private:
    bool* destroyed_;
};

// An object that counts what the base per-object operations forward to it.
class CountingObject : public SceneObject {
  public:
    void OnLostDevice() override { ++lost; }
    void OnResetDevice() override { ++reset; }
    void Render() override { ++rendered; }
    int lost = 0, reset = 0, rendered = 0;
};

}  // namespace

TEST_F(ApplicationTest, ConstructionMakesTheCurrentApplicationAndDestructionClearsIt) {
    EXPECT_EQ(Application::Instance, nullptr);
    auto* app = new Application;
    EXPECT_EQ(Application::Instance, app);
    EXPECT_EQ(app->clock, 0.0f);
    delete app;
    EXPECT_EQ(Application::Instance, nullptr);
}

TEST_F(ApplicationTest, TickAdvancesTheClockAndInitResetsIt) {
    Application app;
    // Three steps of 0.5 add up to exactly 1.5 in binary, so the exact comparison holds.
    for (int i = 0; i < 3; ++i) app.Tick(0.5f);
    EXPECT_EQ(app.clock, 1.5f);
    app.Init();
    EXPECT_EQ(app.clock, 0.0f);
    EXPECT_TRUE(ObjectList.empty()) << "the create operation creates nothing";
}

TEST_F(ApplicationTest, DestroyAllDestroysOldestFirstUntilTheListIsEmpty) {
    RecordingApp app;
    // An empty list is a valid input and must produce no calls.
    app.DestroyAllObjects();
    EXPECT_TRUE(app.calls.empty());

    SceneObject* a = CreateSceneObject();
    SceneObject* b = CreateSceneObject();
    SceneObject* c = CreateSceneObject();
    app.DestroyAllObjects();
    EXPECT_EQ(app.calls,
              (std::vector<RecordingApp::Call>{{"destroy", a}, {"destroy", b}, {"destroy", c}}));
    EXPECT_TRUE(ObjectList.empty());
}

TEST_F(ApplicationTest, UpdateAllReachesOnlyObjectsMarkedActive) {
    RecordingApp app;
    SceneObject* active = CreateSceneObject();
    SceneObject* unmarked = CreateSceneObject();
    SceneObject* inactive = CreateSceneObject();
    SceneObject* alsoActive = CreateSceneObject();
    SetBool(active, "ISA", true);
    SetBool(inactive, "ISA", false);
    // The flag is stored as text, so writing "TRUE" as a string must mark the object just as
    // SetBool does.
    SetString(alsoActive, "ISA", "TRUE");

    app.UpdateAll(0.25f);
    app.UpdateAll(0.25f);
    // Two passes give the same pair twice, which shows that one pass finishes before the next and
    // that list order is kept. The ages then come to 0.25 + 0.25 = 0.5 exactly.
    EXPECT_EQ(app.calls, (std::vector<RecordingApp::Call>{{"update", active},
                                                          {"update", alsoActive},
                                                          {"update", active},
                                                          {"update", alsoActive}}));
    EXPECT_EQ(active->age, 0.5f);
    EXPECT_EQ(alsoActive->age, 0.5f);
    // This object has no "ISA" at all, and a missing flag counts as not active.
    EXPECT_EQ(unmarked->age, 0.0f);
    EXPECT_EQ(inactive->age, 0.0f);
}

TEST_F(ApplicationTest, RenderAllDrawsOnlyVisibleObjectsInListOrder) {
    RecordingApp app;
    SceneObject* first = CreateSceneObject();
    SceneObject* hidden = CreateSceneObject();
    SetBool(hidden, "ISV", false);
    auto* counted = new CountingObject;  // has no "ISV" until shown
    // Made with new rather than CreateSceneObject, so it has to be listed by hand. That also hands
    // it to TearDown, which empties the list.
    ObjectList.push_back(counted);
    SceneObject* last = CreateSceneObject();

    app.RenderAll();
    EXPECT_EQ(app.calls, (std::vector<RecordingApp::Call>{{"render", first}, {"render", last}}));
    EXPECT_EQ(counted->rendered, 0);

    ShowObject(counted);
    // Without this the second pass would be appended to the first pass's two entries.
    app.calls.clear();
    app.RenderAll();
    EXPECT_EQ(app.calls, (std::vector<RecordingApp::Call>{
                             {"render", first}, {"render", counted}, {"render", last}}));
    EXPECT_EQ(counted->rendered, 1) << "the base draws through the object's own operation";
}

TEST_F(ApplicationTest, DeviceBroadcastsReachEveryObjectVisibleOrNot) {
    RecordingApp app;
    auto* counted = new CountingObject;
    ObjectList.push_back(counted);
    SceneObject* hidden = CreateSceneObject();
    SetBool(hidden, "ISV", false);

    app.LostDeviceAll();
    app.ResetDeviceAll();
    EXPECT_EQ(app.calls,
              (std::vector<RecordingApp::Call>{
                  {"lost", counted}, {"lost", hidden}, {"reset", counted}, {"reset", hidden}}));
    EXPECT_EQ(counted->lost, 1);
    EXPECT_EQ(counted->reset, 1);
}

TEST_F(ApplicationTest, ShutdownWithoutAnApplicationDoesNothing) {
    SceneObject* object = CreateSceneObject();
    AppShutdown();
    EXPECT_EQ(Application::Instance, nullptr);
    // The object survives as well: with no current application, shutdown leaves the list alone.
    EXPECT_EQ(ObjectList, (std::vector<SceneObject*>{object}));
}

TEST_F(ApplicationTest, ShutdownDestroysEveryObjectThenTheApplication) {
    bool destroyed = false;
    RecordingApp::stillCurrentAtDestruction = false;
    // The result is not kept because the constructor registers the application as Instance, and
    // AppShutdown finds and deletes it there.
    new RecordingApp(&destroyed);
    CreateSceneObject();
    CreateSceneObject();
    AppShutdown();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(RecordingApp::stillCurrentAtDestruction);
    EXPECT_EQ(Application::Instance, nullptr);
    EXPECT_TRUE(ObjectList.empty());
}

TEST_F(ApplicationTest, DebugTracePrintsNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DebugTrace(L"pool full: %d particles, %ls", 4096, L"sparks");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
