#pragma once

// Faults injected into the real file calls of the Linux build: the test program's own read(2), fsync(2)
// and close(2) stand in front of the C library's (every call the program makes reaches them) and fail, while
// a fault is armed, for the one file or folder it names, with the error it gives. Nothing else changes.

#include <cstddef>
#include <filesystem>
#include <set>
#include <utility>

namespace velkora::testing {

// Every read of the file that stands at `file` (as it is when read, a replaced one too) fails with `error`.
class FailingReads {
  public:
    FailingReads(std::filesystem::path file, int error);
    ~FailingReads();
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;
};

// Every fsync of the folder at `folder` fails with `error`.
class FailingFolderSyncs {
  public:
    FailingFolderSyncs(std::filesystem::path folder, int error);
    ~FailingFolderSyncs();
    FailingFolderSyncs(const FailingFolderSyncs&) = delete;
    FailingFolderSyncs& operator=(const FailingFolderSyncs&) = delete;
};

// Records, while it lives, which folders were synced: (device, inode) pairs.
class FolderSyncRecorder {
  public:
    FolderSyncRecorder();
    ~FolderSyncRecorder();
    FolderSyncRecorder(const FolderSyncRecorder&) = delete;
    FolderSyncRecorder& operator=(const FolderSyncRecorder&) = delete;

    bool synced(const std::filesystem::path& folder) const;
};

// Counts, while it lives, the closes of open files that stand for the file at `file`.
class FileCloseCounter {
  public:
    explicit FileCloseCounter(std::filesystem::path file);
    ~FileCloseCounter();
    FileCloseCounter(const FileCloseCounter&) = delete;
    FileCloseCounter& operator=(const FileCloseCounter&) = delete;

    std::size_t closes() const;
};

} // namespace velkora::testing
