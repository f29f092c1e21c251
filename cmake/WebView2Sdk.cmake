# Microsoft's WebView2 SDK, restored by scripts/install-deps.sh into build/nuget at the version
# that cmake/webview2/webview2-sdk.csproj pins. Gives the target velkora_webview2_sdk (its
# headers, plus a folder of our own for the spellings MinGW lacks) and VELKORA_WEBVIEW2_LOADER,
# the x64 WebView2Loader.dll that ships beside velkora.exe. This version of WebView2.h defines each
# interface ID itself (__declspec(selectany)), so no translation unit of ours defines them again;
# WebView2EnvironmentOptions.h needs WRL, which MinGW lacks, and is never included.
file(READ "${PROJECT_SOURCE_DIR}/cmake/webview2/webview2-sdk.csproj" velkora_webview2_project)
string(REGEX MATCH "Include=\"Microsoft.Web.WebView2\" Version=\"([^\"]+)\"" _ "${velkora_webview2_project}")
set(VELKORA_WEBVIEW2_VERSION "${CMAKE_MATCH_1}")
set(VELKORA_WEBVIEW2_SDK_DIR
  "${PROJECT_SOURCE_DIR}/build/nuget/microsoft.web.webview2/${VELKORA_WEBVIEW2_VERSION}/build/native"
  CACHE PATH "The native folder of the Microsoft.Web.WebView2 package")
if(NOT EXISTS "${VELKORA_WEBVIEW2_SDK_DIR}/include/WebView2.h")
  message(FATAL_ERROR "WebView2 SDK ${VELKORA_WEBVIEW2_VERSION} not found in ${VELKORA_WEBVIEW2_SDK_DIR}: install the .NET SDK (the dotnet command) and run scripts/install-deps.sh")
endif()
set(VELKORA_WEBVIEW2_LOADER "${VELKORA_WEBVIEW2_SDK_DIR}/x64/WebView2Loader.dll")

add_library(velkora_webview2_sdk INTERFACE)
target_include_directories(velkora_webview2_sdk SYSTEM INTERFACE
  "${PROJECT_SOURCE_DIR}/cmake/webview2/include" "${VELKORA_WEBVIEW2_SDK_DIR}/include")
