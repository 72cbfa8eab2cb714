/*
 * Opens and closes the log for each line, so no handle or unwritten buffer is held between calls.
 */
#include <cstdarg>
#include <cstdio>

#include "online_scores/online_scores.h"

void NetLog(const char* format, ...) {
    std::FILE* log = std::fopen("net.log", "a");
    if (!log) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(log, format, arguments);
    va_end(arguments);
    std::fputc('\n', log);
    std::fclose(log);
}
