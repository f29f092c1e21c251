/*
 * Reports the total size and item count of the recycle bins, and empties them with no
 * confirmation, progress window or sound. A failing HRESULT is passed on as the error number.
 */
#include "platform/recycle_bin.hpp"
#include "platform/win32/windows.hpp"

#include <shellapi.h>

namespace velkora::platform {

OsResult<RecycleBinContents> query_recycle_bin() {
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    const HRESULT result = SHQueryRecycleBinW(nullptr, &info);
    // Any result other than S_OK fails, including other success codes.
    if (result != S_OK) {
        return os_failure("SHQueryRecycleBinW", static_cast<std::uint32_t>(result));
    }
    return RecycleBinContents{info.i64Size, info.i64NumItems};
}

OsResult<void> empty_recycle_bin() {
    const HRESULT result =
        SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    if (result != S_OK) {
        return os_failure("SHEmptyRecycleBinW", static_cast<std::uint32_t>(result));
    }
    return {};
}

} // namespace velkora::platform
