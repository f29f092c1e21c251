/*
 * Decides how a child's temporary folder is owned and named, and sweeps such folders that earlier
 * runs left in the Windows folder's Temp. The sweep first collects matching names from a listing,
 * then holds Temp itself and its name. For each candidate it opens the folder for deletion, checks
 * through that handle that it is the very folder named and that is_ours accepts it, renames it by
 * handle to a fresh name, closes it and removes the tree under that name. A candidate failing any
 * step is skipped and stays for a later start.
 */
#include "platform/child_environment.hpp"
#include "platform/random.hpp"
#include "platform/remove_tree.hpp"
#include "platform/system_folders.hpp"
#include "platform/win32/admin_only.hpp"
#include "platform/win32/child_environment_folders.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/relative_files.hpp"
#include "platform/win32/wide.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <sddl.h>
#include <vector>

namespace velkora::platform::win32 {
namespace {

constexpr std::wstring_view name_start = L"velkora-";
constexpr std::size_t name_digits = 16;

} // namespace

// CheckTokenMembership with no token checks the calling thread's effective token and sets member
// only for an enabled group, so a deny-only Administrators entry answers false; any failed call
// answers false too.
bool can_own_as_administrators() {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> administrators{};
    DWORD size = static_cast<DWORD>(administrators.size());
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators.data(), &size) &&
           CheckTokenMembership(nullptr, administrators.data(), &member) && member;
}

std::optional<std::wstring> running_user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    const unique_kernel_handle token(raw);
    DWORD size = 0;
    // Asked once with no buffer to learn the size, then again into a buffer of that size; a size
    // of zero or a failed second call gives no SID.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return std::nullopt;
    }
    // owned releases the text from ConvertSidToStringSidW as the function returns, after it has
    // been copied into the result.
    const std::unique_ptr<void, LocalRelease> owned(text);
    return std::wstring(text);
}

std::wstring temporary_folder_sddl(bool as_administrators, std::wstring_view user_sid) {
    if (as_administrators) {
        return admin_only_folder_sddl;
    }
    const std::wstring user(user_sid);
    // P protects the DACL from inheritance; each entry grants full access (FA), inherited by files
    // and subfolders (OICI), to SYSTEM (SY), built-in Administrators (BA) and the given SID, which
    // is also the owner (O:).
    return L"O:" + user + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
}

bool is_child_temporary_folder_name(std::wstring_view name) {
    // Exactly 24 characters, the 8 of name_start and then 16 digits; upper-case letters fail, so
    // "velkora-0123456789abcdef" passes and "velkora-0123456789ABCDEF" does not.
    if (name.size() != name_start.size() + name_digits || !name.starts_with(name_start)) {
        return false;
    }
    for (const wchar_t c : name.substr(name_start.size())) {
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) {
            return false;
        }
    }
    return true;
}

std::size_t remove_left_temporary_folders(const std::filesystem::path& temp, bool (*is_ours)(HANDLE folder)) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const unique_find_handle find(FindFirstFileExW((temp / L"velkora-*").c_str(), FindExInfoBasic, &found,
                                                   FindExSearchLimitToDirectories, nullptr, 0));
    if (!find) {
        return 0;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
            is_child_temporary_folder_name(found.cFileName)) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileW(find.get(), &found));

    // Without a handle on Temp and its name, no candidate can be checked to have been opened where
    // it was listed, so nothing is removed.
    const unique_file_handle parent = hold_folder(temp);
    const auto parent_name = parent ? name_of(parent.get()) : OsResult<std::u16string>(std::u16string());
    if (!parent || !parent_name) {
        return 0;
    }
    std::size_t removed = 0;
    for (const std::wstring& name : names) {
        const std::filesystem::path folder = temp / name;
        // Deletion is asked for, so a holder that does not share it (a live child's environment) refuses.
        unique_file_handle held(
            CreateFileW(folder.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        // Under Wine a link opens as what it points at, which the handle's own name then shows.
        const std::u16string name16(name.begin(), name.end());
        if (!held || !opened_as_named(held.get(), parent.get(), *parent_name, name16) ||
            !is_ours(held.get())) {
            continue;
        }
        auto fresh = random_hex_digits(name_digits);
        if (!fresh) {
            continue;
        }
        const std::filesystem::path moved = temp / (std::wstring(name_start) + widen(*fresh));
        // The rename goes through the held handle, so it moves the folder that was checked, not
        // whatever stands at that name by now.
        if (!rename_by_handle(held.get(), moved)) {
            continue; // something in it is open
        }
        // This handle does not share deletion, so it is closed before remove_tree has to delete
        // the folder.
        held.reset();
        removed += remove_tree(moved) ? 1 : 0;
    }
    return removed;
}

} // namespace velkora::platform::win32

namespace velkora::platform {

void remove_left_temporary_folders() {
    if (const auto windows = system_folder(SystemFolder::Windows)) {
        win32::remove_left_temporary_folders(*windows / L"Temp", win32::held_folder_is_admin_only);
    }
}

} // namespace velkora::platform
