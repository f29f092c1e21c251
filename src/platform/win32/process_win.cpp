#include "platform/child_environment.hpp"
#include "platform/process.hpp"
#include "platform/system_folders.hpp"
#include "platform/win32/environment_block.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/program_folder.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>

namespace velkora::platform {
namespace {

using win32::unique_file_handle;
using win32::unique_kernel_handle;

// Calls that fill a buffer and answer the size they need when it is too small.
template <class Fill> std::wstring grow_until_it_fits(Fill fill) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const UINT size = static_cast<UINT>(buffer.size());
        const UINT written = fill(buffer.data(), size);
        if (written == 0) {
            return {};
        }
        if (written < size) {
            buffer.resize(written);
            return buffer;
        }
        buffer.resize(std::max<std::size_t>(written, 2 * buffer.size()));
    }
}

// Where Windows keeps a program the commands run: System32, PowerShell in its own folder below it.
// Never a search along PATH, whose folders a standard user may have made.
std::optional<std::wstring> system_program(std::wstring_view file) {
    const auto system32 = system_folder(SystemFolder::System32);
    if (!system32) {
        return std::nullopt;
    }
    if (CompareStringOrdinal(file.data(), static_cast<int>(file.size()), L"powershell.exe", -1, TRUE) ==
        CSTR_EQUAL) {
        return (*system32 / L"WindowsPowerShell\\v1.0\\powershell.exe").wstring();
    }
    return (*system32 / file).wstring();
}

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        return folder + name;
    }
    return folder + L"\\" + name;
}

// The one process-wide lock besides the tweaks' own: while it is held, the inheritable handles
// meant for one child exist, so no other child can inherit them and keep a pipe open.
std::mutex& process_creation_lock() {
    static std::mutex lock;
    return lock;
}

SECURITY_ATTRIBUTES inheritable() {
    return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

OsResult<unique_file_handle> open_null_input() {
    SECURITY_ATTRIBUTES attributes = inheritable();
    unique_file_handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &attributes, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input) {
        return os_failure("CreateFileW", GetLastError());
    }
    return input;
}

struct Pipe {
    unique_file_handle runner_end; // read-only, overlapped, not inherited
    unique_file_handle child_end;  // write-only, inherited
};

// A named pipe, since anonymous pipes cannot be read with overlapped reads.
OsResult<Pipe> create_pipe() {
    static std::atomic<unsigned long> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\velkora-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1));
    constexpr DWORD buffer_size = 64 * 1024;
    Pipe pipe;
    pipe.runner_end.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, buffer_size,
        buffer_size, 0, nullptr));
    if (!pipe.runner_end) {
        return os_failure("CreateNamedPipeW", GetLastError());
    }
    SECURITY_ATTRIBUTES attributes = inheritable();
    pipe.child_end.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipe.child_end) {
        return os_failure("CreateFileW", GetLastError());
    }
    return pipe;
}

struct StartedChild {
    unique_kernel_handle process;
    unique_kernel_handle thread;
    unique_file_handle out;
    unique_file_handle err;
};

OsResult<StartedChild> start_child(const std::filesystem::path& path, std::wstring command_line,
                                   const ChildEnvironment& environment) {
    std::wstring block = win32::environment_block(environment);
    const std::lock_guard creating(process_creation_lock());
    // Declared after the guard: the child's handles close before the lock is released.
    auto input = open_null_input();
    if (!input) {
        return std::unexpected(input.error());
    }
    auto out = create_pipe();
    if (!out) {
        return std::unexpected(out.error());
    }
    auto err = create_pipe();
    if (!err) {
        return std::unexpected(err.error());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input->get();
    startup.hStdOutput = out->child_end.get();
    startup.hStdError = err->child_end.get();
    PROCESS_INFORMATION info{};
    // The child starts in the temporary folder, which only administrators can change: a folder the
    // user picked would be searched for the DLLs a child loads by name.
    const std::wstring folder = environment.temporary_folder().wstring();
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return os_failure("CreateProcessW", GetLastError());
    }
    return StartedChild{unique_kernel_handle(info.hProcess), unique_kernel_handle(info.hThread),
                        std::move(out->runner_end), std::move(err->runner_end)};
}

