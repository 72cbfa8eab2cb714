// Winsock started for the length of a test, and every socket the test opens closed after it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/sockets/winsock.h"

class WinsockTest : public ::testing::Test {
  protected:
    static constexpr int kWaitMs = 5000;  // bound on every wait for a datagram

    void SetUp() override {
        winsock::WSADATA data;
        ASSERT_EQ(winsock::WSAStartup(winsock::MAKEWORD(1, 1), &data), 0);
    }
    void TearDown() override {
        for (winsock::SOCKET s : sockets_) winsock::closesocket(s);
        winsock::WSACleanup();
    }

    // A datagram socket of the family, closed after the test.
    winsock::SOCKET OpenSocket(int family, int protocol, bool nonblocking) {
        const winsock::SOCKET s = winsock::socket(family, SOCK_DGRAM, protocol);
        EXPECT_NE(s, winsock::INVALID_SOCKET);
        if (s == winsock::INVALID_SOCKET) return s;
        sockets_.push_back(s);
        unsigned long on = nonblocking ? 1 : 0;
        EXPECT_EQ(winsock::ioctlsocket(s, FIONBIO, &on), 0);
        return s;
    }

    std::vector<winsock::SOCKET> sockets_;
};
