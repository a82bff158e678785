#pragma once
// Marks the entry points a simulated library exports; everything else in
// the libraries stays hidden.

#include "core/encoder/library.h"   // KD_ENCODER_CALL

#ifdef _WIN32
// The library's .def file lists what it exports, under the exact names and
// without the decoration __stdcall would add on 32-bit Windows.
#define KD_SIM_EXPORT extern "C"
#else
#define KD_SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif
