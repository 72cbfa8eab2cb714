// Channels: unreliable datagram endpoints, each with a target address.

#include <cstring>

#include "net/internal.h"

// Creates and frees channel records, keeps the open ones in net_library.channels, and passes each
// operation on to the driver found for the channel's id. The list's lock covers opening and the
// unlinking at close; sending, receiving and querying run without it, so a caller must not close a
// channel that is still in use elsewhere. Address texts are cut at NET_ADDRESS_SIZE - 1 characters
// and are terminated.
void net_copy_address(char* dst, const char* src) {
    std::size_t length = 0;
    while (length < NET_ADDRESS_SIZE - 1 && src[length] != '\0') ++length;
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}

NetChannel* net_openchannel(int driver_id, const char* binding) {
    NetObjectList* list = net_library.channels;
    if (!list) return nullptr;

    // The lock is held until init_channel returns, so no other holder of it sees the record half
    // filled.
    net_lock_acquire(list->lock);
    auto* channel = static_cast<NetChannel*>(net_calloc(1, sizeof(NetChannel)));
    if (channel && !net_list_link(list, channel)) {
        net_free(channel);
        channel = nullptr;
    }
    if (channel) {
        channel->driver_id = driver_id;
        channel->driver = find_driver(driver_id);
        NetDriver* driver = channel->driver;
        // On failure only the record is undone and destroy_channel is not called, so an
        // init_channel that fails must release what it took itself.
        if (!driver || !driver->init_channel || driver->init_channel(channel, binding) != 0) {
            net_list_unlink(list, channel);
            net_free(channel);
            channel = nullptr;
        }
    }
    net_lock_release(list->lock);
    return channel;
}

int net_closechannel(NetChannel* channel) {
    NetObjectList* list = net_library.channels;
    if (!list || !channel) return 1;

    // Nothing is read through the pointer until it is known to be an open channel.
    net_lock_acquire(list->lock);
    // Unlinking is both the test and the claim: a second close of the same pointer finds nothing
    // and returns 1.
    const bool open = net_list_unlink(list, channel);
    net_lock_release(list->lock);
    if (!open) return 1;

    if (channel->driver->destroy_channel) channel->driver->destroy_channel(channel);
    net_free(channel);
    return 0;
}

// The text is stored before the driver judges it, so channel->target keeps a refused address.
int net_assigntarget(NetChannel* channel, const char* address) {
    if (!channel || !address) return -1;
    net_copy_address(channel->target, address);
    if (!channel->driver->apply_target) return -1;
    return channel->driver->apply_target(channel);
}

const char* net_getlocaladdress(NetChannel* channel) {
    return channel ? channel->local_address : nullptr;
}

int net_send(NetChannel* channel, const void* bytes, int size) {
    if (!channel || !channel->driver->send) return -1;
    return channel->driver->send(channel, bytes, size);
}

int net_receive(NetChannel* channel, void* buffer, int capacity, char* sender) {
    if (!channel || !channel->driver->receive) return -1;
    return channel->driver->receive(channel, buffer, capacity, sender);
}

int net_query(NetChannel* channel) {
    if (!channel || !channel->driver->query) return 0;
    return channel->driver->query(channel);
}
