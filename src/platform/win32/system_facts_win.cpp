/*
 * Answers basic machine facts from Win32 calls: the logical processor count, the total physical
 * memory (0 when the query fails) and the machine's physical DNS host name as UTF-8, or nullopt
 * when it cannot be read.
 */
#include "platform/system_facts.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>

namespace velkora::platform {

std::uint32_t logical_processor_count() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

std::uint64_t total_physical_memory() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx requires dwLength to hold the structure's size before the call.
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::optional<std::string> dns_host_name() {
    DWORD size = 0;
    // Expected to fail: it only tells the size needed.
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    std::wstring buffer(size, L'\0');
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &size)) {
        return std::nullopt;
    }
    // The buffer is sized by the first call, which counts the terminator, so the name is cut at
    // the first null to keep that terminator out of the result.
    const auto end = std::find(buffer.begin(), buffer.end(), L'\0');
    return utf16_to_utf8(
        from_wide(std::wstring_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin()))));
}

} // namespace velkora::platform
