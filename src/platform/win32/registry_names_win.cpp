#include "platform/registry_names.hpp"
#include "platform/win32/windows.hpp"

#include <limits>

namespace velkora::platform {

// CompareStringOrdinal ignoring case upper-cases each unit by the table the registry itself uses.
bool same_registry_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size() || a.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    const auto* wide_a = reinterpret_cast<const wchar_t*>(a.data());
    const auto* wide_b = reinterpret_cast<const wchar_t*>(b.data());
    const int length = static_cast<int>(a.size());
    return CompareStringOrdinal(wide_a, length, wide_b, length, TRUE) == CSTR_EQUAL;
}

} // namespace velkora::platform
