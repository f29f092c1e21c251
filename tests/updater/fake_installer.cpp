// The package the Windows install tests run: it records the environment it was given in
// installer-environment, then that it ran, and with which arguments, in installer-ran, both in the
// folder it was started in (the updater starts it in its own folder and hands it no variable of the
// test's).
#include <cstdio>
#include <cwchar>
#include <windows.h>

int main(int argc, char** argv) {
    if (std::FILE* environment = std::fopen("installer-environment", "wb")) {
        if (wchar_t* block = GetEnvironmentStringsW()) {
            for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
                char text[32768] = {};
                WideCharToMultiByte(CP_UTF8, 0, entry, -1, text, sizeof text - 1, nullptr, nullptr);
                std::fprintf(environment, "%s\n", text);
            }
            FreeEnvironmentStringsW(block);
        }
        std::fclose(environment);
    }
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
