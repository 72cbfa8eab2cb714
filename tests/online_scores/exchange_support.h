// What the exchange's tests share: a scratch working folder, a resolver that answers the
// server's host name without any name service, messages as the server sends them, and
// stepping the exchange until something shows, within a bound.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/driver_udp.h"
#include "net/internal.h"
#include "online_scores/online_scores.h"
#include "tests/support/loopback_flood.h"
#include "tests/support/scratch_dir.h"

namespace online_test {

constexpr auto kWait = std::chrono::seconds(10);  // bound on everything that waits
constexpr std::uint32_t kPlayer = 0xC0FFEE01u;

inline int LoopbackResolver(const char* name, in_addr* address) {
    if (std::strcmp(name, HighScoreServerHost) != 0) return winsock::WSAHOST_NOT_FOUND;
    address->s_addr = htonl(0x7F000001u);
    return 0;
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes Encode(const HighScoreMessage& message) {
    Bytes bytes(HighScoreMessageSize);
    WriteHighScoreMessage(message, bytes.data());
    return bytes;
}

inline Bytes Row(std::uint32_t rank, std::uint32_t score, const char* name,
                 std::uint32_t tag = GameTagQUAR) {
    HighScoreMessage row{};
    row.game_tag = tag;
    row.type = MessageTypeSCOR;
    row.rank = rank;
    row.player_id = 1000 + rank;
    row.entry.score = score;
    row.entry.kills = score / 10;
    // 32 letters leave no zero.
    std::memcpy(row.entry.name, name, std::min(std::strlen(name), sizeof row.entry.name));
    return Encode(row);
}

inline Bytes Text(const std::string& text, std::uint32_t tag = GameTagQUAR) {
    HighScoreMessage message{};
    message.game_tag = tag;
    message.type = MessageTypeMSG;
    std::memcpy(message.entry.name, text.data(), std::min(text.size(), sizeof message.entry.name));
    return Encode(message);
}

inline Bytes End(std::uint32_t tag = GameTagQUAR) {
    HighScoreMessage message{};
    message.game_tag = tag;
    message.type = MessageTypeEND;
    message.version = 1;
    return Encode(message);
}

inline std::vector<std::string> ReadLines(const char* name) {
    std::ifstream in(name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void WriteText(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::trunc) << text;
}

// A working folder of its own, the exchange's shared state zero, the loopback resolver; the
// exchange ended and the UDP driver's settings as they were afterwards.
class ExchangeTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
        std::memset(OnlineStatusText, 0, sizeof OnlineStatusText);
        std::memset(ServerMessageText, 0, sizeof ServerMessageText);
        OnlineResultsReady = 0;
        savedPort_ = udp_default_port;
        savedThread_ = udp_start_thread;
        winsock::SetResolver(LoopbackResolver);
    }
    void TearDown() override {
        UpdateHighScoreClient(0, GameTagQUAR, 290, kPlayer, entry_, 60, 1);  // ends any exchange
        winsock::SetResolver({});
        udp_default_port = savedPort_;
        udp_disabled = 0;
        udp_start_thread = savedThread_;
        ScratchDirTest::TearDown();
    }

    void Step(float dt = 0.0f, std::int32_t rowsWanted = 60) {
        UpdateHighScoreClient(dt, GameTagQUAR, 290, kPlayer, entry_, rowsWanted, 0);
    }

    // Steps (no frame time passing) until the status reads `status`; false when it did not
    // within the bound.
    bool StepUntilStatus(const std::string& status) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            Step();
            if (status == OnlineStatusText) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static bool LibraryUp() { return net_library.up; }
    static std::vector<std::string> LogLines() { return ReadLines("net.log"); }

    HighScoreEntry entry_{};  // what the request carries

  private:
    std::int32_t savedPort_ = 0;
    bool (*savedThread_)(void (*)(void*), void*) = nullptr;
};

}  // namespace online_test
