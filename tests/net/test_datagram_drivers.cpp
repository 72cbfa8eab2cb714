// What the UDP, IPX and local-host drivers have in common, one test for all three: "disable"
// in their sections decides detection and start, their own section's connection settings
// override "conns", a target that does not parse keeps the earlier one, and a sender is
// matched against the target by host and port.

#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "net_test_support.h"

namespace {

// One sender text with the two expected answers of sender_is_target: host when its last argument
// is 0, host_and_port when it is 1.
struct SenderCase {
    const char* sender;
    int host;
    int host_and_port;
};

// What the shared tests need to know about UDP, on top of the Udp fixture. The three driver
// structs must offer the same members, since the typed tests use them by name.
struct UdpDriver : Udp {
    static constexpr int id = NET_DRIVER_UDP;
    static constexpr const char* section = "internet";
    static constexpr const char* system_section = "winsock_win";
    static constexpr int send_without_target = 1;
    // A reference to the driver's own flag, so tests can both reset it and set it without a
    // configuration file.
    static std::int32_t& disabled() { return udp_disabled; }

    std::string receiver_binding() const { return local(udp_default_port); }
    std::string receiver_target() const { return "127.0.0.1"; }  // at the default port
    // The first text is an incomplete numeric address and fails without a lookup; the second is a
    // name and goes to the resolver. That is why exactly one call is expected afterwards, not two.
    std::vector<std::string> bad_targets() const { return {"10.0.0", "unknown.example"}; }
    void before_bad_targets() { resolver_calls = 0; }
    void after_bad_targets(NetChannel* sender) {
        EXPECT_EQ(resolver_calls.load(), 1);              // the name was looked up, once
        EXPECT_STREQ(sender->target, "unknown.example");  // the text is the caller's
    }

    std::string match_target() const { return "loopback.example:5000"; }
    std::vector<SenderCase> sender_cases() const {
        return {
            {"127.0.0.1:5000", 1, 1},
            {"127.0.0.1:5001", 1, 0},
            {"127.0.0.2:5000", 0, 0},
            {":5000", 0, 0},
            {"loopback.example:5000", 0, 0},
            {"127.0.0.1", 0, 0},
            {"", 0, 0},
        };
    }
    // Assigning the target may look up its name, so the count starts again after that and covers
    // the comparisons alone.
    void before_sender_cases() { resolver_calls = 0; }
    void after_sender_cases(NetChannel*) { EXPECT_EQ(resolver_calls.load(), 0); }  // never by name
};

struct IpxDriver : Ipx {
    static constexpr int id = NET_DRIVER_IPX;
    static constexpr const char* section = "ipx";
    static constexpr const char* system_section = "ipx_win";
    static constexpr int send_without_target = 1;
    static std::int32_t& disabled() { return ipx_disabled; }

    std::string receiver_binding() const { return "-:22"; }
    std::string receiver_target() const { return own(22); }
    std::vector<std::string> bad_targets() const {
        // In order: a network of seven digits, one of nine, a node with a letter that is no hex
        // digit in either case, with and without a socket, an empty text, and one part too many.
        return {"1234567/00007F000001:22",
                "123456789/00007F000001:22",
                "00007F00000G:22",
                "00007F00000g",
                "",
                "*/*/*:1"};
    }
    void before_bad_targets() {}
    void after_bad_targets(NetChannel*) {}

    std::string match_target() const { return "00007f000004:40"; }
    std::vector<SenderCase> sender_cases() const {
        // Hex digits match in either case, and a missing network equals network zero. Unlike UDP,
        // a sender without a socket still matches by host. A different network, a wildcard or a
        // node of eleven digits matches nothing.
        return {
            {"00000000/00007F000004:40", 1, 1},
            {"00007F000004:40", 1, 1},
            {"00000000/00007f000004:40", 1, 1},
            {"00000000/00007F000004:41", 1, 0},
            {"00000000/00007F000004", 1, 0},
            {"00000000/00007F000005:40", 0, 0},
            {"00000001/00007F000004:40", 0, 0},
            {"*/*:40", 0, 0},
            {"00000000/00007F00000:40", 0, 0},
            {"garbage", 0, 0},
            {"", 0, 0},
        };
    }
    void before_sender_cases() {}
    // Replaces the channel's target, so it can run only after all the sender cases have been
    // compared.
    void after_sender_cases(NetChannel* channel) {
        // A broadcast target is no one host.
        ASSERT_EQ(net_assigntarget(channel, "*/*:40"), 0);
        EXPECT_EQ(ipx_driver.sender_is_target(channel, "00000000/00007F000004:40", 0), 0);
    }
};

// Addresses here are bare port numbers, with an optional colon in front. No second section can
// disable this driver, hence the null system_section, which tests must check before using.
struct LocalDriver : LocalUp {
    static constexpr int id = NET_DRIVER_LOCALHOST;
    static constexpr const char* section = "localhost";
    static constexpr const char* system_section = nullptr;
    static constexpr int send_without_target = 0;  // dropped quietly
    static std::int32_t& disabled() { return localhost_disabled; }

