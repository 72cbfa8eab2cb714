// What the socket layer's source files share; not for its users.
#pragma once

#include "platform/sockets/winsock.h"

namespace winsock::detail {

// Records the code as the calling thread's last error and returns SOCKET_ERROR.
int fail(int code);
// The Winsock code for an errno value of a failed system call.
int error_from_errno(int error);

// One datagram into buf: its true size (also when longer than len, in which case it is
// consumed and only len bytes are written), or -1 with errno set. Retries on EINTR.
long receive_datagram(int fd, void* buf, int len, sockaddr_in* from);

// The emulated IPX calls; arguments already checked for the socket itself and the flags.
int ipx_bind(int fd, const sockaddr* name, int namelen);
int ipx_getsockname(int fd, sockaddr* name, int* namelen);
int ipx_sendto(int fd, const void* buf, int len, const sockaddr* to, int tolen);
int ipx_recvfrom(int fd, void* buf, int len, sockaddr* from, int* fromlen);

}  // namespace winsock::detail
