// Start and stop of the library, its exit handler, its hooks and the shutdown order.

#include "net_test_support.h"
#include "platform/win32/win32.h"

using namespace net_test;

namespace {

// Shared by all tests in the process, so each test that reads it sets it to zero first.
int exit_registrations = 0;
// Answers 0 for success, as atexit does. The handler passed in is dropped, so nothing is really
// registered and no shutdown runs at process exit because of it.
int count_exit_registration(void (*)()) {
    ++exit_registrations;
    return 0;
}
int refuse_exit_registration(void (*)()) {
    return -1;
}

// Tests move the time by assigning this variable; the clock hook just returns it.
std::uint32_t fake_now = 0;
std::uint32_t fake_clock() {
    return fake_now;
}

// True only when every flag, list and registry pointer is cleared, the list of each class
// included. It doesn't look at hooks or at exit_registered, since the latter has to survive a
// shutdown.
bool library_is_empty() {
    const NetLibrary& lib = net_library;
    bool empty = !lib.up && !lib.detected && !lib.initialised && !lib.registered && !lib.registry &&
                 !lib.channels && !lib.conns;
    for (const NetClassEntry& entry : lib.classes) empty = empty && !entry.list;
    return empty;
}

}  // namespace

TEST_F(NetDown, InitTwiceChangesNothingAndShutdownWhileDownAnswersOne) {
    EXPECT_EQ(net_shutdown(), 1);
    ASSERT_EQ(net_init(), 0);
    // Keeping the pointers lets the second net_init be checked for rebuilding: it answers success,
    // yet the same list and the same registry must still be in place.
    NetDriverList* registered = net_library.registered;
    NetRegistryNode* registry = net_library.registry;
    EXPECT_EQ(net_init(), 0);
    EXPECT_EQ(net_library.registered, registered);
    EXPECT_EQ(net_library.registry, registry);
    EXPECT_EQ(net_shutdown(), 0);
    EXPECT_TRUE(library_is_empty());
    EXPECT_EQ(net_shutdown(), 1);
}

// One expected row of the built-in registry. The class number is also the index into
// net_library.classes.
struct BuiltinEntry {
    int id;
    const char* name;
    const char* description;
    int driver_class;
};

TEST_F(NetUp, InitRegistersTheTwelveBuiltinDrivers) {
    const BuiltinEntry table[] = {
        {1, "No network", "No networking", 0},
        {2, "Local Host", "Local Host driver", 4},
        {3, "Winsock from DOS", "Dummy driver", 1},
        {4, "Winsock from Windows", "Internet driver", 1},
        {5, "Berkeley Sockets", "Internet driver", 1},
        {6, "IPX from DOS", "Dummy driver", 2},
        {7, "IPX in Windows", "IPX driver", 2},
        {8, "IPX in Linux", "IPX driver", 2},
        {9, "Serial ports in DOS", "Dummy driver", 3},
        {11, "Serial ports in Linux", "Dummy driver", 3},
        {12, "Serial ports in BeOS", "Dummy driver", 3},
        {13, "BeOS Sockets", "Internet driver", 1},
    };
    // A driver list is a bit mask in which driver n owns bit n. The table builds the expected
    // masks: class 1 holds ids 3, 4, 5 and 13, which gives 0x8 + 0x10 + 0x20 + 0x2000 = 0x2038.
    NetDriverList expected_classes[NET_CLASS_COUNT] = {};
    NetDriverList expected_registered = 0;
    for (const BuiltinEntry& entry : table) {
        SCOPED_TRACE(entry.id);
        NetDriver* driver = find_driver(entry.id);
        ASSERT_NE(driver, nullptr);
        EXPECT_STREQ(driver->name, entry.name);
        EXPECT_STREQ(driver->description, entry.description);
        EXPECT_EQ(driver->driver_class, entry.driver_class);
        EXPECT_NE(driver->detect, nullptr);
        EXPECT_NE(driver->load_config, nullptr);
        expected_registered |= 1u << entry.id;
        expected_classes[entry.driver_class] |= 1u << entry.id;
    }
    // Id 10 is a gap among the built-in ids, and it is the first one handed to a driver registered
    // later. Id 0 names no driver.
    EXPECT_EQ(find_driver(10), nullptr);
    EXPECT_EQ(find_driver(0), nullptr);
    EXPECT_EQ(*net_library.registered, expected_registered);

    const char* class_names[] = {"None", "Internet", "IPX", "Serial", "Local"};
    for (int c = 0; c < NET_CLASS_COUNT; ++c) {
        SCOPED_TRACE(c);
        // Only the first five classes are in use after a start. The remaining places have neither
        // a name nor a list, so code that walks all of them must accept null.
        if (c < 5) {
            EXPECT_STREQ(net_library.classes[c].name, class_names[c]);
            ASSERT_NE(net_library.classes[c].list, nullptr);
            EXPECT_EQ(*net_library.classes[c].list, expected_classes[c]);
        } else {
            EXPECT_EQ(net_library.classes[c].name, nullptr);
            EXPECT_EQ(net_library.classes[c].list, nullptr);
        }
    }
}

