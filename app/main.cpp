#include "app/shell/TandrilProgram.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // Asked for its usage, the program answers and ends, before any window system is touched.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--help") == 0 || std::strcmp(argv[index], "-h") == 0) {
            std::fputs("Usage: tandril [--help]\n"
                       "Opens Tandril's window, or brings forward the one of Tandril already running.\n",
                       stdout);
            return 0;
        }
    }
    return tandril::runTandril(argc, argv, &tandril::Application::Services::live);
}
