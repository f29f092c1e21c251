#pragma once

// The web view's user data folder. The browser runs with the program's rights and loads what the folder
// holds (a service worker for the program's own origin, which no request handler ever sees, among it):
// an elevated program keeps it where only administrators can write, never in a folder of the user's.

#include "platform/win32/handles.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velkora::shell::win32 {

enum class DataFolderOwner {
    administrators, // %ProgramData%\Velkora\WebView2: elevated, so the browser is too and may write it
    user,           // the user's local application data folder: unelevated, nothing to protect from them
};

// Which folder a program of this elevation takes.
constexpr DataFolderOwner data_folder_owner(bool elevated) {
    return elevated ? DataFolderOwner::administrators : DataFolderOwner::user;
}

// Whether this process runs with an elevated token.
bool process_is_elevated();

class WebViewData {
  public:
    // Elevated: the admin-only folder and its parent, held open for the whole run so that nobody can
    // move them and put others in their place, and emptied of what an earlier run left. Otherwise the
    // user's folder under the identifier. The page's state is in memory either way (InPrivate).
    static std::expected<WebViewData, std::string> prepare(std::string_view identifier);

    const std::wstring& folder() const { return folder_; }
    DataFolderOwner owner() const { return owner_; }

  private:
    WebViewData(std::wstring folder, DataFolderOwner owner, platform::win32::unique_file_handle parent,
                platform::win32::unique_file_handle held)
        : folder_(std::move(folder)), owner_(owner), parent_(std::move(parent)), held_(std::move(held)) {}

    std::wstring folder_;
    DataFolderOwner owner_;
    platform::win32::unique_file_handle parent_;
    platform::win32::unique_file_handle held_;
};

} // namespace velkora::shell::win32
