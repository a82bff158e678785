// libdep.so: a vendor library's own dependency. Loading it runs its
// constructor, which leaves a marker file (DEP_MARKER) behind - proof that
// its code ran.

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void leaveMarker()
{
    if (const char* marker = std::getenv("DEP_MARKER")) {
        if (std::FILE* f = std::fopen(marker, "w"))
            std::fclose(f);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) short kd_dep_answer() { return 1; }
