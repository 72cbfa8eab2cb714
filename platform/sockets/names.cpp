// Host names.
#include <netdb.h>

#include <memory>
#include <mutex>

#include "platform/sockets/internal.h"
#include "platform/sockets/winsock.h"

namespace winsock {

namespace {

// Asks getaddrinfo for IPv4 answers only and folds its errors into Winsock codes. It only returns
// the code; ResolveHost is what records it as the thread's last error.
int system_resolver(const char* name, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* answer = nullptr;
    const int result = ::getaddrinfo(name, nullptr, &hints, &answer);
    if (result != 0) {
        switch (result) {
            case EAI_AGAIN:
                return WSATRY_AGAIN;
            case EAI_NODATA:
            case EAI_ADDRFAMILY:
                return WSANO_DATA;
            case EAI_MEMORY:
                return WSAENOBUFS;
            case EAI_NONAME:
                return WSAHOST_NOT_FOUND;
            default:
                return WSANO_RECOVERY;
        }
    }
    // This code stands unless the loop meets a usable IPv4 entry, so an answer without one is
    // still reported as a failure. The address is copied out before freeaddrinfo releases the
    // list.
    int code = WSANO_DATA;
    for (const addrinfo* each = answer; each != nullptr; each = each->ai_next) {
        if (each->ai_family == AF_INET && each->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(each->ai_addr)->sin_addr;
            code = 0;
            break;
        }
    }
    ::freeaddrinfo(answer);
    return code;
}

// The resolver is shared, so that a lookup holds on to the one it began with while another
// is set. Never destroyed: a lookup thread may still run while the program exits.
struct ResolverSlot {
    std::mutex lock;
    std::shared_ptr<const Resolver> resolver;
};

ResolverSlot& resolver_slot() {
    static ResolverSlot* const slot = new ResolverSlot;
    return *slot;
}

}  // namespace

// An empty function is stored as a null pointer, which ResolveHost reads as the system's resolver.
// The shared copy is made before the lock is taken, which keeps the locked part short.
void SetResolver(Resolver replacement) {
    auto installed =
        replacement ? std::make_shared<const Resolver>(std::move(replacement)) : nullptr;
    ResolverSlot& slot = resolver_slot();
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.resolver = std::move(installed);
}

int ResolveHost(const char* name, in_addr* address) {
    if (name == nullptr || address == nullptr) {
        detail::fail(WSAEFAULT);
        return WSAEFAULT;
    }
    if (name[0] == '\0') {
        detail::fail(WSAHOST_NOT_FOUND);
        return WSAHOST_NOT_FOUND;
    }
    // Only the pointer is copied under the lock. The lookup itself runs after the lock is
    // released, so a slow name service holds up neither SetResolver nor other lookups.
    std::shared_ptr<const Resolver> current;
    {
        ResolverSlot& slot = resolver_slot();
        std::lock_guard<std::mutex> hold(slot.lock);
        current = slot.resolver;
    }
    // The resolver writes to a local, so *address changes only on success, whatever a replaced
    // resolver leaves behind when it fails.
    in_addr found{};
    const int code = current ? (*current)(name, &found) : system_resolver(name, &found);
    if (code != 0) {
        detail::fail(code);
        return code;
    }
    *address = found;
    return 0;
}

}  // namespace winsock
