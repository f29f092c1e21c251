#pragma once

// What the machine's profile reads from the system itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velkora::platform {

// The brand that CPUID's leaves 0x80000002..4 give, up to its first zero byte; "" when the
// processor has no such leaves or the bytes are not valid UTF-8. Every logical processor has it.
std::string processor_brand();

// The 48 bytes of those leaves (EAX, EBX, ECX, EDX of each, little-endian) as a brand text.
std::string brand_from_cpuid_bytes(const std::array<std::uint8_t, 48>& bytes);

std::uint32_t logical_processor_count();

// The total physical memory in bytes; 0 when it cannot be read.
std::uint64_t total_physical_memory();

// The computer's DNS host name; nullopt when it cannot be read or is not valid Unicode.
std::optional<std::string> dns_host_name();

} // namespace velkora::platform
