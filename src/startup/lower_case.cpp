/*
 * Lower-cases UTF-16 text into code points. Valid surrogate pairs are joined, each code point is
 * looked up in a sorted table, and code points with no row are copied unchanged.
 */
#include "startup/lower_case.hpp"

#include "lower_case_table.hpp"

#include <algorithm>

namespace velkora::startup {
namespace {

void append_lower(std::u32string& out, char32_t code) {
    const auto* end = std::end(lower_case_table);
    // The binary search relies on the table being sorted by code.
    const auto* row =
        std::lower_bound(std::begin(lower_case_table), end, code,
                         [](const LowerCaseRow& entry, char32_t wanted) { return entry.code < wanted; });
    if (row == end || row->code != code) {
        out.push_back(code);
        return;
    }
    // Zero slots are padding, so one row can yield one or several code points.
    for (const char32_t lower : row->lower) {
        if (lower != 0) {
            out.push_back(lower);
        }
    }
}

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::u32string full_lower_case(std::u16string_view text) {
    std::u32string lower;
    lower.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A lone or out-of-order surrogate goes through as a code point of its own.
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        append_lower(lower, code);
    }
    return lower;
}

} // namespace velkora::startup
