// The UDP driver on loopback: address texts, bindings, targets, datagrams, its settings, host
// -name lookups through a resolver that answers, waits or fails, and reliable connections
// through it, also under loss, duplication, reordering and delay.

#include <chrono>
#include <future>
#include <memory>

#include "driver_fixtures.h"
#include "net/driver_udp.h"
#include "net_test_support.h"
#include "tests/support/lossy_udp.h"

using namespace net_test;
namespace ws = winsock;

namespace {

constexpr auto kWait = std::chrono::seconds(10);  // bound on everything that waits

// Holds the lookups of one name until released; answers the others from the table.
struct HeldResolver {
    // Only this name blocks; a lookup of another name goes straight to `table_resolver`, so a test
    // can run a quick lookup beside the stuck one.
    std::string held_name = "slow.example";
    std::promise<void> entered;
    std::promise<void> release;
    // Shared, so that more than one call for the held name can wait on it. It is initialised from
    // `release` and must stay declared after it.
    std::shared_future<void> released = release.get_future().share();
    // Setting a promise twice throws, so the exchange lets only the first call for the held name
    // signal `entered`.
    std::atomic<bool> entered_once{false};

    // The returned function keeps a pointer to this object, so the object has to outlive every
    // lookup that may still run through it.
    ws::Resolver make() {
        return [this](const char* name, in_addr* address) {
            if (held_name != name) return table_resolver(name, address);
            if (!entered_once.exchange(true)) entered.set_value();
            // A test that ends early without releasing does not hold the worker for good: after
            // the bound the lookup fails like one the name service could not answer.
            if (released.wait_for(kWait) != std::future_status::ready) return ws::WSATRY_AGAIN;
            address->s_addr = htonl(0x0A090909u);
            return 0;
        };
    }
};

// Polls until the lookup reports; 0 when it did not within the bound.
int poll_until_done(NetAddressRequest* request) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const int result = net_poll_prepareaddress(request);
        // Any result but 0 is final, 1 for a prepared address and -1 for a failed lookup, and the
        // request is not touched again after it.
        if (result != 0) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

}  // namespace

// ---- Address texts.

struct AddressCase {
    const char* text;
    int result;
    // In host byte order, and compared only when `result` is 0.
    std::uint32_t address;
    // Compared on failure too: "unknown.example:5000" fails to resolve but must still report 5000.
    int port;
    // How often the resolver may be called, which tells a text refused by its form from one that
    // was looked up and not found.
    int lookups;
};

// Number parts wrap instead of being refused: 300 is 256 + 44 and leaves 0x2C, 999 is 3 * 256 +
// 231 and leaves 0xE7. Exactly three dots make an address, fewer are an error, and more turn the
// text into a name for the resolver.
TEST_F(Udp, AddressTexts) {
    const AddressCase cases[] = {
        {"10.0.0.1", 0, 0x0A000001u, 0, 0},
        {"10.0.0.1:6000", 0, 0x0A000001u, 6000, 0},
        {"10.0.0.1:0", 0, 0x0A000001u, 0, 0},
        {"10.0.0.300", 0, 0x0A00002Cu, 0, 0},  // each part in 8 bits
        {"999.1.1.1", 0, 0xE7010101u, 0, 0},
        {"10..0.1", 0, 0x0A000001u, 0, 0},  // an empty part is 0
        {"10.0.0", -1, 0, 0, 0},            // too few dots: no lookup
        {"10", -1, 0, 0, 0},
        {"10.0.0.1.5", -1, 0, 0, 1},  // a fourth dot makes it a name
        {"1.2.3.4.5.6.7.8.9", -1, 0, 0, 1},
        {"*", 0, 0xFFFFFFFFu, 0, 0},
        {"*:6000", 0, 0xFFFFFFFFu, 6000, 0},
        {"", 0, 0, 0, 0},
        {":0", 0, 0, 0, 0},
        {":99x", 0, 0, 99, 0},
        {":x", 0, 0, 0, 0},
        {"scores.example:5000", 0, 0x0A010203u, 5000, 1},
        {"scores.example", 0, 0x0A010203u, 0, 1},
        {"unknown.example:5000", -1, 0, 5000, 1},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        resolver_calls = 0;
        // Start values that no case expects, so a result that was not written shows up. For the
        // port this matters on the failing texts as well, where 0 or the parsed number must
        // replace -7.
        std::uint32_t address = 0x12345678u;
        int port = -7;
        EXPECT_EQ(udp_parse_address(c.text, &address, &port), c.result);
        if (c.result == 0) {
            EXPECT_EQ(address, c.address);
        }
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(resolver_calls.load(), c.lookups);
    }
}

