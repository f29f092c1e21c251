#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace velkora::platform {

// Windows error numbers used across the seam; the Linux build maps errno onto these.
namespace win_error {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t invalid_drive = 15;
inline constexpr std::uint32_t write_fault = 29;
inline constexpr std::uint32_t read_fault = 30;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t handle_eof = 38;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t bad_net_name = 67;
inline constexpr std::uint32_t file_exists = 80;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t broken_pipe = 109;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t insufficient_buffer = 122;
inline constexpr std::uint32_t dir_not_empty = 145;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t filename_exced_range = 206;
inline constexpr std::uint32_t more_data = 234;
inline constexpr std::uint32_t no_more_items = 259;
inline constexpr std::uint32_t directory = 267;
inline constexpr std::uint32_t io_pending = 997;
inline constexpr std::uint32_t badkey = 1010;
inline constexpr std::uint32_t cantwrite = 1013;
inline constexpr std::uint32_t key_deleted = 1018;
} // namespace win_error

// A failed operating-system call: which call, and its Windows error number.
struct OsError {
    const char* call = "";
    std::uint32_t code = 0;

    // The system's message for the number, then " (os error N)".
    std::string message() const;
    friend bool operator==(const OsError& a, const OsError& b) { return a.code == b.code; }
};

template <class T> using OsResult = std::expected<T, OsError>;

inline std::unexpected<OsError> os_failure(const char* call, std::uint32_t code) {
    return std::unexpected(OsError{call, code});
}

// The system's own text for a Windows error number, without a trailing line break.
std::string system_message(std::uint32_t code);

} // namespace velkora::platform
