#include <cstdio>

int main()
{
    std::puts("keydesk-doctor: not yet");
    return 1;
}
