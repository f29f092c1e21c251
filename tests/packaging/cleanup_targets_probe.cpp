// Plays velkora.exe in a setup program of the tests: writes the cleanup's targets as this process's
// environment makes them to cleanup-targets.txt beside itself, one folder a line ("id owner path"),
// so that a test sees which folders a program started this way would clean.
#include "base/utf.hpp"
#include "cleanup/cleanup_targets.hpp"
#include "platform/win32/windows.hpp"

#include <filesystem>
#include <fstream>
#include <string>

int main() {
    std::wstring own(MAX_PATH, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    std::ofstream file(std::filesystem::path(own).parent_path() / "cleanup-targets.txt",
                       std::ios::binary | std::ios::trunc);
    for (const auto& target : velkora::cleanup::cleanup_targets()) {
        for (const auto& folder : target.folders()) {
            file << target.id
                 << (folder.owner == velkora::cleanup::FolderOwner::user ? " user " : " machine ")
                 << velkora::utf16_to_utf8_lossy(folder.path) << '\n';
        }
    }
    return file.good() ? 0 : 1;
}
