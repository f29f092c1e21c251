/*
 * Tests the cleanup target table and its path helpers. cleanup_targets gives ten rows in a fixed
 * order, each with page texts, an optional name prefix and a default selection. Each row's
 * folders() resolves, at call time, either from TEMP and LOCALAPPDATA or as a path relative to a
 * machine root. SystemMachineRoots supplies those roots from the system on Windows, and from
 * SystemRoot and PROGRAMDATA on Linux. Paths are written with backslashes and converted to the
 * native separator, so the same expectations hold on both systems.
 */
#include "cleanup/cleanup_targets.hpp"
#include "cleanup/machine_roots.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <shlobj.h>
#endif

namespace velkora::cleanup {

// Lets gtest print a TargetFolder in failure messages: a user folder as its path, a machine folder
// as its root plus the relative path.
void PrintTo(const TargetFolder& folder, std::ostream* out) {
    if (folder.owner == FolderOwner::user) {
        *out << "user " << testing::fs::path(folder.path);
        return;
    }
    *out << (folder.root == MachineRoot::windows ? "Windows folder + " : "ProgramData + ")
         << testing::fs::path(folder.path);
}

namespace {

using testing::native;
using testing::ScratchTest;

// A path written with backslashes, in this system's own form.
NativePath path(std::string_view text) {
    NativePath result(text.begin(), text.end());
    // Only backslashes change; forward slashes, as in the Linux roots and the "C:/base/" case,
    // pass through unchanged.
    for (auto& c : result) {
        if (c == '\\') {
            c = platform::path_separator;
        }
    }
    return result;
}

// One code unit that cannot stand alone in valid Unicode text.
#ifdef _WIN32
constexpr platform::PathChar lone_unit = char16_t(0xD800);
#else
// A 0xFF byte never appears in valid UTF-8.
constexpr platform::PathChar lone_unit = '\xff';
#endif

// The paths of a target's folders, in their order.
std::vector<NativePath> paths(const std::vector<TargetFolder>& folders) {
    std::vector<NativePath> result;
    for (const TargetFolder& folder : folders) {
        result.push_back(folder.path);
    }
    return result;
}

// Finds a row by id, throwing if there is none so the failure names the missing target.
const CleanupTarget& row(const std::vector<CleanupTarget>& table, std::string_view id) {
    for (const CleanupTarget& target : table) {
        if (target.id == id) {
            return target;
        }
    }
    throw std::runtime_error("no target " + std::string(id));
}

TEST(CleanupTargets, ListTheTenTargetsInTableOrderWithTheirTextsPrefixAndSelection) {
    struct Row {
        std::string_view id, name, desc;
        Prefix prefix;
        bool selected;
    };
    // Texts are compared exactly, so any wording change on the page must be mirrored here. Only
    // thumbnails has a prefix, and the last three rows start unselected.
    const Row expected[] = {
        {"temp_user", "Arquivos temporários do usuário", "Pasta %TEMP%: sobras de instaladores e programas.",
         std::nullopt, true},
        {"temp_windows", "Arquivos temporários do Windows", "Pasta C:\\Windows\\Temp.", std::nullopt, true},
        {"windows_update", "Cache do Windows Update", "Instaladores de atualizações já baixados e aplicados.",
         std::nullopt, true},
        {"dx_shader", "Cache de shaders do DirectX",
         "O jogo recompila os shaders na próxima abertura (corrige stutter de cache corrompido).",
         std::nullopt, true},
        {"nvidia_cache", "Cache de shaders NVIDIA", "DXCache, GLCache e NV_Cache do driver NVIDIA.",
         std::nullopt, true},
        {"amd_cache", "Cache de shaders AMD", "DxCache, DxcCache, GLCache e VkCache do driver AMD.",
         std::nullopt, true},
        {"crash_logs", "Relatórios de erro e dumps",
         "Minidumps de tela azul, crash dumps de apps e relatórios do Windows Error Reporting.", std::nullopt,
         true},
        {"thumbnails", "Cache de miniaturas",
         "Miniaturas de imagens/vídeos do Explorer. São recriadas quando necessário.", "thumbcache_", false},
        {"prefetch", "Prefetch",
         "O Windows recria sozinho. A primeira abertura de alguns apps pode ficar mais lenta.", std::nullopt,
         false},
        {"recycle_bin", "Lixeira", "Esvazia a Lixeira de todas as unidades. Não dá para desfazer.",
         std::nullopt, false},
    };
    const auto table = cleanup_targets();
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(table[i].id, expected[i].id);
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].desc, expected[i].desc);
        EXPECT_EQ(table[i].prefix, expected[i].prefix);
        EXPECT_EQ(table[i].default_selected, expected[i].selected);
    }
}

class TargetFolders : public ScratchTest {};

