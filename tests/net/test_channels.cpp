// Channels: opening and closing through the library's list, targets, and the driver calls.

#include "net_test_support.h"

using namespace net_test;

namespace {

// A record that opens channels and does nothing else.
int open_only(NetChannel*, const char*) {
    return 0;
}

std::vector<NetChannel*> open_channels() {
    std::vector<NetChannel*> channels;
    // The walk starts behind the head, which is not a channel's node, and goes from the newest
    // channel to the oldest. No lock is taken here: call this while no other thread opens or
    // closes channels.
    for (NetListNode* node = net_library.channels->head.next; node; node = node->next) {
        channels.push_back(static_cast<NetChannel*>(node->object));
    }
    return channels;
}

}  // namespace

TEST_F(NetUp, AChannelOpensAndClosesThroughTheList) {
    // Automatic ids begin at 10 once the built-in drivers are registered, and step by 4: a second
    // driver gets 14.
    ASSERT_EQ(Probe<0>::add(), 10);
    NetChannel* channel = net_openchannel(10, "here");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->driver_id, 10);
    EXPECT_EQ(channel->driver, &Probe<0>::record);
    EXPECT_STREQ(channel->target, "");
    EXPECT_STREQ(net_getlocaladdress(channel), "here");
    EXPECT_EQ(open_channels(), std::vector<NetChannel*>{channel});

    EXPECT_EQ(net_closechannel(channel), 0);
    EXPECT_EQ(Probe<0>::state.channels_destroyed.load(), 1);
    EXPECT_TRUE(open_channels().empty());
    // Closed already: nothing is read through the pointer (the sanitizer would tell).
    EXPECT_EQ(net_closechannel(channel), 1);
}

TEST_F(NetUp, TheNewestChannelStandsFirst) {
    ASSERT_EQ(Probe<0>::add(), 10);
    NetChannel* first = net_openchannel(10, "1");
    NetChannel* second = net_openchannel(10, "2");
    NetChannel* third = net_openchannel(10, "3");
    EXPECT_EQ(open_channels(), (std::vector<NetChannel*>{third, second, first}));
    // The middle channel is taken out, so its two neighbours must be linked to each other for the
    // list to read third, first.
    EXPECT_EQ(net_closechannel(second), 0);
    EXPECT_EQ(open_channels(), (std::vector<NetChannel*>{third, first}));
}

TEST_F(NetUp, ClosingWhatIsNotAnOpenChannelTouchesNothing) {
    NetChannel stranger;
    // A pattern in place of zeros makes a write of zeros visible, and memcpy() with memcmp()
    // covers the padding bytes too.
    std::memset(&stranger, 0xA5, sizeof stranger);
    NetChannel copy;
    std::memcpy(&copy, &stranger, sizeof copy);
    EXPECT_EQ(net_closechannel(&stranger), 1);
    EXPECT_EQ(std::memcmp(&stranger, &copy, sizeof copy), 0);
}

struct Unopenable {
    // Also the suffix of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* what;
    int id;
};

// gtest prints the parameter with this; without it a failure shows raw bytes.
std::ostream& operator<<(std::ostream& out, const Unopenable& u) {
    return out << u.what;
}

class ChannelDoesNotOpen : public NetUp, public ::testing::WithParamInterface<Unopenable> {};

