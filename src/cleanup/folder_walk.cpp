#include "cleanup/folder_walk.hpp"

#include <vector>

namespace velkora::cleanup {
namespace {

using platform::EntryType;
using platform::Folder;
using platform::FolderEntry;
using platform::FolderHold;
using platform::FolderListing;

// One folder the walk is inside. The walk keeps them on a stack of its own rather than the thread's, so
// deep trees cannot overflow a worker's stack. Each level holds a descriptor or handle open, at most
// deepest_level + 1 of them.
struct Level {
    Folder folder;
    FolderListing listing;
    NativePath name; // in its parent; empty for the target folder
};

std::optional<Level> enter(platform::OsResult<Folder> folder, NativePath name) {
    if (!folder) {
        return std::nullopt;
    }
    auto listing = folder->list();
    if (!listing) {
        return std::nullopt;
    }
    return Level{std::move(*folder), std::move(*listing), std::move(name)};
}

// What a walk does with the folder it is handed when that folder is itself a link.
enum class TopLink { skip, follow };

platform::OsResult<Folder> open_top(const NativePath& root, FolderHold hold, TopLink link) {
    return link == TopLink::follow ? Folder::open(root, hold) : Folder::open_unless_link(root, hold);
}

// Walks the target's tree depth-first, in listing order. on_file(folder, entry) sees each file that
// belongs to the target; after_subfolder(parent, entry) is called once a subfolder has been walked (and is
// closed again), or could not be entered for any reason but being a link.
template <class OnFile, class AfterSubfolder>
void walk(platform::OsResult<Folder> folder, Prefix prefix, OnFile on_file, AfterSubfolder after_subfolder) {
    auto top = enter(std::move(folder), {});
    if (!top) {
        return;
    }
    std::vector<Level> stack;
    stack.push_back(std::move(*top));
    while (!stack.empty()) {
        Level& level = stack.back();
        auto entry = level.listing.next();
        if (!entry) {
            const NativePath name = std::move(level.name);
            stack.pop_back();
            if (!stack.empty()) {
                after_subfolder(stack.back().folder, FolderEntry{name});
            }
            continue;
        }
        // With a prefix only files passing it belong, so a name failing it needs no further look.
        if (!name_has_prefix(entry->name, prefix)) {
            continue;
        }
        auto type = level.folder.entry_type(*entry);
        if (!type || *type == EntryType::link) {
            continue;
        }
        if (*type == EntryType::file) {
            on_file(level.folder, *entry);
            continue;
        }
        if (prefix) {
            continue;
        }
        // The target folder is level 0 on the stack; past the deepest level a folder stays, not removed
        // even when empty.
        if (stack.size() > deepest_level) {
            continue;
        }
        auto subfolder = level.folder.open_subfolder(*entry);
        if (!subfolder && subfolder.error().code == platform::reparse_point_encountered) {
            continue; // turned into a link since it was listed
        }
        auto sublevel = enter(std::move(subfolder), NativePath(entry->name));
        if (!sublevel) {
            after_subfolder(level.folder, *entry);
            continue;
        }
        stack.push_back(std::move(*sublevel));
    }
}

void measure(platform::OsResult<Folder> folder, Prefix prefix, Counters& counters) {
    walk(
        std::move(folder), prefix,
        [&](const Folder& parent, const FolderEntry& entry) {
            auto info = parent.entry_info(entry);
            if (info && info->type == EntryType::file && !info->other_names) {
                counters.bytes += info->size;
                ++counters.files;
            }
        },
        [](const Folder&, const FolderEntry&) {});
}

void clean(platform::OsResult<Folder> folder, Prefix prefix, Counters& counters) {
    walk(
        std::move(folder), prefix,
        [&](const Folder& parent, const FolderEntry& entry) {
            if (auto deleted = parent.delete_file(entry, platform::OtherNames::keep)) {
                counters.bytes += *deleted;
                ++counters.files;
            }
        },
        // Fails, and that is fine, while the subfolder still holds anything.
        [](const Folder& parent, const FolderEntry& entry) { (void)parent.remove_subfolder(entry); });
}

} // namespace

void dir_usage(const NativePath& folder, Prefix prefix, Counters& counters) {
    measure(open_top(folder, FolderHold::shared, TopLink::skip), prefix, counters);
}

void dir_usage_following_link(const NativePath& folder, Prefix prefix, Counters& counters) {
    measure(open_top(folder, FolderHold::shared, TopLink::follow), prefix, counters);
}

void clean_dir(const NativePath& folder, Prefix prefix, Counters& counters) {
    clean(open_top(folder, FolderHold::pinned, TopLink::skip), prefix, counters);
}

void clean_dir_following_link(const NativePath& folder, Prefix prefix, Counters& counters) {
    clean(open_top(folder, FolderHold::pinned, TopLink::follow), prefix, counters);
}

void measure_open_folder(Folder folder, Prefix prefix, Counters& counters) {
    measure(std::move(folder), prefix, counters);
}

void clean_open_folder(Folder folder, Prefix prefix, Counters& counters) {
    clean(std::move(folder), prefix, counters);
}

} // namespace velkora::cleanup
