#pragma once

// Files and folders reached from a folder's open handle, never by a path: the name is resolved by the
// system inside that folder alone, so nothing above it can be swapped on the way. Each step also refuses
// to follow a link at the name itself.

#include "platform/os_error.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velkora::platform::win32 {

enum class EntryKind { file, folder };

// Opens name inside folder, without following it should it be a reparse point.
OsResult<unique_file_handle> open_in_folder(HANDLE folder, std::u16string_view name, EntryKind kind,
                                            ACCESS_MASK access, DWORD share);

struct HandleAttributes {
    DWORD attributes = 0;
    DWORD reparse_tag = 0;
};
OsResult<HandleAttributes> attributes_of(HANDLE handle);
struct HandleSize {
    std::uint64_t length = 0; // the end-of-file position
    std::uint32_t links = 1;  // its names, hard links included
};
OsResult<HandleSize> size_of(HANDLE handle);

// The name the system gives the open file or folder, below its volume ("\Windows\Temp").
OsResult<std::u16string> name_of(HANDLE handle);

// Whether two names are the same to the system: ordinal, ignoring case.
bool same_name(std::u16string_view a, std::u16string_view b);

// Whether child, opened as name inside parent (which the system named parent_name when it was opened), is
// that very entry. Under Wine, opening a name never stops at a Unix link: the handle is then the link's
// target, which its own name shows. On Windows the name always matches. A parent moved since it was
// opened is asked for its name again.
bool opened_as_named(HANDLE child, HANDLE parent, std::u16string_view parent_name, std::u16string_view name);
// The same for a child whose name the system gave already: under Wine each query of a name costs more the
// deeper it lies.
bool named_as_opened(std::u16string_view child_name, HANDLE parent, std::u16string_view parent_name,
                     std::u16string_view name);

// Deletes what handle holds open (it was opened with DELETE): with POSIX semantics, the name going at once
// and the read-only attribute ignored, where the system has that; else the plain delete disposition.
OsResult<void> delete_through(HANDLE handle);

} // namespace velkora::platform::win32
