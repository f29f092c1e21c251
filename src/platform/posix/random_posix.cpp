/*
 * Fills a buffer from the kernel's random source, looping until every byte is written.
 */
#include "platform/posix/errno_map.hpp"
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

namespace velkora::platform {

OsResult<void> fill_random(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // Flags 0 block until the kernel's pool is initialized. A short result only advances
        // filled, so for example 32 bytes may arrive as 20 and then 12.
        const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_failure("getrandom", win_error_from_errno(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

} // namespace velkora::platform
