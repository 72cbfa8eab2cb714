// The local-host driver's settings and counters, for the library's own files and its tests.
#pragma once

#include <cstdint>

// The largest datagram that a local-host channel carries, and the datagrams a port holds.
constexpr int LOCAL_DATAGRAM_SIZE = 512;
constexpr int LOCAL_QUEUE_SLOTS = 17;  // a ring with one slot always free: 16 datagrams

// Non-zero: detect answers absent; "net.cfg" sets it.
extern std::int32_t localhost_disabled;
// The next automatic port number to try: 1 at program start and never reset by the driver,
// so a test that needs a fresh process's numbering sets it back to 1 first.
extern std::int32_t local_port_counter;

// Whether any channel is bound to the port (tests, which run on one thread, use it to see
// that a port was freed).
bool local_port_is_open(int port);
