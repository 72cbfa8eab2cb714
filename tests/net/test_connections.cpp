// Connections: the list, the states and the driver calls; address requests.

#include "net_test_support.h"

using namespace net_test;

namespace {

// Reads the connection list directly, starting after the head, which carries no connection itself.
// The result keeps list order, so comparing whole vectors checks both membership and order. It
// takes no lock and dereferences net_library.conns, so the library must be up and no other thread
// may be opening or closing.
std::vector<NetConn*> open_conns() {
    std::vector<NetConn*> conns;
    for (NetListNode* node = net_library.conns->head.next; node; node = node->next) {
        conns.push_back(static_cast<NetConn*>(node->object));
    }
    return conns;
}

}  // namespace

TEST_F(NetUp, AConnectionOpensIdleAndClosesThroughTheList) {
    ASSERT_EQ(Probe<0>::add(), 10);
    NetConn* first = net_openconn(10, "a");
    NetConn* second = net_openconn(10, "b");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->state, NET_CONN_IDLE);
    EXPECT_EQ(first->driver, &Probe<0>::record);
    // The newest connection stands first, because an open links its node directly behind the head.
    // Shutdown order depends on this too.
    EXPECT_EQ(open_conns(), (std::vector<NetConn*>{second, first}));

    EXPECT_EQ(net_closeconn(first), 0);
    EXPECT_EQ(Probe<0>::state.conns_destroyed.load(), 1);
    // A second close has to fail because the pointer is no longer on the list. The connection has
    // already been destroyed, so its fields can't be used to decide this.
    EXPECT_EQ(net_closeconn(first), -1);
    EXPECT_EQ(open_conns(), std::vector<NetConn*>{second});

    // The 0x5A fill makes each pointer inside the stranger garbage, so a close that followed one
    // would probably crash. The byte comparison afterwards shows that the refused close wrote
    // nothing into it either.
    NetConn stranger;
    std::memset(&stranger, 0x5A, sizeof stranger);
    NetConn copy;
    std::memcpy(&copy, &stranger, sizeof copy);
    EXPECT_EQ(net_closeconn(&stranger), -1);
    EXPECT_EQ(std::memcmp(&stranger, &copy, sizeof copy), 0);
}

TEST_F(NetUp, ConnectionsThatCannotOpenLeaveNothing) {
    // Any non-zero result from the driver's init_conn counts as a refusal.
    Probe<0>::state.init_conn_result = 2;
    ASSERT_EQ(Probe<0>::add(), 10);
    EXPECT_EQ(net_openconn(10, nullptr), nullptr);  // the driver refuses
    EXPECT_EQ(net_openconn(14, nullptr), nullptr);  // no driver under the id
    EXPECT_EQ(net_openconn(3, nullptr), nullptr);   // a named entry
    // The driver accepts again from here, so in the loop below only the allocation failure can
    // make the open fail.
    Probe<0>::state.init_conn_result = 0;
    // The argument is the number of allocations that still succeed: 0 fails the first one, 1 lets
    // one through and fails the second. Passing -1 switches the failure off again before the next
    // round.
    for (int n = 0; n < 2; ++n) {
        net_fail_allocation_after(n);
        EXPECT_EQ(net_openconn(10, nullptr), nullptr);
        net_fail_allocation_after(-1);
    }
    EXPECT_TRUE(open_conns().empty());
    // Destroy must not be called for a connection that never opened, whichever step failed.
    EXPECT_EQ(Probe<0>::state.conns_destroyed.load(), 0);
}

TEST_F(NetUp, AConnectionOpeningItsChannelUnderTheListLock) {
    // The probe now opens a channel while its connection is being opened. A channel open that
    // waited for the lock already held here would hang the test instead of failing it.
    Probe<0>::state.conn_opens_channel = true;
    // First the inner channel is refused, and the refusal has to travel outwards and make
    // net_openconn answer null.
    Probe<0>::state.init_channel_result = 1;
    ASSERT_EQ(Probe<0>::add(), 10);
    EXPECT_EQ(net_openconn(10, nullptr), nullptr);
    Probe<0>::state.init_channel_result = 0;
    NetConn* conn = net_openconn(10, "k");
    ASSERT_NE(conn, nullptr);
    // The probe keeps its channel in driver_data, and the binding text given to the connection has
    // reached that channel unchanged.
    EXPECT_STREQ(net_getlocaladdress(static_cast<NetChannel*>(conn->driver_data)), "k");
    EXPECT_EQ(net_closeconn(conn), 0);
    // The count is one, from closing the connection. The earlier refused channel was never opened
    // and so adds nothing.
    EXPECT_EQ(Probe<0>::state.channels_destroyed.load(), 1);
}

