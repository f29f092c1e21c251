#pragma once

// WebView2Loader.dll, loaded from the program's own folder only, and the environment it creates.

#include "platform/win32/handles.hpp"
#include "shell/win32/web_view_data.hpp"

#include <WebView2.h>
#include <expected>
#include <string>
#include <string_view>

namespace velkora::shell::win32 {

// The system's message for an HRESULT, then its number: "… (HRESULT 0x80070002)".
std::string hresult_text(HRESULT result);

class WebView2Loader {
  public:
    // Loads the loader that sits beside the program, by its full path, and prepares the web view's data
    // folder (web_view_data.hpp), which names the program's identifier where it is the user's.
    static std::expected<WebView2Loader, std::string> load(std::string_view identifier);

    // Starts creating the environment; `created` runs on this (the UI) thread when it is done.
    HRESULT create_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) const;

  private:
    using CreateEnvironment =
        HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    WebView2Loader(platform::win32::unique_module module, CreateEnvironment create, WebViewData data)
        : module_(std::move(module)), create_(create), data_(std::move(data)) {}

    platform::win32::unique_module module_;
    CreateEnvironment create_;
    WebViewData data_;
};

} // namespace velkora::shell::win32
