// Any bytes given to the backup file's reader: it must never crash, and whatever it accepts must be
// written back as a text that reads as the same map and writes again unchanged.

#include "tweaks/backup_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkora::tweaks;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto map = parse_backup_text(bytes);
    if (!map) {
        return 0;
    }
    const std::string text = backup_text(*map);
    const auto again = parse_backup_text(text);
    if (!again || *again != *map || backup_text(*again) != text) {
        __builtin_trap();
    }
    return 0;
}
