// The high-score server under hostile peers, on loopback: the real `hiscore_server` program in
// a process of its own, a flood of connect requests from raw sockets on 127.0.0.2 (or on
// 127.0.0.2 to 127.0.0.65), and a good client on 127.0.0.1 that runs the game's exchange with
// the game's limits (10 s to connect, 10 s between replies).
// - FloodFromOneAddress: 2,000 requests a second from 64 source ports throughout; the good
//   client runs exchanges one after the other for 20 s. served of tries: how many succeeded;
//   seconds: the mean time of an exchange; server_cpu: the server's processor time over wall
//   time.
// - AfterFloodFromManyPorts: 2,000 requests from 64 source ports at once, then the good
//   client tries until it is served (within 40 s); seconds: from the flood's end to served.
// - SilentFromManyAddresses: 512 requests from 64 addresses (8 ports each) that never send
//   anything more, then the good client as above; server_kb: the server's peak resident
//   memory.
// - Exchanges/take: 20 exchanges with nothing else going on, polled once every 16 ms as the
//   game does, taking every reply waiting each frame (1000) or at most 4 a frame (a reader
//   that falls behind); stalled: how many took a resend interval longer than their frames.
// The server's path is the one built beside this benchmark, or $QUAR_HISCORE_SERVER.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net.h"
#include "tests/support/loopback_flood.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int source_ports = 64;
constexpr auto client_limit = std::chrono::seconds(10);
constexpr std::uint8_t end_type[4] = {0x44, 0x4E, 0x45, 0x00};  // "END" as it travels

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The server program, started in a scratch folder of its own and stopped with SIGTERM.
class ServerProcess {
  public:
    explicit ServerProcess(int port) : port_(port) {
        const char* path = std::getenv("QUAR_HISCORE_SERVER");
        const std::string program = path && *path ? path : HISCORE_SERVER_PATH;
        char folder[] = "/tmp/quar_bench_server_XXXXXX";
        if (!::mkdtemp(folder)) return;
        folder_ = folder;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder) != 0) ::_exit(127);
            const std::string port_text = std::to_string(port);
            std::freopen("/dev/null", "w", stdout);
            ::execl(program.c_str(), program.c_str(), "--port", port_text.c_str(), nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // Processor time in seconds, user and system.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) fields >> skip;
        long user = 0;
        long system = 0;
        fields >> user >> system;
        return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // Peak resident memory in kilobytes.
    long peak_kb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        }
        return 0;
    }

  private:
    int port_;
    pid_t pid_ = -1;
    std::string folder_;
};

// A flood of connect requests from 127.0.0.2 on, sent at once or at a rate until stopped.
class Flooder {
  public:
    // addresses: how many loopback addresses from 127.0.0.2 on; ports: sockets on each.
    Flooder(int server_port, int addresses, int ports)
        : flood_(server_port, 0x7F000002u, addresses, ports) {}
    ~Flooder() { stop(); }
    bool ready() const { return flood_.sockets() > 0; }

