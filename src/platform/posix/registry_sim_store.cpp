#include "platform/posix/registry_sim_store.hpp"

#include "platform/posix/errno_map.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/leftover_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace velkora::platform::posix {
namespace {

constexpr const char* current_user_key = "HKEY_CURRENT_USER";
constexpr const char* local_machine_key = "HKEY_LOCAL_MACHINE";

std::mutex& sim_mutex() {
    static std::mutex mutex;
    return mutex;
}

SimState& sim_state() {
    static SimState state;
    return state;
}

std::filesystem::path user_state_folder() {
    // XDG: a relative $XDG_STATE_HOME is invalid and ignored.
    const char* state_home = std::getenv("XDG_STATE_HOME");
    if (state_home != nullptr && state_home[0] == '/') {
        return std::filesystem::path(state_home) / "velkora";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".local" / "state" / "velkora";
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

bool load_from_file(SimState& state) {
    const auto text = read_whole_file(registry_file(state));
    if (!text) {
        return false;
    }
    const auto document = parse_json(*text);
    if (!document || !document->is_object() || !document->contains(current_user_key) ||
        !document->contains(local_machine_key)) {
        return false;
    }
    auto current_user = hive_from_json(document->at(current_user_key));
    auto local_machine = hive_from_json(document->at(local_machine_key));
    if (!current_user || !local_machine) {
        return false;
    }
    state.current_user = std::move(*current_user);
    state.local_machine = std::move(*local_machine);
    return true;
}

void load(SimState& state) {
    state.loaded = true;
    if (load_from_file(state)) {
        return;
    }
    // First run (or a file this store cannot read): a typical PC, kept once it is written.
    const bool first_run = !std::filesystem::exists(registry_file(state));
    state.current_user = std::make_shared<SimKey>();
    state.local_machine = std::make_shared<SimKey>();
    seed_typical_pc(*state.current_user, *state.local_machine);
    if (first_run) {
        (void)persist(state); // a failure here resurfaces on the first change
    }
}

std::unexpected<OsError> file_failure(const char* call) {
    return os_failure(call, win_error_from_errno(errno));
}

OsResult<void> write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return file_failure("write");
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

LockedSim::LockedSim() : lock_(sim_mutex()), state_(sim_state()) {}

LockedSim lock_sim() {
    return LockedSim();
}

LockedSim lock_loaded_sim() {
    LockedSim sim;
    if (!sim->loaded) {
        load(*sim);
    }
    return sim;
}

std::filesystem::path registry_file(const SimState& state) {
    return state.folder.value_or(user_state_folder()) / "registry.json";
}

OsResult<void> persist(const SimState& state) {
    const auto file = registry_file(state);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return os_failure("mkdir", win_error_from_errno(error.value()));
    }
    Json document = Json::object();
    document[current_user_key] = hive_to_json(*state.current_user);
    document[local_machine_key] = hive_to_json(*state.local_machine);
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    // registry.json.<pid>.XXXXXX: the writer's number tells a killed save's leftover from a running one's.
    const std::string temporary_prefix = file.filename().string() + ".";
    if (unique_fd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder) {
        // mkstemp's suffix: a dot and six letters or digits.
        remove_leftovers(folder.get(), temporary_prefix, [](std::string_view suffix) {
            return suffix.size() == 7 && suffix[0] == '.' &&
                   std::ranges::all_of(suffix.substr(1), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                   });
        });
    }
    std::string temporary =
        (file.parent_path() / (temporary_prefix + std::to_string(::getpid()) + ".XXXXXX")).string();
    unique_fd fd(::mkstemp(temporary.data()));
    if (!fd) {
        return file_failure("mkstemp");
    }
    auto written = write_all(fd.get(), text);
    if (written && ::fsync(fd.get()) != 0) {
        written = file_failure("fsync");
    }
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0) {
        written = file_failure("rename");
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // The rename itself is durable once the folder is flushed.
    unique_fd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        ::fsync(folder.get());
    }
    return {};
}

} // namespace velkora::platform::posix
