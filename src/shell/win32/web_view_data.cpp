/*
 * Finds the web view's data folder. An unelevated process gets a folder named by the identifier
 * under the user's local application data. An elevated one gets a fixed folder under ProgramData:
 * first its parent and then the folder itself are made administrators-only and held open, and only
 * then is the folder emptied. Each failure becomes a message naming the folder that could not be
 * had.
 */
#include "shell/win32/web_view_data.hpp"

#include "cleanup/folder_walk.hpp"
#include "platform/win32/admin_only.hpp"
#include "platform/win32/wide.hpp"

#include <shlobj.h>

namespace velkora::shell::win32 {
namespace {

using platform::win32::unique_cotaskmem_string;
using platform::win32::unique_file_handle;
using platform::win32::unique_kernel_handle;

std::expected<std::wstring, std::string> known_folder(const KNOWNFOLDERID& id, std::string_view what) {
    wchar_t* raw = nullptr;
    const HRESULT found = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // Owned before the result is checked, so the string is freed on every return, the failing one
    // included.
    const unique_cotaskmem_string path(raw);
    // A success that hands back no string is treated as a failure as well.
    if (FAILED(found) || !path) {
        return std::unexpected(std::string(what) +
                               " is unknown: " + platform::system_message(static_cast<std::uint32_t>(found)));
    }
    return std::wstring(path.get());
}

} // namespace

bool process_is_elevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        // A token that cannot be opened counts as not elevated, which sends the data to the user's
        // folder.
        return false;
    }
    const unique_kernel_handle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // Failing to read the elevation also answers false.
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) != 0 &&
           elevation.TokenIsElevated != 0;
}

std::expected<WebViewData, std::string> WebViewData::prepare(std::string_view identifier) {
    // Elevation alone picks the owner; the user's folder needs no held handles, so both stay
    // empty.
    if (data_folder_owner(process_is_elevated()) == DataFolderOwner::user) {
        auto local_app_data = known_folder(FOLDERID_LocalAppData, "the user's local application data folder");
        if (!local_app_data) {
            return std::unexpected(local_app_data.error());
        }
        return WebViewData(*local_app_data + L"\\" + platform::widen(identifier), DataFolderOwner::user, {},
                           {});
    }
    // ProgramData's own value, never the environment's; the parent first, held while the folder is
    // checked, as for the update folder.
    auto program_data = known_folder(FOLDERID_ProgramData, "the machine's ProgramData folder");
    if (!program_data) {
        return std::unexpected(program_data.error());
    }
    // With ProgramData at C:\ProgramData, for example, this is C:\ProgramData\Velkora\WebView2.
    const std::filesystem::path folder = std::filesystem::path(*program_data) / L"Velkora" / L"WebView2";
    const auto failed = [&](const platform::OsError& error) {
        return std::unexpected("the web view's data folder " + platform::narrow(folder.wstring()) +
                               " could not be made Administrators' own: " + error.message());
    };
    // The parent is secured first, so the folder is checked inside a parent that is already held.
    auto parent = platform::win32::admin_only_folder(folder.parent_path());
    if (!parent) {
        return failed(parent.error());
    }
    auto held = platform::win32::admin_only_folder(folder);
    if (!held) {
        return failed(held.error());
    }
    // Nothing of an earlier run's is kept: only administrators can have written it, but the page needs
    // none of it. What a copy still running holds open stays.
    cleanup::Counters removed;
    // The counters are never read afterwards, and nothing here depends on how much was removed.
    cleanup::clean_dir(folder.u16string(), std::nullopt, removed);
    // Both handles move into the result, which keeps them open for as long as it lives.
    return WebViewData(folder.wstring(), DataFolderOwner::administrators, std::move(*parent),
                       std::move(*held));
}

} // namespace velkora::shell::win32