// Walks the whole state machine: idle to connecting on an accepted connect, then to connected when
// the driver's poll answers 1, or back to idle when it answers -1. A poll answer of 0 leaves the
// state as it is.
TEST_F(NetUp, ConnectionStates) {
    ProbeState& state = Probe<0>::state;
    ASSERT_EQ(Probe<0>::add(), 10);
    NetConn* conn = net_openconn(10, nullptr);
    ASSERT_NE(conn, nullptr);

    EXPECT_EQ(net_poll_connection(conn), -1);  // idle
    // A driver's non-zero answer becomes -1 for the caller, and the state stays idle so that a
    // later connect is still allowed.
    state.connect_result = 2;
    EXPECT_EQ(net_connect(conn, "peer"), -1);
    EXPECT_EQ(conn->state, NET_CONN_IDLE);

    state.connect_result = 0;
    EXPECT_EQ(net_connect(conn, "peer"), 0);
    EXPECT_EQ(conn->state, NET_CONN_CONNECTING);
    // Connect is accepted only from idle. A second call during an attempt must not disturb the one
    // under way.
    EXPECT_EQ(net_connect(conn, "peer"), -1);
    EXPECT_EQ(conn->state, NET_CONN_CONNECTING);

    EXPECT_EQ(net_poll_connection(conn), 0);
    state.poll_connect_result = -1;
    EXPECT_EQ(net_poll_connection(conn), -1);
    EXPECT_EQ(conn->state, NET_CONN_IDLE);

    // After a failure the connection may connect anew.
    EXPECT_EQ(net_connect(conn, "peer"), 0);
    state.poll_connect_result = 1;
    EXPECT_EQ(net_poll_connection(conn), 1);
    EXPECT_EQ(conn->state, NET_CONN_CONNECTED);
    // The count is taken after the poll that completed the connection, so the next poll can be
    // shown to answer from the state alone.
    const int polls = state.poll_connect_calls.load();
    EXPECT_EQ(net_poll_connection(conn), 1);
    EXPECT_EQ(state.poll_connect_calls.load(), polls);  // connected: the driver is not asked
    EXPECT_EQ(net_connect(conn, "other"), -1);
    EXPECT_EQ(conn->state, NET_CONN_CONNECTED);
}

TEST_F(NetUp, MessagesAreTheDriversAnswers) {
    ASSERT_EQ(Probe<0>::add(), 10);
    NetConn* conn = net_openconn(10, nullptr);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(net_send_rdm(conn, "hello", 5), 0);
    // An empty message is refused, not sent as a message of length zero.
    EXPECT_EQ(net_send_rdm(conn, "hello", 0), -1);
    char buffer[4] = {};
    // The result is the length in bytes. The two bytes carry no promised terminator, so the string
    // below is built with an explicit length.
    EXPECT_EQ(net_receive_rdm(conn, buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "ok");
    // One byte can't hold the two-byte message, and the answer is a failure, not a shortened
    // message.
    EXPECT_EQ(net_receive_rdm(conn, buffer, 1), -1);
}

// Clears five slots of an otherwise full record. Each call that needs a missing slot must answer
// -1 without calling through the null pointer, while opening and closing still work.
TEST_F(NetUp, MissingConnectionSlotsFail) {
    NetDriver bare = Probe<0>::full_record();
    bare.connect = nullptr;
    bare.poll_connect = nullptr;
    bare.send_rdm = nullptr;
    bare.receive_rdm = nullptr;
    bare.destroy_conn = nullptr;
    ASSERT_EQ(register_driver(0, &bare), 10);
    NetConn* conn = net_openconn(10, nullptr);
    ASSERT_NE(conn, nullptr);
    char buffer[4];
    EXPECT_EQ(net_connect(conn, "x"), -1);
    EXPECT_EQ(net_send_rdm(conn, "x", 1), -1);
    EXPECT_EQ(net_receive_rdm(conn, buffer, sizeof buffer), -1);
    // Set by hand, since without a connect slot the connection can't reach this state through
    // net_connect. A poll that can't ask the driver ends the attempt and returns to idle.
    conn->state = NET_CONN_CONNECTING;
    EXPECT_EQ(net_poll_connection(conn), -1);
    EXPECT_EQ(conn->state, NET_CONN_IDLE);
    // Closing needs no destroy_conn: the library still unlinks the connection and reports success.
    EXPECT_EQ(net_closeconn(conn), 0);
}

TEST_F(NetUp, AnAddressWithoutPreparationIsCopiedThroughByThePoll) {
    char target[NET_ADDRESS_SIZE];
    // The buffer starts without any zero byte, so reading it as a string below works only if the
    // poll writes the terminator.
    std::memset(target, 'z', sizeof target);
    const std::string long_text(200, 'h');
    NetAddressRequest* request = net_prepareaddress(NET_DRIVER_NONET, long_text.c_str(), target);
    ASSERT_NE(request, nullptr);
    // Of the 200 characters 127 are kept, and the same shortened text reaches the target through
    // the poll.
    EXPECT_EQ(std::string(request->text), long_text.substr(0, 127));
    EXPECT_EQ(net_poll_prepareaddress(request), 1);
    EXPECT_EQ(std::string(target), long_text.substr(0, 127));
}

TEST_F(NetUp, APreparedAddressIsPolledUntilItsResult) {
    ProbeState& state = Probe<0>::state;
    ASSERT_EQ(Probe<0>::add(), 10);
    char target[NET_ADDRESS_SIZE] = {};

    // A poll answer of 0 means not ready: the request stays valid, can be polled again, and the
    // caller's target remains empty.
    state.poll_prepare_result = 0;
    NetAddressRequest* request = net_prepareaddress(10, "host:99", target);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->driver_data, &state);
    EXPECT_EQ(net_poll_prepareaddress(request), 0);
    EXPECT_EQ(net_poll_prepareaddress(request), 0);
    EXPECT_STREQ(target, "");
    state.poll_prepare_result = 1;
    EXPECT_EQ(net_poll_prepareaddress(request), 1);  // and freed: the sanitizer would tell
    EXPECT_STREQ(target, "prepared:host:99");

    state.poll_prepare_result = -1;
    request = net_prepareaddress(10, "nowhere", target);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(net_poll_prepareaddress(request), -1);

    // When the driver refuses to begin, the caller gets no request at all and has nothing to poll.
    state.prepare_result = -1;
    EXPECT_EQ(net_prepareaddress(10, "refused", target), nullptr);
}

