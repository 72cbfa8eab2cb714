// hiscore_server [--port N] [--table FILE]
//
// The high-score server for local play and tests. Listens for the game's reliable
// connections at UDP port N (default: the network library's default port, 24785 or the
// "port" key of the "internet" section of "net.cfg" in the working directory) and keeps the
// best 60 entries in memory, and in FILE when one is given. Runs until interrupted.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/hiscore_server/server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

int Usage(const char* why) {
    if (why) std::fprintf(stderr, "hiscore_server: %s\n", why);
    std::fprintf(stderr, "usage: hiscore_server [--port N] [--table FILE]\n");
    return 2;
}

bool ParsePort(const char* text, int* port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 65535) return false;
    *port = static_cast<int>(value);
    return true;
}

std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string tableFile;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return Usage(nullptr);
        if (i + 1 >= argc) return Usage("an option lacks its value");
        if (std::strcmp(arg, "--port") == 0) {
            if (!ParsePort(argv[++i], &port)) return Usage("the port must lie between 1 and 65535");
        } else if (std::strcmp(arg, "--table") == 0) {
            tableFile = argv[++i];
        } else {
            return Usage("unknown option");
        }
    }

    ServerScoreTable table;
    std::string error;
    if (!tableFile.empty() && !table.Load(tableFile, &error)) {
        std::fprintf(stderr, "hiscore_server: %s: %s\n", tableFile.c_str(), error.c_str());
        return 1;
    }

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    // Under a file-size limit the table's save then fails and says so; the server goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    HighScoreServer server(table, tableFile);
    if (!server.Start(port, &error)) {
        std::fprintf(stderr, "hiscore_server: %s\n", error.c_str());
        return 1;
    }
    if (port) {
        std::printf("hiscore_server: listening on UDP port %d\n", port);
    } else {
        std::printf("hiscore_server: listening on the network library's default UDP port\n");
    }
    std::fflush(stdout);

    while (!stopRequested) {
        server.Step(NowMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server.Stop();
    return 0;
}
