#pragma once

// Serves the embedded page to WebView2: each request for the program's own origin is answered from
// the page table, with the file's content type and the page's policy, with a 404 for any other path
// and a 500 where the file cannot be served; none is left to the network.

#include "shell/page_table.hpp"

#include <WebView2.h>

namespace velkora::shell::win32 {

HRESULT answer_page_request(ICoreWebView2Environment* environment, const PageTable& pages,
                            ICoreWebView2WebResourceRequestedEventArgs* request);

} // namespace velkora::shell::win32
