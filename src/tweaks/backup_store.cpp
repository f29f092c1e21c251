/*
 * Loads and saves the tweaks' backup file in the user's tweaks folder, and records what each load
 * found so that the next save can act on it. load_backup reads the whole file through the platform
 * layer and turns the result into a BackupFound: a missing file or folder, a read that failed
 * (with its message), a non-regular entry, a file with only blanks, text that parses, or text that
 * does not. save_backup decides from that recorded finding and never reads the file again. It
 * refuses after ReadFailed, keeps the old file aside after Unreadable, and otherwise replaces it.
 * The two notice functions build the user's messages from the same path and file name.
 */
#include "tweaks/backup_store.hpp"

#include "base/utf.hpp"
#include "platform/backup_files.hpp"
#include "tweaks/backup_json.hpp"

namespace velkora::tweaks {
namespace {

// The one name used by backup_path, the load, the save and the unreadable notice's description of
// the kept copy.
constexpr std::string_view file_name = "backup.json";

// Both codes mean nothing is there to lose: path_not_found covers a tweaks folder that does not
// exist yet.
bool is_missing(const platform::OsError& error) {
    return error.code == platform::win_error::file_not_found ||
           error.code == platform::win_error::path_not_found;
}

// An empty file also passes, since find_first_not_of on an empty view gives npos, so it loads as
// Read with no entries.
bool is_blank(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A path as the page shows it: UTF-8, whatever the platform's own encoding.
std::string path_text(const std::filesystem::path& path) {
    // u8string yields char8_t units, which are reinterpreted as char so that utf8_lossy can turn
    // them into the message's UTF-8 text.
    const std::u8string text = path.u8string();
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string save_failure(const platform::OsError& error) {
    return "Não foi possível salvar o backup: " + error.message();
}

} // namespace

std::filesystem::path backup_path() {
    return platform::join_path(platform::tweaks_folder().path, file_name);
}

LoadedBackup load_backup() {
    const platform::TweaksFolder folder = platform::tweaks_folder();
    auto file = platform::read_whole_file(folder.path, file_name, folder.place);
    // Only the two not-found codes mean Missing; every other error becomes ReadFailed, carrying
    // the path and the error text that the save and the batches refuse with.
    if (!file) {
        if (is_missing(file.error())) {
            return {{}, BackupFound::Missing, {}};
        }
        return {{},
                BackupFound::ReadFailed,
                "Não foi possível ler o backup (" + path_text(platform::join_path(folder.path, file_name)) +
                    "): " + file.error().message()};
    }
    // A non-regular entry is treated like a file that breaks a reading rule: it gives no entries
    // and is Unreadable, so the next save keeps it aside instead of overwriting it.
    if (!file->regular) {
        return {{}, BackupFound::Unreadable, {}};
    }
    if (is_blank(file->bytes)) {
        return {{}, BackupFound::Read, {}}; // nothing in it to lose
    }
    // The parser refuses the whole file on any rule, so a partly valid file also yields no
    // entries.
    if (auto map = parse_backup_text(file->bytes)) {
        return {std::move(*map), BackupFound::Read, {}};
    }
    return {{}, BackupFound::Unreadable, {}};
}

CommandResult<void> save_backup(const BackupMap& map, BackupFile& file) {
    // A failed read leaves the old contents unknown, so nothing is written over them.
    if (file.found == BackupFound::ReadFailed) {
        return command_error("Não foi possível salvar o backup: o arquivo anterior não pôde ser lido");
    }
    const platform::TweaksFolder folder = platform::tweaks_folder();
    // The folder may be absent after a Missing load, so it is created before any write.
    if (auto created = platform::create_folders(folder.path, folder.place); !created) {
        return command_error(created.error().message());
    }
    // The load counted the file as empty, so the map lacks every entry it holds: it is kept beside.
    const auto old =
        file.found == BackupFound::Unreadable ? platform::OldFile::KeepAside : platform::OldFile::Replace;
    auto replaced = platform::replace_file(folder.path, file_name, backup_text(map), folder.place, old);
    if (!replaced) {
        return command_error(save_failure(replaced.error()));
    }
    // The success value is set only when the old file was kept aside; it is joined to the folder
    // so that file.kept holds a full path.
    if (*replaced) {
        file.kept = platform::join_path(folder.path, **replaced);
    }
    // The file now holds this map, so a second save in the same operation replaces it instead of
    // keeping another copy aside.
    file.found = BackupFound::Read;
    return {};
}

CommandResult<void> save_backup(const BackupMap& map, BackupFound loaded) {
    // kept starts empty and is dropped on return, so a caller of this overload never learns where
    // an unreadable file was kept.
    BackupFile file{loaded, std::nullopt};
    return save_backup(map, file);
}

std::string kept_aside_notice(const std::filesystem::path& kept) {
    return "O backup anterior não pôde ser lido e foi guardado em " + path_text(kept) +
           "; os ajustes que ele registrava não podem ser revertidos pelo Velkora.";
}

std::string unreadable_notice() {
    // The folder is backup_path's parent and the kept name is file_name with a suffix, so the
    // message points at the places save_backup uses.
    const std::filesystem::path file = backup_path();
    return "O backup " + path_text(file) +
           " não pôde ser lido; os ajustes que ele registrava não podem ser revertidos pelo Velkora. "
           "Ele será guardado em " +
           path_text(file.parent_path()) + ", como " + std::string(file_name) +
           ".unreadable-<data e hora UTC>, quando o backup for salvo de novo.";
}

} // namespace velkora::tweaks