    std::string receiver_binding() const { return "6"; }
    std::string receiver_target() const { return "6"; }
    std::vector<std::string> bad_targets() const { return {"bad", "+6", ":"}; }
    void before_bad_targets() {}
    void after_bad_targets(NetChannel* sender) {
        // Unlike UDP, a refused text isn't kept: "6" was stored as ":6" and stays through all
        // three bad targets.
        EXPECT_STREQ(sender->target, ":6");  // the text names the port still sent to
    }

    // Every sender is on this host: only the port tells.
    std::string match_target() const { return "5000"; }
    std::vector<SenderCase> sender_cases() const {
        // The port is compared as a whole, so "50000" differs from "5000" although it begins with
        // it. Even an empty sender matches by host.
        return {{"5000", 1, 1}, {":5000", 1, 1}, {"5001", 1, 0}, {"50000", 1, 0}, {"", 1, 0}};
    }
    void before_sender_cases() {}
    void after_sender_cases(NetChannel*) {}
};

// Derives from the driver struct, so each typed test gets that driver's fixture and its data
// together. As the base depends on a template parameter, tests reach members through this-> and
// statics through TypeParam.
template <typename Driver>
class DatagramDriver : public Driver {
  protected:
    // Looks the record up at each call, so it stays right after a test restarts the library. The
    // library must be up, since the result is dereferenced unchecked.
    static NetDriver& driver() { return *find_driver(Driver::id); }

    NetChannel* open(const std::string& binding) {
        // A failure is recorded but doesn't stop the test, because ASSERT macros can't be used in
        // a function that returns a value. Callers check for null themselves.
        NetChannel* channel = net_openchannel(Driver::id, binding.c_str());
        EXPECT_NE(channel, nullptr) << binding;
        return channel;
    }
};

struct DriverNames {
    template <typename Driver>
    static std::string GetName(int) {
        return Driver::section;
    }
};

using Drivers = ::testing::Types<UdpDriver, IpxDriver, LocalDriver>;
TYPED_TEST_SUITE(DatagramDriver, Drivers, DriverNames);

TYPED_TEST(DatagramDriver, DisableInItsSectionsDecidesDetectionAndStart) {
    struct Case {
        std::string file;
        bool present;
    };
    const std::string own = std::string("[") + TypeParam::section + "]\n";
    // A non-zero number or a lower-case y disables the driver; other texts leave it enabled. So
    // "2" and "yes" switch it off, while "no" and "Yes" do not.
    std::vector<Case> cases = {
        {own + "disable=1\n", false}, {own + "disable=yes\n", false},
        {own + "disable=2\n", false}, {own + "disable=0\n", true},
        {own + "disable=no\n", true}, {own + "disable=Yes\n", true},  // only a lower-case y
    };
    if (TypeParam::system_section) {
        const std::string system = std::string("[") + TypeParam::system_section + "]\n";
        cases.push_back({system + "disable=y\n", false});
        // Both sections write the same flag, so the one read last decides: 1 from the first is
        // replaced by 0 from the second.
        cases.push_back({own + "disable=1\n" + system + "disable=0\n", true});  // the later one
    }
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Loading sets the flag only if the file says so, and it outlives each round. Clearing it
        // keeps one case from deciding the next.
        TypeParam::disabled() = 0;
        write_file("net.cfg", c.file);
        ASSERT_EQ(net_loadconfig(nullptr), 0);
        EXPECT_EQ(this->driver().detect() != 0, c.present);
    }

