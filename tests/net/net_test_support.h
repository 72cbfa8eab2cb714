// Fixtures and drivers of the network library's tests: probe drivers that record what the
// library asks of them, lock hooks that record how the locks are taken, and a scratch
// directory for configuration files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/internal.h"
#include "net/net.h"

namespace net_test {

// ---- An ordered log of what the drivers were asked to do.

inline std::mutex events_mutex;
inline std::vector<std::string> events;

inline void log_event(const std::string& event) {
    std::lock_guard<std::mutex> guard(events_mutex);
    events.push_back(event);
}

// Hands over the log and leaves it empty in one step under the mutex, so a test can call this once
// to drop what its setup logged and again to get just what followed.
inline std::vector<std::string> take_events() {
    std::lock_guard<std::mutex> guard(events_mutex);
    return std::exchange(events, {});
}

// ---- Probe drivers: Probe<N> is one static record with its own state.

struct ProbeState {
    // What the probe answers.
    int detect_result = 2;
    int init_result = 0;
    int init_channel_result = 0;
    int apply_target_result = 0;
    int init_conn_result = 0;
    int connect_result = 0;
    int poll_connect_result = 0;
    int prepare_result = 0;
    int poll_prepare_result = 1;
    bool conn_opens_channel = false;  // as the reliable connections do

    // What it was asked.
    std::atomic<int> detect_calls{0};
    std::atomic<int> init_calls{0};
    std::atomic<int> exit_calls{0};
    std::atomic<int> channels_opened{0};
    std::atomic<int> channels_destroyed{0};
    std::atomic<int> conns_opened{0};
    std::atomic<int> conns_destroyed{0};
    std::atomic<int> apply_target_calls{0};
    std::atomic<int> poll_connect_calls{0};
    std::atomic<int> send_rdm_calls{0};
    std::vector<std::pair<std::string, std::string>> settings;  // its section, in file order
    int port = 24785;                                           // set through config_port
    std::uint32_t queue_size = 16;                              // set through config_queue_size
    // Lives in the probe's state and not in the library, so its address and values last through
    // net_shutdown() until reset().
    NetConnConfig conn_config_storage{};                        // what load_conn_config makes, once
};

// State and record are static per N, since the driver slots are plain function pointers with no
// object to carry data. Probe<0> and Probe<1> are therefore separate drivers with separate
// counters.
template <int N>
struct Probe {
    static inline ProbeState state;
    static inline NetDriver record;

    static std::string tag() { return "P" + std::to_string(N); }
    static std::string section() { return "probe" + std::to_string(N); }