// Each folder also says whose it is: the user's own under TEMP and LOCALAPPDATA, the machine's under the
// Windows folder and ProgramData, which the variables do not move.
TEST_F(TargetFolders, ComeFromTheEnvironmentOrTheSystemsFoldersInTheirOrderEachWithItsOwner) {
    // Each user folder sits under its own variable's value, which shows where it came from.
    // Machine folders stay relative, naming their root through MachineRoot, even though SystemRoot
    // and PROGRAMDATA are set.
    set_variable("TEMP", path("\\t\\tmp"));
    set_variable("LOCALAPPDATA", path("\\t\\local"));
    set_variable("PROGRAMDATA", path("\\t\\data"));
    set_variable("SystemRoot", path("\\t\\win"));
    const auto user = [](std::string_view text) { return TargetFolder{path(text), FolderOwner::user}; };
    const auto windows = [](std::string_view text) {
        return TargetFolder{path(text), FolderOwner::machine, MachineRoot::windows};
    };
    const auto data = [](std::string_view text) {
        return TargetFolder{path(text), FolderOwner::machine, MachineRoot::program_data};
    };
    // recycle_bin lists no folders at all.
    const std::pair<std::string_view, std::vector<TargetFolder>> expected[] = {
        {"temp_user", {user("\\t\\tmp")}},
        {"temp_windows", {windows("Temp")}},
        {"windows_update", {windows("SoftwareDistribution\\Download")}},
        {"dx_shader", {user("\\t\\local\\D3DSCache")}},
        {"nvidia_cache",
         {user("\\t\\local\\NVIDIA\\DXCache"), user("\\t\\local\\NVIDIA\\GLCache"),
          data("NVIDIA Corporation\\NV_Cache")}},
        {"amd_cache",
         {user("\\t\\local\\AMD\\DxCache"), user("\\t\\local\\AMD\\DxcCache"),
          user("\\t\\local\\AMD\\GLCache"), user("\\t\\local\\AMD\\VkCache")}},
        {"crash_logs",
         {user("\\t\\local\\CrashDumps"), windows("Minidump"), data("Microsoft\\Windows\\WER\\ReportArchive"),
          data("Microsoft\\Windows\\WER\\ReportQueue")}},
        {"thumbnails", {user("\\t\\local\\Microsoft\\Windows\\Explorer")}},
        {"prefetch", {windows("Prefetch")}},
        {"recycle_bin", {}},
    };
    const auto table = cleanup_targets();
    for (const auto& [id, folders] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(row(table, id).folders(), folders);
    }
}

TEST_F(TargetFolders, AreEmptyWhereTheirVariableIsUnsetEmptyOrNotUnicode) {
    // join_path keeps an empty base empty, so every folder under an unusable variable comes out
    // empty. That means four empty folders for amd_cache, never a bare relative subfolder.
    const std::optional<NativePath> unusable[] = {
        std::nullopt, // unset
        NativePath(), // set to nothing
        testing::invalid_unicode_value(),
    };
    for (const auto& value : unusable) {
        SCOPED_TRACE(value ? (value->empty() ? "empty" : "not valid Unicode") : "unset");
        set_variable("TEMP", value);
        set_variable("LOCALAPPDATA", value);
        set_variable("PROGRAMDATA", path("\\t\\data"));
        const auto table = cleanup_targets();
        EXPECT_EQ(paths(row(table, "temp_user").folders()), std::vector<NativePath>{NativePath()});
        EXPECT_EQ(paths(row(table, "dx_shader").folders()), std::vector<NativePath>{NativePath()});
        EXPECT_EQ(paths(row(table, "amd_cache").folders()), std::vector<NativePath>(4));
        EXPECT_EQ(paths(row(table, "thumbnails").folders()), std::vector<NativePath>{NativePath()});
        // Only the folder under ProgramData is left.
        EXPECT_EQ(
            paths(row(table, "nvidia_cache").folders()),
            (std::vector<NativePath>{NativePath(), NativePath(), path("NVIDIA Corporation\\NV_Cache")}));
    }
}

#ifdef _WIN32
std::wstring system_windows_folder() {
    wchar_t folder[MAX_PATH];
    // On success this returns the count of characters copied without the terminator, and 0 on
    // failure, giving an empty string that the ASSERT below catches.
    const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

std::wstring system_program_data() {
    wchar_t* raw = nullptr;
    // KF_FLAG_DONT_VERIFY asks for the path without checking that the folder exists. CoTaskMemFree
    // is called whether or not the call succeeded, and it accepts a null pointer.
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DONT_VERIFY, nullptr, &raw);
    std::wstring folder = SUCCEEDED(found) && raw != nullptr ? raw : L"";
    CoTaskMemFree(raw);
    return folder;
}

