/*
 * Reads the processor's brand text from CPUID on x86 builds; other architectures get "".
 * processor_brand gathers the three brand leaves' bytes and passes them to brand_from_cpuid_bytes.
 */
#include "platform/system_facts.hpp"

#include "base/utf.hpp"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace velkora::platform {

std::string brand_from_cpuid_bytes(const std::array<std::uint8_t, 48>& bytes) {
    // With no zero byte, all 48 bytes are taken.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::string brand(bytes.begin(), end);
    return is_valid_utf8(brand) ? brand : std::string();
}

std::string processor_brand() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0x80000000u, eax, ebx, ecx, edx);
    // EAX of leaf 0x80000000 is the highest extended leaf; below 0x80000004, the brand leaves are
    // not all there.
    if (eax < 0x80000004u) {
        return {};
    }
    std::array<std::uint8_t, 48> bytes{};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        __cpuid(0x80000002u + leaf, eax, ebx, ecx, edx);
        const unsigned int registers[] = {eax, ebx, ecx, edx};
        for (unsigned int r = 0; r < 4; ++r) {
            for (unsigned int b = 0; b < 4; ++b) {
                // Low byte first: leaf 1, EBX (r 1), byte 2 lands at 16 + 4 + 2 = 22.
                bytes[leaf * 16 + r * 4 + b] = static_cast<std::uint8_t>(registers[r] >> (8 * b));
            }
        }
    }
    return brand_from_cpuid_bytes(bytes);
#else
    return {};
#endif
}

} // namespace velkora::platform