TEST_F(NetDown, ExitHandlerIsRegisteredOncePerProcess) {
    // The flag lasts for the whole process, and an earlier test may have set it. Without clearing
    // it net_init would skip the registration and the count would stay at zero.
    net_library.exit_registered = false;
    net_library.register_exit = count_exit_registration;
    exit_registrations = 0;

    ASSERT_EQ(net_init(), 0);
    EXPECT_EQ(exit_registrations, 1);
    ASSERT_EQ(net_shutdown(), 0);
    ASSERT_EQ(net_init(), 0);
    // Still one after a shutdown and a second start, because shutdown leaves exit_registered set.
    EXPECT_EQ(exit_registrations, 1);
    // The second start registers the same twelve drivers again.
    EXPECT_EQ(*net_library.registered, 0x3BFEu);
    EXPECT_STREQ(find_driver(13)->name, "BeOS Sockets");
}

TEST_F(NetDown, ExitHandlerThatCannotBeRegisteredLeavesTheLibraryDown) {
    net_library.exit_registered = false;
    net_library.register_exit = refuse_exit_registration;
    // A refused exit handler gives 1, whereas a failed allocation or lock gives 2.
    EXPECT_EQ(net_init(), 1);
    EXPECT_TRUE(library_is_empty());
    EXPECT_EQ(net_shutdown(), 1);

    // The refusal did not mark the handler as registered, so the next start has to ask again, and
    // the count becomes one.
    net_library.register_exit = count_exit_registration;
    exit_registrations = 0;
    EXPECT_EQ(net_init(), 0);
    EXPECT_EQ(exit_registrations, 1);
}

// Every allocation of a start fails once in turn, with the default locks (whose words are
// allocated too) and with the application's.
class InitAllocation : public NetDown, public ::testing::WithParamInterface<bool> {};

TEST_P(InitAllocation, EveryFailureIsUndone) {
    const bool tracked = GetParam();
    if (tracked) install_tracked_locks();
    int failures = 0;
    // Each round lets n allocations through and fails the next, so n moves the failure one step
    // further into the start. The first round that succeeds ends the loop; 200 is only a bound
    // that keeps a start that never succeeds from looping forever.
    for (int n = 0; n < 200; ++n) {
        SCOPED_TRACE(n);
        net_fail_allocation_after(n);
        const int result = net_init();
        net_fail_allocation_after(-1);
        if (result == 0) break;
        ++failures;
        EXPECT_EQ(result, 2);
        EXPECT_TRUE(library_is_empty());
        // A lock made before the failing allocation has to be destroyed by the undo, so the two
        // counts must agree after every round, not just at the end.
        EXPECT_EQ(lock_log.created.load(), lock_log.destroyed.load());
        EXPECT_EQ(net_shutdown(), 1);
        // The undo cleared the hooks, as every shutdown does.
        if (tracked) install_tracked_locks();
    }
    // Three lists, five class lists, twelve registry nodes, two list heads (and with the
    // default locks their two words): each of them failed once.
    EXPECT_EQ(failures, 3 + 5 + 12 + 2 + (tracked ? 0 : 2));
    // The loop left the library up after its successful round, so this checks that a start
    // following many failed ones is complete.
    EXPECT_TRUE(net_library.up);
    EXPECT_EQ(*net_library.registered, 0x3BFEu);
}

