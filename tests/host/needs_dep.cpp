// A LockSDK that needs libdep.so, found only through the system loader's
// search (no run path): where that search looks decides whose code runs.

extern "C" short kd_dep_answer();

extern "C" __attribute__((visibility("default"))) short TP_Configuration(short) { return kd_dep_answer(); }
