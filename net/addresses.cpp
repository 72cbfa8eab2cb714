// Address requests: the preparation of an address text by its driver.

#include "net/internal.h"

NetAddressRequest* net_prepareaddress(int driver_id, const char* address, char* target) {
    if (!address || !target) return nullptr;
    NetDriver* driver = find_driver(driver_id);
    if (!driver) return nullptr;

    auto* request = static_cast<NetAddressRequest*>(net_calloc(1, sizeof(NetAddressRequest)));
    if (!request) return nullptr;
    request->driver = driver;
    net_copy_address(request->text, address);
    request->target = target;

    // A driver that prepares nothing has the text copied through by the poll.
    if (!driver->prepareaddress) return request;
    if (driver->prepareaddress(request) == 0) return request;
    net_free(request);
    return nullptr;
}

int net_poll_prepareaddress(NetAddressRequest* request) {
    if (!request) return -1;
    int result = 1;
    if (request->driver->poll_prepareaddress) {
        result = request->driver->poll_prepareaddress(request);
        if (result == 0) return 0;
    } else {
        net_copy_address(request->target, request->text);
    }
    net_free(request);
    return result;
}