TEST_P(ChannelDoesNotOpen, AndLeavesNothingBehind) {
    // The 4 concerns just the first case, the one whose id belongs to the probe. There
    // init_channel() refuses, and the zero count below shows that destroy_channel() is not called
    // for a channel that never came up.
    Probe<0>::state.init_channel_result = 4;
    ASSERT_EQ(Probe<0>::add(), 10);
    EXPECT_EQ(net_openchannel(GetParam().id, nullptr), nullptr);
    EXPECT_TRUE(open_channels().empty());
    EXPECT_EQ(Probe<0>::state.channels_destroyed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelDoesNotOpen,
                         ::testing::Values(Unopenable{"DriverRefuses", 10},
                                           Unopenable{"NoSuchDriver", 14},
                                           Unopenable{"NamedEntry", 3}, Unopenable{"IdZero", 0}),
                         [](const auto& info) { return info.param.what; });

TEST_F(NetUp, ChannelWithoutMemoryDoesNotOpen) {
    ASSERT_EQ(Probe<0>::add(), 10);
    for (int n = 0; n < 2; ++n) {  // the channel, then its node
        net_fail_allocation_after(n);
        EXPECT_EQ(net_openchannel(10, nullptr), nullptr);
        net_fail_allocation_after(-1);
        EXPECT_TRUE(open_channels().empty());
    }
    // Both allocations come before the driver's init_channel(), so neither failure leaves
    // something for the driver to undo.
    EXPECT_EQ(Probe<0>::state.channels_opened.load(), 0);
}

TEST_F(NetDown, ChannelsDoNotOpenWhileDown) {
    EXPECT_EQ(net_openchannel(NET_DRIVER_NONET, nullptr), nullptr);
    NetChannel stranger{};
    EXPECT_EQ(net_closechannel(&stranger), 1);
}

TEST_F(NetUp, TargetIsCutAt127Characters) {
    ASSERT_EQ(Probe<0>::add(), 10);
    NetChannel* channel = net_openchannel(10, nullptr);
    ASSERT_NE(channel, nullptr);
    const std::string long_text(200, 't');
    EXPECT_EQ(net_assigntarget(channel, long_text.c_str()), 0);
    EXPECT_EQ(std::string(channel->target), long_text.substr(0, 127));
    EXPECT_EQ(Probe<0>::state.apply_target_calls.load(), 1);

    Probe<0>::state.apply_target_result = 1;
    EXPECT_EQ(net_assigntarget(channel, "10.0.0.1"), 1);
    // The target is stored before the driver is asked, and a refusal does not bring the old one
    // back.
    EXPECT_STREQ(channel->target, "10.0.0.1");
}

TEST_F(NetUp, SendReceiveAndQueryAreTheDriversAnswers) {
    ASSERT_EQ(Probe<0>::add(), 10);
    NetChannel* channel = net_openchannel(10, nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(net_send(channel, "x", 1), 0);
    EXPECT_EQ(net_send(channel, "x", -1), -1);
    char buffer[8] = {};
    char sender[NET_ADDRESS_SIZE] = {};
    EXPECT_EQ(net_receive(channel, buffer, sizeof buffer, sender), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_STREQ(sender, "P0");
    EXPECT_EQ(net_receive(channel, buffer, 2, nullptr), -1);
    EXPECT_EQ(net_query(channel), 1);
}

TEST_F(NetUp, EmptySlotsFailTheirCalls) {
    NetDriver bare;
    bare.name = "Bare";
    bare.init_channel = open_only;
    ASSERT_EQ(register_driver(0, &bare), 10);
    NetChannel* channel = net_openchannel(10, nullptr);
    ASSERT_NE(channel, nullptr);
    char buffer[4];
    // A record with empty slots can still be registered and used: sending, receiving and assigning
    // a target fail with -1, while the query reports 0 and closing works.
    EXPECT_EQ(net_send(channel, "x", 1), -1);
    EXPECT_EQ(net_receive(channel, buffer, sizeof buffer, nullptr), -1);
    EXPECT_EQ(net_query(channel), 0);
    EXPECT_EQ(net_assigntarget(channel, "somewhere"), -1);
    EXPECT_EQ(net_closechannel(channel), 0);

    NetDriver none;
    none.name = "None";
    ASSERT_EQ(register_driver(0, &none), 14);
    // Without init_channel no channel can be opened, though registering the record succeeds.
    EXPECT_EQ(net_openchannel(14, nullptr), nullptr);
}
