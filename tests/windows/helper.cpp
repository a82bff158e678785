// Helper.dll: what Dependent.dll needs from beside it.
extern "C" int kd_helper_answer() { return 42; }
