// The registry, the connection slots given at registration, and the detection and start-up
// of drivers.

#include "net_test_support.h"

using namespace net_test;

namespace {

// Builds the set by value, so a test can compare it with a library list through ==. The ids may
// come in any order, because each one only sets its bit.
NetDriverList list_of(std::initializer_list<int> ids) {
    NetDriverList list = 0;
    for (int id : ids) net_driverlist_add(&list, id);
    return list;
}

}  // namespace

// Id 0 asks for an automatic id. Of 8 to 15 the library already holds 8, 9, 11, 12 and 13, which
// leaves 10, 14 and 15 in that order. The fourth record finds none free and gets 0, so 0 is both
// the request and the failure.
TEST_F(NetUp, AutomaticIdsAreTheFreeOnesFromEightToFifteen) {
    NetDriver records[4] = {Probe<0>::full_record(), Probe<0>::full_record(),
                            Probe<0>::full_record(), Probe<0>::full_record()};
    // The class in the record decides which class list the id joins: 14 must appear under
    // NET_CLASS_LOCAL and not under NET_CLASS_NONE.
    records[1].driver_class = NET_CLASS_LOCAL;
    EXPECT_EQ(register_driver(0, &records[0]), 10);
    EXPECT_EQ(register_driver(0, &records[1]), 14);
    EXPECT_EQ(register_driver(0, &records[2]), 15);
    EXPECT_EQ(register_driver(0, &records[3]), 0);

    EXPECT_EQ(find_driver(10), &records[0]);
    EXPECT_EQ(find_driver(14), &records[1]);
    EXPECT_EQ(find_driver(15), &records[2]);
    // Bits 1 to 15 are now all set. Bit 0 stays clear, since id 0 is never given to a driver.
    EXPECT_EQ(*net_library.registered, 0xFFFEu);
    EXPECT_TRUE(net_driverlist_contains(net_library.classes[NET_CLASS_NONE].list, 10));
    EXPECT_TRUE(net_driverlist_contains(net_library.classes[NET_CLASS_LOCAL].list, 14));
    EXPECT_FALSE(net_driverlist_contains(net_library.classes[NET_CLASS_NONE].list, 14));
}

struct Refusal {
    const char* what;
    int id;
    int driver_class;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name instead of
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
    return out << refusal.what;
}

class RegisterRefuses : public NetUp, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RegisterRefuses, WhatNoListCanHold) {
    const Refusal& refusal = GetParam();
    NetDriver record = Probe<0>::full_record();
    record.driver_class = refusal.driver_class;
    const NetDriverList registered = *net_library.registered;
    EXPECT_EQ(register_driver(refusal.id, &record), 0);
    EXPECT_EQ(*net_library.registered, registered);
    // The masked id is the bit that a missing range check would have set, because list ids wrap at
    // 32: -1 gives 31, 32 gives 0 and 1002 gives 10. None of the five class lists may hold it.
    for (int c = 0; c < 5; ++c) {
        EXPECT_FALSE(net_driverlist_contains(net_library.classes[c].list, refusal.id & 31));
    }
    // Nothing was used up: the first automatic id is still free.
    record.driver_class = NET_CLASS_NONE;
    EXPECT_EQ(register_driver(0, &record), 10);
}

// Classes -1 and 16 lie outside the class table, while 5 and 15 lie inside it but have no list to
// join. The ids -1, 32 and 1002 fall outside the 32 bits of a list. The name of each case becomes
// part of the test name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterRefuses,
    ::testing::Values(Refusal{"ClassBelowTable", 0, -1}, Refusal{"ClassWithoutList", 0, 5},
                      Refusal{"LastClassEntry", 0, 15}, Refusal{"ClassAboveTable", 20, 16},
                      Refusal{"NegativeId", -1, 0}, Refusal{"IdAboveLists", 32, 0},
                      Refusal{"FarId", 1002, 1}),
    [](const auto& info) { return info.param.what; });

