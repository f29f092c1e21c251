#pragma once

#include "base/json.hpp"
#include "platform/registry.hpp"
#include "startup/run_sources.hpp"

#include <string>
#include <vector>

namespace velkora::startup {

struct StartupItem {
    std::string id; // hive tag, "|", approved name, "|", value name: nothing escaped
    std::string name;
    std::string command;
    std::string scope;
    bool enabled = true;
};

Json to_json(const StartupItem& item);

// Every value of the sources' Run keys with its command and switch, sorted by lower-cased name
// (stable). Never fails: what cannot be read is left out, empty or enabled.
std::vector<StartupItem> list_startup_items(const StartupPlaces& places);

// The names of a Run key's values in enumeration order, without those whose name is not valid
// UTF-16 or whose type is above REG_QWORD.
std::vector<std::u16string> run_value_names(const platform::RegKey& run);

} // namespace velkora::startup
