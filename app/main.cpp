#include "app/shell/TandrilProgram.h"

int main(int argc, char* argv[])
{
    return tandril::runTandril(argc, argv, &tandril::Application::Services::live);
}
