/*
 * Builds the environment a child process starts with from what the system reports, not from this
 * process's own variables: the Windows, system and known folders, a fixed search path and PATHEXT,
 * the machine's and the account's names, a few machine values from the registry, and a temporary
 * folder made for the child alone. child_environment gathers these, sorts them by upper-cased name
 * and joins each as NAME=value. The resulting ChildEnvironment owns the folder and the handle
 * holding it; its destructor closes the handle, then removes the folder unless keep_ is set.
 */
#include "platform/child_environment.hpp"
#include "platform/random.hpp"
#include "platform/remove_tree.hpp"
#include "platform/system_folders.hpp"
#include "platform/win32/admin_only.hpp"
#include "platform/win32/child_environment_folders.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkora::platform {
namespace {

using Variable = std::pair<std::wstring, std::wstring>;

// Windows' own default; the user's additions (.PS1, .PY, …) are no business of a child.
constexpr const wchar_t* default_pathext = L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";

// The machine's part of every block, as the session manager keeps it: writable by administrators only.
constexpr const wchar_t* machine_environment_key =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Each is read by machine_value from machine_environment_key; a name missing there is left out of
// the block.
constexpr std::array machine_names = {L"NUMBER_OF_PROCESSORS", L"PROCESSOR_ARCHITECTURE",
                                      L"PROCESSOR_IDENTIFIER", L"PROCESSOR_LEVEL", L"PROCESSOR_REVISION"};

// The first call gives the size in bytes with the terminator, e.g. 4 for "8", so the string gets 2
// characters and is cut to 1 after the second call; a value that grew between the two calls makes
// the second fail and gives nothing.
std::optional<std::wstring> machine_value(const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, machine_environment_key, name, RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, machine_environment_key, name, RRF_RT_REG_SZ, nullptr, value.data(),
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.resize(std::wcslen(value.c_str()));
    return value;
}

std::optional<std::wstring> computer_name() {
    std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = static_cast<DWORD>(name.size());
    // On success size becomes the length without the terminator, which is what the string is built
    // from.
    if (!GetComputerNameW(name.data(), &size)) {
        return std::nullopt;
    }
    return std::wstring(name.data(), size);
}

// The running user's account and its domain, as the process's token names them.
std::optional<std::pair<std::wstring, std::wstring>> account_names() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    const win32::unique_kernel_handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    DWORD name_size = 0;
    DWORD domain_size = 0;
    SID_NAME_USE use{};
    // Asked first with no buffers for both sizes, terminators included; the second call leaves
    // them as lengths without the terminator, and the strings are cut to those. A null system name
    // looks the SID up on this machine.
    LookupAccountSidW(nullptr, sid, nullptr, &name_size, nullptr, &domain_size, &use);
    std::wstring name(name_size, L'\0');
    std::wstring domain(domain_size, L'\0');
    if (name_size == 0 ||
        !LookupAccountSidW(nullptr, sid, name.data(), &name_size, domain.data(), &domain_size, &use)) {
        return std::nullopt;
    }
    name.resize(name_size);
    domain.resize(domain_size);
    return std::pair{std::move(name), std::move(domain)};
}

// Added only when the system answers: a child does without a name it lacks.
void add_known_folder(std::vector<Variable>& variables, const wchar_t* name, SystemFolder which) {
    if (auto folder = system_folder(which)) {
        variables.emplace_back(name, folder->wstring());
    }
}

// A folder of the child's own below the Windows folder's Temp, which every user may add to but
// nobody may rename in: made here and now with the descriptor temporary_folder_sddl() chooses, under a random
// name that fails when anything (a link included) stands there already, then held against renaming.
struct HeldFolder {
    std::filesystem::path path;
    // Ownership passes to ChildEnvironment as an integer, whose destructor closes it before
    // removing the folder.
    win32::unique_file_handle handle;
};

OsResult<HeldFolder> fresh_temporary_folder(const std::filesystem::path& windows) {
    const bool as_administrators = win32::can_own_as_administrators();
    // As Administrators the descriptor names no user, so the SID is not read and an empty one is
    // passed; otherwise a failed lookup ends here before anything is made.
    const auto user = as_administrators ? std::optional<std::wstring>(L"") : win32::running_user_sid();
    if (!user) {
        return os_failure("GetTokenInformation", GetLastError());
    }
    const std::wstring sddl = win32::temporary_folder_sddl(as_administrators, *user);
    auto descriptor = win32::descriptor_from_sddl(sddl.c_str());
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    constexpr int attempts = 4; // a name someone made first is simply passed over
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto name = random_hex_digits(16);
        if (!name) {
            return std::unexpected(name.error());
        }
        std::filesystem::path folder = windows / L"Temp" / (L"velkora-" + widen(*name));
        // The folder gets its descriptor as it is made, never a moment later; ERROR_ALREADY_EXISTS
        // only draws a new name, up to four times, and any other error ends the attempt.
        if (!CreateDirectoryW(folder.c_str(), &attributes)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return os_failure("CreateDirectoryW", GetLastError());
        }
        // Opened as itself even were it a link, and without sharing deletion; if this fails the
        // new, empty folder is removed again so that nothing stays unheld.
        win32::unique_file_handle held(CreateFileW(
            folder.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!held) {
            const DWORD error = GetLastError();
            RemoveDirectoryW(folder.c_str());
            return os_failure("CreateFileW", error);
        }
        return HeldFolder{std::move(folder), std::move(held)};
    }
    return os_failure("CreateDirectoryW", ERROR_ALREADY_EXISTS);
}

