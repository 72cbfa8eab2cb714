// Window tests run in parallel, each process on an X server of its own. When CTest hands a test
// a display from the pool that test.sh starts (listed by number in displays.json), point
// DISPLAY at it before anything opens a window; the game under test and the programs it starts
// inherit it. Without a pool the test keeps the DISPLAY it was given.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// CTEST_RESOURCE_GROUP_0_DISPLAYS reads "id:<display number>,slots:1".
bool UsePooledDisplay() {
    const char* groups = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (!groups || std::strncmp(groups, "id:", 3) != 0) return false;
    const char* id = groups + 3;
    const std::size_t digits = std::strspn(id, "0123456789");
    if (digits == 0 || digits > 6) return false;
    char display[16];
    std::snprintf(display, sizeof display, ":%.*s", static_cast<int>(digits), id);
    return setenv("DISPLAY", display, 1) == 0;
}

[[maybe_unused]] const bool pooled = UsePooledDisplay();

}  // namespace
