/*
 * Names and places a file aside once it cannot be read. The name gets a UTC time stamp, and
 * place_aside tries that name and numbered variants through a caller's action until one is free.
 */
#include "platform/backup_files.hpp"

#include <cstdio>

namespace velkora::platform {

std::string unreadable_name(std::string_view name, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(when - day));
    char stamp[32];
    // The stamp has the shape YYYYMMDDTHHMMSSZ with seconds floored, so "a.json" becomes
    // "a.json.unreadable-" followed by it.
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02lld%02lld%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return std::string(name) + ".unreadable-" + stamp;
}

OsResult<std::string> place_aside(std::string_view name,
                                  const std::function<OsResult<void>(const std::string&)>& place_at) {
    const std::string first = unreadable_name(name, std::chrono::system_clock::now());
    for (int taken = 1;; ++taken) {
        // Names go on as first, first-2, first-3; only already_exists moves on, and any other
        // failure ends the search.
        std::string aside = taken == 1 ? first : first + "-" + std::to_string(taken);
        auto placed = place_at(aside);
        if (placed) {
            return aside;
        }
        if (placed.error().code != win_error::already_exists) {
            return std::unexpected(placed.error());
        }
    }
}

} // namespace velkora::platform
