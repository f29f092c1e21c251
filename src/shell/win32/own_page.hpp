#pragma once

// The program's own page as WebView2 sees it. WebView2 serves a program's scheme in its plain form
// as http://<scheme>.localhost, intercepted before it reaches any network.

#include <optional>
#include <string>
#include <string_view>

namespace velkora::shell::win32 {

// "http://velkora.localhost"
std::string own_origin();

// True when `uri` is a document of the program's own origin.
bool is_own_page(std::string_view uri);

// The path ("/index.html") of a request for the program's own origin, without query or fragment;
// nullopt for any other address.
std::optional<std::string> own_page_path(std::string_view uri);

// A document-creation script that runs only in the top frame of the program's own page: WebView2
// runs these scripts in every frame and on every origin, and the bootstrap carries the request key.
std::string guarded_page_script(std::string_view script);

} // namespace velkora::shell::win32
