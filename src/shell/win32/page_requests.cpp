#include "shell/win32/page_requests.hpp"

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "shell/page_server.hpp"
#include "shell/win32/own_page.hpp"

#include <shlwapi.h>

namespace velkora::shell::win32 {
namespace {

using platform::win32::com_ptr;
using platform::win32::unique_cotaskmem_string;

const wchar_t* reason_phrase(int status) {
    switch (status) {
    case 200:
        return L"OK";
    case 404:
        return L"Not Found";
    default:
        return L"Internal Server Error";
    }
}

} // namespace

HRESULT answer_page_request(ICoreWebView2Environment* environment, const PageTable& pages,
                            ICoreWebView2WebResourceRequestedEventArgs* request) {
    com_ptr<ICoreWebView2WebResourceRequest> asked;
    if (HRESULT got = request->get_Request(asked.put()); FAILED(got)) {
        return got;
    }
    wchar_t* raw_uri = nullptr;
    const HRESULT got_uri = asked->get_Uri(&raw_uri);
    const unique_cotaskmem_string uri(raw_uri);
    if (FAILED(got_uri)) {
        return got_uri;
    }
    const auto path = own_page_path(platform::narrow(uri.get()));
    if (!path) {
        return S_OK; // not the program's own page: left to the web view
    }
    const PageResponse served = serve_page_file(pages, *path);
    const com_ptr<IStream> body = com_ptr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(served.body.data()), static_cast<UINT>(served.body.size())));
    if (!body) {
        return E_OUTOFMEMORY;
    }
    const std::wstring headers = L"Content-Type: " + platform::widen(served.content_type);
    com_ptr<ICoreWebView2WebResourceResponse> response;
    if (HRESULT made = environment->CreateWebResourceResponse(
            body.get(), served.status, reason_phrase(served.status), headers.c_str(), response.put());
        FAILED(made)) {
        return made;
    }
    return request->put_Response(response.get());
}

} // namespace velkora::shell::win32
