#include "tweaks/backup_store.hpp"

#include "platform/backup_files.hpp"
#include "tweaks/backup_json.hpp"

#include <chrono>
#include <cstdio>

namespace velkora::tweaks {
namespace {

constexpr std::string_view folder_name = "Velkora";
constexpr std::string_view file_name = "backup.json";

struct BackupLocation {
    std::filesystem::path folder;
    platform::FolderPlace place;
};

BackupLocation backup_location() {
    if (auto appdata = platform::appdata_folder()) {
        return {platform::join_path(*appdata, folder_name), platform::FolderPlace::Own};
    }
    return {platform::join_path(platform::temp_folder(), folder_name), platform::FolderPlace::Shared};
}

// "backup.json.unreadable-20261216T011500Z": what the file was, why it was kept and when (UTC).
std::string unreadable_name(std::chrono::system_clock::time_point when) {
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
    return std::string(file_name) + ".unreadable-" + stamp;
}

// A file that is there but could not be read or is not valid counted as empty at the load, so a save would
// lose every entry it holds: it is moved aside first, beside itself, never over an earlier one.
platform::OsResult<void> keep_unreadable_file(const BackupLocation& location) {
    const auto bytes = platform::read_whole_file(location.folder, file_name, location.place);
    if (bytes && bytes->find_first_not_of(" \t\r\n") == std::string::npos) {
        return {}; // nothing in it to lose
    }
    if (bytes ? parse_backup_text(*bytes).has_value()
              : bytes.error().code == platform::win_error::file_not_found ||
                    bytes.error().code == platform::win_error::path_not_found) {
        return {};
    }
    const std::string name = unreadable_name(std::chrono::system_clock::now());
    for (int taken = 1;; ++taken) {
        const std::string aside = taken == 1 ? name : name + "-" + std::to_string(taken);
        auto moved = platform::rename_if_free(location.folder, file_name, aside, location.place);
        if (moved || moved.error().code != platform::win_error::already_exists) {
            return moved;
        }
    }
}

} // namespace

std::filesystem::path backup_path() {
    return platform::join_path(backup_location().folder, file_name);
}

BackupMap load_backup() {
    const BackupLocation location = backup_location();
    auto bytes = platform::read_whole_file(location.folder, file_name, location.place);
    if (!bytes) {
        return {};
    }
    return parse_backup_text(*bytes).value_or(BackupMap{});
}

CommandResult<void> save_backup(const BackupMap& map) {
    const BackupLocation location = backup_location();
    if (auto created = platform::create_folders(location.folder, location.place); !created) {
        return command_error(created.error().message());
    }
    if (auto kept = keep_unreadable_file(location); !kept) {
        return command_error("Não foi possível salvar o backup: " + kept.error().message());
    }
    if (auto replaced = platform::replace_file(location.folder, file_name, backup_text(map), location.place);
        !replaced) {
        return command_error("Não foi possível salvar o backup: " + replaced.error().message());
    }
    return {};
}

} // namespace velkora::tweaks
