// A child program for tests that writes its whole environment to standard output, one "NAME=value"
// entry a line, in UTF-8, as the system handed it over.
#include <cstdio>

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <cwchar>
#include <string>

int main() {
    const LPWCH block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return 1;
    }
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, entry, -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, entry, -1, text.data(), size, nullptr, nullptr);
        std::printf("%s\n", text.c_str());
    }
    FreeEnvironmentStringsW(block);
    return 0;
}
#else
#include <unistd.h>

int main() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::printf("%s\n", *entry);
    }
    return 0;
}
#endif