    static int detect() {
        ++state.detect_calls;
        log_event("detect:" + tag());
        return state.detect_result;
    }
    static int init() {
        ++state.init_calls;
        log_event("init:" + tag());
        return state.init_result;
    }
    static int exit() {
        ++state.exit_calls;
        log_event("exit:" + tag());
        return 0;
    }
    static int prepare(NetAddressRequest* request) {
        request->driver_data = &state;
        return state.prepare_result;
    }
    static int poll_prepare(NetAddressRequest* request) {
        if (state.poll_prepare_result == 1) {
            net_copy_address(request->target, ("prepared:" + std::string(request->text)).c_str());
        }
        return state.poll_prepare_result;
    }
    static int init_channel(NetChannel* channel, const char* binding) {
        // The refusal comes before the count, so channels_opened holds successful opens only and
        // can be set against channels_destroyed.
        if (state.init_channel_result != 0) return state.init_channel_result;
        ++state.channels_opened;
        // The address is the binding itself, or "-" for a null one. destroy_channel() later logs
        // it, which tells a test which channel was closed and when.
        std::snprintf(channel->local_address, NET_ADDRESS_SIZE, "%s", binding ? binding : "-");
        return 0;
    }
    static int destroy_channel(NetChannel* channel) {
        ++state.channels_destroyed;
        log_event("destroy_channel:" + std::string(channel->local_address));
        return 0;
    }
    static int apply_target(NetChannel*) {
        ++state.apply_target_calls;
        return state.apply_target_result;
    }
    static int send(NetChannel*, const void*, int size) { return size >= 0 ? 0 : -1; }
    static int receive(NetChannel*, void* buffer, int capacity, char* sender) {
        if (capacity < 3) return -1;
        std::memcpy(buffer, "abc", 3);
        if (sender) std::snprintf(sender, NET_ADDRESS_SIZE, "%s", tag().c_str());
        return 3;
    }
    static int query(NetChannel*) { return 1; }
    static int init_conn(NetConn* conn, const char* binding) {
        if (state.init_conn_result != 0) return state.init_conn_result;
        // The connection's channel comes from the library under the driver's own id, so it stands
        // in the channel list like any other. A failed open gives 3 before conns_opened is raised,
        // and driver_data is then null.
        if (state.conn_opens_channel) {
            conn->driver_data = net_openchannel(conn->driver_id, binding);
            if (!conn->driver_data) return 3;
        }
        ++state.conns_opened;
        std::snprintf(conn->peer, NET_ADDRESS_SIZE, "%s", binding ? binding : "-");
        return 0;
    }
    static int destroy_conn(NetConn* conn) {
        ++state.conns_destroyed;
        log_event("destroy_conn:" + std::string(conn->peer));
        if (conn->driver_data) net_closechannel(static_cast<NetChannel*>(conn->driver_data));
        return 0;
    }
    static int connect(NetConn*, const char*) { return state.connect_result; }
    static int poll_connect(NetConn*) {
        ++state.poll_connect_calls;
        return state.poll_connect_result;
    }
    static int send_rdm(NetConn*, const void*, int size) {
        ++state.send_rdm_calls;
        return size > 0 ? 0 : -1;
    }
    static int receive_rdm(NetConn*, void* buffer, int capacity) {
        if (capacity < 2) return -1;
        std::memcpy(buffer, "ok", 2);
        return 2;
    }
    static void load_config(NetDriver* driver, std::FILE* file) {
        log_event("load:" + tag());
        if (find_section(file, section().c_str()) == 0) {
            char* key = nullptr;
            char* value = nullptr;
            while (read_key_value(file, &key, &value) == 0) {
                state.settings.emplace_back(key, value);
                // config_port() answers 0 for a port it refuses. With "port=65536" the pair is
                // still recorded in settings, but port keeps its earlier value.
                if (std::strcmp(key, "port") == 0 && config_port(value) != 0) {
                    state.port = config_port(value);
                }
                if (std::strcmp(key, "queue") == 0) state.queue_size = config_queue_size(value);
            }
        }
        // The driver's own section for the connection settings, after "conns".
        if (driver->load_conn_config) driver->load_conn_config(driver, file, section().c_str());
    }
    static int load_conn_config(NetDriver* driver, std::FILE* file, const char* name) {
        log_event("conn:" + tag() + ":" + name);
        // The defaults are set just when the record has no settings yet. A second call, for the
        // driver's own section or a later load, finds the pointer and keeps the earlier values, so
        // a file changes only the keys it names.
        if (!driver->conn_config) {
            state.conn_config_storage = {16, 16, 500};
            driver->conn_config = &state.conn_config_storage;
        }
        const int found = find_section(file, name);
        if (found != 0) return found;
        char* key = nullptr;
        char* value = nullptr;
        int result = 0;
        while ((result = read_key_value(file, &key, &value)) == 0) {
            if (std::strcmp(key, "conn_resend_rate") == 0) {
                const int rate = net_atoi(value);
                // A rate of 0, which net_atoi() also gives for text without a number, means the
                // default: "conn_resend_rate=abc" sets 500.
                driver->conn_config->resend_interval = rate == 0 ? 500 : rate;
            }
        }
        // The nonzero result that ends the loop is also the answer, so even a section read to its
        // end does not return 0.
        return result;
    }

    // A record with every slot of its own, so registration gives it nothing.
    static NetDriver full_record() {
        NetDriver r;
        r.name = "Probe";
        r.description = "Probe driver";
        r.driver_class = NET_CLASS_NONE;
        r.detect = detect;
        r.init = init;
        r.exit = exit;
        r.prepareaddress = prepare;
        r.poll_prepareaddress = poll_prepare;
        r.init_channel = init_channel;
        r.destroy_channel = destroy_channel;
        r.apply_target = apply_target;
        r.send = send;
        r.receive = receive;
        r.query = query;
        r.init_conn = init_conn;
        r.destroy_conn = destroy_conn;
        r.listen = net_op_fail;
        r.poll_listen = net_op_zero;
        r.connect = connect;
        r.poll_connect = poll_connect;
        r.send_rdm = send_rdm;
        r.receive_rdm = receive_rdm;
        r.query_rdm = net_op_zero;
        r.discard_rdm = net_op_zero;
        r.queue_counts = net_op_zero;
        r.load_config = load_config;
        r.load_conn_config = load_conn_config;
        return r;
    }

    static void reset() {
        // The atomics make ProbeState impossible to assign, so it is destroyed and built anew in
        // place. Its address stays the same for pointers such as the one prepare() hands out.
        state.~ProbeState();
        new (&state) ProbeState();
        record = full_record();
    }