    void send(int count) { flood_.Send(count); }
    // Sends about `per_second` requests a second until stopped.
    void start(int per_second) {
        running_ = true;
        thread_ = std::thread([this, per_second] {
            const auto gap = std::chrono::microseconds(1000000 / per_second);
            auto next = Clock::now();
            while (running_) {
                flood_.Send(1);
                next += gap;
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

  private:
    net_test::ConnectFlood flood_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// One exchange as the game runs it, polling once a frame: true when "END" arrived within the
// game's limits. take: the most replies taken in one frame; score: the entry's score.
bool exchange(int server_port, std::chrono::milliseconds frame = std::chrono::milliseconds(2),
              int take = 1000, std::uint8_t score = 100) {
    NetConn* conn = net_openconn(NET_DRIVER_UDP, nullptr);
    const std::string address = "127.0.0.1:" + std::to_string(server_port);
    if (!conn || net_connect(conn, address.c_str()) != 0) {
        if (conn) net_closeconn(conn);
        return false;
    }
    bool served = false;
    auto limit = Clock::now() + client_limit;
    while (Clock::now() < limit && net_poll_connection(conn) != 1) {
        std::this_thread::sleep_for(frame);
    }
    if (net_poll_connection(conn) == 1) {
        std::uint8_t request[60] = {0x52,  0x41, 0x55, 0x51, 0x52, 0x4F, 0x43, 0x53, 0x22, 0x01,
                                    0,     0,    60,   0,    0,    0,    1,    2,    3,    4,
                                    score, 0,    0,    0,    10,   0,    0,    0,    'B',  'E'};
        request[16] = score;  // a player of its own for each score
        if (net_send_rdm(conn, request, sizeof request) == 0) {
            limit = Clock::now() + client_limit;
            std::uint8_t reply[60];
            while (!served && Clock::now() < limit) {
                int size = 0;
                for (int taken = 0; !served && taken < take &&
                                    (size = net_receive_rdm(conn, reply, sizeof reply)) == 60;
                     ++taken) {
                    limit = Clock::now() + client_limit;
                    served = std::memcmp(reply + 4, end_type, 4) == 0;
                }
                if (size < 0) break;
                std::this_thread::sleep_for(frame);
            }
        }
    }
    net_closeconn(conn);
    return served;
}

// Exchanges one after another until one is served or `bound` has passed; the seconds taken,
// or a negative number.
double serve_within(int server_port, std::chrono::seconds bound) {
    const auto start = Clock::now();
    while (Clock::now() - start < bound) {
        if (exchange(server_port)) return seconds_since(start);
    }
    return -1.0;
}

bool start_library() {
    if (net_init() != 0) return false;
    NetDriverList* wanted = net_driverlist_create();
    net_driverlist_add(wanted, NET_DRIVER_UDP);
    const bool started = net_driverlist_contains(net_initdrivers(wanted), NET_DRIVER_UDP) == 1;
    net_driverlist_destroy(wanted);
    return started;
}

// Runs `body`(port, server, flood) once against the server on a free port, with a flood of
// `addresses` times `ports` sockets ready (none for 0) and the library up for the good
// client; then reports the server's peak memory.
template <typename Body>
void against_server(benchmark::State& state, int addresses, int ports, Body body) {
    for (auto _ : state) {
        const int port = net_test::free_udp_port();
        ServerProcess server(port);
        Flooder flood(port, addresses, ports);
        if (!server.running() || (addresses > 0 && !flood.ready()) || !start_library()) {
            state.SkipWithError("no server, flooder or library");
            net_shutdown();
            break;
        }
        body(port, server, flood);
        flood.stop();
        net_shutdown();
        state.counters["server_kb"] = static_cast<double>(server.peak_kb());
    }
}

void BM_FloodFromOneAddress(benchmark::State& state) {
    against_server(state, 1, source_ports, [&](int port, ServerProcess& server, Flooder& flood) {
        flood.start(2000);
        const double cpu_before = server.cpu_seconds();
        const auto start = Clock::now();
        int tries = 0;
        int served = 0;
        while (seconds_since(start) < 20.0) {
            served += exchange(port) ? 1 : 0;
            ++tries;
        }
        const double wall = seconds_since(start);
        state.counters["server_cpu"] = (server.cpu_seconds() - cpu_before) / wall;
        state.counters["served"] = served;
        state.counters["tries"] = tries;
        state.counters["seconds"] = wall / tries;
    });
}
BENCHMARK(BM_FloodFromOneAddress)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_AfterFloodFromManyPorts(benchmark::State& state) {
    against_server(state, 1, source_ports, [&](int port, ServerProcess&, Flooder& flood) {
        flood.send(2000);
        state.counters["seconds"] = serve_within(port, std::chrono::seconds(40));
    });
}
BENCHMARK(BM_AfterFloodFromManyPorts)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_SilentFromManyAddresses(benchmark::State& state) {
    against_server(state, 64, 8, [&](int port, ServerProcess&, Flooder& flood) {
        // A few at a time, so that the server's socket holds them all.
        for (int sent = 0; sent < 512; sent += 32) {
            flood.send(32);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.counters["seconds"] = serve_within(port, std::chrono::seconds(40));
    });
}
BENCHMARK(BM_SilentFromManyAddresses)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Exchanges(benchmark::State& state) {
    against_server(state, 0, 0, [&](int port, ServerProcess&, Flooder&) {
        // A full table first, so that every exchange below takes 62 replies.
        for (int score = 1; score <= 60; ++score) {
            exchange(port, std::chrono::milliseconds(2), 1000, static_cast<std::uint8_t>(score));
        }
        constexpr int count = 20;
        const int take = static_cast<int>(state.range(0));
        // Taking everything, 62 replies need 5 frames; taking `take` a frame, 62 / take.
        const double frames = take >= 62 ? 5.0 : 62.0 / take + 1.0;
        int served = 0;
        int stalled = 0;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            const auto begun = Clock::now();
            served += exchange(port, std::chrono::milliseconds(16), take) ? 1 : 0;
            // Past its frames by more than a resend interval: a message was resent.
            stalled += seconds_since(begun) > frames * 0.016 + 0.4 ? 1 : 0;
        }
        state.counters["seconds"] = seconds_since(start) / count;
        state.counters["served"] = served;
        state.counters["stalled"] = stalled;
        state.counters["tries"] = count;
    });
}
BENCHMARK(BM_Exchanges)
    ->Arg(1000)
    ->Arg(4)
    ->ArgName("take")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
