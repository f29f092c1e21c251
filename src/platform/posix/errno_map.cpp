/*
 * Translates errno values into the Windows error numbers that the rest of the platform layer
 * reports. Several errno values share one number.
 */
#include "platform/posix/errno_map.hpp"

#include "platform/os_error.hpp"

#include <cerrno>

namespace velkora::platform {

std::uint32_t win_error_from_errno(int error_number) {
    switch (error_number) {
    // Zero, meaning no error at all, maps to success.
    case 0:
        return win_error::success;
    case ENOENT:
        return win_error::file_not_found;
    case ENOTDIR:
    // A loop of symbolic links counts as a bad path, as a component that is not a folder does.
    case ELOOP:
        return win_error::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
        return win_error::access_denied;
    case EBADF:
        return win_error::invalid_handle;
    case ENOMEM:
        return win_error::not_enough_memory;
    case EBUSY:
    case ETXTBSY:
        return win_error::sharing_violation;
    case EEXIST:
        return win_error::already_exists;
    case EINVAL:
        return win_error::invalid_parameter;
    case EPIPE:
        return win_error::broken_pipe;
    case ENOSPC:
    case EDQUOT:
        return win_error::disk_full;
    case ENOTEMPTY:
        return win_error::dir_not_empty;
    case ENAMETOOLONG:
        return win_error::filename_exced_range;
    case EISDIR:
        return win_error::directory;
    // Every errno not listed, EIO among them, becomes write_fault; read_whole_file puts read_fault
    // in place of EIO itself.
    default:
        return win_error::write_fault;
    }
}

} // namespace velkora::platform
