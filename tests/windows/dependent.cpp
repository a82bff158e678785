// Dependent.dll: loads only where the system loader finds Helper.dll.
#include "core/encoder/library.h"

extern "C" int kd_helper_answer();
extern "C" int KD_ENCODER_CALL kd_dependent_answer() { return kd_helper_answer() + 1; }
