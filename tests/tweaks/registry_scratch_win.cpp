#include "platform/win32/windows.hpp"
#include "registry_scratch.hpp"
#include "tweaks/reg_text.hpp"

namespace velkora::tweaks::testing {

void remove_key_tree(Hive hive, std::string_view path) {
    const std::u16string units = registry_name(path);
    const std::wstring wide(units.begin(), units.end());
    RegDeleteTreeW(hive == Hive::Hkcu ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, wide.c_str());
    RegDeleteKeyW(hive == Hive::Hkcu ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, wide.c_str());
}

// The Wine prefix belongs to the tests: the registry is used as it is, each scratch putting its trees back.
std::shared_ptr<void> use_scratch_registry() {
    return nullptr;
}

} // namespace velkora::tweaks::testing
