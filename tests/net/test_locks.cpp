// The library's locks: the default lock excludes, and the two list locks are taken in their
// order while two threads open and close channels and connections.

#include "net_test_support.h"

using namespace net_test;

TEST_F(NetUp, TheDefaultLockExcludesASecondThread) {
    void* lock = nullptr;
    ASSERT_TRUE(net_lock_create(&lock));
    ASSERT_NE(lock, nullptr);
    long counter = 0;  // guarded by the lock alone
    constexpr int rounds = 20000;
    auto work = [&] {
        for (int i = 0; i < rounds; ++i) {
            net_lock_acquire(lock);
            const long seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
            net_lock_release(lock);
            if (i % 1000 == 0) std::this_thread::yield();
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(counter, 2L * rounds);
    net_lock_destroy(lock);
}

// One thread opens and closes connections whose driver opens a channel inside (so both list
// locks are held, the connection list's first); another opens and closes plain channels.
class LockOrder : public NetDown, public ::testing::WithParamInterface<bool> {};

TEST_P(LockOrder, ConnectionListFirstWithASecondThread) {
    const bool tracked = GetParam();
    if (tracked) install_tracked_locks();
    ASSERT_EQ(net_init(), 0);
    if (tracked) name_tracked_locks();
    Probe<0>::state.conn_opens_channel = true;
    ASSERT_EQ(Probe<0>::add(), 10);
    ASSERT_EQ(Probe<1>::add(), 14);

    constexpr int rounds = 300;
    std::atomic<int> failures{0};
    std::thread channels([&] {
        for (int i = 0; i < rounds; ++i) {
            NetChannel* channel = net_openchannel(14, "plain");
            if (!channel || net_closechannel(channel) != 0) ++failures;
        }
    });
    for (int i = 0; i < rounds; ++i) {
        NetConn* conn = net_openconn(10, "wrapped");
        if (!conn || net_closeconn(conn) != 0) ++failures;
    }
    channels.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Probe<0>::state.conns_opened.load(), rounds);
    EXPECT_EQ(Probe<0>::state.conns_destroyed.load(), rounds);
    EXPECT_EQ(Probe<0>::state.channels_destroyed.load(), rounds);
    EXPECT_EQ(Probe<1>::state.channels_destroyed.load(), rounds);
    EXPECT_EQ(net_list_first(net_library.channels), nullptr);
    EXPECT_EQ(net_list_first(net_library.conns), nullptr);
    if (tracked) {
        EXPECT_EQ(lock_log.order_violations.load(), 0);
        EXPECT_EQ(lock_log.reacquired.load(), 0);
        EXPECT_EQ(lock_log.nested.load(), 2 * rounds);  // inside each open and each close
        EXPECT_EQ(lock_log.acquired.load(), lock_log.released.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, LockOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tracked" : "Default"; });