INSTANTIATE_TEST_SUITE_P(Locks, InitAllocation, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tracked" : "Default"; });

TEST_F(NetDown, ALockThatCannotBeMadeFailsInit) {
    // Fails the first lock, then the second. In the second round one lock already exists and must
    // be destroyed again. The hooks are installed in each round because a failed start clears
    // them.
    for (int failing = 0; failing < 2; ++failing) {
        SCOPED_TRACE(failing);
        reset_lock_log();
        lock_log.fail_create_at = failing;
        install_tracked_locks();
        EXPECT_EQ(net_init(), 2);
        EXPECT_TRUE(library_is_empty());
        EXPECT_EQ(lock_log.created.load(), lock_log.destroyed.load());
    }
}

TEST_F(NetDown, HooksSetBeforeInitAreUsedAndClearedByShutdown) {
    net_set_clock_hook(fake_clock);
    install_tracked_locks();
    ASSERT_EQ(net_init(), 0);

    fake_now = 1234;
    EXPECT_EQ(net_clock(), 1234u);
    EXPECT_EQ(lock_log.created.load(), 2);  // the channel list's and the connection list's
    NetChannel* channel = net_openchannel(NET_DRIVER_NONET, nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(net_closechannel(channel), 0);
    EXPECT_EQ(lock_log.acquired.load(), lock_log.released.load());
    // Opening and closing a channel each take the channel list's lock at least once.
    EXPECT_GE(lock_log.acquired.load(), 2);

    ASSERT_EQ(net_shutdown(), 0);
    EXPECT_EQ(lock_log.destroyed.load(), 2);

    // Without new hooks the next start has the platform's clock and the default locks.
    ASSERT_EQ(net_init(), 0);
    EXPECT_EQ(net_library.clock, &GetTickCount);
    EXPECT_NE(net_library.lock_create, &tracked_create);
    EXPECT_NE(net_library.lock_acquire, &tracked_acquire);
    // The count hasn't moved since the first start, which shows that the second one made its locks
    // without the tracked hooks.
    EXPECT_EQ(lock_log.created.load(), 2);
    channel = net_openchannel(NET_DRIVER_NONET, nullptr);
    EXPECT_EQ(net_closechannel(channel), 0);
    EXPECT_EQ(lock_log.acquired.load(), lock_log.released.load());
}

TEST_F(NetDown, NullClockHookInstallsTheTickCount) {
    net_set_clock_hook(fake_clock);
    net_set_clock_hook(nullptr);
    EXPECT_EQ(net_library.clock, &GetTickCount);
}

TEST_F(NetDown, LockHooksAreTakenWholeAndOnlyWhileDown) {
    // A complete set goes in first, so the refused partial sets below have something they could
    // wrongly replace.
    ASSERT_EQ(net_set_lock_hooks(tracked_create, tracked_destroy, tracked_acquire, tracked_release),
              0);
    struct Partial {
        NetLockHook destroy, acquire, release;
    };
    const Partial partial[] = {
        {nullptr, tracked_acquire, tracked_release},
        {tracked_destroy, nullptr, tracked_release},
        {tracked_destroy, tracked_acquire, nullptr},
        {nullptr, nullptr, nullptr},
    };
    // With a create function given, the other three are required. A refused call must change none
    // of the four, since a mixture would let one set's lock be handled by another set's functions.
    for (const Partial& p : partial) {
        EXPECT_EQ(net_set_lock_hooks(tracked_create, p.destroy, p.acquire, p.release), -1);
        EXPECT_EQ(net_library.lock_destroy, &tracked_destroy);
        EXPECT_EQ(net_library.lock_acquire, &tracked_acquire);
        EXPECT_EQ(net_library.lock_release, &tracked_release);
    }

    ASSERT_EQ(net_init(), 0);
    // The list locks must be destroyed by the functions that made them.
    EXPECT_EQ(net_set_lock_hooks(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(net_library.lock_create, &tracked_create);
    ASSERT_EQ(net_shutdown(), 0);
    // Both list locks went through the tracked destroy, although a change of hooks was attempted
    // while they existed.
    EXPECT_EQ(lock_log.destroyed.load(), 2);

    // A null create installs the defaults, whatever the others are.
    EXPECT_EQ(net_set_lock_hooks(nullptr, tracked_destroy, nullptr, nullptr), 0);
    EXPECT_NE(net_library.lock_create, nullptr);
    EXPECT_NE(net_library.lock_destroy, &tracked_destroy);
}

TEST_F(NetDown, ShutdownClosesConnectionsThenChannelsThenStopsDrivers) {
    install_tracked_locks();
    ASSERT_EQ(net_init(), 0);
    // Names can be given only after net_init, which creates the two locks. They let the log tell
    // the locks apart when it checks the order of taking them.
    name_tracked_locks();
    // Only the first probe, id 10, gives each of its connections a channel of its own; connections
    // of id 14 have none.
    Probe<0>::state.conn_opens_channel = true;
    ASSERT_EQ(Probe<0>::add(), 10);
    ASSERT_EQ(Probe<1>::add(), 14);
    ASSERT_EQ(Probe<2>::add(), 15);  // registered, never started
    // 14 is added before 10, yet the expected exits run P0, then P1. The mask keeps no order, so
    // the order of adding can't influence the stop.
    NetDriverList* wanted = net_driverlist_create();
    net_driverlist_add(wanted, 14);
    net_driverlist_add(wanted, 10);
    ASSERT_TRUE(net_driverlist_contains(net_initdrivers(wanted), 10));
    ASSERT_TRUE(net_driverlist_contains(net_initdrivers(wanted), 14));
    net_driverlist_destroy(wanted);

    ASSERT_NE(net_openchannel(10, "c1"), nullptr);
    ASSERT_NE(net_openchannel(14, "c2"), nullptr);
    ASSERT_NE(net_openconn(10, "k1"), nullptr);  // opens its own channel k1
    ASSERT_NE(net_openconn(14, "k2"), nullptr);
    ASSERT_NE(net_openchannel(15, "c3"), nullptr);
    // Drops what was logged while starting and opening, so that the next call returns the events
    // of the shutdown alone.
    take_events();

    ASSERT_EQ(net_shutdown(), 0);
    // Both lists are emptied newest first. Channels were opened as c1, c2, k1, c3, which alone
    // would give c3, c2, k1, c1; but k1 belongs to a connection and goes with it, before the other
    // channels. Drivers stop last, as their destroy functions are still needed until then.
    const std::vector<std::string> expected = {
        "destroy_conn:k2",
        "destroy_conn:k1",
        "destroy_channel:k1",
        "destroy_channel:c3",
        "destroy_channel:c2",
        "destroy_channel:c1",
        "exit:P0",
        "exit:P1",
    };
    EXPECT_EQ(take_events(), expected);
    // Destroying connection k1 closes a channel from inside the driver, so shutdown has to manage
    // this without taking a lock it already holds or taking the two in the wrong order.
    EXPECT_EQ(lock_log.reacquired.load(), 0);
    EXPECT_EQ(lock_log.order_violations.load(), 0);
    EXPECT_EQ(lock_log.acquired.load(), lock_log.released.load());
    EXPECT_EQ(lock_log.destroyed.load(), 2);
    // Exit is owed only to drivers that were started. Having had an open channel, c3, doesn't
    // change that.
    EXPECT_EQ(Probe<2>::state.exit_calls.load(), 0);
    EXPECT_TRUE(library_is_empty());
}

TEST_F(NetUp, RecordsKeepTheirSlotsAndSettingsAcrossShutdown) {
    NetDriver plain = net_named_entry("Plain", "No connections of its own", NET_CLASS_INTERNET);
    // Settings that belong to the caller. The record points at them, so the pointer and the values
    // are both checked after the restart.
    NetConnConfig settings{8, 4, 900};
    plain.conn_config = &settings;
    ASSERT_EQ(register_driver(0, &plain), 10);
    // Copied after registering, not before, so slots filled in by register_driver are part of what
    // must survive.
    const NetDriver after_registration = plain;

    ASSERT_EQ(net_shutdown(), 0);
    ASSERT_EQ(net_init(), 0);
    EXPECT_EQ(find_driver(10), nullptr);  // the registry begins anew
    EXPECT_EQ(plain.conn_config, &settings);
    EXPECT_EQ(plain.init_conn, after_registration.init_conn);
    EXPECT_EQ(plain.load_conn_config, after_registration.load_conn_config);
    EXPECT_EQ(settings.resend_interval, 900);
}
