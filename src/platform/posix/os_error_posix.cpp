/*
 * Turns a Windows error number into Windows' English message text on Linux, by a linear search of
 * a fixed table.
 */
#include "platform/os_error.hpp"

#include <array>
#include <utility>

namespace velkora::platform {

// The Linux build speaks Windows error numbers; these are Windows' own English texts for them.
std::string system_message(std::uint32_t code) {
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 25> messages{{
        {0, "The operation completed successfully."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {15, "The system cannot find the drive specified."},
        {29, "The system cannot write to the specified device."},
        {30, "The system cannot read from the specified device."},
        {32, "The process cannot access the file because it is being used by another process."},
        {38, "Reached the end of the file."},
        {53, "The network path was not found."},
        {67, "The network name cannot be found."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {109, "The pipe has been ended."},
        {112, "There is not enough space on the disk."},
        {122, "The data area passed to a system call is too small."},
        {145, "The directory is not empty."},
        {183, "Cannot create a file when that file already exists."},
        {206, "The filename or extension is too long."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {267, "The directory name is invalid."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    }};
    // The first matching number wins. Any code not in the table, such as 1, falls through to
    // "Unknown error".
    for (const auto& [number, text] : messages) {
        if (number == code) {
            return text;
        }
    }
    return "Unknown error";
}

} // namespace velkora::platform
