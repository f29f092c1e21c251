#pragma once

#include "platform/recycle_bin.hpp"

#include <cstdint>

namespace velkora::cleanup {

struct RecycleBinStats {
    std::uint64_t bytes = 0;
    std::uint64_t items = 0;
};

// What the Recycle Bins of all drives hold; (0, 0) when they cannot be asked.
RecycleBinStats recycle_bin_stats();

// A query's answer as stats: a failure gives (0, 0), a negative number 0.
RecycleBinStats stats_from(const platform::OsResult<platform::RecycleBinContents>& query);

} // namespace velkora::cleanup
