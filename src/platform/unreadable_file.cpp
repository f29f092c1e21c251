#include "platform/backup_files.hpp"

#include <cstdio>

namespace velkora::platform {

std::string unreadable_name(std::string_view name, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(when - day));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02lld%02lld%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return std::string(name) + ".unreadable-" + stamp;
}

OsResult<void> move_unreadable_aside(const std::filesystem::path& folder, std::string_view name,
                                     FolderPlace place) {
    const std::string first = unreadable_name(name, std::chrono::system_clock::now());
    for (int taken = 1;; ++taken) {
        const std::string aside = taken == 1 ? first : first + "-" + std::to_string(taken);
        auto moved = rename_if_free(folder, name, aside, place);
        if (moved) {
            return {};
        }
        const std::uint32_t code = moved.error().code;
        if (code == win_error::file_not_found || code == win_error::path_not_found) {
            return {}; // gone since it was read: nothing left to lose
        }
        if (code != win_error::already_exists) {
            return moved;
        }
    }
}

} // namespace velkora::platform
