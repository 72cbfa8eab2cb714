// The no-network driver: channels that carry nothing, connections that never connect.

#include "net_test_support.h"

using namespace net_test;

TEST_F(NetUp, NoNetworkIsAlwaysPresentAndStarts) {
    // The driver list is a bit mask, one bit per driver id, so the set asked for here holds one
    // bit. It goes in by address and the returned set is tested for that bit.
    NetDriverList wanted = 1u << NET_DRIVER_NONET;
    EXPECT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), NET_DRIVER_NONET));
}

TEST_F(NetUp, NoNetworkChannelsCarryNothing) {
    NetChannel* channel = net_openchannel(NET_DRIVER_NONET, "anything");
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(net_getlocaladdress(channel), "(n/a)");
    EXPECT_EQ(net_assigntarget(channel, "10.0.0.1:5"), 0);
    EXPECT_EQ(net_send(channel, "abc", 3), 0);
    // Both buffers start with "unset", so a driver that returned 0 yet wrote into either of them
    // would be caught by the comparisons below.
    char buffer[8] = "unset";
    char sender[NET_ADDRESS_SIZE] = "unset";
    EXPECT_EQ(net_receive(channel, buffer, sizeof buffer, sender), 0);
    EXPECT_STREQ(buffer, "unset");
    EXPECT_STREQ(sender, "unset");
    EXPECT_EQ(net_query(channel), 0);
    EXPECT_EQ(net_closechannel(channel), 0);
}

TEST_F(NetUp, NoNetworkConnectionsOpenButNeverConnect) {
    NetConn* conn = net_openconn(NET_DRIVER_NONET, nullptr);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->state, NET_CONN_IDLE);
    EXPECT_EQ(net_connect(conn, "10.0.0.1"), -1);
    EXPECT_EQ(conn->state, NET_CONN_IDLE);
    // Polling a connection that never began to connect gives -1, while 0 would mean that a
    // handshake is still pending.
    EXPECT_EQ(net_poll_connection(conn), -1);
    char buffer[8];
    EXPECT_EQ(net_send_rdm(conn, "abc", 3), -1);
    EXPECT_EQ(net_receive_rdm(conn, buffer, sizeof buffer), -1);

    const NetDriver& driver = *conn->driver;
    EXPECT_EQ(driver.listen(conn), -1);
    NetConn fresh{};
    EXPECT_EQ(driver.poll_listen(conn, &fresh), 0);
    EXPECT_EQ(driver.query_rdm(conn), 0);
    EXPECT_EQ(driver.discard_rdm(conn), 0);
    // The counts start away from zero, so a zero afterwards proves that the driver wrote it.
    // Either pointer may be null, and the other count is still written.
    int waiting = 5;
    int unreleased = 6;
    EXPECT_EQ(driver.queue_counts(conn, &waiting, &unreleased), 0);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(unreleased, 0);
    waiting = 5;
    EXPECT_EQ(driver.queue_counts(conn, &waiting, nullptr), 0);
    EXPECT_EQ(waiting, 0);
    unreleased = 6;
    EXPECT_EQ(driver.queue_counts(conn, nullptr, &unreleased), 0);
    EXPECT_EQ(unreleased, 0);

    EXPECT_EQ(net_closeconn(conn), 0);
    // Closing the same connection again is refused rather than carried out twice.
    EXPECT_EQ(net_closeconn(conn), -1);
}

TEST_F(NetUp, NoNetworkPreparesNoAddressAndReadsNoSettings) {
    const NetDriver& driver = *find_driver(NET_DRIVER_NONET);
    EXPECT_EQ(driver.prepareaddress, nullptr);
    EXPECT_EQ(driver.poll_prepareaddress, nullptr);
    EXPECT_EQ(driver.conn_config, nullptr);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("[conns]\nconn_resend_rate=9\n", file);
    // The section and the key are ones that other drivers read, so the null settings afterwards
    // show that this driver ignores them.
    driver.load_config(find_driver(NET_DRIVER_NONET), file);
    EXPECT_EQ(driver.load_conn_config(find_driver(NET_DRIVER_NONET), file, "conns"), 0);
    EXPECT_EQ(driver.conn_config, nullptr);
    std::fclose(file);
}
