#include "torvane/torvane_app.h"

int main(int argc, char** argv)
{
    CTorvaneApp app(argc, argv);
    return app.InitInstance();
}
