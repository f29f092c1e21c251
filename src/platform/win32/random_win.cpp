#include "platform/random.hpp"
#include "platform/win32/windows.hpp"

#include <bcrypt.h>

namespace velkora::platform {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng exists from Windows 10 on; older systems and Wine have only BCryptGenRandom.
ProcessPrngFn find_process_prng() {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
}

// The Windows error number for an NTSTATUS; ntdll is in every process, so it is looked up rather than linked.
std::uint32_t win_error_from_status(NTSTATUS status) {
    using Convert = ULONG(WINAPI*)(NTSTATUS);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    return convert ? convert(status) : static_cast<std::uint32_t>(status);
}

} // namespace

OsResult<void> fill_random(std::span<std::uint8_t> buffer) {
    if (ProcessPrngFn process_prng = find_process_prng()) {
        // ProcessPrng always succeeds.
        process_prng(buffer.data(), buffer.size());
        return {};
    }
    const NTSTATUS status = BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
        return os_failure("BCryptGenRandom", win_error_from_status(status));
    }
    return {};
}

} // namespace velkora::platform
