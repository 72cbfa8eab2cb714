// Host-name resolution through the replaceable resolver; no name service is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "platform/sockets/winsock.h"

namespace ws = winsock;

namespace {

// Checks ResolveHost against resolvers that the tests install with SetResolver: callables that
// take a name, fill in an address and return 0 or an error code. TableResolver answers at once,
// while HeldResolver stops a lookup midway, so that a test can act from another thread before
// letting it finish. Those tests wait for the lookup to enter, act, release it and join the thread
// before reading its results. An empty resolver selects the system's own, and the fixture goes
// back to it after each test.
constexpr auto kWait = std::chrono::seconds(10);  // bound on every hand-over between threads

in_addr Address(std::uint32_t host_order) {
    in_addr address{};
    address.s_addr = htonl(host_order);
    return address;
}

class ResolverTest : public ::testing::Test {
  protected:
    void TearDown() override { ws::SetResolver({}); }
};

// Answers from a fixed table, and counts how often it was asked.
struct TableResolver {
    std::map<std::string, std::uint32_t> names;
    // Shared by the copies of this object, so calls made through the installed copy show in the
    // test's own table.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    int operator()(const char* name, in_addr* address) const {
        ++*calls;
        const auto it = names.find(name);
        if (it == names.end()) return ws::WSAHOST_NOT_FOUND;
        *address = Address(it->second);
        return 0;
    }
};

// A resolver that holds every lookup until it is released.
struct HeldResolver {
    std::promise<void> entered;
    std::promise<void> release;
    // A shared future can be waited on by more than one lookup.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered_once{false};

    // The returned function keeps a pointer to this object, which must therefore outlive any
    // lookup that uses it.
    ws::Resolver Make(std::uint32_t answer) {
        return [this, answer](const char*, in_addr* address) {
            // A promise can be set only once and throws on the second try, so just the first
            // lookup reports its entry.
            if (!entered_once.exchange(true)) entered.set_value();
            // If the release never comes, the lookup gives up after kWait instead of hanging its
            // thread.
            if (released.wait_for(kWait) != std::future_status::ready) return ws::WSATRY_AGAIN;
            *address = Address(answer);
            return 0;
        };
    }
};

}  // namespace

TEST_F(ResolverTest, TheResolverAnswersWithTheFirstAddress) {
    TableResolver table;
    table.names = {{"scores.example.net", 0x0A010203u}, {"a", 0x7F000001u}};
    ws::SetResolver(table);
    for (const auto& [name, host_order] : table.names) {
        SCOPED_TRACE(name);
        in_addr found{};
        ASSERT_EQ(ws::ResolveHost(name.c_str(), &found), 0);
        EXPECT_EQ(found.s_addr, htonl(host_order));
    }
    EXPECT_EQ(*table.calls, 2);
}

TEST_F(ResolverTest, AFailedLookupGivesTheResolversCodeAndLeavesTheAddress) {
    for (const int code :
         {ws::WSAHOST_NOT_FOUND, ws::WSATRY_AGAIN, ws::WSANO_RECOVERY, ws::WSANO_DATA}) {
        SCOPED_TRACE(code);
        ws::SetResolver([code](const char*, in_addr* address) {
            *address = Address(0x01020304u);  // scribbled on, but not handed out
            return code;
        });
        // Differs from the value the resolver writes, so a copied or a cleared address would both
        // show.
        in_addr found = Address(0x05060708u);
        EXPECT_EQ(ws::ResolveHost("down.example", &found), code);
        EXPECT_EQ(ws::WSAGetLastError(), code);
        EXPECT_EQ(found.s_addr, htonl(0x05060708u));
    }
}

TEST_F(ResolverTest, EmptyAndNullNamesNeverReachTheResolver) {
    TableResolver table;
    ws::SetResolver(table);
    in_addr found{};
    EXPECT_EQ(ws::ResolveHost("", &found), ws::WSAHOST_NOT_FOUND);
    EXPECT_EQ(ws::ResolveHost(nullptr, &found), ws::WSAEFAULT);
    EXPECT_EQ(ws::ResolveHost("a", nullptr), ws::WSAEFAULT);
    // The table is empty and would itself answer "" with WSAHOST_NOT_FOUND, so only this count
    // shows that it was not asked.
    EXPECT_EQ(*table.calls, 0);
}

TEST_F(ResolverTest, ADelayedLookupHoldsOnlyItsOwnThread) {
    HeldResolver held;
    ws::Resolver slow = held.Make(0x0A000001u);
    TableResolver fast;
    fast.names = {{"fast", 0x0A000002u}};
    ws::SetResolver([&](const char* name, in_addr* address) {
        return std::string(name) == "slow" ? slow(name, address) : fast(name, address);
    });

    std::atomic<bool> finished{false};
    in_addr slow_answer{};
    int slow_result = -1;
    std::thread lookup([&] {
        slow_result = ws::ResolveHost("slow", &slow_answer);
        finished = true;
    });
    // Goes on only when the slow lookup is inside the resolver; otherwise the fast answer would
    // prove nothing about waiting.
    ASSERT_EQ(held.entered.get_future().wait_for(kWait), std::future_status::ready);

    // While the slow lookup waits, another thread's lookup is answered.
    in_addr fast_answer{};
    EXPECT_EQ(ws::ResolveHost("fast", &fast_answer), 0);
    EXPECT_EQ(fast_answer.s_addr, htonl(0x0A000002u));
    // Shows that the slow lookup was still pending when the fast one was answered.
    EXPECT_FALSE(finished);

    held.release.set_value();
    // The join also makes the plain variables written by the thread readable here.
    lookup.join();
    EXPECT_EQ(slow_result, 0);
    EXPECT_EQ(slow_answer.s_addr, htonl(0x0A000001u));
}

TEST_F(ResolverTest, ALookupKeepsTheResolverItBeganWith) {
    HeldResolver held;
    ws::SetResolver(held.Make(0x0A000001u));
    in_addr first{};
    int first_result = -1;
    std::thread lookup([&] { first_result = ws::ResolveHost("host", &first); });
    ASSERT_EQ(held.entered.get_future().wait_for(kWait), std::future_status::ready);

    TableResolver replacement;
    replacement.names = {{"host", 0x0A000009u}};
    // Swaps the resolver while the first lookup is still inside the old one. The answers differ in
    // their last byte, 1 against 9, and so tell which resolver gave them.
    ws::SetResolver(replacement);
    held.release.set_value();
    lookup.join();
    EXPECT_EQ(first_result, 0);
    EXPECT_EQ(first.s_addr, htonl(0x0A000001u));

    in_addr second{};
    EXPECT_EQ(ws::ResolveHost("host", &second), 0);
    EXPECT_EQ(second.s_addr, htonl(0x0A000009u));
}

TEST_F(ResolverTest, TheSystemResolverTakesNumericTextWithoutANameService) {
    ws::SetResolver({});
    in_addr found{};
    ASSERT_EQ(ws::ResolveHost("127.0.0.1", &found), 0);
    EXPECT_EQ(found.s_addr, htonl(INADDR_LOOPBACK));
}
