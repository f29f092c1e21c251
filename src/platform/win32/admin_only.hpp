#pragma once

// The rights of what the elevated updater writes and then runs: the update folder and its package
// are Administrators' own, changeable by Administrators and SYSTEM only, inheriting nothing from
// above (ProgramData lets every user add files and folders).

#include "platform/os_error.hpp"
#include "platform/win32/windows.hpp"

#include <memory>

namespace velkora::platform::win32 {

inline constexpr const wchar_t* admin_only_folder_sddl = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
inline constexpr const wchar_t* admin_only_file_sddl = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

struct LocalRelease {
    void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalRelease>;

OsResult<SecurityDescriptor> descriptor_from_sddl(const wchar_t* sddl);

// Whether a folder, as its own handle describes it (its owner and DACL, its attributes), is one
// that nobody but Administrators and SYSTEM can have changed: a real folder, not a link; owned by
// Administrators; a protected DACL of exactly two entries, full control for SYSTEM and for
// Administrators, inherited by what is made inside. Anything else (an extra entry, a denial, an
// inherited entry, another owner) means someone else made or changed it.
bool is_admin_only_folder(PSECURITY_DESCRIPTOR descriptor, DWORD attributes);

} // namespace velkora::platform::win32
