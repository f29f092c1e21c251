/*
 * Test helpers that build files, folder links, deep trees and undeletable files inside a scratch
 * folder made for each test, count the files left, and point the environment at that folder. On
 * Windows most helpers have a Wine branch: where no junction can be made, a Unix symbolic link is
 * made by running ln through Wine, and TearDown removes the tree with rm before falling back to
 * fs::remove_all. ScratchTest::SetUp makes a unique root and trash home, then sets variables
 * through set_variable, which records each name once in set_variables_. TearDown clears
 * set_variables_ before it removes the tree.
 */
#include "scratch.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <winioctl.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velkora::cleanup::testing {
namespace {

// A value as the environment helpers take it: the same units, wide on Windows.
std::optional<velkora::testing::NativeText> native_value(const std::optional<platform::NativePath>& value) {
    // An empty optional stays empty, so the variable is unset rather than set to an empty value.
    if (!value) {
        return std::nullopt;
    }
#ifdef _WIN32
    return platform::to_wide(*value);
#else
    return *value;
#endif
}

#ifdef _WIN32
// Reads the attributes that a directory listing reports for the name itself, so a reparse point
// shows even where opening the name would follow it. A name that cannot be found counts as no
// link.
bool listed_as_link(const fs::path& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction, as Windows has them; Wine has none.
bool make_junction(const fs::path& link_path, const fs::path& target) {
    // The error is ignored, so a folder already at the path is used as it is; if there is none,
    // the CreateFileW below fails.
    std::error_code error;
    fs::create_directory(link_path, error);
    // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself rather than anything it points at, and
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
    HANDLE handle = CreateFileW(link_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    const auto substitute_bytes = static_cast<WORD>(substitute.size() * 2);
    const auto print_bytes = static_cast<WORD>(print.size() * 2);
    // Mount point layout: tag, data length and a reserved word fill the first 8 bytes, then come
    // the substitute offset (0, at 8), its length, the print offset and its length, and the UTF-16
    // names from byte 16, each with a 2-byte zero after it. For the target C:\t the substitute is
    // 14 bytes and the print name 6, so the buffer is 16+14+2+6+2 = 40 bytes, the data length is
    // 32 and the print offset is 16.
    std::vector<unsigned char> buffer(16 + substitute_bytes + 2 + print_bytes + 2, 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const auto data_length = static_cast<WORD>(buffer.size() - 8);
    const WORD print_offset = substitute_bytes + 2;
    std::memcpy(buffer.data(), &tag, 4);
    std::memcpy(buffer.data() + 4, &data_length, 2);
    std::memcpy(buffer.data() + 10, &substitute_bytes, 2);
    std::memcpy(buffer.data() + 12, &print_offset, 2);
    std::memcpy(buffer.data() + 14, &print_bytes, 2);
    std::memcpy(buffer.data() + 16, substitute.data(), substitute_bytes);
    std::memcpy(buffer.data() + 16 + print_offset, print.data(), print_bytes);
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    // fs::remove only removes an empty folder, so the folder made above goes while anything that
    // already had content stays.
    if (!made) {
        fs::remove(link_path, error);
    }
    // Success also needs the listing to show a reparse point, so a call that reports success
    // without making a link counts as failure.
    return made && listed_as_link(link_path);
}

// The Unix path of a path under Wine; empty elsewhere or when it has none.
std::string unix_path(const fs::path& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // The export is looked up at run time; on Windows it is absent, and the empty result tells
    // callers that no Unix path exists.
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) {
        return {};
    }
    // The name comes from the process heap and is freed there; a null result gives the empty
    // string.
    char* name = unix_name(fs::absolute(path).c_str());
    std::string text = name != nullptr ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Runs a Unix program under Wine with a command line that names it first, and waits for it; false when it
// cannot start.
bool run_unix(const wchar_t* program, const std::string& line) {
    // Each byte is widened to one character of its own.
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // command.data() passes a writable buffer, since CreateProcessW may change the command line it
    // is given.
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Wine's own kind of link: a Unix symbolic link, which its listings show as a reparse point.
bool make_unix_link(const fs::path& link_path, const fs::path& target) {
    // Both paths must map to Unix paths; each is put in double quotes so that spaces stay inside
    // one argument.
    const std::string unix_target = unix_path(target);
    const std::string unix_link = unix_path(link_path);
    if (unix_target.empty() || unix_link.empty() ||
        !run_unix(L"Z:\\bin\\ln", "ln -s \"" + unix_target + "\" \"" + unix_link + "\"")) {
        return false;
    }
    // The process that Wine hands back ends before the Unix program does.
    for (int wait = 0; wait < 100; ++wait) {
        // Polls every 50 ms, at most 100 times, so the link gets about five seconds to appear.
        if (listed_as_link(link_path)) {
            return true;
        }
        Sleep(50);
    }
    return false;
}

// Removes a folder tree under Wine with the Unix tools: Wine's own removal of a Unix link to a folder
// removes the folder it points at instead, and leaves the link behind.
bool remove_tree_unix(const fs::path& folder) {
    // An empty Unix path means the system is not Wine, and callers then use their own removal.
    const std::string unix_folder = unix_path(folder);
    if (unix_folder.empty() || !run_unix(L"Z:\\bin\\rm", "rm -rf \"" + unix_folder + "\"")) {
        return false;
    }
    // Waits up to about five seconds for the folder to vanish, and returns true whether or not it
    // has.
    for (int wait = 0; wait < 100 && fs::exists(folder); ++wait) {
        Sleep(50);
    }
    return true;
}
#endif

} // namespace

// On Windows the wide units are copied one by one into the platform path; elsewhere the native
// string is returned as it is.
platform::NativePath native(const fs::path& path) {
#ifdef _WIN32
    const std::wstring& text = path.native();
    return platform::NativePath(text.begin(), text.end());
#else
    return path.native();
#endif
}

bool under_wine() {
#ifdef _WIN32
    // Only Wine's ntdll exports wine_get_version, so its presence identifies Wine.
    return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

platform::NativePath invalid_unicode_value() {
#ifdef _WIN32
    // A lone high surrogate is not valid UTF-16; on Linux the byte 0xff is not valid UTF-8.
    return platform::NativePath(u"C:\\Temp") + char16_t(0xD800);
#else
    return "/tmp/\xff";
#endif
}

// Parent folders are made first; the file is truncated and filled with size bytes of 'x', and a
// size of 0 leaves an empty file.
void write_file(const fs::path& path, std::uintmax_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << std::string(static_cast<std::size_t>(size), 'x');
}

bool make_folder_link(const fs::path& link_path, const fs::path& target) {
#ifdef _WIN32
    return make_junction(link_path, target) || make_unix_link(link_path, target);
#else
    // On failure fs::create_directory_symlink throws rather than this returning false.
    fs::create_directory_symlink(target, link_path);
    return true;
#endif
}

bool make_movable_folder_link(const fs::path& link_path, const fs::path& target) {
#ifdef _WIN32
    // Only a junction is accepted here; the Unix-link fallback of make_folder_link is not tried.
    return make_junction(link_path, target);
#else
    return make_folder_link(link_path, target);
#endif
}

// Returns depth on success and 0 on any failure. On Linux each level is made relative to the
// descriptor of the one above, so no call takes a path longer than one name: 30 levels of 200-byte
// names come to about 6,030 bytes in all.
int make_deep_tree(const fs::path& root, int depth, int name_length, std::uintmax_t size) {
    const std::string name(static_cast<std::size_t>(name_length), 'd');
#ifdef _WIN32
    std::wstring path = L"\\\\?\\" + fs::absolute(root).wstring();
    const std::wstring wide_name(name.begin(), name.end());
    for (int level = 0; level < depth; ++level) {
        path += L"\\" + wide_name;
        // Fails, and so returns 0, if a folder of that name already exists at any level.
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            return 0;
        }
    }
    HANDLE file =
        CreateFileW((path + L"\\bottom.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    const std::string bytes(static_cast<std::size_t>(size), 'x');
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
#else
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The previous descriptor is closed as soon as the next one is open, so only one is held at a
    // time; a failed mkdirat or openat leaves -1 and ends the loop.
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const bool made = ::mkdirat(fd, name.c_str(), 0755) == 0;
        const int next = made ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        return 0;
    }
    // O_EXCL makes this fail when bottom.bin already exists.
    const int file = ::openat(fd, "bottom.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0) {
        return 0;
    }
    const std::string bytes(static_cast<std::size_t>(size), 'x');
    const bool complete = ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(file);
    if (!complete) {
        return 0;
    }
#endif
    return depth;
}

bool make_file_link(const fs::path& link_path, const fs::path& target) {
#ifdef _WIN32
    // Wine answers success without making a link, and shows Unix links to files as the files themselves.
    if (!CreateSymbolicLinkW(link_path.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        return false;
    }
    return listed_as_link(link_path);
#else
    fs::create_symlink(target, link_path);
    return true;
#endif
}

// On Windows the link is always made with ln through Wine, and success is judged by the name
// existing, which under Wine follows the link to the target file.
bool make_plain_looking_file_link(const fs::path& link_path, const fs::path& target) {
#ifdef _WIN32
    const std::string unix_target = unix_path(target);
    const std::string unix_link = unix_path(link_path);
    if (unix_target.empty() || unix_link.empty() ||
        !run_unix(L"Z:\\bin\\ln", "ln -s \"" + unix_target + "\" \"" + unix_link + "\"")) {
        return false;
    }
    for (int wait = 0; wait < 100; ++wait) {
        if (fs::exists(link_path)) {
            return true;
        }
        Sleep(50);
    }
    return false;
#else
    fs::create_symlink(target, link_path);
    return true;
#endif
}

// On Windows a handle opened without FILE_SHARE_DELETE makes deletes fail while it stays open. On
// Linux the immutable flag is set instead, which needs the privilege to change it; handle_ then
// only records 1 for made and -1 for not made.
bool UndeletableFile::make(const fs::path& path) {
    path_ = path;
#ifdef _WIN32
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return true;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool made = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    made = made && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    handle_ = made ? 1 : -1;
    return made;
#endif
}

// A handle_ of -1 means nothing is held. On Linux the file is opened again by path_ and the
// immutable flag is cleared.
void UndeletableFile::release() {
    if (handle_ == -1) {
        return;
    }
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
#endif
    handle_ = -1;
}

// is_regular_file follows links, so the is_symlink check keeps links to files out of the count.
// The iterator does not enter links to folders, and an error, a missing folder included, ends the
// count with what it has so far.
std::uintmax_t count_files(const fs::path& folder) {
    std::uintmax_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && !it->is_symlink()) {
            ++count;
        }
    }
    return count;
}

void ScratchTest::SetUp() {
    // The steady clock tick and the serial number together keep the root's name unique for every
    // test in the process.
    static std::atomic<int> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() /
            ("velkora-cleanup-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    fs::create_directories(root_);
#ifdef _WIN32
    // Wine's Recycle Bin is the Trash under XDG_DATA_HOME as it was at the first query, so the process
    // keeps one such folder, emptied for each test.
    static const fs::path process_trash_home =
        fs::temp_directory_path() / ("velkora-cleanup-xdg-" + std::to_string(GetCurrentProcessId()));
    // One folder for the whole process, removed here and made again so that each test starts with
    // an empty Trash.
    trash_home_ = process_trash_home;
    std::error_code ignored;
    fs::remove_all(trash_home_, ignored);
#else
    trash_home_ = root_ / "xdg-data";
#endif
    fs::create_directories(trash_home_ / "Trash" / "files");
    fs::create_directories(trash_home_ / "Trash" / "info");
    // Every cleanup folder is pointed into the scratch folder or made unset, so no test reaches the user's.
    for (const char* name : {"TEMP", "LOCALAPPDATA", "PROGRAMDATA"}) {
        set_variable(name, std::nullopt);
    }
    // SystemRoot points at a folder under the scratch root that is never created.
    set_variable("SystemRoot", native(root_ / "Windows"));
#ifdef _WIN32
    // XDG_DATA_HOME has to hold a Unix path for Wine; when there is none, recycle_bin_is_scratch_
    // is not set to true.
    const std::string trash_home = unix_path(trash_home_);
    if (!trash_home.empty()) {
        set_variable("XDG_DATA_HOME", platform::NativePath(trash_home.begin(), trash_home.end()));
        recycle_bin_is_scratch_ = true;
    }
#else
    set_variable("XDG_DATA_HOME", native(trash_home_));
    recycle_bin_is_scratch_ = true;
#endif
}

void ScratchTest::TearDown() {
    // Emptied before the tree is removed.
    set_variables_.clear();
    std::error_code error;
#ifdef _WIN32
    // Under Wine the tree goes with rm first; where rm cannot run, fs::remove_all does the
    // removal.
    if (!remove_tree_unix(root_)) {
        fs::remove_all(root_, error);
    }
#else
    fs::remove_all(root_, error);
#endif
#ifdef _WIN32
    // Only the Trash below it is removed; the process-wide folder stays for the next test.
    fs::remove_all(trash_home_ / "Trash", error);
#endif
}

void ScratchTest::set_variable(const std::string& name, const std::optional<platform::NativePath>& value) {
    const auto native_name = velkora::testing::native_text(name);
    // Only the first setting saves the value from before the test.
    if (!set_variables_.try_emplace(name, native_name, native_value(value)).second) {
        velkora::testing::set_native_environment_variable(native_name, native_value(value));
    }
}

} // namespace velkora::cleanup::testing
