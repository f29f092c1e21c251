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
    if (auto replaced = platform::replace_file(location.folder, file_name, backup_text(map), location.place);
        !replaced) {
        return command_error("Não foi possível salvar o backup: " + replaced.error().message());
    }
    return {};
}

} // namespace velkora::tweaks
