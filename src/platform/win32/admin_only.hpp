#pragma once

// The rights of what the elevated program keeps in ProgramData (the update folder and its package,
// the machine lock's file): Administrators' own, changeable by Administrators and SYSTEM only,
// inheriting nothing from above (ProgramData lets every user add files and folders).

#include "platform/os_error.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"

#include <filesystem>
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

// Opened to be read, never to be renamed or deleted: while held, nobody can move it and put
// another folder in its place (an open that asks for deletion fails; Wine does not enforce this for
// folders), and an open fails at once when someone holds it for deletion already. A link is opened
// as itself, never followed.
unique_file_handle hold_folder(const std::filesystem::path& folder);

// What the folder's own handle says about it (is_admin_only_folder), never what its path says.
bool held_folder_is_admin_only(HANDLE folder);

// Renames what the handle (opened with DELETE) names to `target`, a full path on the same volume.
OsResult<void> rename_by_handle(HANDLE handle, const std::filesystem::path& target);

// Renames a folder that someone else made or changed, with all it holds, out of the way under a new
// random name in its parent. The parent's rights let Administrators do so whatever the folder's own
// say: deleting a child is a right over the parent, so no privilege is needed.
OsResult<void> move_aside(const std::filesystem::path& folder);

// The folder, admin-only, held open to be read but never renamed or deleted while the handle lives.
// A folder made here and now is admin-only by its making (only Administrators can change its
// parent, or, for a folder in ProgramData, only its maker can delete it); an existing one must read
// back so through its handle, or it is moved aside, with whatever was planted in it, and made anew.
OsResult<unique_file_handle> admin_only_folder(const std::filesystem::path& folder);

} // namespace velkora::platform::win32
