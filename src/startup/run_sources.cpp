#include "startup/run_sources.hpp"

namespace velkora::startup {

// Names the three Run keys that are read, the current user's first. It also names the parent of
// the StartupApproved keys, which is the same path below both roots.
StartupPlaces windows_startup_places() {
    using platform::RegRoot;
    return StartupPlaces{
        {
            {RegRoot::CurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Run",
             "Usuário atual"},
            {RegRoot::LocalMachine, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Run",
             "Todos os usuários"},
            // 32-bit programs' key by its explicit path: no registry-view flag is ever passed.
            {RegRoot::LocalMachine, u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
             "Run32", "Todos os usuários"},
        },
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved",
    };
}

std::string_view hive_tag(platform::RegRoot hive) {
    // Any root other than CurrentUser is tagged hklm.
    return hive == platform::RegRoot::CurrentUser ? "hkcu" : "hklm";
}

std::u16string approved_key_path(const StartupPlaces& places, std::string_view approved) {
    // For example, "Run32" gives ...\StartupApproved\Run32. Each byte becomes one unit, which
    // holds for the names Run and Run32.
    return places.approved_parent + u"\\" + std::u16string(approved.begin(), approved.end());
}

} // namespace velkora::startup