// The user sets these for an elevated program through HKCU\Environment; the machine's folders stay put.
TEST_F(TargetFolders, TheMachinesRootsAreTheSystemsWhateverTheEnvironmentSays) {
    const std::wstring windows = system_windows_folder();
    const std::wstring data = system_program_data();
    ASSERT_FALSE(windows.empty());
    ASSERT_FALSE(data.empty());
    // All four variables that could name these folders point into the scratch root, yet the roots
    // must still match the system's answers.
    for (const char* name : {"SystemRoot", "windir", "ProgramData", "ALLUSERSPROFILE"}) {
        set_variable(name, native(root_ / name));
    }
    const SystemMachineRoots roots;
    EXPECT_EQ(testing::fs::path(roots.folder(MachineRoot::windows)), testing::fs::path(windows));
    EXPECT_EQ(testing::fs::path(roots.folder(MachineRoot::program_data)), testing::fs::path(data));
}
#else
// Linux has no system answer: its simulated layout is SystemRoot and PROGRAMDATA, unset meaning none.
TEST_F(TargetFolders, TheMachinesRootsAreTheSimulatedLayoutsOnLinux) {
    // The roots object is built before the variables change and still sees the new values, so it
    // reads them on each folder() call. Unset and empty both give an empty root.
    const SystemMachineRoots roots;
    set_variable("SystemRoot", path("/sim/win"));
    set_variable("PROGRAMDATA", path("/sim/data"));
    EXPECT_EQ(roots.folder(MachineRoot::windows), path("/sim/win"));
    EXPECT_EQ(roots.folder(MachineRoot::program_data), path("/sim/data"));
    set_variable("SystemRoot", std::nullopt);
    set_variable("PROGRAMDATA", NativePath());
    EXPECT_EQ(roots.folder(MachineRoot::windows), NativePath());
    EXPECT_EQ(roots.folder(MachineRoot::program_data), NativePath());
}
#endif

TEST_F(TargetFolders, FollowTheEnvironmentAtTheTimeTheyAreAskedFor) {
    set_variable("TEMP", path("\\first"));
    const auto first = cleanup_targets();
    set_variable("TEMP", path("\\second"));
    const auto second = cleanup_targets();
    // first was built before TEMP changed and still reports "\second": folders() reads the
    // environment when called, not when the table is built.
    EXPECT_EQ(paths(row(first, "temp_user").folders()), std::vector<NativePath>{path("\\second")});
    EXPECT_EQ(paths(row(second, "temp_user").folders()), std::vector<NativePath>{path("\\second")});
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].id, second[i].id);
        EXPECT_EQ(first[i].folders(), second[i].folders());
    }
}

TEST(JoinPath, PutsOneSeparatorBetweenComponentsAndNothingAfterAnEmptyPath) {
    // join_path adds a separator only when the base does not already end in one. It turns
    // backslashes inside the piece into further components, and it returns an empty path for an
    // empty base instead of the bare piece.
    const struct {
        const char* why;
        NativePath base;
        std::string_view piece;
        NativePath joined;
    } cases[] = {
        {"a plain base", path("\\base"), "Temp", path("\\base\\Temp")},
        {"a backslash inside a piece adds two components", path("\\base"), "NVIDIA\\DXCache",
         path("\\base\\NVIDIA\\DXCache")},
        {"a base ending with the separator gets no second one", path("\\base\\"), "Temp",
         path("\\base\\Temp")},
        {"an empty base stays empty", NativePath(), "Temp", NativePath()},
#ifdef _WIN32
        {"a base ending with a slash gets no backslash", path("C:/base/"), "Temp", path("C:/base/Temp")},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(join_path(c.base, c.piece), c.joined);
    }
}

TEST(NameHasPrefix, ComparesTheLastComponentsUtf8BytesCaseSensitively) {
    // invalid_name ends with lone_unit, so its last component has no UTF-8 form: with no prefix it
    // still passes, with one it fails.
    const NativePath invalid_name = path("\\cache\\thumbcache_") + lone_unit;
    const struct {
        const char* why;
        NativePath path;
        Prefix prefix;
        bool passes;
    } cases[] = {
        {"without a prefix every name passes", invalid_name, std::nullopt, true},
        {"a name beginning with the prefix", path("\\x\\thumbcache_256.db"), "thumbcache_", true},
        {"a name that is just the prefix", path("thumbcache_"), "thumbcache_", true},
        {"other case does not pass", path("\\x\\Thumbcache_1024.db"), "thumbcache_", false},
        {"another name", path("\\x\\iconcache_32.db"), "thumbcache_", false},
        {"the prefix in a folder's name only", path("\\thumbcache_x\\other.db"), "thumbcache_", false},
        {"no last component", path("\\x\\"), "thumbcache_", false},
        {"a name that is not valid Unicode", invalid_name, "thumbcache_", false},
    };
    // Only the last component is compared, as UTF-8 bytes and case-sensitively. A path ending in a
    // separator has no last component and fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(name_has_prefix(c.path, c.prefix), c.passes);
    }
}

} // namespace
} // namespace velkora::cleanup
