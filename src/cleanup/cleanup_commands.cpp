/*
 * Runs the cleanup scan and cleanup commands over the target table. The scan measures every target
 * and reports each with its texts, its default selection and its bytes and files. Cleaning handles
 * only the requested targets and reports the summed bytes freed and files removed. The recycle bin
 * is measured and emptied through its own statistics and emptying call. Every other target is
 * walked folder by folder with the given user rights and machine roots.
 */
#include "cleanup/cleanup_commands.hpp"

#include "cleanup/cleanup_targets.hpp"
#include "cleanup/recycle_bin_stats.hpp"
#include "cleanup/target_folder_walk.hpp"

#include <algorithm>

namespace velkora::cleanup {
namespace {

constexpr std::string_view recycle_bin_id = "recycle_bin";

// The recycle bin is measured by the bin's own statistics, and any other target by adding up the
// counts of each of its folders.
Counters measure(const CleanupTarget& target, const platform::UserRights& rights, const MachineRoots& roots) {
    if (target.id == recycle_bin_id) {
        const RecycleBinStats stats = recycle_bin_stats();
        return {stats.bytes, stats.items};
    }
    Counters counters;
    for (const TargetFolder& folder : target.folders()) {
        measure_target_folder(folder, target.prefix, counters, rights, roots);
    }
    return counters;
}

// The size and count are those asked before emptying, added only when emptying succeeded.
void empty_recycle_bin(Counters& counters) {
    const RecycleBinStats stats = recycle_bin_stats();
    if (platform::empty_recycle_bin()) {
        counters.bytes += stats.bytes;
        counters.files += stats.items;
    }
}

// An id that names no target in the table matches nothing and is ignored without error.
bool is_requested(const CleanupTarget& target, const std::vector<std::string>& ids) {
    return std::ranges::any_of(ids, [&](const std::string& id) { return id == target.id; });
}

} // namespace

CommandResult<Json> scan_cleanup() {
    return scan_cleanup_with(platform::SystemUserRights(), SystemMachineRoots());
}

CommandResult<Json> run_cleanup(const std::vector<std::string>& ids) {
    return run_cleanup_with(ids, platform::SystemUserRights(), SystemMachineRoots());
}

// Produces one item per table entry in table order, including targets whose counters stay at zero.
CommandResult<Json> scan_cleanup_with(const platform::UserRights& rights, const MachineRoots& roots) {
    Json items = Json::array();
    for (const CleanupTarget& target : cleanup_targets()) {
        const Counters counters = measure(target, rights, roots);
        Json item = Json::object();
        item["id"] = target.id;
        item["name"] = target.name;
        item["desc"] = target.desc;
        item["defaultSelected"] = target.default_selected;
        item["bytes"] = counters.bytes;
        item["files"] = counters.files;
        items.push_back(std::move(item));
    }
    return items;
}

CommandResult<Json> run_cleanup_with(const std::vector<std::string>& ids, const platform::UserRights& rights,
                                     const MachineRoots& roots) {
    Counters counters;
    // Table order, each target at most once, whatever the order or repetitions of ids.
    for (const CleanupTarget& target : cleanup_targets()) {
        if (!is_requested(target, ids)) {
            continue;
        }
        // The recycle bin target has no folders, so it is emptied as a whole instead of being
        // walked.
        if (target.id == recycle_bin_id) {
            empty_recycle_bin(counters);
            continue;
        }
        for (const TargetFolder& folder : target.folders()) {
            clean_target_folder(folder, target.prefix, counters, rights, roots);
        }
    }
    // freed sums the bytes over every requested target. files counts the deleted files plus the
    // recycle bin items.
    Json report = Json::object();
    report["freed"] = counters.bytes;
    report["files"] = counters.files;
    return report;
}

} // namespace velkora::cleanup
