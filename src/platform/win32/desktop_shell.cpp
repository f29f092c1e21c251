/*
 * Opens an address through the desktop shell's own dispatch object, so the shell process starts
 * whatever the verb launches. It starts COM on the calling thread, then goes step by step from the
 * ShellWindows class (as a local server) to the desktop window, its top-level browser, the active
 * view, the view's background object and the application's IShellDispatch2. Each helper returns an
 * OsError naming the call that failed. A result other than S_OK, or a null pointer, stops the
 * walk. com_ptr releases the COM references and unique_bstr frees the strings.
 */
#include "platform/win32/desktop_shell.hpp"

#include "platform/unique_handle.hpp"
#include "platform/win32/com_thread.hpp"
#include "platform/win32/handles.hpp"

#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

namespace velkora::platform::win32 {
namespace {

// Owner traits for a BSTR: null means no string, and SysFreeString frees one.
struct bstr_traits {
    using pointer = BSTR;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer text) noexcept { SysFreeString(text); }
};
using unique_bstr = unique_handle<bstr_traits>;

// A failed COM call; S_FALSE and a missing object count as failures too (E_NOINTERFACE).
std::unexpected<OsError> com_failure(const char* call, HRESULT result) {
    // S_FALSE is a success code, so FAILED is false and the error reads as E_NOINTERFACE; a real
    // failure code such as E_ACCESSDENIED is passed on as it is.
    return os_failure(call, static_cast<std::uint32_t>(FAILED(result) ? result : E_NOINTERFACE));
}

// Asks held, which must not be null, for another interface; S_OK with a null answer still counts
// as a failure.
template <class Wanted, class Held>
OsResult<com_ptr<Wanted>> query(const com_ptr<Held>& held, const IID& id, const char* call) {
    com_ptr<Wanted> wanted;
    const HRESULT result = held->QueryInterface(id, reinterpret_cast<void**>(wanted.put()));
    if (result != S_OK || !wanted) {
        return com_failure(call, result);
    }
    return wanted;
}

// The desktop window's browser, as the shell windows of the class list it.
OsResult<com_ptr<IShellBrowser>> desktop_browser(const CLSID& shell_windows) {
    com_ptr<IShellWindows> windows;
    // A local server only: explorer's own object, never a library loaded into this process.
    HRESULT result = CoCreateInstance(shell_windows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                      reinterpret_cast<void**>(windows.put()));
    if (result != S_OK || !windows) {
        return com_failure("CoCreateInstance(ShellWindows)", result);
    }
    VARIANT desktop_folder{};
    desktop_folder.vt = VT_I4;
    desktop_folder.lVal = 0; // CSIDL_DESKTOP
    // Zero-initialised, so VT_EMPTY: no root folder is named.
    VARIANT no_root{};
    long window = 0;
    com_ptr<IDispatch> found;
    // SWFO_NEEDDISPATCH makes the call hand back the window's IDispatch; the window number it also
    // fills in is not used.
    result = windows->FindWindowSW(&desktop_folder, &no_root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                                   found.put());
    if (result != S_OK || !found) {
        return com_failure("IShellWindows::FindWindowSW", result);
    }
    auto services = query<IServiceProvider>(found, IID_IServiceProvider, "IDispatch::QueryInterface");
    if (!services) {
        return std::unexpected(services.error());
    }
    com_ptr<IShellBrowser> browser;
    // SID_STopLevelBrowser asks for the browser that hosts the desktop window, not an inner frame.
    result = (*services)->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                       reinterpret_cast<void**>(browser.put()));
    if (result != S_OK || !browser) {
        return com_failure("IServiceProvider::QueryService", result);
    }
    return browser;
}

// The shell's dispatch object behind the desktop's view.
OsResult<com_ptr<IShellDispatch2>> desktop_dispatch(const CLSID& shell_windows) {
    auto browser = desktop_browser(shell_windows);
    if (!browser) {
        return std::unexpected(browser.error());
    }
    com_ptr<IShellView> view;
    HRESULT result = (*browser)->QueryActiveShellView(view.put());
    if (result != S_OK || !view) {
        return com_failure("IShellBrowser::QueryActiveShellView", result);
    }
    com_ptr<IDispatch> background;
    // SVGIO_BACKGROUND asks for the view's background object, whatever is selected on the desktop.
    result = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.put()));
    if (result != S_OK || !background) {
        return com_failure("IShellView::GetItemObject", result);
    }
    auto folder_view =
        query<IShellFolderViewDual>(background, IID_IShellFolderViewDual, "IDispatch::QueryInterface");
    if (!folder_view) {
        return std::unexpected(folder_view.error());
    }
    com_ptr<IDispatch> application;
    result = (*folder_view)->get_Application(application.put());
    if (result != S_OK || !application) {
        return com_failure("IShellFolderViewDual::get_Application", result);
    }
    return query<IShellDispatch2>(application, IID_IShellDispatch2, "IDispatch::QueryInterface");
}

// The VARIANT only borrows the string: it must not outlive text or be cleared, or the BSTR would
// be freed twice.
VARIANT text_argument(const unique_bstr& text) {
    VARIANT argument{};
    argument.vt = VT_BSTR;
    argument.bstrVal = text.get(); // borrowed: the owner frees it
    return argument;
}

} // namespace

OsResult<void> open_through_desktop_shell(const std::wstring& address, const CLSID& shell_windows) {
    // Declared first, so it is destroyed last, and every COM reference below is released before
    // COM is uninitialised.
    const ComForThisThread com;
    auto shell = desktop_dispatch(shell_windows);
    if (!shell) {
        return std::unexpected(shell.error());
    }
    // The length is passed, so the whole string is copied without relying on a terminator.
    const unique_bstr file(SysAllocStringLen(address.data(), static_cast<UINT>(address.size())));
    const unique_bstr verb(SysAllocString(L"open"));
    // If either allocation fails, the call is reported as out of memory.
    if (!file || !verb) {
        return os_failure("SysAllocString", ERROR_NOT_ENOUGH_MEMORY);
    }
    // The two empty VARIANTs mean no arguments and no working folder.
    VARIANT none{};
    VARIANT show{};
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    const HRESULT result = (*shell)->ShellExecute(file.get(), none, none, text_argument(verb), show);
    // Only FAILED counts here, so S_FALSE from ShellExecute is a success, unlike at every earlier
    // step.
    if (FAILED(result)) {
        return com_failure("IShellDispatch2::ShellExecute", result);
    }
    return {};
}

} // namespace velkora::platform::win32