TEST_F(Udp, AddressTextsOfSocketAddresses) {
    struct Case {
        // In host byte order; the loop converts it. Address 0 is left out of the text, so only
        // ":port" remains.
        std::uint32_t address;
        std::uint16_t port;
        const char* text;
    };
    const Case cases[] = {
        {0, 24785, ":24785"},
        {0x7F000001u, 5000, "127.0.0.1:5000"},
        {0xFFFFFFFFu, 65535, "255.255.255.255:65535"},
        {0x0A000001u, 0, "10.0.0.1:0"},
    };
    for (const Case& c : cases) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(c.address);
        address.sin_port = htons(c.port);
        char text[NET_ADDRESS_SIZE];
        EXPECT_STREQ(udp_format_address(text, &address), c.text);
    }
}

// ---- Bindings.

TEST_F(Udp, BindingTexts) {
    // What a channel bound to no particular address at the default port reports: address 0 prints
    // as nothing before the colon.
    const std::string fixed = ":" + std::to_string(udp_default_port);
    struct Case {
        const char* binding;
        std::string local;
    };
    const Case cases[] = {
        {"+", fixed},
        {"-", fixed},
        {"", fixed},
        {":0", fixed},
        {"+:0", fixed},
        {"127.0.0.1", local(udp_default_port)},
        {"127.0.0.1:0", local(udp_default_port)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        NetChannel* channel = net_openchannel(NET_DRIVER_UDP, c.binding);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(net_getlocaladdress(channel), c.local);
        // Every case opens the default port, so it has to be given back before the next one.
        net_closechannel(channel);
    }
    // A null binding is not the same as an empty one: "" takes the default port, null takes some
    // other port picked at opening.
    NetChannel* any = net_openchannel(NET_DRIVER_UDP, nullptr);
    ASSERT_NE(any, nullptr);
    const std::string text = net_getlocaladdress(any);
    EXPECT_EQ(text[0], ':');
    EXPECT_GT(port_of(text.c_str()), 0);
    EXPECT_NE(port_of(text.c_str()), udp_default_port);
}

TEST_F(Udp, BindingsThatCannotOpen) {
    // Three different failures: too few dots, a name the resolver does not know, and an address
    // that parses well and is refused only afterwards.
    for (const char* binding : {"10.0.0", "unknown.example:5", "10.255.255.1:5"}) {
        SCOPED_TRACE(binding);
        EXPECT_EQ(net_openchannel(NET_DRIVER_UDP, binding), nullptr);
    }
    // A failed opening must not leave a half-made channel in the library's list.
    EXPECT_EQ(net_library.channels->head.next, nullptr);
}

TEST_F(Udp, ASocketThatRefusesItsOptionsOrItsAddressOpensNoChannel) {
    struct Case {
        const char* what;
        decltype(udp_setsockopt) setsockopt;
        decltype(udp_getsockname) getsockname;
    };
    const Case cases[] = {
        {"address reuse refused", [](ws::SOCKET, int, int, const void*, int) { return -1; },
         ws::getsockname},
        {"bound address unknown", ws::setsockopt, [](ws::SOCKET, sockaddr*, int*) { return -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both hooks are set for each case, so the one replaced by the previous case is back to
        // the real call.
        udp_setsockopt = c.setsockopt;
        udp_getsockname = c.getsockname;
        // Tried with a fixed port and with a null binding, since both ways of opening depend on
        // the replaced calls.
        EXPECT_EQ(net_openchannel(NET_DRIVER_UDP, local(udp_default_port).c_str()), nullptr);
        EXPECT_EQ(net_openchannel(NET_DRIVER_UDP, nullptr), nullptr);
        EXPECT_EQ(net_library.channels->head.next, nullptr);
    }
    // Nothing was left holding the port.
    udp_setsockopt = ws::setsockopt;
    udp_getsockname = ws::getsockname;
    NetChannel* channel = net_openchannel(NET_DRIVER_UDP, local(udp_default_port).c_str());
    ASSERT_NE(channel, nullptr);
    // Broadcast refused: the target is not taken.
    udp_setsockopt = [](ws::SOCKET, int, int, const void*, int) { return -1; };
    // The broadcast address is used because it is the target that needs a socket option. The
    // refusal comes back as 1, where a target that is taken gives 0.
    EXPECT_EQ(net_assigntarget(channel, "*:7"), 1);
    // Length 0 is the state of a channel that has no target yet, so the refused one left nothing
    // behind.
    EXPECT_EQ(data(channel)->target_length, 0);
}

TEST_F(Udp, AReadinessTestThatFailsIsNoDatagram) {
    NetChannel* channel = net_openchannel(NET_DRIVER_UDP, nullptr);
    ASSERT_NE(channel, nullptr);
    // Kept so that the channel gets its own socket back before it is used again or closed.
    const ws::SOCKET real = data(channel)->socket;
    data(channel)->socket = real + 1000;  // no socket of the layer: the test itself fails
    EXPECT_EQ(net_query(channel), 0);
    data(channel)->socket = real;
    // The same 0 now comes from a working test with nothing waiting, so the earlier failure did
    // not spoil the channel.
    EXPECT_EQ(net_query(channel), 0);
}

// "+" shares the port even with the setting at 0, "-" keeps it exclusive even with the setting at
// 1, and a binding without a prefix follows `udp_reuse_address`.
TEST_F(Udp, ThePrefixOrTheReuseSettingDecidesWhetherAPortIsShared) {
    struct Case {
        int reuse;
        const char* binding;
        bool second_opens;
    };
    const Case cases[] = {
        {0, "+", true}, {0, "-", false}, {0, "", false}, {1, "", true}, {1, "-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reuse << " '" << c.binding << "'");
        udp_reuse_address = c.reuse;
        NetChannel* first = net_openchannel(NET_DRIVER_UDP, c.binding);
        ASSERT_NE(first, nullptr);
        NetChannel* second = net_openchannel(NET_DRIVER_UDP, c.binding);
        EXPECT_EQ(second != nullptr, c.second_opens);
        // Both channels are closed in every case; one left open would hold the port and decide the
        // outcome of the next.
        if (second) net_closechannel(second);
        net_closechannel(first);
    }
}

TEST_F(Udp, AChannelOpenedBeforeTheDriverStartedFails) {
    // `net_init` brings the library back but does not start its drivers; that is the separate step
    // `net_initdrivers`, which is not taken here.
    ASSERT_EQ(net_shutdown(), 0);
    ASSERT_EQ(net_init(), 0);
    EXPECT_EQ(net_openchannel(NET_DRIVER_UDP, nullptr), nullptr);  // no socket without startup
}

// ---- Targets and datagrams.

TEST_F(Udp, TargetsWithoutAPortGoToTheDefaultPort) {
    const int other = free_port();
    NetChannel* at_default = net_openchannel(NET_DRIVER_UDP, local(udp_default_port).c_str());
    NetChannel* at_other = net_openchannel(NET_DRIVER_UDP, local(other).c_str());
    NetChannel* sender = net_openchannel(NET_DRIVER_UDP, nullptr);
    ASSERT_TRUE(at_default && at_other && sender);
    // The sender is bound to no particular address and reports only ":port", while the receiver
    // sees the loopback address. The expected text is therefore built from the port alone.
    const std::string from = local(port_of(net_getlocaladdress(sender)));
    struct Case {
        std::string target;
        NetChannel* receiver;
    };
    const Case cases[] = {
        {"127.0.0.1", at_default},
        {"127.0.0.1:0", at_default},
        {local(other), at_other},
        {"loopback.example:" + std::to_string(other), at_other},  // resolved here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // One sender is pointed at a new target each time, so a target must fully replace the one
        // before, port included.
        ASSERT_EQ(net_assigntarget(sender, c.target.c_str()), 0);
        ASSERT_EQ(net_send(sender, "ping", 4), 0);
        // Zeroed, so that the four bytes received end in a terminator for the text comparison.
        char buffer[16] = {};
        char who[NET_ADDRESS_SIZE] = {};
        EXPECT_EQ(receive_waiting(c.receiver, buffer, sizeof buffer, who), 4);
        EXPECT_STREQ(buffer, "ping");
        EXPECT_EQ(who, from);
    }
}

TEST_F(Udp, TargetsAreTakenAsAddressAndPort) {
    struct Case {
        const char* target;
        std::uint32_t address;
        int port;  // 0: the default port
    };
    const Case cases[] = {
        {"10.0.0.1", 0x0A000001u, 0},
        {"10.0.0.1:0", 0x0A000001u, 0},
        {"10.0.0.1:6000", 0x0A000001u, 6000},
        {"*:6000", 0xFFFFFFFFu, 6000},  // broadcast switched on, the option given as an int
        {"*", 0xFFFFFFFFu, 0},
        {"scores.example:7", 0x0A010203u, 7},
    };
    NetChannel* channel = net_openchannel(NET_DRIVER_UDP, nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(data(channel)->target_length, 0);
    // All cases run on one channel, and their order matters: the last target follows a broadcast
    // one and must report no broadcast, so that answer has to change with the target.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(net_assigntarget(channel, c.target), 0);
        EXPECT_EQ(ntohl(data(channel)->target.sin_addr.s_addr), c.address);
        EXPECT_EQ(ntohs(data(channel)->target.sin_port), c.port ? c.port : udp_default_port);
        EXPECT_EQ(data(channel)->target.sin_family, AF_INET);
        // The size of a `sockaddr_in`; a length other than 0 marks the target as set.
        EXPECT_EQ(data(channel)->target_length, 16);
        // What a connection's handshake asks to take a reply from any host.
        EXPECT_EQ(udp_driver.target_is_broadcast(channel), c.address == 0xFFFFFFFFu ? 1 : 0);
    }
}

TEST_F(Udp, ReceiveTakesOneDatagramOrTellsWhyNot) {
    NetChannel* receiver = net_openchannel(NET_DRIVER_UDP, local(udp_default_port).c_str());
    NetChannel* sender = net_openchannel(NET_DRIVER_UDP, nullptr);
    ASSERT_TRUE(receiver && sender);
    ASSERT_EQ(net_assigntarget(sender, "127.0.0.1"), 0);
    char buffer[200];
    EXPECT_EQ(net_query(receiver), 0);
    EXPECT_EQ(net_receive(receiver, buffer, sizeof buffer, nullptr), 0);  // nothing waiting

    const std::string hundred(100, 'h');
    ASSERT_EQ(net_send(sender, hundred.data(), 100), 0);
    // A datagram of 100 bytes into room for 10 is not cut to fit. It is taken off the socket all
    // the same, so one oversized datagram cannot block those behind it.
    EXPECT_EQ(receive_waiting(receiver, buffer, 10, nullptr), -1);  // too long: an error
    EXPECT_EQ(net_query(receiver), 0);                              // and gone
    EXPECT_EQ(net_receive(receiver, buffer, sizeof buffer, nullptr), 0);

    ASSERT_EQ(net_send(sender, "", 0), 0);
    // An empty datagram and no datagram both return 0. The sender's address is what tells them
    // apart, so the buffer starts empty and must hold the sender's port afterwards.
    char who[NET_ADDRESS_SIZE] = {};
    EXPECT_EQ(receive_waiting(receiver, buffer, sizeof buffer, who), 0);  // an empty one
    EXPECT_EQ(port_of(who), port_of(net_getlocaladdress(sender)));
    EXPECT_EQ(net_query(receiver), 0);
}

// ---- Settings.

TEST_F(Udp, SettingsFromTheFile) {
    struct Case {
        const char* file;
        int port;
        int reuse;
    };
    // Saved first, because loading a file changes `udp_default_port` itself.
    const int start = udp_default_port;
    const Case cases[] = {
        {"[internet]\nport=5000\nforceport=3\n", 5000, 3},
        {"[internet]\nport=0\n", start, 0},
        {"[internet]\nport=70000\nport=\n", start, 0},
        {"[internet]\nforceport=x\n", start, 0},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Put back before each file, so a setting that is not accepted shows as the start value
        // and not as the 5000 of the first case. Ports 0 and 70000 and an empty one leave the port
        // alone, while forceport=3 is stored as 3 and not reduced to 1.
        udp_default_port = start;
        udp_reuse_address = 0;
        write_file("net.cfg", c.file);
        ASSERT_EQ(net_loadconfig(nullptr), 0);
        EXPECT_EQ(udp_default_port, c.port);
        EXPECT_EQ(udp_reuse_address, c.reuse);
    }
}

// ---- Host-name lookup.

struct LookupCase {
    const char* text;
    int result;
    // Null when the lookup must fail.
    const char* prepared;
};

// Only the host part is replaced: a leading + or - stays in front, and all from the first colon on
// is copied as it stands, as ":5000:more" shows.
TEST_F(Udp, LookupsPrepareTheAddressText) {
    const LookupCase cases[] = {
        {"scores.example", 1, "10.1.2.3"},
        {"scores.example:5000", 1, "10.1.2.3:5000"},
        {"+scores.example:5000", 1, "+10.1.2.3:5000"},
        {"-scores.example", 1, "-10.1.2.3"},
        {"scores.example:5000:more", 1, "10.1.2.3:5000:more"},
        {"1.2.3.4:99", 1, "1.2.3.4:99"},
        {"9lives.example", 1, "9lives.example"},  // a digit first: passed through
        {"*", -1, nullptr},
        {"", -1, nullptr},
        {"+", -1, nullptr},
        {"unknown.example", -1, nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.text);
        char target[NET_ADDRESS_SIZE];
        // A fill that no result starts with, so an untouched buffer can be recognised after a
        // failure.
        std::memset(target, 'Z', sizeof target);
        NetAddressRequest* request = net_prepareaddress(NET_DRIVER_UDP, c.text, target);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(poll_until_done(request), c.result);
        if (c.prepared) {
            EXPECT_STREQ(target, c.prepared);
        } else {
            EXPECT_EQ(target[0], 'Z');  // a failed lookup writes nothing
        }
    }
}

TEST_F(Udp, AResultStaysWithinItsBufferWhateverThePrefix) {
    // 120 signs and the 7 characters of "q:99999" make 127. With the name replaced by its address
    // the result would need 120 + 15 + 6 = 141, so only the signs and "123.123" remain after the
    // cut.
    const std::string text = std::string(120, '+') + "q:99999";
    ASSERT_EQ(text.size(), 127u);
    // Twice the size a caller must provide, so that a write past the end lands in memory the test
    // owns and can check.
    std::vector<char> buffer(2 * NET_ADDRESS_SIZE, '~');
    NetAddressRequest* request = net_prepareaddress(NET_DRIVER_UDP, text.c_str(), buffer.data());
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(poll_until_done(request), 1);
    const std::string whole = std::string(120, '+') + "123.123.123.123:99999";
    EXPECT_EQ(std::string(buffer.data()), whole.substr(0, 127));  // cut, and terminated
    for (std::size_t i = NET_ADDRESS_SIZE; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '~');
}

TEST_F(Udp, ALookupDoesNotBlockTheCallerAndWritesOnlyWhenPolled) {
    HeldResolver held;
    ws::SetResolver(held.make());
    char target[NET_ADDRESS_SIZE];
    std::memset(target, 'Z', sizeof target);
    NetAddressRequest* request = net_prepareaddress(NET_DRIVER_UDP, "slow.example:7", target);
    ASSERT_NE(request, nullptr);
    // Without this wait the polls below might return 0 merely because no worker had begun; now the
    // lookup is known to sit inside the resolver.
    ASSERT_EQ(held.entered.get_future().wait_for(kWait), std::future_status::ready);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(net_poll_prepareaddress(request), 0);
    EXPECT_EQ(target[0], 'Z');
    // From here the worker can finish, but the text reaches `target` only through a later poll.
    held.release.set_value();
    EXPECT_EQ(poll_until_done(request), 1);
    EXPECT_STREQ(target, "10.9.9.9:7");
}

TEST_F(Udp, AGivenUpLookupNeverWritesALaterCallersBuffer) {
    HeldResolver held;
    ws::SetResolver(held.make());
    // A buffer apart from the later caller's, so that a stray write into either of them can be
    // told.
    auto abandoned_buffer = std::make_unique<char[]>(NET_ADDRESS_SIZE);
    std::memset(abandoned_buffer.get(), 'A', NET_ADDRESS_SIZE);
    NetAddressRequest* abandoned =
        net_prepareaddress(NET_DRIVER_UDP, "slow.example", abandoned_buffer.get());
    ASSERT_NE(abandoned, nullptr);
    ASSERT_EQ(held.entered.get_future().wait_for(kWait), std::future_status::ready);

    // The caller moves on: a new lookup into a buffer of its own, then the library goes down
    // while the first one still waits for the name service.
    char buffer[NET_ADDRESS_SIZE];
    // This name is not held, so it must finish while the first lookup still blocks its thread,
    // which takes a second worker.
    NetAddressRequest* later = net_prepareaddress(NET_DRIVER_UDP, "scores.example", buffer);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(poll_until_done(later), 1);
    EXPECT_STREQ(buffer, "10.1.2.3");
    // Shutdown must not wait for the stuck worker. If it did, the hold would run out after
    // `kWait`, the lookup would fail, and the last check would not find 10.9.9.9.
    ASSERT_EQ(net_shutdown(), 0);
    held.release.set_value();
    // Nothing signals that the released worker is done, so it gets a moment in which a wrong write
    // would happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_STREQ(buffer, "10.1.2.3");
    // The lookup has been released but not polled, so even its own buffer must be unchanged.
    for (int i = 0; i < NET_ADDRESS_SIZE; ++i) ASSERT_EQ(abandoned_buffer[i], 'A');
    // Polled at last, the request hands its result over and is freed.
    EXPECT_EQ(poll_until_done(abandoned), 1);
    EXPECT_STREQ(abandoned_buffer.get(), "10.9.9.9");
}

TEST_F(Udp, LookupsWhileTheNameServiceHangsWaitForAFewWorkers) {
    // Static, so that the lambdas below can use them without captures and the detached threads can
    // still reach them after the test returns.
    static std::atomic<int> threads{0};
    static std::atomic<int> inside{0};
    static std::atomic<int> most{0};
    static std::promise<void> release;
    static std::shared_future<void> released;
    // Statics keep their values when the test is repeated in one process, and a promise can be
    // fulfilled only once, so the counters and the promise start afresh.
    threads = inside = most = 0;
    release = std::promise<void>();
    released = release.get_future().share();
    udp_start_thread = [](void (*routine)(void*), void* argument) {
        ++threads;
        std::thread(routine, argument).detach();
        return true;
    };
    ws::SetResolver([](const char* name, in_addr* address) {
        const int now = ++inside;
        // Raises `most` to `now` unless it is already as high. A failed exchange reloads `seen`:
        // with `now` 3 and another thread having just stored 4, `seen` becomes 4 and the loop
        // ends.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        const bool answered = released.wait_for(kWait) == std::future_status::ready;
        --inside;
        if (!answered) return ws::WSATRY_AGAIN;
        return table_resolver(name, address);
    });

    // Three times the four workers expected, so eight lookups have to wait in the queue.
    constexpr int lookups = 12;
    // Sized once before any request is made; growing it later would move the buffers the requests
    // point to.
    std::vector<std::array<char, NET_ADDRESS_SIZE>> targets(lookups);
    std::vector<NetAddressRequest*> requests;
    for (auto& target : targets) {
        requests.push_back(net_prepareaddress(NET_DRIVER_UDP, "scores.example", target.data()));
        ASSERT_NE(requests.back(), nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (inside < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Four are inside by now; the pause gives a fifth the chance to show up before the exact
    // counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(inside.load(), 4);
    EXPECT_EQ(threads.load(), 4);
    for (NetAddressRequest* request : requests) EXPECT_EQ(net_poll_prepareaddress(request), 0);

    // The name service answers: the queued lookups are worked off by the same workers.
    release.set_value();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(poll_until_done(requests[i]), 1);
        EXPECT_STREQ(targets[i].data(), "10.1.2.3");
    }
    // Still four after all twelve are done, so no thread was started for the queued ones, and the
    // peak shows that no more than four ever resolved at once.
    EXPECT_EQ(threads.load(), 4);
    EXPECT_EQ(most.load(), 4);
}

TEST_F(Udp, ALookupWhoseThreadCannotStartFailsAtOnce) {
    // With no thread to run it the lookup could not finish, so the caller gets null at once
    // instead of a request that stays pending.
    udp_start_thread = [](void (*)(void*), void*) { return false; };
    char target[NET_ADDRESS_SIZE] = "unset";
    EXPECT_EQ(net_prepareaddress(NET_DRIVER_UDP, "scores.example", target), nullptr);
    EXPECT_STREQ(target, "unset");
    net_fail_allocation_after(1);  // the request is made, its lookup not
    // Threads can start again, so the null below comes from the failed allocation and not from the
    // starter.
    udp_start_thread = [](void (*routine)(void*), void* argument) {
        std::thread(routine, argument).detach();
        return true;
    };
    EXPECT_EQ(net_prepareaddress(NET_DRIVER_UDP, "scores.example", target), nullptr);
    net_fail_allocation_after(-1);
}

TEST_F(Udp, AWorkerStillResolvingAtExitHarmsNothing) {
    // This style runs the test anew in a child process instead of going on in a fork of this one,
    // which matters as threads are in play here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is the check: a crash in the exit handler or in the worker would give
    // something other than 0. The child waits for `entered` before it exits, so the worker is
    // surely inside the resolver, and what that worker may touch is static or not freed.
    EXPECT_EXIT(
        {
            HeldResolver* held = new HeldResolver;  // outlives the exit
            ws::SetResolver(held->make());
            static char target[NET_ADDRESS_SIZE];
            // Still pending at the exit, so still the caller's to hold.
            static NetAddressRequest* pending =
                net_prepareaddress(NET_DRIVER_UDP, "slow.example", target);
            ASSERT_NE(pending, nullptr);
            held->entered.get_future().wait_for(kWait);
            std::exit(0);  // the exit handler shuts the library down under the worker
        },
        testing::ExitedWithCode(0), "");
}

// ---- Reliable connections over UDP.

namespace {

struct Pair {
    NetConn* listening = nullptr;
    NetConn* client = nullptr;
    // The connection handed out by `net_poll_listen`, separate from `listening`; null until a
    // client is accepted.
    NetConn* server = nullptr;
};

// Connects a client on any port to a listener at the default port; false when the handshake
// does not end within the bound.
bool connect_over(int driver_id, const char* address, Pair& pair) {
    pair.listening = net_openconn(driver_id, "+");
    pair.client = net_openconn(driver_id, nullptr);
    if (!pair.listening || !pair.client || net_listen(pair.listening) != 0) return false;
    if (net_connect(pair.client, address) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // Stored only when not null, so later polls that accept nobody do not wipe the connection
        // already found.
        if (NetConn* accepted = net_poll_listen(pair.listening)) pair.server = accepted;
        // Either end may finish first, so the loop goes on until the client is connected and the
        // server's end has been handed out.
        if (net_poll_connection(pair.client) == 1 && pair.server) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Sends `count` messages of 60 bytes each way and takes them; every message must arrive
// once and in order within the bound.
void exchange(const Pair& pair, int count) {
    // A letter, five digits and the terminator, with the rest left as the fill: 'u' and 7 give
    // "u00007", a zero byte and 53 times 'u'. Comparing all 60 bytes thus catches damage as well
    // as wrong order.
    auto message = [](char side, int n) {
        std::string m(60, side);
        std::snprintf(m.data(), m.size(), "%c%05d", side, n);
        return m;
    };
    int sent_up = 0;
    int sent_down = 0;
    std::vector<std::string> up;
    std::vector<std::string> down;
    const auto deadline = std::chrono::steady_clock::now() + 3 * kWait;
    char buffer[64];
    while (std::chrono::steady_clock::now() < deadline) {
        // Stops at the first message that is not accepted and offers the same number again next
        // round, so the counter covers only messages the connection has taken.
        while (sent_up < count &&
               net_send_rdm(pair.client, message('u', sent_up).data(), 60) == 0) {
            ++sent_up;
        }
        while (sent_down < count &&
               net_send_rdm(pair.server, message('d', sent_down).data(), 60) == 0) {
            ++sent_down;
        }
        for (int size; (size = net_receive_rdm(pair.server, buffer, sizeof buffer)) > 0;) {
            up.emplace_back(buffer, size);
        }
        for (int size; (size = net_receive_rdm(pair.client, buffer, sizeof buffer)) > 0;) {
            down.emplace_back(buffer, size);
        }
        // Starts at -1, so a count that was not filled in is not mistaken for an empty queue.
        int client_out = -1;
        int server_out = -1;
        net_queue_counts(pair.client, nullptr, &client_out);
        net_queue_counts(pair.server, nullptr, &server_out);
        // Having every message is not enough: both outgoing queues must be empty too. A duplicate
        // makes a list longer than `count`, so the loop runs to its deadline and the size check
        // fails.
        if (static_cast<int>(up.size()) == count && static_cast<int>(down.size()) == count &&
            client_out == 0 && server_out == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Checked before the loop below, which indexes both lists up to `count`. An assertion here
    // leaves only this function, not the calling test.
    ASSERT_EQ(up.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(down.size(), static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        EXPECT_EQ(up[n], message('u', n));
        EXPECT_EQ(down[n], message('d', n));
    }
}

}  // namespace

TEST_F(Udp, ANameLookedUpThenAReliableConnectionToIt) {
    char address[NET_ADDRESS_SIZE];
    NetAddressRequest* request = net_prepareaddress(NET_DRIVER_UDP, "loopback.example", address);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(poll_until_done(request), 1);
    EXPECT_STREQ(address, "127.0.0.1");  // no port: the default one

    Pair pair;
    ASSERT_TRUE(connect_over(NET_DRIVER_UDP, address, pair));
    // The client must name the port of the accepted connection's own channel as its peer. Only the
    // port is read from that channel, as its text may lack the host.
    EXPECT_EQ(pair.client->peer, local(port_of(net_getlocaladdress(
                                     static_cast<RdmState*>(pair.server->driver_data)->channel))));
    exchange(pair, 62);
}

struct UdpFaults {
    const char* what;
    double loss;
    double duplication;
    double reordering;
    std::uint32_t delay;
};

// Found by googletest through the type's namespace; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const UdpFaults& faults, std::ostream* out) {
    *out << faults.what;
}

class UdpUnderFaults : public Udp, public testing::WithParamInterface<UdpFaults> {};

TEST_P(UdpUnderFaults, MessagesArriveOnceAndInOrder) {
    const int id = install_lossy_udp();
    ASSERT_NE(id, 0);
    // The driver list is a bit mask indexed by driver id, so an id of 3 asks for the value 8.
    NetDriverList wanted = 1u << id;
    ASSERT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), id));
    lossy_udp.conn_config.resend_interval = 20;
    // Set before the connection is opened, so the handshake has to survive the faults as well as
    // the messages.
    lossy_udp.loss = GetParam().loss;
    lossy_udp.duplication = GetParam().duplication;
    lossy_udp.reordering = GetParam().reordering;
    lossy_udp.delay = GetParam().delay;

    Pair pair;
    ASSERT_TRUE(connect_over(id, "127.0.0.1", pair));
    exchange(pair, 200);
    // Guards the test itself: if nothing was dropped, the messages arriving would say nothing
    // about loss.
    if (GetParam().loss > 0) {
        EXPECT_GT(lossy_udp.dropped, 0);
    }
}

// The clean case runs through the same lossy driver with every fault at 0, which separates a fault
// of that driver from trouble with the connections. `what` also becomes part of the test name, so
// it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, UdpUnderFaults,
    testing::Values(UdpFaults{"clean", 0, 0, 0, 0}, UdpFaults{"loss", 0.2, 0, 0, 0},
                    UdpFaults{"duplication", 0, 0.3, 0, 0}, UdpFaults{"reordering", 0, 0, 0.3, 0},
                    UdpFaults{"everything", 0.2, 0.2, 0.2, 5}),
    [](const testing::TestParamInfo<UdpFaults>& info) { return std::string(info.param.what); });
