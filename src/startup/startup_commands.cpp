/*
 * Wraps the startup list and switch as commands over the real Windows places. The list becomes a
 * JSON array, a successful switch returns JSON null, and a failure's error is passed on unchanged.
 */
#include "startup/startup_commands.hpp"

#include "startup/run_sources.hpp"
#include "startup/startup_list.hpp"
#include "startup/startup_switch.hpp"

namespace velkora::startup {

CommandResult<Json> list_startup() {
    Json items = Json::array();
    for (const auto& item : list_startup_items(windows_startup_places())) {
        items.push_back(to_json(item));
    }
    return items;
}

CommandResult<Json> set_startup(const std::string& id, bool enabled) {
    if (auto switched = switch_startup_item(windows_startup_places(), id, enabled); !switched) {
        return std::unexpected(switched.error());
    }
    return Json(nullptr);
}

} // namespace velkora::startup
