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
#include <cstring>
#include <memory>
#include <sddl.h>
#include <vector>

namespace velkora::platform::win32 {
namespace {

constexpr std::wstring_view name_start = L"velkora-";
constexpr std::size_t name_digits = 16;

struct FindClose_ {
    void operator()(HANDLE find) const { FindClose(find); }
};

// The folder's new name in the same parent, through the handle it was checked by.
bool rename_through(HANDLE folder, const std::filesystem::path& target) {
    const std::wstring text = target.wstring();
    const std::size_t name_bytes = text.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
    auto buffer = std::make_unique_for_overwrite<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
    auto* info = new (buffer.get()) FILE_RENAME_INFO{};
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, text.c_str(), name_bytes + sizeof(wchar_t));
    return SetFileInformationByHandle(folder, FileRenameInfo, info, static_cast<DWORD>(size)) != 0;
}

} // namespace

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
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return std::nullopt;
    }
    const std::unique_ptr<void, LocalRelease> owned(text);
    return std::wstring(text);
}

std::wstring temporary_folder_sddl(bool as_administrators, std::wstring_view user_sid) {
    if (as_administrators) {
        return admin_only_folder_sddl;
    }
    const std::wstring user(user_sid);
    return L"O:" + user + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
}

bool is_child_temporary_folder_name(std::wstring_view name) {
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
    const std::unique_ptr<void, FindClose_> find(FindFirstFileExW(
        (temp / L"velkora-*").c_str(), FindExInfoBasic, &found, FindExSearchLimitToDirectories, nullptr, 0));
    if (find.get() == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
            is_child_temporary_folder_name(found.cFileName)) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileW(find.get(), &found));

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
        if (!rename_through(held.get(), moved)) {
            continue; // something in it is open
        }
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
