// A lock encoder library that behaves as badly as the convention allows:
// it overwrites every byte of each buffer - the terminating NUL included -
// and returns values at the edges of 16 bits. TP_CancelCard is missing.

#include "core/encoder/library.h"

#include <cstring>

#define HOSTILE extern "C" __attribute__((visibility("default")))

namespace {
void flood(char* buffer, char mark)
{
    std::memset(buffer, mark, std::strlen(buffer) + 1);
}
} // namespace

// Echoes its argument, so a test sees exactly what arrived.
HOSTILE short KD_ENCODER_CALL TP_Configuration(short doortype)
{
    return doortype;
}

HOSTILE short KD_ENCODER_CALL TP_MakeGuestCardEx(char* a, char* b, char* c, char* d, short)
{
    flood(a, 'A');
    flood(b, 'B');
    flood(c, 'C');
    flood(d, 'D');
    return -32768;
}

// Declared wider than the caller's declaration, as a maker's header might
// be: the caller must read only the low 16 bits (70000 -> 4464).
HOSTILE int KD_ENCODER_CALL TP_ReadGuestCard(char* a, char* b, char* c, char* d)
{
    flood(a, '#');
    flood(b, '#');
    flood(c, '#');
    flood(d, '#');
    return 70000;
}