TEST_F(NetUp, AddressRequestsThatCannotStart) {
    char target[NET_ADDRESS_SIZE];
    EXPECT_EQ(net_prepareaddress(14, "x", target), nullptr);  // no driver
    // Starting a request needs memory even for the driver without a preparation step, so failing
    // the very first allocation is enough to get null.
    net_fail_allocation_after(0);
    EXPECT_EQ(net_prepareaddress(NET_DRIVER_NONET, "x", target), nullptr);
    net_fail_allocation_after(-1);
}

// Every flat function given a null handle answers its failure result and touches nothing.
TEST_F(NetUp, NullHandlesFail) {
    char buffer[NET_ADDRESS_SIZE] = {};
    struct Case {
        const char* call;
        int result;
        int expected;
    };
    // The calls run while this table is being initialised; the loop below only compares. Failure
    // values differ between functions: net_closechannel answers 1, net_query and the list
    // functions 0, the others mostly -1.
    const Case cases[] = {
        {"net_closechannel", net_closechannel(nullptr), 1},
        {"net_assigntarget", net_assigntarget(nullptr, "x"), -1},
        {"net_send", net_send(nullptr, "x", 1), -1},
        {"net_receive", net_receive(nullptr, buffer, sizeof buffer, buffer), -1},
        {"net_query", net_query(nullptr), 0},
        {"net_closeconn", net_closeconn(nullptr), -1},
        {"net_connect", net_connect(nullptr, "x"), -1},
        {"net_poll_connection", net_poll_connection(nullptr), -1},
        {"net_send_rdm", net_send_rdm(nullptr, "x", 1), -1},
        {"net_receive_rdm", net_receive_rdm(nullptr, buffer, sizeof buffer), -1},
        {"net_poll_prepareaddress", net_poll_prepareaddress(nullptr), -1},
        {"register_driver", register_driver(0, nullptr), 0},
        {"net_driverlist_add", net_driverlist_add(nullptr, 1), 0},
        {"net_driverlist_contains", net_driverlist_contains(nullptr, 1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
    EXPECT_EQ(net_getlocaladdress(nullptr), nullptr);
    EXPECT_EQ(net_prepareaddress(NET_DRIVER_NONET, nullptr, buffer), nullptr);
    EXPECT_EQ(net_prepareaddress(NET_DRIVER_NONET, "x", nullptr), nullptr);
    // A null list starts nothing and answers the list of drivers already initialised.
    EXPECT_EQ(net_initdrivers(nullptr), net_library.initialised);
    EXPECT_STREQ(buffer, "");

    // And texts: a null address is refused, the connection unchanged.
    ASSERT_EQ(Probe<0>::add(), 10);
    NetConn* conn = net_openconn(10, nullptr);
    NetChannel* channel = net_openchannel(10, nullptr);
    EXPECT_EQ(net_connect(conn, nullptr), -1);
    EXPECT_EQ(conn->state, NET_CONN_IDLE);
    EXPECT_EQ(net_assigntarget(channel, nullptr), -1);
    // The null address is stopped before the driver's apply_target is reached.
    EXPECT_EQ(Probe<0>::state.apply_target_calls.load(), 0);
}

TEST_F(NetDown, ConnectionsDoNotOpenWhileDown) {
    EXPECT_EQ(net_openconn(NET_DRIVER_NONET, nullptr), nullptr);
    char target[NET_ADDRESS_SIZE];
    EXPECT_EQ(net_prepareaddress(NET_DRIVER_NONET, "x", target), nullptr);
    // While the library is down its connection list pointer is null, so close must check for that
    // before searching.
    NetConn stranger{};
    EXPECT_EQ(net_closeconn(&stranger), -1);
}
