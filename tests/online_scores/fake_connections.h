// The UDP driver with its reliable-connection operations replaced by scripted ones, so a test
// decides what the "server" answers at each step: whether the connection opens, connects and
// takes the request, and which replies of which sizes wait. Host-name lookups stay real.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "net/internal.h"

namespace online_test {

struct FakeConnections {
    // What the connection answers.
    int open_result = 0;     // non-zero: the connection does not open
    int connect_result = 0;  // non-zero: the connect does not start
    int poll_result = 1;     // 1 connected, 0 not yet, -1 failed
    int send_result = 0;     // non-zero: the request is not queued
    std::deque<std::vector<std::uint8_t>> replies;

    // What it was asked.
    int opened = 0;
    int closed = 0;
    std::string connected_to;
    std::vector<std::vector<std::uint8_t>> sent;

    static inline FakeConnections* active = nullptr;

    FakeConnections() {
        saved_ = udp_driver;
        active = this;
        udp_driver.init_conn = [](NetConn* conn, const char*) {
            conn->driver_data = nullptr;
            if (active->open_result != 0) return active->open_result;
            ++active->opened;
            return 0;
        };
        udp_driver.destroy_conn = [](NetConn*) {
            ++active->closed;
            return 0;
        };
        udp_driver.connect = [](NetConn*, const char* address) {
            active->connected_to = address;
            return active->connect_result;
        };
        udp_driver.poll_connect = [](NetConn*) { return active->poll_result; };
        udp_driver.send_rdm = [](NetConn*, const void* bytes, int size) {
            const auto* begin = static_cast<const std::uint8_t*>(bytes);
            active->sent.emplace_back(begin, begin + size);
            return active->send_result;
        };
        // The next reply in order; one longer than the buffer stays where it is.
        udp_driver.receive_rdm = [](NetConn*, void* buffer, int capacity) {
            if (active->replies.empty()) return 0;
            const std::vector<std::uint8_t>& next = active->replies.front();
            const int size = static_cast<int>(next.size());
            if (size > capacity) return -1;
            std::memcpy(buffer, next.data(), next.size());
            active->replies.pop_front();
            return size;
        };
    }
    ~FakeConnections() {
        udp_driver = saved_;
        active = nullptr;
    }
    FakeConnections(const FakeConnections&) = delete;
    FakeConnections& operator=(const FakeConnections&) = delete;

    int open() const { return opened - closed; }

  private:
    NetDriver saved_;
};

}  // namespace online_test
