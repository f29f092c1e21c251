// Planted as powershell and powercfg: leaves "<own path>.ran" behind when it runs.
#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <string>

int wmain() {
    std::wstring path(32768, L'\0');
    // GetModuleFileNameW returns the count of characters written, so resize trims the buffer to
    // the path; if it returns 0, the marker becomes just ".ran" in the current folder.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    const HANDLE marker = CreateFileW((path + L".ran").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
        CloseHandle(marker);
    }
    return 0;
}
#else
#include <filesystem>
#include <fstream>

int main() {
    // The temporary ofstream creates or truncates the marker and closes at the end of the
    // statement, and /proc/self/exe names this binary's own path.
    std::ofstream(std::filesystem::read_symlink("/proc/self/exe").string() + ".ran");
    return 0;
}
#endif
