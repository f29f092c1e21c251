#include "cleanup/target_folder_walk.hpp"

namespace velkora::cleanup {
namespace {

using Walk = void (*)(const NativePath&, Prefix, Counters&);

struct WalkPair {
    Walk unless_link;
    Walk following_link;
};

constexpr WalkPair measuring{dir_usage, dir_usage_following_link};
constexpr WalkPair cleaning{clean_dir, clean_dir_following_link};

Walk chosen(const WalkPair& walks, FolderOwner owner, bool with_user_rights) {
    return enters_folder_link(owner, with_user_rights) ? walks.following_link : walks.unless_link;
}

void walk_with_owner_rights(const WalkPair& walks, const TargetFolder& folder, Prefix prefix,
                            Counters& counters, const platform::UserRights& rights) {
    if (folder.path.empty()) {
        return; // an unset variable: nothing to walk, and no rights to take on for it
    }
    if (folder.owner == FolderOwner::user &&
        rights.run_as_user([&] { chosen(walks, folder.owner, true)(folder.path, prefix, counters); })) {
        return;
    }
    chosen(walks, folder.owner, false)(folder.path, prefix, counters);
}

} // namespace

bool enters_folder_link(FolderOwner owner, bool with_user_rights) {
    return owner == FolderOwner::user && with_user_rights;
}

void measure_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                           const platform::UserRights& rights) {
    walk_with_owner_rights(measuring, folder, prefix, counters, rights);
}

void clean_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                         const platform::UserRights& rights) {
    walk_with_owner_rights(cleaning, folder, prefix, counters, rights);
}

} // namespace velkora::cleanup