bool is_end_of_pipe(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

// One pipe read with overlapped reads, one read pending at a time, into one growing buffer.
class PipeReader {
  public:
    PipeReader(unique_file_handle pipe, std::string& sink)
        : pipe_(std::move(pipe)), sink_(sink), chunk_(64 * 1024) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { cancel(); }

    OsResult<void> open() {
        event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event_) {
            const DWORD error = GetLastError();
            pipe_.reset();
            return os_failure("CreateEventW", error);
        }
        return start_read();
    }

    bool active() const { return static_cast<bool>(pipe_); }
    HANDLE event() const { return event_.get(); }

    // The pending read has completed: keep its bytes and start the next one.
    OsResult<void> take_completed() {
        DWORD count = 0;
        const BOOL done = GetOverlappedResult(pipe_.get(), &overlapped_, &count, FALSE);
        pending_ = false;
        if (!done) {
            return finish(GetLastError(), "GetOverlappedResult");
        }
        if (count == 0) {
            pipe_.reset();
            return {};
        }
        sink_.append(chunk_.data(), count);
        return start_read();
    }

  private:
    OsResult<void> start_read() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
        // A read that completes at once also signals the event, so both outcomes go through it.
        if (ReadFile(pipe_.get(), chunk_.data(), static_cast<DWORD>(chunk_.size()), nullptr, &overlapped_)) {
            pending_ = true;
            return {};
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            pending_ = true;
            return {};
        }
        return finish(error, "ReadFile");
    }

    // The pipe is done: at its end normally, or after an error, which closing it reports to the
    // child as a broken pipe, so the child never blocks on it.
    OsResult<void> finish(DWORD error, const char* call) {
        pipe_.reset();
        if (is_end_of_pipe(error)) {
            return {};
        }
        return os_failure(call, error);
    }

    // The buffer and OVERLAPPED must outlive a read still in flight.
    void cancel() {
        if (pending_ && pipe_) {
            CancelIoEx(pipe_.get(), &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, TRUE);
        }
    }

    unique_file_handle pipe_;
    unique_kernel_handle event_;
    std::string& sink_;
    std::vector<char> chunk_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
};

// Reads both pipes to their ends; fails only when waiting fails. A read error ends its own pipe
// alone and the first one is kept in `read_error`, reported once the child has ended.
OsResult<void> collect(PipeReader& out, PipeReader& err, std::optional<OsError>& read_error) {
    const auto keep = [&](const OsResult<void>& step) {
        if (!step && !read_error) {
            read_error = step.error();
        }
    };
    keep(out.open());
    keep(err.open());
    for (;;) {
        std::array<PipeReader*, 2> waiting{};
        std::array<HANDLE, 2> events{};
        DWORD count = 0;
        for (PipeReader* reader : {&out, &err}) {
            if (reader->active()) {
                waiting[count] = reader;
                events[count++] = reader->event();
            }
        }
        if (count == 0) {
            return {};
        }
        const DWORD signalled = WaitForMultipleObjects(count, events.data(), FALSE, INFINITE);
        if (signalled >= WAIT_OBJECT_0 + count) {
            return os_failure("WaitForMultipleObjects", GetLastError());
        }
        keep(waiting[signalled - WAIT_OBJECT_0]->take_completed());
    }
}

OsResult<std::uint32_t> wait_for_exit(HANDLE process) {
    if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
        return os_failure("WaitForSingleObject", GetLastError());
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
        return os_failure("GetExitCodeProcess", GetLastError());
    }
    return code;
}

} // namespace

std::wstring win32::own_program_folder() {
    // A truncated path answers the full buffer size, so the buffer grows.
    const std::wstring path = grow_until_it_fits(
        [](wchar_t* buffer, UINT size) -> UINT { return GetModuleFileNameW(nullptr, buffer, size); });
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    std::wstring file = to_wide(utf8_to_utf16(utf8_lossy(name)).value_or(u""));
    if (file.find(L'.') == std::wstring::npos) {
        file += L".exe";
    }
    const std::wstring own_folder = win32::own_program_folder();
    std::vector<std::wstring> candidates;
    if (!own_folder.empty()) { // a folder that could not be read; joining would name the drive's root
        candidates.push_back(joined(own_folder, file));
    }
    if (auto system = system_program(file)) {
        candidates.push_back(std::move(*system));
    }
    for (const std::wstring& candidate : candidates) {
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return std::filesystem::path(candidate);
        }
    }
    return std::nullopt;
}

OsResult<ChildOutput> run_child(const std::filesystem::path& path, std::string_view name,
                                const std::vector<std::string>& args) {
    const auto environment = child_environment();
    if (!environment) {
        return std::unexpected(environment.error());
    }
    auto child = start_child(path, to_wide(windows_command_line(name, args)), *environment);
    if (!child) {
        return std::unexpected(child.error());
    }
    ChildOutput output;
    std::optional<OsError> read_error;
    {
        PipeReader out(std::move(child->out), output.out);
        PipeReader err(std::move(child->err), output.err);
        if (auto collected = collect(out, err, read_error); !collected) {
            return std::unexpected(collected.error());
        }
    }
    return ended_child(std::move(output), wait_for_exit(child->process.get()), read_error);
}

} // namespace velkora::platform
