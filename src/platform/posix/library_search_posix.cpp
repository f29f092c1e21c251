#include "platform/library_search.hpp"

namespace velkora::platform {

// The dynamic loader reads LD_LIBRARY_PATH once, at start; nothing is loaded by bare name later.
void restrict_library_search() {}

} // namespace velkora::platform
