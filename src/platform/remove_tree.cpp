#include "platform/remove_tree.hpp"

#include "platform/file_system.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace velkora::platform {
namespace {

// One folder the removal is inside, on a stack of its own so that a deep tree cannot overflow a thread's.
struct Level {
    Folder folder;
    FolderListing listing;
    NativePath name; // in its parent
};

std::optional<Level> enter(OsResult<Folder> folder, NativePath name) {
    if (!folder) {
        return std::nullopt;
    }
    auto listing = folder->list();
    if (!listing) {
        return std::nullopt;
    }
    return Level{std::move(*folder), std::move(*listing), std::move(name)};
}

NativePath native(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& text = path.native();
    return NativePath(text.begin(), text.end());
#else
    return path.native();
#endif
}

} // namespace

bool remove_tree(const std::filesystem::path& folder) {
    const std::filesystem::path parent_path = folder.parent_path();
    const NativePath name = native(folder.filename());
    if (name.empty() || parent_path.empty()) {
        return false;
    }
    auto parent = Folder::open(native(parent_path), FolderHold::pinned);
    if (!parent) {
        return false;
    }
    auto top = enter(parent->open_subfolder_named(name, FolderHold::pinned), name);
    if (!top) {
        return false;
    }
    std::vector<Level> stack;
    stack.push_back(std::move(*top));
    while (!stack.empty()) {
        Level& level = stack.back();
        auto entry = level.listing.next();
        if (!entry) {
            const NativePath done = std::move(level.name);
            stack.pop_back(); // closed before its removal: a pinned folder cannot be removed
            const Folder& above = stack.empty() ? *parent : stack.back().folder;
            if (auto removed = above.remove_subfolder(FolderEntry{done}); stack.empty()) {
                return removed.has_value();
            }
            continue;
        }
        auto type = level.folder.entry_type(*entry);
        if (!type) {
            continue;
        }
        if (*type != EntryType::directory) {
            (void)level.folder.delete_file(
                *entry, OtherNames::delete_name); // a link as itself where the system allows it
            continue;
        }
        auto subfolder = level.folder.open_subfolder(*entry);
        if (!subfolder && subfolder.error().code == reparse_point_encountered) {
            (void)level.folder.delete_file(*entry,
                                           OtherNames::delete_name); // turned into a link since it was listed
            continue;
        }
        if (auto sublevel = enter(std::move(subfolder), NativePath(entry->name))) {
            stack.push_back(std::move(*sublevel));
        }
    }
    return false;
}

} // namespace velkora::platform
