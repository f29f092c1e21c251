#include "platform/posix/registry_sim_store.hpp"

#include "platform/backup_files.hpp"
#include "platform/posix/errno_map.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/temporary_files.hpp"
#include "platform/posix/user_state_folder.hpp"
#include "platform/scope_exit.hpp"

#include <cerrno>
#include <fcntl.h>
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

constexpr std::string_view file_name = "registry.json";

// Both hives from the file's text; false when it is not a document this store wrote.
bool load_hives(SimState& state, const std::string& text) {
    const auto document = parse_json(text);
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

bool is_missing(const OsError& error) {
    return error.code == win_error::file_not_found || error.code == win_error::path_not_found;
}

void load(SimState& state) {
    const auto file = registry_file(state);
    const auto read = read_whole_file(file.parent_path(), file_name, FolderPlace::Own);
    // A read that failed says nothing of what the file holds: every call fails until one succeeds, and
    // nothing is seeded or written over it.
    if (!read && !is_missing(read.error())) {
        state.load_failure = read.error();
        return;
    }
    state.load_failure.reset();
    state.loaded = true;
    if (read && read->regular && load_hives(state, read->bytes)) {
        return;
    }
    // First run, or a whole file that is not one this store wrote: a typical PC. A first run keeps it at
    // once; the file is kept aside at the first change rather than replaced.
    const bool first_run = !read;
    state.unreadable_file = !first_run;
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

OsResult<void> persist(SimState& state) {
    const auto file = registry_file(state);
    const auto folder_path = file.parent_path();
    if (auto created = create_folders(folder_path, FolderPlace::Own); !created) {
        return created;
    }
    Json document = Json::object();
    document[current_user_key] = hive_to_json(*state.current_user);
    document[local_machine_key] = hive_to_json(*state.local_machine);
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    unique_fd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return file_failure("open");
    }
    const std::string temporary_prefix = std::string(file_name) + ".";
    remove_leftovers(folder.get(), temporary_prefix, ".tmp");
    auto temporary = create_temporary(folder.get(), temporary_prefix, ".tmp", 0600);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    // Removed while it is still held, so that no other writer's sweep can meet it half gone.
    scope_exit remove_temporary([&] { ::unlinkat(folder.get(), temporary->name.c_str(), 0); });
    if (auto written = write_all(temporary->fd.get(), text); !written) {
        return written;
    }
    if (::fsync(temporary->fd.get()) != 0) {
        return file_failure("fsync");
    }
    // Kept only once the new file is whole on disk: a full disk refuses the write before anything moves.
    if (state.unreadable_file) {
        if (auto kept = keep_aside(folder.get(), file_name); !kept) {
            return std::unexpected(kept.error());
        }
    }
    if (::renameat(folder.get(), temporary->name.c_str(), folder.get(), file.filename().c_str()) != 0) {
        return file_failure("renameat");
    }
    remove_temporary.release();
    state.unreadable_file = false;
    // The rename itself is durable once the folder is flushed.
    return sync_folder(folder.get());
}

} // namespace velkora::platform::posix
