// Stands in for an encoder library in the loader tests.
extern "C" __attribute__((visibility("default"))) int kd_probe_answer()
{
    return 42;
}
