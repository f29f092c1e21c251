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

// The file the request names, or a 500 when its address cannot be read.
PageResponse page_response(const PageTable& pages, ICoreWebView2WebResourceRequestedEventArgs* request) {
    const PageResponse unreadable{500, "text/plain", "Internal Server Error"};
    com_ptr<ICoreWebView2WebResourceRequest> asked;
    if (FAILED(request->get_Request(asked.put())) || !asked) {
        return unreadable;
    }
    wchar_t* raw_uri = nullptr;
    const HRESULT got_uri = asked->get_Uri(&raw_uri);
    const unique_cotaskmem_string uri(raw_uri);
    if (FAILED(got_uri) || !uri) {
        return unreadable;
    }
    const auto path = own_page_path(platform::narrow(uri.get()));
    return path ? serve_page_file(pages, *path) : PageResponse{404, "text/plain", "Not Found"};
}

HRESULT respond(ICoreWebView2Environment* environment, const PageResponse& served, std::wstring_view headers,
                ICoreWebView2WebResourceRequestedEventArgs* request) {
    const com_ptr<IStream> body = com_ptr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(served.body.data()), static_cast<UINT>(served.body.size())));
    if (!body && !served.body.empty()) {
        return E_OUTOFMEMORY;
    }
    const std::wstring all_headers =
        L"Content-Type: " + platform::widen(served.content_type) + L"\r\n" + std::wstring(headers);
    com_ptr<ICoreWebView2WebResourceResponse> response;
    if (HRESULT made = environment->CreateWebResourceResponse(
            body.get(), served.status, reason_phrase(served.status), all_headers.c_str(), response.put());
        FAILED(made)) {
        return made;
    }
    return request->put_Response(response.get());
}

} // namespace

// The filter hands over the program's own origin only, which the runtime would otherwise send to the
// loopback address, where any program may listen: every request is answered here, whatever fails.
HRESULT answer_page_request(ICoreWebView2Environment* environment, const PageTable& pages,
                            ICoreWebView2WebResourceRequestedEventArgs* request) {
    const std::wstring policy = L"Content-Security-Policy: " + platform::widen(page_security_policy(pages));
    if (SUCCEEDED(respond(environment, page_response(pages, request), policy, request))) {
        return S_OK;
    }
    // Not even the file could be answered: an empty 500 in its place.
    return respond(environment, PageResponse{500, "text/plain", ""}, policy, request);
}

} // namespace velkora::shell::win32
