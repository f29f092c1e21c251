/*
 * Reports the processor count, the physical memory size and the host name from sysconf and
 * gethostname, each falling back to 0 or nullopt when the system gives no usable answer.
 */
#include "base/utf.hpp"
#include "platform/system_facts.hpp"

#include <array>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace velkora::platform {

std::uint32_t logical_processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, so any count not above zero is reported as 0.
    return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

std::uint64_t total_physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) {
        return 0;
    }
    // Multiplied in 64 bits: for example 4,194,304 pages of 4096 bytes give 17,179,869,184 bytes.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::optional<std::string> dns_host_name() {
    std::array<char, HOST_NAME_MAX + 1> buffer{};
    // One byte is kept back so the name always ends with a NUL, even when truncated.
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return std::nullopt;
    }
    // strnlen stays within the buffer.
    std::string name(buffer.data(), strnlen(buffer.data(), buffer.size()));
    // A name that is not valid UTF-8 is reported as absent rather than passed on.
    if (!is_valid_utf8(name)) {
        return std::nullopt;
    }
    return name;
}

} // namespace velkora::platform
