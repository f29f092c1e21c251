/*
 * Converts the tweaks' UTF-8 hives, key paths and value names into what the registry seam takes,
 * and reads registry string data back as UTF-8 text; read_reg_text decodes through
 * string_data_without_trailing_nuls.
 */
#include "tweaks/reg_text.hpp"

#include "base/utf.hpp"

#include <algorithm>

namespace velkora::tweaks {

platform::RegRoot hive_root(Hive hive) {
    return hive == Hive::Hkcu ? platform::RegRoot::CurrentUser : platform::RegRoot::LocalMachine;
}

std::u16string registry_name(std::string_view utf8) {
    // Texts here are the catalogue's or came through the strict JSON reader, so they are valid UTF-8.
    if (auto units = utf8_to_utf16(utf8)) {
        return std::move(*units);
    }
    // Reached only when strict conversion fails: the text goes through utf8_lossy and is converted
    // again, giving an empty string if that fails too.
    return utf8_to_utf16(utf8_lossy(utf8)).value_or(std::u16string());
}

std::u16string string_data_without_trailing_nuls(const std::vector<std::uint8_t>& bytes) {
    std::u16string units = utf16le_from_bytes(bytes);
    while (!units.empty() && units.back() == u'\0') {
        units.pop_back();
    }
    return units;
}

std::optional<std::string> read_reg_text(const platform::RegKey& key, std::u16string_view name) {
    auto value = platform::reg_query(key, name);
    if (!value) {
        return std::nullopt;
    }
    namespace type = platform::reg_type;
    if (value->type != type::sz && value->type != type::expand_sz && value->type != type::multi_sz) {
        return std::nullopt;
    }
    std::u16string units = string_data_without_trailing_nuls(value->bytes);
    if (value->type == type::multi_sz) {
        // The NULs still left are the separators between strings, so data "a\0b\0\0" reads as
        // "a\nb".
        std::ranges::replace(units, u'\0', u'\n');
    }
    return utf16_to_utf8_lossy(units);
}

} // namespace velkora::tweaks
