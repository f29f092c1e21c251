// A child program for tests that writes the folder it started in ("folder: <path>"), then its whole
// environment to standard output, one "NAME=value" entry a line, in UTF-8, as the system handed it over.
#include <cstdio>

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

int main() {
    std::wstring folder(32768, L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    std::printf("folder: %s\n", utf8(folder.c_str()).c_str());
    const LPWCH block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return 1;
    }
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::printf("%s\n", utf8(entry).c_str());
    }
    FreeEnvironmentStringsW(block);
    return 0;
}
#else
#include <climits>
#include <unistd.h>

int main() {
    char folder[PATH_MAX] = {};
    std::printf("folder: %s\n", getcwd(folder, sizeof folder) != nullptr ? folder : "");
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::printf("%s\n", *entry);
    }
    return 0;
}
#endif
