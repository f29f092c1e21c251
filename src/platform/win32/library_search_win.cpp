#include "platform/library_search.hpp"
#include "platform/win32/windows.hpp"

namespace velkora::platform {

void restrict_library_search() {
    // Windows 8 and later have it; a system without it keeps its safe search mode.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace velkora::platform
