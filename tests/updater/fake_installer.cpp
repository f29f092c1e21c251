// The package the Windows install tests run: it records that it ran, and with which arguments.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* marker = std::getenv("VELKORA_TEST_INSTALL_MARKER");
    if (marker == nullptr) {
        return 2;
    }
    std::FILE* file = std::fopen(marker, "wb");
    if (file == nullptr) {
        return 3;
    }
    std::fputs("ran", file);
    for (int i = 1; i < argc; ++i) {
        std::fprintf(file, " %s", argv[i]);
    }
    std::fputs("\n", file);
    return std::fclose(file) == 0 ? 0 : 4;
}
