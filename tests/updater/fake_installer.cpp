// The package the Windows install tests run: it records that it ran, and with which arguments, in
// installer-ran in the folder it was started in (the updater starts it in its own folder and hands
// it no variable of the test's).
#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* file = std::fopen("installer-ran", "wb");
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
