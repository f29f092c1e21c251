#pragma once

// A test's links removed as themselves. Under Wine every removal of a Unix link deletes what it points at
// (and a removal of the tree that holds one never ends), so there rm does it on the Unix side.

#include <filesystem>
#include <string>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#endif

namespace velkora::testing {

// Removes folder (or a link) and what it holds, never what a link points at.
inline void remove_with_unix_tools(const std::filesystem::path& folder) {
#ifndef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
#else
    using UnixName = char* (*)(const wchar_t*);
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) { // Windows itself removes a junction as itself
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return;
    }
    // The parent's name: Wine gives a link's own name as what it points at.
    const std::filesystem::path whole = std::filesystem::absolute(folder);
    char* name = unix_name(whole.parent_path().c_str());
    if (name == nullptr) {
        return;
    }
    const std::string unix_folder = std::string(name) + "/" + whole.filename().string();
    HeapFree(GetProcessHeap(), 0, name);
    std::wstring command = L"rm -rf \"" + std::filesystem::path(unix_folder).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(L"Z:\\bin\\rm", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The process that Wine hands back ends before the Unix program does.
    for (int wait = 0; wait < 100 && GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES; ++wait) {
        Sleep(50);
    }
#endif
}

} // namespace velkora::testing
