#pragma once

// Where this program's file lies: the one folder the program trusts to hold what it loads or runs.

#include <string>

namespace velkora::platform::win32 {

// The folder of the running program file, without a trailing separator.
std::wstring own_program_folder();

} // namespace velkora::platform::win32
