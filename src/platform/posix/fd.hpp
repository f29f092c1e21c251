/*
 * Adapts POSIX file descriptors to unique_handle: -1 means none, and an owned descriptor is closed
 * with close.
 */
#pragma once

#include "platform/unique_handle.hpp"

#include <unistd.h>

namespace velkora::platform::posix {

struct fd_traits {
    using pointer = int;
    static pointer invalid() noexcept { return -1; }
    static void close(pointer fd) noexcept { ::close(fd); }
};

using unique_fd = unique_handle<fd_traits>;

} // namespace velkora::platform::posix
