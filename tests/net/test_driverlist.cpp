// Driver lists: sets of driver ids, and the walk over them.

#include "net_test_support.h"

using namespace net_test;

namespace {

// Reaches the callbacks as their void argument. record_and_remove_later passes list on, so it must
// be set before such a walk; record_only does not read it. The default stop_at of -1 equals no id
// from 0 to 31, so that walk runs to its end.
struct Walk {
    std::vector<int> visited;
    NetDriverList* list = nullptr;
    int stop_at = -1;
};

// Takes every higher id out of the list under the walk, so a foreach that read the live list would
// end after its first id. A nonzero return asks foreach to stop.
int record_and_remove_later(int id, void* arg) {
    auto* walk = static_cast<Walk*>(arg);
    walk->visited.push_back(id);
    for (int later = id + 1; later < 32; ++later) net_driverlist_remove(walk->list, later);
    return id == walk->stop_at;
}

int record_only(int id, void* arg) {
    static_cast<Walk*>(arg)->visited.push_back(id);
    return 0;
}

}  // namespace

TEST(NetDriverList, AddRemoveContainsClear) {
    NetDriverList* list = net_driverlist_create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, 0u);

    struct Step {
        char op;  // '+' add, '-' remove, 'c' clear
        int id;
        NetDriverList after;
    };
    // The steps share one list, so each expected value builds on the step before it. Adding 4
    // twice and removing the absent 7 both return 1 and change nothing. Ids wrap at 32: 33 & 31 =
    // 1 and 36 & 31 = 4.
    const Step steps[] = {
        {'+', 4, 1u << 4},
        {'+', 0, (1u << 4) | 1u},
        {'+', 31, (1u << 31) | (1u << 4) | 1u},
        {'+', 4, (1u << 31) | (1u << 4) | 1u},
        {'-', 0, (1u << 31) | (1u << 4)},
        {'-', 7, (1u << 31) | (1u << 4)},
        {'+', 33, (1u << 31) | (1u << 4) | (1u << 1)},  // id 33 is bit 1
        {'-', 36, (1u << 31) | (1u << 1)},              // id 36 is bit 4
        {'c', 0, 0u},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.op << step.id);
        const int result = step.op == '+'   ? net_driverlist_add(list, step.id)
                           : step.op == '-' ? net_driverlist_remove(list, step.id)
                                            : net_driverlist_clear(list);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(*list, step.after);
        for (int id = 0; id < 32; ++id) {
            EXPECT_EQ(net_driverlist_contains(list, id), (step.after >> id) & 1u ? 1 : 0);
        }
    }
    net_driverlist_destroy(list);
}

TEST(NetDriverList, ForeachWalksTheListAsItWasAtTheCall) {
    NetDriverList list = (1u << 2) | (1u << 5) | (1u << 9) | (1u << 31);
    Walk walk;
    walk.list = &list;
    EXPECT_EQ(net_driverlist_foreach(&list, record_and_remove_later, &walk), 1);
    EXPECT_EQ(walk.visited, (std::vector<int>{2, 5, 9, 31}));
    // The callback had removed 5, 9 and 31 while it was at id 2, and they were visited all the
    // same. The removals did take effect in the list itself.
    EXPECT_EQ(list, 1u << 2);
}

TEST(NetDriverList, ForeachStopsWhenTheCallbackSaysSo) {
    NetDriverList list = (1u << 3) | (1u << 8);
    Walk walk;
    walk.list = &list;
    walk.stop_at = 3;
    // A walk cut short by its callback returns 0, where a completed one returns 1. Id 8 is missing
    // from the visited ids because the walk stopped, not because it was removed.
    EXPECT_EQ(net_driverlist_foreach(&list, record_and_remove_later, &walk), 0);
    EXPECT_EQ(walk.visited, (std::vector<int>{3}));
}

TEST(NetDriverList, ForeachOverAnEmptyListIsDoneAtOnce) {
    NetDriverList list = 0;
    Walk walk;
    EXPECT_EQ(net_driverlist_foreach(&list, record_only, &walk), 1);
    EXPECT_TRUE(walk.visited.empty());
}

TEST(NetDriverList, AddListAndRemoveList) {
    NetDriverList dst = (1u << 1) | (1u << 4);
    const NetDriverList src = (1u << 4) | (1u << 7) | (1u << 30);
    EXPECT_EQ(net_driverlist_add_list(&dst, &src), 1);
    EXPECT_EQ(dst, (1u << 1) | (1u << 4) | (1u << 7) | (1u << 30));
    // Bit 4 was in dst before the add, and removing src takes it out too, so the two calls do not
    // undo each other.
    EXPECT_EQ(net_driverlist_remove_list(&dst, &src), 1);
    EXPECT_EQ(dst, 1u << 1);
    EXPECT_EQ(src, (1u << 4) | (1u << 7) | (1u << 30));
}

TEST(NetDriverList, NullListsFail) {
    NetDriverList list = 1u << 3;
    Walk walk;
    EXPECT_EQ(net_driverlist_clear(nullptr), 0);
    EXPECT_EQ(net_driverlist_add(nullptr, 3), 0);
    EXPECT_EQ(net_driverlist_remove(nullptr, 3), 0);
    EXPECT_EQ(net_driverlist_contains(nullptr, 3), 0);
    EXPECT_EQ(net_driverlist_foreach(nullptr, record_only, &walk), 0);
    EXPECT_EQ(net_driverlist_foreach(&list, nullptr, &walk), 0);
    EXPECT_EQ(net_driverlist_add_list(nullptr, &list), 0);
    EXPECT_EQ(net_driverlist_add_list(&list, nullptr), 0);
    EXPECT_EQ(net_driverlist_remove_list(nullptr, &list), 0);
    EXPECT_EQ(net_driverlist_remove_list(&list, nullptr), 0);
    net_driverlist_destroy(nullptr);
    EXPECT_TRUE(walk.visited.empty());
    EXPECT_EQ(list, 1u << 3);
}

TEST(NetDriverList, CreateWithoutMemoryGivesNull) {
    // With 0 the very next allocation fails; -1 lifts the limit. The limit outlives the call, so
    // it has to be lifted before other code allocates.
    net_fail_allocation_after(0);
    EXPECT_EQ(net_driverlist_create(), nullptr);
    net_fail_allocation_after(-1);
}
