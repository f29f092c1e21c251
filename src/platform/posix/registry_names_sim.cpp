/*
 * Compares registry names with the same rule the simulated registry tree uses.
 */
#include "platform/posix/registry_sim_tree.hpp"
#include "platform/registry_names.hpp"

namespace velkora::platform {

bool same_registry_name(std::u16string_view a, std::u16string_view b) {
    return posix::same_name(a, b);
}

} // namespace velkora::platform
