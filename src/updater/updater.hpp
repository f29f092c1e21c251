#pragma once

// The updater's core: the four commands "check", "download", "install" and
// "download_and_install" as the plugin offers them to the page.

#include "base/command_error.hpp"
#include "base/json.hpp"
#include "platform/http.hpp"
#include "platform/installer.hpp"
#include "platform/installer_type.hpp"
#include "updater/manifest.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::updater {

// This build's key in the manifest's "platforms".
#ifdef _WIN32
inline constexpr std::string_view this_platform = "windows-x86_64";
#else
inline constexpr std::string_view this_platform = "linux-x86_64";
#endif

// The manifest entries a program file takes, in this order: one that the NSIS setup program put in
// place (its installer-type marker says "nsis") takes the setup program's own entry,
// `this_platform` + "-nsis", when the manifest has it, else the plain one.
std::vector<std::string> platforms_for(platform::InstallerType type);

// A setup program is a few megabytes: a package past this bound, announced or streamed, is not
// a real one, and its download stops there.
inline constexpr std::uint64_t package_max_bytes = 256ull * 1024 * 1024;

// However slowly the server answers, the manifest has arrived or failed within this time.
inline constexpr std::chrono::milliseconds manifest_timeout = std::chrono::seconds(60);

struct Settings {
    std::vector<std::string> endpoints; // tried in order until one answers
    std::string pubkey;                 // Base64 of the minisign public-key file
    std::string current_version;
    std::vector<std::string> platforms = platforms_for(platform::installer_type());
    std::uint64_t package_max = package_max_bytes;
    std::vector<std::string> installer_arguments; // the Windows install mode's switches
    std::filesystem::path download_folder;        // empty: the platform's default
    // Every request's time-outs (and a test's own trusted certificate); the manifest's request
    // also ends after manifest_total.
    platform::HttpOptions http;
    std::chrono::milliseconds manifest_total = manifest_timeout;
    // Runs right after the installer has started; empty: the process ends with exit code 0.
    std::function<void()> after_installer_started;
};

// The switches that start the Windows installer in the given mode; nullopt for an unknown mode.
std::optional<std::vector<std::string>> installer_arguments_for(std::string_view install_mode);

// What the page is told when the installer could not be started.
std::string installer_start_failure(const platform::OsError& error);

// The settings from the updater's section of the built-in configuration:
// {"endpoints": [https URL, ...], "pubkey": Base64 of the key file, "windows": {"installMode": ...}}.
// Only https endpoints are accepted here; tests reach their own http server through Settings.
std::expected<Settings, std::string> settings_from_section(const Json& section, std::string_view app_version);

// One message of the download's progress channel: {"event": ..., "data": {...}}.
using ProgressSink = std::function<void(const Json& message)>;

class Updater {
  public:
    explicit Updater(Settings settings);

    // null when no newer version is offered for this platform; else the update's description,
    // whose `rid` names it in the other three commands.
    CommandResult<Json> check();

    // Streams the package into the private folder, reporting progress, and keeps it only when its
    // signature checks out against the built-in key.
    CommandResult<void> download(std::uint64_t rid, const ProgressSink& on_event);

    // Starts the downloaded, verified package's installer and ends the process.
    CommandResult<void> install(std::uint64_t rid);

    CommandResult<void> download_and_install(std::uint64_t rid, const ProgressSink& on_event);

  private:
    struct Update {
        PlatformEntry entry;
        // Set once downloaded and verified; held until its installer has started from it.
        std::shared_ptr<platform::HeldPackage> package;
    };

    std::optional<Update> find(std::uint64_t rid);
    std::vector<std::filesystem::path> held_packages();
    // Checked and made at the first download, then held for as long as this updater lives: this
    // run's packages stay in the folder that was checked.
    CommandResult<std::shared_ptr<const platform::UpdateFolder>> update_folder();

    Settings settings_;
    std::mutex mutex_;
    std::uint64_t next_rid_ = 1;
    std::map<std::uint64_t, Update> updates_;
    std::shared_ptr<const platform::UpdateFolder> folder_;
};

} // namespace velkora::updater
