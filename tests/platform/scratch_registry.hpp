#pragma once

// A clean corner of the registry for one test: the key Software\VelkoraTests\<unique> under both
// roots. Windows build: created in the real registry and deleted with its tree afterwards. Linux
// build: the simulated registry moved to a temporary folder of its own for the test, acting as
// administrator like the Windows tests do under Wine.

#include "platform/registry.hpp"

#include <atomic>
#include <chrono>
#include <string>

#ifdef _WIN32
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"
#else
#include "platform/registry_testing.hpp"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#endif

namespace velkora::platform::testing {

class ScratchRegistry {
  public:
    ScratchRegistry() : path_(u"Software\\VelkoraTests\\" + unique_name()) {
#ifndef _WIN32
        std::string folder = (std::filesystem::temp_directory_path() / "velkora-registry-XXXXXX").string();
        folder_ = ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
        use_registry_folder(folder_);
        act_as_administrator(true);
#endif
        for (const auto root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
            (void)reg_create(root, path_, reg_access::all_access);
        }
    }

    ~ScratchRegistry() {
#ifdef _WIN32
        for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeW(root, to_wide(path_).c_str());
        }
#else
        use_user_registry_folder();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
#endif
    }

    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    // The scratch key's path below either root, or a path below it.
    const std::u16string& path() const {
        return path_;
    }
    std::u16string path(std::u16string_view below) const {
        return path_ + u"\\" + std::u16string(below);
    }

#ifndef _WIN32
    const std::string& folder() const {
        return folder_;
    }
#endif

  private:
    static std::u16string unique_name() {
        static std::atomic<unsigned> counter{0};
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string name = std::to_string(now) + "-" + std::to_string(counter++);
        return std::u16string(name.begin(), name.end());
    }

    std::u16string path_;
#ifndef _WIN32
    std::string folder_;
#endif
};

} // namespace velkora::platform::testing
