// Stands in for an encoder library in the loader tests, and has one function
// of each shape in the table of C signatures: each writes "b1", "b2", ... into
// its buffers in order and returns its number (7 when it takes none), so a
// caller that passes an argument in the wrong place is seen.

#include <cstring>

#define KD_PROBE extern "C" __attribute__((visibility("default")))

KD_PROBE int kd_probe_answer()
{
    return 42;
}

namespace {
void mark(char* buffer, int index)
{
    buffer[0] = 'b';
    buffer[1] = static_cast<char>('0' + index);
    buffer[2] = '\0';
}
} // namespace

KD_PROBE short kd_probe_S_V() { return 7; }
KD_PROBE short kd_probe_S_S(short n) { return n; }
KD_PROBE short kd_probe_S_B(char* a)
{
    mark(a, 1);
    return 7;
}
KD_PROBE short kd_probe_S_BBS(char* a, char* b, short n)
{
    mark(a, 1);
    mark(b, 2);
    return n;
}
KD_PROBE short kd_probe_S_BBBB(char* a, char* b, char* c, char* d)
{
    mark(a, 1);
    mark(b, 2);
    mark(c, 3);
    mark(d, 4);
    return 7;
}
KD_PROBE short kd_probe_S_BBBBS(char* a, char* b, char* c, char* d, short n)
{
    kd_probe_S_BBBB(a, b, c, d);
    return n;
}
KD_PROBE int kd_probe_I_V() { return 7; }
KD_PROBE int kd_probe_I_B(char* a)
{
    mark(a, 1);
    return 7;
}
KD_PROBE int kd_probe_I_BI(char* a, int n)
{
    mark(a, 1);
    return n;
}
KD_PROBE int kd_probe_I_BBI(char* a, char* b, int n)
{
    mark(a, 1);
    mark(b, 2);
    return n;
}
KD_PROBE int kd_probe_I_BBBBI(char* a, char* b, char* c, char* d, int n)
{
    kd_probe_S_BBBB(a, b, c, d);
    return n;
}
KD_PROBE int kd_probe_I_IB(int n, char* a)
{
    mark(a, 1);
    return n;
}
