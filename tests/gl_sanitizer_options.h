// Included by exactly one source of each test program that opens a GL window.
//
// Mesa's GL driver keeps thread-local data in a library it loads at run time; the sanitizer's
// tracking of such dynamic TLS reads stale slots at exit and crashes the leak check. Leaks are
// still checked; only the dynamic TLS blocks are no longer scanned as roots.
#pragma once

extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
