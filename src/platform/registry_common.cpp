#include "platform/registry.hpp"

#include <utility>

namespace velkora::platform {

OsResult<RegValue> reg_query(const RegKey& key, std::u16string_view name, std::uint32_t initial_capacity) {
    std::uint32_t capacity = initial_capacity;
    for (;;) {
        auto value = reg_query_once(key, name, capacity);
        if (value) {
            return std::move(*value);
        }
        if (value.error().error.code != win_error::more_data) {
            return std::unexpected(value.error().error);
        }
        // A value rewritten between two calls may report a size we already offered: grow anyway.
        const std::uint32_t required = value.error().required_data_size;
        capacity = required > capacity ? required : capacity * 2 + 1;
    }
}

} // namespace velkora::platform
