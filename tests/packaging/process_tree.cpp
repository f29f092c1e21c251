/*
 * Runs a program under a job object and records each process that the tree starts.
 * run_process_tree ties the job to a completion port and starts the root suspended so it joins the
 * job before it can create children. It then reads port messages until the job has no active
 * process or the time limit passes. Each child is opened on arrival, and its image and exit code
 * are gathered once everything has stopped. describe turns an outcome into readable text, and
 * count_started counts children with a given image, compared ordinally without regard to case.
 */
#include "packaging/process_tree.hpp"

#include "platform/win32/handles.hpp"

#include <map>

namespace velkora::testing {
namespace {

using platform::win32::unique_kernel_handle;

// On failure the path is empty, which describe shows as "(ended unseen)" and count_started skips.
std::filesystem::path image_of(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
        return {};
    }
    path.resize(size);
    return path;
}

} // namespace

TreeOutcome run_process_tree(const std::filesystem::path& program, const std::wstring& arguments,
                             const std::optional<std::filesystem::path>& output, std::chrono::seconds limit) {
    TreeOutcome outcome;
    unique_kernel_handle job(CreateJobObjectW(nullptr, nullptr));
    // A port with no file handle and one concurrent thread, used only to receive the job's
    // notifications.
    unique_kernel_handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!job || !port) {
        return outcome;
    }
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job.get(), port.get()};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // When the job handle closes, at any return, every process still in the job is killed, so
    // nothing outlives the function.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof(association)) ||
        !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        return outcome;
    }

    // The program comes first and quoted so that a path with spaces stays one argument.
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    platform::win32::unique_file_handle output_file;
    if (output) {
        // The handle must be inheritable for the child to write to it; handles are inherited only
        // when there is such a file.
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        output_file = platform::win32::unique_file_handle(
            CreateFileW(output->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output_file.get();
        startup.hStdError = output_file.get();
    }
    PROCESS_INFORMATION created{};
    // Suspended, the root cannot start a child before it joins the job, so no child escapes being
    // watched.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, output_file ? TRUE : FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &created)) {
        return outcome;
    }
    unique_kernel_handle root(created.hProcess);
    const unique_kernel_handle root_thread(created.hThread);
    if (!AssignProcessToJobObject(job.get(), root.get())) {
        TerminateProcess(root.get(), 1);
        return outcome;
    }
    ResumeThread(root_thread.get());

    // Each new process is opened at once, so that its image and exit code can still be read after
    // it has ended (under Wine a process that has only just been created has no image name yet).
    std::map<DWORD, unique_kernel_handle> watched;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!outcome.ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED data = nullptr;
        // Waits at most the time left; a timeout or error returns FALSE and ends the loop.
        if (!GetQueuedCompletionStatus(port.get(), &message, &key, &data, static_cast<DWORD>(left.count()))) {
            break;
        }
        // For job notifications the process id arrives in the overlapped pointer.
        const auto pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
        // The root is left out so that started lists only descendants; insert_or_assign replaces
        // the entry if an id is reused.
        if (message == JOB_OBJECT_MSG_NEW_PROCESS && pid != created.dwProcessId) {
            watched.insert_or_assign(pid, unique_kernel_handle(OpenProcess(
                                              PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid)));
        } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
            outcome.ended = true;
        }
    }
    // Whatever still runs ends with the job; the exit codes are read once everything has stopped.
    if (!outcome.ended) {
        TerminateJobObject(job.get(), 1);
    }
    WaitForSingleObject(root.get(), 10000);
    DWORD code = 0;
    GetExitCodeProcess(root.get(), &code);
    outcome.exit_code = code;
    for (const auto& [pid, process] : watched) {
        TreeProcess entry;
        // A child whose handle could not be opened, or that did not end within 10 seconds, keeps
        // an empty image and no exit code.
        if (process && WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0) {
            entry.image = image_of(process.get());
            if (GetExitCodeProcess(process.get(), &code)) {
                entry.exit_code = code;
            }
        }
        outcome.started.push_back(std::move(entry));
    }
    return outcome;
}

std::string describe(const TreeOutcome& outcome) {
    std::string text = "exit code " + std::to_string(outcome.exit_code) +
                       (outcome.ended ? "" : ", still running") + "; started:";
    for (const TreeProcess& process : outcome.started) {
        text += "\n  " + (process.image.empty() ? std::string("(ended unseen)") : process.image.string()) +
                " -> " + (process.exit_code ? std::to_string(*process.exit_code) : std::string("?"));
    }
    return text;
}

std::size_t count_started(const TreeOutcome& outcome, const std::filesystem::path& image) {
    std::size_t count = 0;
    for (const TreeProcess& process : outcome.started) {
        if (!process.image.empty() &&
            CompareStringOrdinal(process.image.c_str(), -1, image.c_str(), -1, TRUE) == CSTR_EQUAL) {
            ++count;
        }
    }
    return count;
}

} // namespace velkora::testing