TEST_F(NetUp, RegisterRefusesANullRecord) {
    EXPECT_EQ(register_driver(0, nullptr), 0);
}

TEST_F(NetDown, RegisterRefusesWhileDown) {
    EXPECT_EQ(register_driver(0, &Probe<0>::record), 0);
    EXPECT_EQ(find_driver(1), nullptr);
}

TEST_F(NetUp, AnIdRegisteredAgainFindsTheNewerRecord) {
    NetDriver* older = find_driver(3);
    EXPECT_EQ(register_driver(3, &Probe<0>::record), 3);
    EXPECT_EQ(find_driver(3), &Probe<0>::record);
    EXPECT_NE(find_driver(3), older);
    EXPECT_TRUE(net_driverlist_contains(net_library.registered, 3));
}

TEST_F(NetUp, RegistrationWithoutMemoryChangesNothing) {
    const NetDriverList registered = *net_library.registered;
    net_fail_allocation_after(0);
    EXPECT_EQ(register_driver(0, &Probe<0>::record), 0);
    // Set again so that the second attempt also meets a failing first allocation, whatever the
    // first attempt left of the count.
    net_fail_allocation_after(0);
    // An id registered before stays registered with its record.
    NetDriver* older = find_driver(3);
    EXPECT_EQ(register_driver(3, &Probe<1>::record), 0);
    net_fail_allocation_after(-1);
    EXPECT_EQ(*net_library.registered, registered);
    EXPECT_EQ(find_driver(3), older);
    // The failed attempt must not have moved id 3 between class lists: it is still in the list of
    // class 1 and has not been added to that of class 0.
    EXPECT_TRUE(net_driverlist_contains(net_library.classes[1].list, 3));
    EXPECT_FALSE(net_driverlist_contains(net_library.classes[0].list, 3));
}

// Registration writes the wrapper's connection slots into the caller's own record. Class 7 has no
// list, so the first call is refused; the second then sees a record whose slots are already
// filled. load_config is not a connection slot and must come through both calls untouched.
TEST_F(NetUp, ARecordWithoutConnectionsGetsTheWrappersAndKeepsItsLoader) {
    NetDriver plain = net_named_entry("Plain", "Plain", NET_CLASS_INTERNET);
    plain.load_config = Probe<0>::load_config;
    // Given even when the registration is then refused.
    plain.driver_class = 7;
    EXPECT_EQ(register_driver(0, &plain), 0);
    plain.driver_class = NET_CLASS_INTERNET;
    EXPECT_EQ(register_driver(0, &plain), 10);

    const NetDriver& wrapper = wrapper_driver;
    EXPECT_EQ(plain.init_conn, wrapper.init_conn);
    EXPECT_EQ(plain.destroy_conn, wrapper.destroy_conn);
    EXPECT_EQ(plain.listen, wrapper.listen);
    EXPECT_EQ(plain.poll_listen, wrapper.poll_listen);
    EXPECT_EQ(plain.connect, wrapper.connect);
    EXPECT_EQ(plain.poll_connect, wrapper.poll_connect);
    EXPECT_EQ(plain.send_rdm, wrapper.send_rdm);
    EXPECT_EQ(plain.receive_rdm, wrapper.receive_rdm);
    EXPECT_EQ(plain.query_rdm, wrapper.query_rdm);
    EXPECT_EQ(plain.discard_rdm, wrapper.discard_rdm);
    EXPECT_EQ(plain.queue_counts, wrapper.queue_counts);
    EXPECT_EQ(plain.load_conn_config, wrapper.load_conn_config);
    EXPECT_EQ(plain.load_config, &Probe<0>::load_config);
}

