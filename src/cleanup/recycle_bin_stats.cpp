/*
 * Turns the platform's recycle bin query into unsigned statistics. A failed query gives zero bytes
 * and zero items, and a negative count from the query becomes zero.
 */
#include "cleanup/recycle_bin_stats.hpp"

namespace velkora::cleanup {
namespace {

std::uint64_t not_negative(std::int64_t number) {
    return number < 0 ? 0 : static_cast<std::uint64_t>(number);
}

} // namespace

RecycleBinStats stats_from(const platform::OsResult<platform::RecycleBinContents>& query) {
    if (!query) {
        return {};
    }
    return {not_negative(query->bytes), not_negative(query->items)};
}

RecycleBinStats recycle_bin_stats() {
    return stats_from(platform::query_recycle_bin());
}

} // namespace velkora::cleanup
