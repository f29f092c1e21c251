#include "platform/file_system.hpp"
#include "platform/recycle_bin.hpp"

#include <cstdlib>
#include <optional>

namespace velkora::platform {
namespace {

// $XDG_DATA_HOME/Trash; a relative XDG_DATA_HOME is ignored, as the base-directory rules say.
std::optional<std::string> trash_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        return std::string(data_home) + "/Trash";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return std::nullopt;
    }
    return std::string(home) + "/.local/share/Trash";
}

// The size of an item: a file's length, or the total of the files under a folder; links count nothing.
// The recursion is bounded by the descriptors a process may hold open.
std::uint64_t item_size(const Folder& folder, const FolderEntry& entry) {
    auto info = folder.entry_info(entry);
    if (!info || info->type == EntryType::link) {
        return 0;
    }
    if (info->type == EntryType::file) {
        return info->size;
    }
    auto sub = folder.open_subfolder(entry);
    if (!sub) {
        return 0;
    }
    auto listing = sub->list();
    std::uint64_t total = 0;
    while (auto inner = listing ? listing->next() : std::nullopt) {
        total += item_size(*sub, *inner);
    }
    return total;
}

// Removes an item, a link itself rather than what it points at; true when it is gone.
bool remove_item(const Folder& folder, const FolderEntry& entry) {
    auto info = folder.entry_info(entry);
    if (!info) {
        return false;
    }
    if (info->type != EntryType::directory) {
        return folder.delete_file(entry, OtherNames::delete_name).has_value();
    }
    auto sub = folder.open_subfolder(entry);
    if (!sub) {
        return false;
    }
    auto listing = sub->list();
    if (!listing) {
        return false;
    }
    bool all_removed = true;
    while (auto inner = listing->next()) {
        all_removed = remove_item(*sub, *inner) && all_removed;
    }
    return folder.remove_subfolder(entry).has_value() && all_removed;
}

} // namespace

OsResult<RecycleBinContents> query_recycle_bin() {
    auto trash = trash_folder();
    if (!trash) {
        return os_failure("getenv", win_error::path_not_found);
    }
    auto files = Folder::open(*trash + "/files", FolderHold::shared);
    if (!files) {
        return RecycleBinContents{}; // no Trash yet: nothing in it
    }
    auto listing = files->list();
    if (!listing) {
        return std::unexpected(listing.error());
    }
    RecycleBinContents contents;
    while (auto entry = listing->next()) {
        ++contents.items;
        contents.bytes += static_cast<std::int64_t>(item_size(*files, *entry));
    }
    return contents;
}

OsResult<void> empty_recycle_bin() {
    auto trash = trash_folder();
    if (!trash) {
        return os_failure("getenv", win_error::path_not_found);
    }
    bool all_removed = true;
    for (const char* part : {"/files", "/info"}) {
        auto folder = Folder::open(*trash + part, FolderHold::pinned);
        if (!folder) {
            all_removed = all_removed && folder.error().code == win_error::file_not_found;
            continue;
        }
        auto listing = folder->list();
        while (auto entry = listing ? listing->next() : std::nullopt) {
            all_removed = remove_item(*folder, *entry) && all_removed;
        }
        all_removed = all_removed && listing.has_value();
    }
    if (!all_removed) {
        return os_failure("unlinkat", win_error::access_denied);
    }
    return {};
}

} // namespace velkora::platform
