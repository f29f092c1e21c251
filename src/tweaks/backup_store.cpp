#include "tweaks/backup_store.hpp"

#include "platform/backup_files.hpp"
#include "tweaks/backup_json.hpp"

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

bool is_missing(const platform::OsError& error) {
    return error.code == platform::win_error::file_not_found ||
           error.code == platform::win_error::path_not_found;
}

bool is_blank(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

std::filesystem::path backup_path() {
    return platform::join_path(backup_location().folder, file_name);
}

LoadedBackup load_backup() {
    const BackupLocation location = backup_location();
    auto bytes = platform::read_whole_file(location.folder, file_name, location.place);
    if (!bytes) {
        return {{}, is_missing(bytes.error()) ? BackupFound::Missing : BackupFound::Unreadable};
    }
    if (is_blank(*bytes)) {
        return {{}, BackupFound::Read}; // nothing in it to lose
    }
    if (auto map = parse_backup_text(*bytes)) {
        return {std::move(*map), BackupFound::Read};
    }
    return {{}, BackupFound::Unreadable};
}

CommandResult<void> save_backup(const BackupMap& map, BackupFound loaded) {
    const BackupLocation location = backup_location();
    if (auto created = platform::create_folders(location.folder, location.place); !created) {
        return command_error(created.error().message());
    }
    // The load counted the file as empty, so the map lacks every entry it holds: it is kept beside.
    if (loaded == BackupFound::Unreadable) {
        if (auto kept = platform::move_unreadable_aside(location.folder, file_name, location.place); !kept) {
            return command_error("Não foi possível salvar o backup: " + kept.error().message());
        }
    }
    if (auto replaced = platform::replace_file(location.folder, file_name, backup_text(map), location.place);
        !replaced) {
        return command_error("Não foi possível salvar o backup: " + replaced.error().message());
    }
    return {};
}

} // namespace velkora::tweaks
