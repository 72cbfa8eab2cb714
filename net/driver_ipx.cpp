// The IPX driver (id 7). Not carried yet: until it is, its entry is a named entry, always
// absent.

#include "net/internal.h"

constinit NetDriver ipx_driver = net_named_entry("IPX in Windows", "IPX driver", 2);