// The wrapper's slots are given to a record as a whole, not one by one. Once a record brings
// connections of its own, a null slot stays null and is not filled from the wrapper.
TEST_F(NetUp, ARecordWithItsOwnConnectionsKeepsEverySlot) {
    NetDriver own = Probe<0>::full_record();
    own.load_conn_config = nullptr;  // a driver that reads no connection settings
    own.queue_counts = nullptr;
    ASSERT_EQ(register_driver(0, &own), 10);
    EXPECT_EQ(own.init_conn, &Probe<0>::init_conn);
    EXPECT_EQ(own.connect, &Probe<0>::connect);
    EXPECT_EQ(own.receive_rdm, &Probe<0>::receive_rdm);
    EXPECT_EQ(own.queue_counts, nullptr);
    EXPECT_EQ(own.load_conn_config, nullptr);

    // So does the no-network driver.
    const NetDriver* nonet = find_driver(NET_DRIVER_NONET);
    EXPECT_NE(nonet->connect, wrapper_driver.connect);
    EXPECT_NE(nonet->queue_counts, wrapper_driver.queue_counts);
}

TEST_F(NetUp, InitDriversWithNothingWantedReturnsTheListUnchanged) {
    NetDriverList* wanted = net_driverlist_create();
    // The result points at the library's own list of started drivers, not at a copy. That is why
    // the later calls are compared by address, and why *started shows the no-network driver after
    // it has started.
    NetDriverList* started = net_initdrivers(wanted);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(*started, 0u);
    net_driverlist_add(wanted, NET_DRIVER_NONET);
    EXPECT_EQ(net_initdrivers(wanted), started);
    net_driverlist_clear(wanted);
    EXPECT_EQ(net_initdrivers(wanted), started);
    // The list collects what has been started since net_init. Asking for nothing, with an empty
    // list or with null, stops nothing, so the no-network driver remains in it.
    EXPECT_EQ(net_initdrivers(nullptr), started);
    EXPECT_EQ(*started, list_of({NET_DRIVER_NONET}));
    net_driverlist_destroy(wanted);
}

TEST_F(NetUp, InitDriversIgnoresIdsWithoutADriver) {
    NetDriverList wanted = list_of({0, 10, 20, 31, NET_DRIVER_NONET});
    EXPECT_EQ(*net_initdrivers(&wanted), list_of({NET_DRIVER_NONET}));
    EXPECT_EQ(*net_library.detected, list_of({NET_DRIVER_NONET}));
}

// These ids do have records, unlike the ones in the test above. The entries are there by name
// only, so they show up neither as started nor as detected.
TEST_F(NetUp, NamedEntriesAreNeverStarted) {
    NetDriverList wanted = list_of({3, 5, 6, 8, 9, 11, 12, 13, NET_DRIVER_NONET});
    const NetDriverList started = *net_initdrivers(&wanted);
    EXPECT_EQ(started, list_of({NET_DRIVER_NONET}));
    EXPECT_EQ(*net_library.detected, list_of({NET_DRIVER_NONET}));
}

TEST_F(NetDown, InitDriversWhileDownReturnsNull) {
    NetDriverList wanted = list_of({NET_DRIVER_NONET});
    EXPECT_EQ(net_initdrivers(&wanted), nullptr);
}

TEST_F(NetUp, DetectionAndStartAreCachedWhileUp) {
    ASSERT_EQ(Probe<0>::add(), 10);
    NetDriverList wanted = list_of({10});
    NetDriverList* first = net_initdrivers(&wanted);
    NetDriverList* second = net_initdrivers(&wanted);
    // The second call asks for a driver that is already started, so it runs neither detect nor
    // init again, and the counts below stay at 1.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(net_driverlist_contains(first, 10));
    EXPECT_EQ(Probe<0>::state.detect_calls.load(), 1);
    EXPECT_EQ(Probe<0>::state.init_calls.load(), 1);

    // A new up-period detects and starts anew.
    ASSERT_EQ(net_shutdown(), 0);
    EXPECT_EQ(Probe<0>::state.exit_calls.load(), 1);
    ASSERT_EQ(net_init(), 0);
    // The shutdown dropped the registration along with the cached results, so the probe has to be
    // added again, and id 10 is free for it.
    ASSERT_EQ(Probe<0>::add(), 10);
    EXPECT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), 10));
    EXPECT_EQ(Probe<0>::state.detect_calls.load(), 2);
    EXPECT_EQ(Probe<0>::state.init_calls.load(), 2);
}