    // Disabled, a fresh start leaves it out; enabled, the next start takes it.
    ASSERT_EQ(net_shutdown(), 0);
    ASSERT_EQ(net_init(), 0);
    TypeParam::disabled() = 1;
    // A mask with this driver's bit alone. Both starts below ask for the same thing, so only the
    // flag can explain the different answers.
    NetDriverList wanted = 1u << TypeParam::id;
    EXPECT_FALSE(net_driverlist_contains(net_initdrivers(&wanted), TypeParam::id));
    TypeParam::disabled() = 0;
    EXPECT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), TypeParam::id));
}

TYPED_TEST(DatagramDriver, ItsOwnSectionOverridesConnsForItsConnections) {
    ScratchDir dir;
    // The driver's section gives only a resend rate. Its connections therefore get 900 from there,
    // a receive queue of 8 from "conns", and the default for the send queue, which neither section
    // sets.
    write_file("net.cfg", std::string("[conns]\nconn_resend_rate=200\nconn_inqueue_size=8\n[") +
                              TypeParam::section + "]\nconn_resend_rate=900\n");
    ASSERT_EQ(net_loadconfig(nullptr), 0);
    NetConnConfig* own = this->driver().conn_config;
    NetConnConfig* other = find_driver(3)->conn_config;  // a named entry reads "conns" alone
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(own->resend_interval, 900);
    EXPECT_EQ(own->in_queue_size, 8u);
    EXPECT_EQ(own->out_queue_size, RDM_DEFAULT_QUEUE_SIZE);
    EXPECT_EQ(other->resend_interval, 200);
    // The settings last for the process.
    *own = {RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_RESEND_INTERVAL};
    *other = *own;
}

TYPED_TEST(DatagramDriver, ATargetThatDoesNotParseKeepsTheEarlierOne) {
    NetChannel* receiver = this->open(this->receiver_binding());
    NetChannel* sender = net_openchannel(TypeParam::id, nullptr);
    ASSERT_TRUE(receiver && sender);
    EXPECT_EQ(net_send(sender, "x", 1), TypeParam::send_without_target);  // no target yet
    ASSERT_EQ(net_assigntarget(sender, this->receiver_target().c_str()), 0);
    this->before_bad_targets();
    for (const std::string& bad : this->bad_targets()) {
        SCOPED_TRACE(bad);
        EXPECT_NE(net_assigntarget(sender, bad.c_str()), 0);
        // After every refused target a message still has to reach the receiver, which proves that
        // the old address is in use and not merely still stored.
        ASSERT_EQ(net_send(sender, "kept", 4), 0);
        // Eight zeroed bytes leave a terminator behind the four received ones, so the string
        // comparison is valid.
        char buffer[8] = {};
        ASSERT_EQ(receive_waiting(receiver, buffer, sizeof buffer), 4);
        EXPECT_STREQ(buffer, "kept");
    }
    this->after_bad_targets(sender);
    EXPECT_EQ(net_assigntarget(sender, nullptr), -1);
}

TYPED_TEST(DatagramDriver, ASenderIsMatchedAgainstTheTargetByHostAndPort) {
    NetChannel* channel = net_openchannel(TypeParam::id, nullptr);
    ASSERT_NE(channel, nullptr);
    const NetDriver& driver = this->driver();
    ASSERT_NE(driver.sender_is_target, nullptr);
    const std::vector<SenderCase> cases = this->sender_cases();
    // The first case is one that matches once the target is set, so a 0 here can come only from
    // the missing target.
    EXPECT_EQ(driver.sender_is_target(channel, cases.front().sender, 0), 0);  // no target yet
    ASSERT_EQ(net_assigntarget(channel, this->match_target().c_str()), 0);
    this->before_sender_cases();
    for (const SenderCase& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(driver.sender_is_target(channel, c.sender, 0), c.host);
        EXPECT_EQ(driver.sender_is_target(channel, c.sender, 1), c.host_and_port);
    }
    EXPECT_EQ(driver.sender_is_target(channel, nullptr, 0), 0);
    // Must stay last, since the IPX version assigns another target to the channel.
    this->after_sender_cases(channel);
}

}  // namespace