// towupper follows the current C locale; the result serves only as a sort key, and the names keep
// their own case.
std::wstring upper(std::wstring_view text) {
    std::wstring out(text);
    std::ranges::transform(out, out.begin(),
                           [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return out;
}

// The folders, from the system: the Windows folder and its drive, the system's own search path and
// PowerShell's module folder, the known folders, and the child's temporary folder.
std::vector<Variable> folder_variables(const std::filesystem::path& windows,
                                       const std::filesystem::path& system32,
                                       const std::filesystem::path& program_data,
                                       const std::filesystem::path& temporary) {
    const std::wstring windows_text = windows.wstring();
    const std::wstring system32_text = system32.wstring();
    // With windows "C:\Windows" and system32 "C:\Windows\System32", SystemDrive is "C:" and PATH
    // is
    // "C:\Windows\System32;C:\Windows;C:\Windows\System32\Wbem;C:\Windows\System32\WindowsPowerShell\v1.0\".
    std::vector<Variable> variables = {
        {L"SystemRoot", windows_text},
        {L"windir", windows_text},
        {L"SystemDrive", windows.root_name().wstring()},
        {L"PATH", system32_text + L";" + windows_text + L";" + system32_text + L"\\Wbem;" + system32_text +
                      L"\\WindowsPowerShell\\v1.0\\"},
        {L"PATHEXT", default_pathext},
        {L"PSModulePath", system32_text + L"\\WindowsPowerShell\\v1.0\\Modules"},
        {L"TEMP", temporary.wstring()},
        {L"TMP", temporary.wstring()},
        {L"ProgramData", program_data.wstring()},
        {L"ALLUSERSPROFILE", program_data.wstring()},
    };
    add_known_folder(variables, L"ProgramFiles", SystemFolder::ProgramFiles);
    add_known_folder(variables, L"ProgramW6432", SystemFolder::ProgramFiles);
    add_known_folder(variables, L"ProgramFiles(x86)", SystemFolder::ProgramFilesX86);
    add_known_folder(variables, L"USERPROFILE", SystemFolder::UserProfile);
    return variables;
}

// The machine and the account: names the system gives, each added only when the system answers.
void add_machine_variables(std::vector<Variable>& variables) {
    // OS is a constant and so is always set; the other names appear only when the system answers
    // for them.
    variables.emplace_back(L"OS", L"Windows_NT");
    if (auto name = computer_name()) {
        variables.emplace_back(L"COMPUTERNAME", std::move(*name));
    }
    if (auto account = account_names()) {
        variables.emplace_back(L"USERNAME", std::move(account->first));
        variables.emplace_back(L"USERDOMAIN", std::move(account->second));
    }
    for (const wchar_t* name : machine_names) {
        if (auto value = machine_value(name)) {
            variables.emplace_back(name, std::move(*value));
        }
    }
}

} // namespace

// The three system folders are asked for before the temporary folder is made, so a failure among
// them leaves nothing on disk.
OsResult<ChildEnvironment> child_environment() {
    const auto windows = system_folder(SystemFolder::Windows);
    if (!windows) {
        return std::unexpected(windows.error());
    }
    const auto system32 = system_folder(SystemFolder::System32);
    if (!system32) {
        return std::unexpected(system32.error());
    }
    const auto program_data = system_folder(SystemFolder::ProgramData);
    if (!program_data) {
        return std::unexpected(program_data.error());
    }
    auto temporary = fresh_temporary_folder(*windows);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    std::vector<Variable> variables = folder_variables(*windows, *system32, *program_data, temporary->path);
    add_machine_variables(variables);
    // Sorted by upper-cased name, since Windows compares environment names without regard to case;
    // two names equal once upper-cased keep no fixed order.
    std::ranges::sort(variables, {}, [](const Variable& variable) { return upper(variable.first); });
    std::vector<ChildEnvironment::Text> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + L"=" + value);
    }
    // The handle is released into an integer here, so from now on ChildEnvironment alone closes
    // it.
    return ChildEnvironment(std::move(entries), std::move(temporary->path),
                            reinterpret_cast<std::intptr_t>(temporary->handle.release()));
}

// The moved-from object is left with an empty path and INVALID_HANDLE_VALUE, so the held handle
// and the folder pass here and its destructor removes no folder.
ChildEnvironment::ChildEnvironment(ChildEnvironment&& other) noexcept
    : entries_(std::move(other.entries_)), temporary_folder_(std::move(other.temporary_folder_)),
      hold_(std::exchange(other.hold_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      keep_(other.keep_) {
    other.temporary_folder_.clear();
}

ChildEnvironment::~ChildEnvironment() {
    // Closed first: the hold refuses the deletion.
    win32::unique_file_handle(reinterpret_cast<HANDLE>(hold_)).reset();
    // keep_ or an empty path, as a moved-from object has, leaves the folder in place; a failed
    // removal is ignored.
    if (!keep_ && !temporary_folder_.empty()) {
        (void)remove_tree(temporary_folder_); // what stays is tried again at the next start
    }
}

} // namespace velkora::platform
