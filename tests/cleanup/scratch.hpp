#pragma once

// A fresh temporary folder per test, the environment variables the cleanup reads pointed into it, and
// the few things tests make there that the standard library cannot: links and files that resist deletion.

#include "cleanup/machine_roots.hpp"
#include "helpers/test_support.hpp"
#include "platform/file_system.hpp"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace velkora::cleanup::testing {

namespace fs = std::filesystem;

platform::NativePath native(const fs::path& path);

// Whether the tests run under Wine rather than on Windows itself (or Linux).
bool under_wine();

// A value that is not valid Unicode: a lone surrogate on Windows, a stray byte on Linux.
platform::NativePath invalid_unicode_value();

void write_file(const fs::path& path, std::uintmax_t size);

// A link at link_path to a folder; false when this system cannot make one that its listings show as a link.
bool make_folder_link(const fs::path& link_path, const fs::path& target);
bool make_file_link(const fs::path& link_path, const fs::path& target);
// A symbolic link to a file made by the system's own tool (Linux: symlink; Wine: ln -s on the Linux side),
// which Wine's listings show as the file itself. False where it cannot be made.
bool make_plain_looking_file_link(const fs::path& link_path, const fs::path& target);
// A folder link that renaming moves as a link: a junction on Windows (Wine's Unix links rename their target).
bool make_movable_folder_link(const fs::path& link_path, const fs::path& target);

// Makes a chain of nested folders, each name length characters long, reaching past the system's path
// limit; returns the deepest folder's depth, or 0 when it could not. A file "bottom.bin" of size bytes
// lies in the deepest folder.
int make_deep_tree(const fs::path& root, int depth, int name_length, std::uintmax_t size);

// Makes a file impossible to delete until release() (Linux: the immutable flag; Windows: held open without
// delete sharing). False when the system does not allow it.
class UndeletableFile {
  public:
    bool make(const fs::path& path);
    void release();
    ~UndeletableFile() { release(); }

  private:
    fs::path path_;
    std::intptr_t handle_ = -1;
};

std::uintmax_t count_files(const fs::path& folder);

// Machine roots of a test's own.
class ScratchMachineRoots final : public MachineRoots {
  public:
    ScratchMachineRoots(fs::path windows, fs::path program_data)
        : windows_(std::move(windows)), program_data_(std::move(program_data)) {}
    NativePath folder(MachineRoot root) const override {
        return native(root == MachineRoot::windows ? windows_ : program_data_);
    }

  private:
    fs::path windows_, program_data_;
};

class ScratchTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets (or, with nullopt, unsets) a variable, unconverted; TearDown puts back the value it had
    // before the test first set it.
    void set_variable(const std::string& name, const std::optional<platform::NativePath>& value);

    fs::path root_;       // the test's own temporary folder
    fs::path trash_home_; // XDG_DATA_HOME for this test: its Trash lies in it
    // The Recycle Bin is the Trash in trash_home_ (Linux, Wine); on Windows itself it is the user's own,
    // which no test may fill or empty.
    bool recycle_bin_is_scratch_ = false;

  private:
    std::map<std::string, velkora::testing::ScopedNativeEnvironment> set_variables_;
};

} // namespace velkora::cleanup::testing
