// Stands for the system's https handler:  link_handler_probe.exe <record file> <address>
// Writes the address, the id of the process that started it and that process's image, one a line,
// to the record file (complete or not at all).
#include "platform/win32/handles.hpp"

#include <filesystem>
#include <fstream>
#include <shellapi.h>
#include <string>
#include <tlhelp32.h>

namespace {

using velkora::platform::win32::unique_file_handle;
using velkora::platform::win32::unique_kernel_handle;

DWORD parent_id() {
    const unique_file_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            return entry.th32ParentProcessID;
        }
    }
    return 0;
}

std::wstring image_of(DWORD pid) {
    const unique_kernel_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!process || !QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
        return L"(unknown)";
    }
    path.resize(size);
    return path;
}

struct argument_list_traits {
    using pointer = wchar_t**;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer list) noexcept { LocalFree(list); }
};

} // namespace

int main() {
    int argc = 0;
    const velkora::platform::unique_handle<argument_list_traits> arguments(
        CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!arguments || argc != 3) {
        return 2;
    }
    wchar_t** argv = arguments.get();
    const std::filesystem::path record(argv[1]);
    const DWORD parent = parent_id();
    const std::filesystem::path part = record.wstring() + L".part";
    {
        std::ofstream out(part, std::ios::binary);
        out << std::filesystem::path(argv[2]).string() << "\n"
            << parent << "\n"
            << std::filesystem::path(image_of(parent)).string() << "\n";
    }
    return MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