// One failing call followed by one that succeeds. The two counts tell which half was repeated. A
// driver found absent is looked for again, giving 2 detects and 1 init. A driver found but not
// started keeps its detection, giving 1 detect and 2 inits.
struct Retry {
    const char* what;
    int detect_result;
    int init_result;
    int detects_after_two;  // detect calls after the failing call and the one after it
    int inits_after_two;
};

std::ostream& operator<<(std::ostream& out, const Retry& retry) {
    return out << retry.what;
}

class InitDriversRetry : public NetUp, public ::testing::WithParamInterface<Retry> {};

TEST_P(InitDriversRetry, AfterAFailure) {
    const Retry& retry = GetParam();
    ProbeState& state = Probe<0>::state;
    state.detect_result = retry.detect_result;
    state.init_result = retry.init_result;
    ASSERT_EQ(Probe<0>::add(), 10);
    NetDriverList wanted = list_of({10});
    EXPECT_FALSE(net_driverlist_contains(net_initdrivers(&wanted), 10));

    // From here on the probe answers as present and starts cleanly, so the second call must
    // succeed whatever failed in the first.
    state.detect_result = 2;
    state.init_result = 0;
    EXPECT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), 10));
    EXPECT_EQ(state.detect_calls.load(), retry.detects_after_two);
    EXPECT_EQ(state.init_calls.load(), retry.inits_after_two);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitDriversRetry,
                         ::testing::Values(Retry{"DetectAbsent", 0, 0, 2, 1},
                                           Retry{"InitFailed", 2, 1, 1, 2},
                                           Retry{"InitFailedNegative", 2, -1, 1, 2}),
                         [](const auto& info) { return info.param.what; });

// The drivers are registered as 14, 10, 15 and wanted as 15, 14, 10, so neither order can pass for
// the ascending one. Every detection comes before the first start. P2 is detected and its init is
// called, but the init fails, so it is missing from the started list and gets no exit call.
TEST_F(NetUp, DriversAreDetectedThenStartedInAscendingOrder) {
    ASSERT_EQ(register_driver(14, &Probe<1>::record), 14);
    ASSERT_EQ(register_driver(10, &Probe<0>::record), 10);
    Probe<2>::state.init_result = 1;
    ASSERT_EQ(register_driver(15, &Probe<2>::record), 15);
    NetDriverList wanted = list_of({15, 14, 10});
    // Discards the events recorded so far, so that the comparison below sees only those of
    // net_initdrivers.
    take_events();
    EXPECT_EQ(*net_initdrivers(&wanted), list_of({10, 14}));
    const std::vector<std::string> expected = {"detect:P0", "detect:P1", "detect:P2",
                                               "init:P0",   "init:P1",   "init:P2"};
    EXPECT_EQ(take_events(), expected);

    // Only the started ones are stopped, in ascending order.
    ASSERT_EQ(net_shutdown(), 0);
    const std::vector<std::string> stopped = {"exit:P0", "exit:P1"};
    EXPECT_EQ(take_events(), stopped);
}

TEST_F(NetUp, ADriverWithoutDetectOrInitIsNotStarted) {
    NetDriver no_detect = Probe<0>::full_record();
    no_detect.detect = nullptr;
    NetDriver no_init = Probe<1>::full_record();
    no_init.init = nullptr;
    ASSERT_EQ(register_driver(0, &no_detect), 10);
    ASSERT_EQ(register_driver(0, &no_init), 14);
    NetDriverList wanted = list_of({10, 14});
    EXPECT_EQ(*net_initdrivers(&wanted), 0u);
    // The two missing slots stop a driver at different stages. Without detect, 10 never counts as
    // detected; without init, 14 is detected but cannot be started.
    EXPECT_EQ(*net_library.detected, list_of({14}));
}
