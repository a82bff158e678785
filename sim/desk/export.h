#pragma once
// Marks the entry points a simulated library exports; everything else in
// the libraries stays hidden.

#include "core/encoder/library.h"   // KD_ENCODER_CALL

#ifdef _WIN32
#define KD_SIM_EXPORT extern "C" __declspec(dllexport)
#else
#define KD_SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif
