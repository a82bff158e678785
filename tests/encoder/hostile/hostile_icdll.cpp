// An IC encoder library that floods its buffers without a NUL and returns
// odd values. ClosePort is missing.

#include "core/encoder/library.h"

#include <cstring>

#define HOSTILE extern "C" __attribute__((visibility("default")))

HOSTILE short KD_ENCODER_CALL OpenPort()
{
    return 32767;
}

HOSTILE short KD_ENCODER_CALL ReadData(char* first, char* second, short nbeepflag)
{
    std::memset(first, 'R', std::strlen(first) + 1);
    std::memset(second, 'N', std::strlen(second) + 1);
    return static_cast<short>(-nbeepflag);
}
