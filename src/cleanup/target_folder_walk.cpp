/*
 * Walks one target folder for measuring or cleaning, choosing the rights by the folder's owner.
 * Two fixed tables pair each job's link-following walk and open-folder walk with its folder hold:
 * shared for measuring, pinned for cleaning. A machine folder is opened component by component
 * under its system root and then walked. A user folder's path is walked inside the user's rights.
 * An empty path, an unknown root or a refused open skips the folder.
 */
#include "cleanup/target_folder_walk.hpp"

#include <algorithm>
#include <vector>

namespace velkora::cleanup {
namespace {

using platform::Folder;
using platform::FolderHold;

using PathWalk = void (*)(const NativePath&, Prefix, Counters&);
using OpenWalk = void (*)(Folder, Prefix, Counters&);

struct Walks {
    PathWalk following_link;
    OpenWalk open_folder;
    FolderHold hold;
};

constexpr Walks measuring{dir_usage_following_link, measure_open_folder, FolderHold::shared};
constexpr Walks cleaning{clean_dir_following_link, clean_open_folder, FolderHold::pinned};

FolderWalk walk_machine_folder(const Walks& walks, const TargetFolder& folder, Prefix prefix,
                               Counters& counters, const MachineRoots& roots) {
    const NativePath root = roots.folder(folder.root);
    if (root.empty()) {
        return FolderWalk::skipped;
    }
    auto opened = open_machine_folder(root, folder.path, walks.hold);
    // Any refusal along the path, a reparse point included, skips the folder instead of failing
    // the whole walk.
    if (!opened) {
        return FolderWalk::skipped;
    }
    walks.open_folder(std::move(*opened), prefix, counters);
    return FolderWalk::from_machine_root;
}

FolderWalk walk_with_owner_rights(const Walks& walks, const TargetFolder& folder, Prefix prefix,
                                  Counters& counters, const platform::UserRights& rights,
                                  const MachineRoots& roots) {
    if (folder.owner == FolderOwner::machine) {
        return walk_machine_folder(walks, folder, prefix, counters, roots);
    }
    if (folder.path.empty()) {
        return FolderWalk::skipped; // an unset variable: nothing to walk, and no rights to take on for it
    }
    // The walk runs only if the user's rights can be taken on; a false answer becomes skipped
    // through folder_walk_for.
    const bool available = rights.run_as_user([&] { walks.following_link(folder.path, prefix, counters); });
    return folder_walk_for(folder.owner, available);
}

} // namespace

FolderWalk folder_walk_for(FolderOwner owner, bool user_rights_available) {
    if (owner == FolderOwner::machine) {
        return FolderWalk::from_machine_root;
    }
    return user_rights_available ? FolderWalk::as_user : FolderWalk::skipped;
}

platform::OsResult<Folder> open_machine_folder(const NativePath& root, const NativePath& below,
                                               FolderHold hold) {
    std::vector<NativePath> components;
    // Splits below at each separator, dropping empty pieces: "a\\\\b\\" gives "a" and "b". When
    // find answers npos, min turns it into size(), and start then passes the end.
    for (std::size_t start = 0; start < below.size();) {
        const std::size_t end = std::min(below.find(platform::path_separator, start), below.size());
        if (end > start) {
            components.push_back(below.substr(start, end - start));
        }
        start = end + 1;
    }
    // Only the folder walked is held as asked; the ones above it are passed through.
    const auto hold_at = [&](std::size_t depth) {
        // With two components, the root and the first are opened shared and only the second takes
        // hold; with none, the root itself takes hold.
        return depth == components.size() ? hold : FolderHold::shared;
    };
    auto folder = Folder::open_unless_link(root, hold_at(0));
    // Stops at the first failure, so the answer carries that component's error.
    for (std::size_t i = 0; folder && i < components.size(); ++i) {
        folder = folder->open_subfolder_named(components[i], hold_at(i + 1));
    }
    return folder;
}

FolderWalk measure_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                                 const platform::UserRights& rights, const MachineRoots& roots) {
    return walk_with_owner_rights(measuring, folder, prefix, counters, rights, roots);
}

FolderWalk clean_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                               const platform::UserRights& rights, const MachineRoots& roots) {
    return walk_with_owner_rights(cleaning, folder, prefix, counters, rights, roots);
}

} // namespace velkora::cleanup