    // Registers the probe under the next automatic id; 0 when the library refused.
    static int add() { return register_driver(0, &record); }
};

// ---- Lock hooks that record how the locks are taken.

struct TrackedLock {
    std::atomic<std::uint32_t> word{0};
};

struct LockLog {
    // tracked_create() takes the count back when it stores no lock, so this counts real locks and
    // can be compared with destroyed.
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> acquired{0};
    std::atomic<int> released{0};
    std::atomic<int> reacquired{0};        // a thread taking a lock that it holds
    std::atomic<int> order_violations{0};  // the connection lock taken inside the channel lock
    std::atomic<int> nested{0};            // the channel lock taken inside the connection lock
    std::atomic<int> fail_create_at{-1};   // the create with this index stores no lock
    std::atomic<void*> channel_lock{nullptr};
    std::atomic<void*> conn_lock{nullptr};
};

inline LockLog lock_log;
// How often the current thread holds each lock. Being thread_local, it needs no guard of its own.
inline thread_local std::map<void*, int> held_locks;

inline void reset_lock_log() {
    lock_log.~LockLog();
    new (&lock_log) LockLog();
}

inline int tracked_create(void** lock) {
    // The index is the count before the increment: with fail_create_at 1 the first create gets a
    // lock and the second gets null. The answer is still 0, so the null pointer is the only sign
    // of failure.
    const int index = lock_log.created++;
    *lock = index == lock_log.fail_create_at ? nullptr : new TrackedLock;
    if (!*lock) --lock_log.created;
    return 0;
}

inline int tracked_destroy(void* lock) {
    ++lock_log.destroyed;
    delete static_cast<TrackedLock*>(lock);
    return 0;
}

inline bool holds(void* lock) {
    // Looks up with find(), since operator[] would add an entry. A null lock is never held, which
    // keeps tracked_acquire() from counting anything about order before name_tracked_locks() has
    // set the two pointers.
    auto found = held_locks.find(lock);
    return lock && found != held_locks.end() && found->second > 0;
}

inline int tracked_acquire(void* lock) {
    ++lock_log.acquired;
    // Both order checks run before the lock is waited for, so a wrong order is counted even if the
    // threads then block each other.
    if (lock == lock_log.conn_lock && holds(lock_log.channel_lock)) ++lock_log.order_violations;
    if (lock == lock_log.channel_lock && holds(lock_log.conn_lock)) ++lock_log.nested;
    if (holds(lock)) {
        // Waiting here would never end; count it and go on.
        ++lock_log.reacquired;
        ++held_locks[lock];
        return 0;
    }
    auto& word = static_cast<TrackedLock*>(lock)->word;
    // A failed compare_exchange_weak() writes the value it saw into expected, so the loop sets it
    // back to 0 each time. Otherwise the next try would accept a 1 and take a lock that another
    // thread holds.
    for (std::uint32_t expected = 0; !word.compare_exchange_weak(expected, 1); expected = 0) {
        std::this_thread::yield();
    }
    held_locks[lock] = 1;
    return 0;
}

inline int tracked_release(void* lock) {
    ++lock_log.released;
    // After two acquires the count is 2, and only the second release frees the word. The count is
    // per thread, so a lock must be released by the thread that took it.
    if (--held_locks[lock] == 0) static_cast<TrackedLock*>(lock)->word.store(0);
    return 0;
}

inline void install_tracked_locks() {
    ASSERT_EQ(net_set_lock_hooks(tracked_create, tracked_destroy, tracked_acquire, tracked_release),
              0);
}

// After net_init: tell the tracking hooks which lock is which.
inline void name_tracked_locks() {
    lock_log.channel_lock = net_library.channels->lock;
    lock_log.conn_lock = net_library.conns->lock;
}

// ---- Fixtures.

// The library down, with its default hooks, and every probe fresh.
class NetDown : public ::testing::Test {
  protected:
    void SetUp() override {
        // Shutdown comes first, while the records of the last test are still whole, because the
        // resets below overwrite them. The log is emptied after it, since a probe's exit() would
        // write to it.
        net_shutdown();
        net_fail_allocation_after(-1);
        ASSERT_EQ(net_set_lock_hooks(nullptr, nullptr, nullptr, nullptr), 0);
        net_library.lock_create = nullptr;
        net_library.clock = nullptr;
        // Kept so that a test may replace the exit hook and its flag; TearDown() puts both back
        // after its shutdown.
        saved_register_exit_ = net_library.register_exit;
        saved_exit_registered_ = net_library.exit_registered;
        Probe<0>::reset();
        Probe<1>::reset();
        Probe<2>::reset();
        take_events();
        reset_lock_log();
    }
    void TearDown() override {
        net_fail_allocation_after(-1);
        net_shutdown();
        net_library.register_exit = saved_register_exit_;
        net_library.exit_registered = saved_exit_registered_;
    }

  private:
    int (*saved_register_exit_)(void (*)()) = nullptr;
    bool saved_exit_registered_ = false;
};

// The library up with its built-in drivers.
class NetUp : public NetDown {
  protected:
    void SetUp() override {
        NetDown::SetUp();
        ASSERT_EQ(net_init(), 0);
    }
};

// A scratch directory for the test's files, made the working directory for its length.
class ScratchDir {
  public:
    ScratchDir() {
        // Null outside a running test, so the object must be made inside one.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("scratch_") + info->test_suite_name() + "_" + info->name() +
                           "_" + std::to_string(::getpid());
        // Names of parameterized tests hold slashes, as "Cases/HostileConfig" does, and these
        // would become nested directories.
        std::replace(name.begin(), name.end(), '/', '_');
        previous_ = std::filesystem::current_path();
        path_ = previous_ / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~ScratchDir() {
        // Moves out before removing, so the process is not left in a directory that is gone. The
        // error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps "\r\n", Ctrl-Z and zero bytes as given on each platform, and the length
    // comes from the string, not from a terminator.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using Settings = std::vector<std::pair<std::string, std::string>>;

}  // namespace net_test
