#pragma once

namespace velkora::platform {

// From now on a library loaded by bare name comes from System32 alone (Windows): never the current
// folder, the program's folder or a PATH folder, where a standard user may have put one. The
// program loads its own WebView2Loader.dll by full path. Linux: nothing to do. Called first at start.
void restrict_library_search();

} // namespace velkora::platform
