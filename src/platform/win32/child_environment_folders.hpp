#pragma once

// The temporary folders of children: which descriptor a new one gets, and removing those that earlier
// runs left behind (a setup program's, kept because it outlives the program that started it).

#include "platform/win32/windows.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::platform::win32 {

// Whether this process can name Administrators as the owner of what it makes: an elevated
// administrator can; an unelevated one (whose Administrators group is for denying only) and a
// standard user cannot, and the system refuses such a descriptor (ERROR_INVALID_OWNER).
bool can_own_as_administrators();

// The running user's SID as text ("S-1-5-21-…"), from the process's token.
std::optional<std::wstring> running_user_sid();

// The descriptor of a child's new temporary folder. As Administrators: theirs, changeable by them and
// SYSTEM only. Otherwise the user's own, the user then being the one who could change it anyway:
// owned by the user, with full control for SYSTEM, Administrators and that user alone. Nothing is
// inherited from the folder above either way.
std::wstring temporary_folder_sddl(bool as_administrators, std::wstring_view user_sid);

// "velkora-" and 16 lower-case hexadecimal digits, nothing more: the name a child's folder gets.
bool is_child_temporary_folder_name(std::wstring_view name);

// Removes the children's folders left in temp: a real folder (no link) under the exact name, that
// is_ours accepts through its own handle, that nobody holds against deletion (a child's environment
// does for as long as it lives), and that can be renamed (Windows refuses while anything in it is
// open, as it is while a setup program still runs from it): only then is it emptied and removed.
// Answers how many went.
std::size_t remove_left_temporary_folders(const std::filesystem::path& temp, bool (*is_ours)(HANDLE folder));

} // namespace velkora::platform::win32
