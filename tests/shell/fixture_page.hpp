#pragma once

#include "shell/page_table.hpp"

namespace velkora::shell {

// The small page of tests/shell/fixture_page, embedded like the product's.
PageTable fixture_page_files();

} // namespace velkora::shell
