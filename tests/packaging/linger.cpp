// Plays a running velkora.exe for the setup tests: copied over the installed program file, it stays
// running for the milliseconds its argument gives, then ends with 0.
#include "platform/win32/windows.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
    Sleep(argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 1000);
    return 0;
}
