#pragma once

#include <string>
#include <unistd.h>

namespace velkora::platform::posix {

// The system's standard search path, which finds the standard utilities (confstr's _CS_PATH);
// never the PATH this process inherited.
inline std::string standard_path() {
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    std::string path(size, '\0');
    if (size == 0 || confstr(_CS_PATH, path.data(), size) == 0) {
        return "/bin:/usr/bin";
    }
    path.resize(size - 1);
    return path;
}

} // namespace velkora::platform::posix
