#pragma once

// WebView2Loader.dll, loaded from the program's own folder only, and the environment it creates.

#include "platform/win32/handles.hpp"

#include <WebView2.h>
#include <expected>
#include <string>
#include <string_view>

namespace velkora::shell::win32 {

// The system's message for an HRESULT, then its number: "… (HRESULT 0x80070002)".
std::string hresult_text(HRESULT result);

class WebView2Loader {
  public:
    // Loads the loader that sits beside the program, by its full path; the web view keeps its data in
    // the user's local application data folder, under the program's identifier.
    static std::expected<WebView2Loader, std::string> load(std::string_view identifier);

    // Starts creating the environment; `created` runs on this (the UI) thread when it is done.
    HRESULT create_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) const;

  private:
    using CreateEnvironment =
        HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    WebView2Loader(platform::win32::unique_module module, CreateEnvironment create, std::wstring user_data)
        : module_(std::move(module)), create_(create), user_data_(std::move(user_data)) {}

    platform::win32::unique_module module_;
    CreateEnvironment create_;
    std::wstring user_data_;
};

} // namespace velkora::shell::win32
