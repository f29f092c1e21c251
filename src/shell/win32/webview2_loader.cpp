#include "shell/win32/webview2_loader.hpp"

#include "platform/os_error.hpp"
#include "platform/win32/program_folder.hpp"
#include "platform/win32/wide.hpp"

#include <cstdio>

namespace velkora::shell::win32 {
namespace {

using platform::win32::unique_module;

} // namespace

std::string hresult_text(HRESULT result) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
    return platform::system_message(static_cast<std::uint32_t>(result)) + " (HRESULT " + number + ")";
}

std::expected<WebView2Loader, std::string> WebView2Loader::load(std::string_view identifier) {
    auto data = WebViewData::prepare(identifier);
    if (!data) {
        return std::unexpected(data.error());
    }
    // A full path, and the loader's own dependencies only from its folder and the system folder:
    // the DLL search path (and with it the current folder) is never consulted.
    const std::wstring path = platform::win32::own_program_folder() + L"\\WebView2Loader.dll";
    unique_module module(LoadLibraryExW(path.c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module) {
        const DWORD error = GetLastError();
        return std::unexpected(platform::narrow(path) + " could not be loaded: " +
                               platform::system_message(error) + " (os error " + std::to_string(error) + ")");
    }
    const FARPROC found = GetProcAddress(module.get(), "CreateCoreWebView2EnvironmentWithOptions");
    if (found == nullptr) {
        return std::unexpected(platform::narrow(path) + " lacks CreateCoreWebView2EnvironmentWithOptions");
    }
    const auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void (*)()>(found));
    return WebView2Loader(std::move(module), create, std::move(*data));
}

HRESULT WebView2Loader::create_environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) const {
    // No options object: the one in the SDK needs WRL, and the defaults are what the window wants.
    return create_(nullptr, data_.folder().c_str(), nullptr, created);
}

} // namespace velkora::shell::win32
