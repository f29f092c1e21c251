// The NSIS setup program under Wine, against the prefix's real registry, files and processes: a
// silent install into a scratch folder, an update in place, the passive mode, the uninstaller, and
// the updater downloading, checking and starting the real package from a server on 127.0.0.1.
#include "base/json.hpp"
#include "helpers/test_support.hpp"
#include "packaging/process_tree.hpp"
#include "platform/installer_type.hpp"
#include "platform/registry.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "updater/fixtures.hpp"
#include "updater/test_server.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <shlobj.h>
#include <stop_token>
#include <thread>
#include <tuple>
#include <userenv.h>

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using platform::RegValue;

constexpr std::u16string_view uninstall_key =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velkora";
const std::set<fs::path> installed_files{"WebView2Loader.dll", "uninstall.exe", "velkora.exe"};

// The setup program as the tests install with it: the published one, but for one more owner that
// the folders above the install folder may have (Wine's user, who owns every folder here).
fs::path setup_program() {
    return build_path(VELKORA_SETUP_PROGRAM);
}
// The setup program that a release publishes.
fs::path published_setup_program() {
    return build_path(VELKORA_PUBLISHED_SETUP_PROGRAM);
}
// A path of the Wine prefix's own drive, written with slashes.
fs::path prefix_path(std::string_view path) {
    std::string windows(path);
    std::ranges::replace(windows, '/', '\\');
    return fs::path(windows);
}
// foreign\ (another account's, holding inner\), theirs\ (another account's, empty), shared\ (every
// user's to write, as /tmp), link (to plain\), plain\ and "a file", made by foreign_folders.sh on
// the prefix's drive C:.
fs::path foreign_folders() {
    return prefix_path(VELKORA_FOREIGN_FOLDERS);
}
// A fresh folder for a test's installs on the prefix's drive C:, whose root and folders the tests
// make themselves. The build folder may lie anywhere, below /tmp say, which every user may write and
// Wine shows so: below such a folder the setup program rightly installs nothing.
fs::path install_scratch(std::string_view name) {
    const fs::path folder = prefix_path(VELKORA_INSTALL_SCRATCH) / std::string(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The same package at a later version.
fs::path next_setup_program() {
    return build_path(VELKORA_NEXT_SETUP_PROGRAM);
}
fs::path payload() {
    return build_path(VELKORA_NSIS_PAYLOAD);
}
fs::path loader() {
    return build_path(VELKORA_WEBVIEW2_LOADER);
}
fs::path signed_file(std::string_view name) {
    return build_path(VELKORA_SIGNED_SETUP) / std::string(name);
}
// The next version's setup program whose velkora.exe writes the cleanup's targets (as its
// environment makes them) to cleanup-targets.txt beside itself, signed.
fs::path signed_probe_file(std::string_view name) {
    return build_path(VELKORA_SIGNED_PROBE_SETUP) / std::string(name);
}

struct CoTaskMemRelease {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

fs::path known_folder(const KNOWNFOLDERID& id) {
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    const std::unique_ptr<wchar_t, CoTaskMemRelease> owned(raw);
    return SUCCEEDED(result) ? fs::path(owned.get()) : fs::path();
}

fs::path start_menu_shortcut() {
    return known_folder(FOLDERID_CommonPrograms) / "Velkora.lnk";
}

RegValue sz(const std::wstring& text) {
    RegValue value{platform::reg_type::sz, {}};
    for (const wchar_t unit : text + L'\0') {
        value.bytes.push_back(static_cast<std::uint8_t>(unit & 0xff));
        value.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return value;
}

RegValue dword(std::uint32_t number) {
    return RegValue{platform::reg_type::dword,
                    {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                     static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

std::optional<RegValue> uninstall_value(std::u16string_view name) {
    const auto key =
        platform::reg_open(platform::RegRoot::LocalMachine, uninstall_key, platform::reg_access::read);
    if (!key) {
        return std::nullopt;
    }
    auto value = platform::reg_query(*key, name);
    return value ? std::optional(std::move(*value)) : std::nullopt;
}

bool uninstall_key_exists() {
    return platform::reg_open(platform::RegRoot::LocalMachine, uninstall_key, platform::reg_access::read)
        .has_value();
}

std::set<fs::path> names_in(const fs::path& folder) {
    std::set<fs::path> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.insert(entry.path().filename());
    }
    return names;
}

// Every file below `folder`, with its size: what a step left behind.
std::set<std::pair<fs::path, std::uintmax_t>> files_below(const fs::path& folder) {
    std::set<std::pair<fs::path, std::uintmax_t>> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_regular_file(ignored)) {
            files.emplace(entry.path(), entry.file_size(ignored));
        }
    }
    return files;
}

// Every file and folder below `folder`, links not followed.
std::set<fs::path> entries_below(const fs::path& folder) {
    std::set<fs::path> entries;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        entries.insert(entry.path());
    }
    return entries;
}

// The type that a program file's installer-type marker holds, read from the file's bytes.
std::optional<platform::InstallerType> marker_in(const fs::path& program) {
    const std::string bytes = read_file(program);
    const auto at = bytes.find(platform::installer_marker_tag);
    if (at == std::string::npos || bytes.find(platform::installer_marker_tag, at + 1) != std::string::npos ||
        bytes.size() < at + platform::installer_marker_tag.size() + platform::installer_type_field_size) {
        return std::nullopt;
    }
    std::array<char, platform::installer_type_field_size> field{};
    bytes.copy(field.data(), field.size(), at + platform::installer_marker_tag.size());
    return platform::installer_type_from_field(field);
}

// The processes that a step started, less Wine's own helper for shortcuts: switched off in main(),
// it is still created and fails to load.
std::vector<TreeProcess> programs_started(const TreeOutcome& outcome) {
    constexpr unsigned long dll_not_found = 0xC0000135;
    std::vector<TreeProcess> programs;
    for (const TreeProcess& process : outcome.started) {
        const bool wine_helper = process.image.empty() ? process.exit_code == dll_not_found
                                                       : process.image.filename() == "winemenubuilder.exe";
        if (!wine_helper) {
            programs.push_back(process);
        }
    }
    return programs;
}

void append_window_text(HWND window, std::wstring& texts) {
    std::wstring text(4096, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    texts += text + L"\n";
}

BOOL CALLBACK append_child_text(HWND child, LPARAM texts) {
    append_window_text(child, *reinterpret_cast<std::wstring*>(texts));
    return TRUE;
}

struct ShownTexts {
    DWORD pid;
    std::wstring texts;
};

BOOL CALLBACK append_texts_of_process(HWND window, LPARAM data) {
    auto& shown = *reinterpret_cast<ShownTexts*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == shown.pid && IsWindowVisible(window)) {
        append_window_text(window, shown.texts);
        EnumChildWindows(window, append_child_text, reinterpret_cast<LPARAM>(&shown.texts));
    }
    return TRUE;
}

// The texts that the visible top-level windows of process `pid` show: titles and controls' texts.
std::wstring texts_shown_by(DWORD pid) {
    ShownTexts shown{pid, {}};
    EnumWindows(append_texts_of_process, reinterpret_cast<LPARAM>(&shown));
    return shown.texts;
}

std::wstring wide(std::string_view ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring quoted(const fs::path& path) {
    return L"\"" + path.wstring() + L"\"";
}

class SetupProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = install_scratch(info->name());
        folder_ = scratch_ / "Velkora";
        remove_installation();
    }

    void TearDown() override { remove_installation(); }

    // Whatever a test left installed goes: the scratch folder, the entry and the shortcut.
    void remove_installation() {
        if (fs::exists(folder_ / "uninstall.exe")) {
            run_process_tree(folder_ / "uninstall.exe", L"/S");
        }
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, platform::to_wide(uninstall_key).c_str(), KEY_WOW64_64KEY, 0);
        std::error_code ignored;
        fs::remove(start_menu_shortcut(), ignored);
        fs::remove_all(folder_, ignored);
    }

    TreeOutcome install(const fs::path& setup, const std::wstring& switches) {
        return run_process_tree(setup, switches + L" /D=" + folder_.wstring());
    }

    // A first install, silent, whose program files are then made stale so that a later install
    // has to replace them.
    void install_stale_copy() {
        const TreeOutcome first = install(setup_program(), L"/S");
        ASSERT_TRUE(first.ended);
        ASSERT_EQ(first.exit_code, 0u);
        write_file(folder_ / "velkora.exe", "stale program");
        write_file(folder_ / "WebView2Loader.dll", "stale loader");
    }

    void expect_installed_files() {
        EXPECT_EQ(names_in(folder_), installed_files);
        EXPECT_TRUE(read_file(folder_ / "velkora.exe") == read_file(payload()))
            << "velkora.exe is not the package's";
        EXPECT_TRUE(read_file(folder_ / "WebView2Loader.dll") == read_file(loader()))
            << "WebView2Loader.dll is not Microsoft's loader";
    }

    // A program running as the installed velkora.exe, as Velkora is while the updater ends it.
    platform::win32::unique_kernel_handle start_running_copy(const wchar_t* milliseconds) {
        EXPECT_TRUE(CopyFileW(build_path(VELKORA_LINGER).c_str(), (folder_ / "velkora.exe").c_str(), FALSE));
        std::wstring line = quoted(folder_ / "velkora.exe") + L" " + milliseconds;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &created));
        const platform::win32::unique_kernel_handle thread(created.hThread);
        return platform::win32::unique_kernel_handle(created.hProcess);
    }

    fs::path scratch_;
    fs::path folder_;
};

TEST_F(SetupProgram, InstallsSilentlyWithItsFilesEntryAndShortcutAndTheProgramStartsFromThere) {
    const TreeOutcome outcome = install(setup_program(), L"/S");
    ASSERT_TRUE(outcome.ended) << "the setup program did not end";
    EXPECT_EQ(outcome.exit_code, 0u);
    EXPECT_TRUE(programs_started(outcome).empty()) << "the silent mode starts nothing: " << describe(outcome);

    expect_installed_files();
    EXPECT_NE(read_file(published_setup_program()).find("\"requireAdministrator\""), std::string::npos)
        << "the setup program's manifest does not ask for administrator rights";
    EXPECT_EQ(marker_in(folder_ / "velkora.exe"), platform::InstallerType::Nsis);
    EXPECT_EQ(marker_in(build_path(VELKORA_BUILT_PROGRAM)), platform::InstallerType::None);
    EXPECT_TRUE(fs::exists(start_menu_shortcut())) << start_menu_shortcut();

    const std::wstring folder = folder_.wstring();
    const struct {
        std::u16string_view name;
        RegValue value;
    } values[] = {
        {u"DisplayName", sz(L"Velkora")},
        {u"DisplayVersion", sz(wide(VELKORA_VERSION))},
        {u"Publisher", sz(L"Velkora")},
        {u"DisplayIcon", sz(folder + L"\\velkora.exe")},
        {u"InstallLocation", sz(folder)},
        {u"UninstallString", sz(L"\"" + folder + L"\\uninstall.exe\"")},
        {u"QuietUninstallString", sz(L"\"" + folder + L"\\uninstall.exe\" /S")},
        {u"NoModify", dword(1)},
        {u"NoRepair", dword(1)},
    };
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(platform::narrow(platform::to_wide(name)));
        EXPECT_EQ(uninstall_value(name), value);
    }
    // The size in KiB of what the folder holds.
    std::uintmax_t bytes = 0;
    for (const auto& [path, size] : files_below(folder_)) {
        bytes += size;
    }
    const auto estimated = uninstall_value(u"EstimatedSize");
    ASSERT_TRUE(estimated && estimated->type == platform::reg_type::dword && estimated->bytes.size() == 4);
    std::uint32_t kib = 0;
    std::memcpy(&kib, estimated->bytes.data(), 4);
    EXPECT_NEAR(static_cast<double>(kib), static_cast<double>(bytes) / 1024.0, 2.0);

    // The installed program reaches its start-up: it creates its window and, with no WebView2
    // Runtime under Wine, stops with 101 and the start-up failure on standard error.
    const fs::path output = scratch_ / "velkora-output.txt";
    const TreeOutcome started = run_process_tree(folder_ / "velkora.exe", L"", output);
    ASSERT_TRUE(started.ended);
    EXPECT_EQ(started.exit_code, 101u);
    EXPECT_NE(read_file(output).find("Failed to setup app: "), std::string::npos) << read_file(output);
}

TEST_F(SetupProgram, ASecondInstallReplacesTheInstalledCopyInItsOwnFolder) {
    install_stale_copy();
    // No folder given: an update goes where the installed copy is.
    const TreeOutcome update = run_process_tree(next_setup_program(), L"/S");
    ASSERT_TRUE(update.ended);
    EXPECT_EQ(update.exit_code, 0u);
    expect_installed_files();
    EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_NEXT_VERSION)));
    EXPECT_EQ(uninstall_value(u"InstallLocation"), sz(folder_.wstring()));
    EXPECT_FALSE(fs::exists(known_folder(FOLDERID_ProgramFilesX64) / "Velkora")) << "installed a second copy";
}

TEST_F(SetupProgram, WaitsForARunningCopyToEndAndChangesNothingWhenItKeepsRunning) {
    install_stale_copy();
    {
        SCOPED_TRACE("a copy that ends after 5 seconds");
        const auto running = start_running_copy(L"5000");
        const TreeOutcome update = run_process_tree(next_setup_program(), L"/S");
        EXPECT_EQ(update.exit_code, 0u);
        EXPECT_EQ(WaitForSingleObject(running.get(), 0), WAIT_OBJECT_0) << "installed while the copy ran";
        expect_installed_files();
        EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_NEXT_VERSION)));
    }
    {
        SCOPED_TRACE("a copy that keeps running");
        const auto running = start_running_copy(L"120000");
        const std::string program_before = read_file(folder_ / "velkora.exe");
        const TreeOutcome update = install(setup_program(), L"/S");
        EXPECT_EQ(update.exit_code, 2u) << "the setup program's error ending";
        EXPECT_EQ(WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
        TerminateProcess(running.get(), 0);
        WaitForSingleObject(running.get(), 10000);
        EXPECT_EQ(names_in(folder_), installed_files) << "files of a half-done install were left";
        EXPECT_TRUE(read_file(folder_ / "velkora.exe") == program_before);
        EXPECT_TRUE(read_file(folder_ / "WebView2Loader.dll") == read_file(loader()));
        EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_NEXT_VERSION)));
    }
}

TEST_F(SetupProgram, PassiveModeRunsToTheEndWithoutInputAndStartsVelkora) {
    install_stale_copy();
    const TreeOutcome outcome = install(next_setup_program(), L"/P");
    ASSERT_TRUE(outcome.ended) << "the passive mode waited for input: " << describe(outcome);
    EXPECT_EQ(outcome.exit_code, 0u);
    expect_installed_files();
    ASSERT_EQ(count_started(outcome, folder_ / "velkora.exe"), 1u)
        << "Velkora was not started again: " << describe(outcome);
    for (const TreeProcess& process : programs_started(outcome)) {
        EXPECT_EQ(process.exit_code, 101u) << process.image << " did not reach its start-up";
    }
}

TEST_F(SetupProgram, InstallsIntoProgramFilesByDefaultAndUninstallsSilentlyLeavingOnlyTheUsersBackup) {
    folder_ = known_folder(FOLDERID_ProgramFilesX64) / "Velkora";
    ASSERT_FALSE(fs::exists(folder_)) << "this prefix has a Velkora installed already";
    const TreeOutcome installed = run_process_tree(setup_program(), L"/S");
    ASSERT_EQ(installed.exit_code, 0u);
    expect_installed_files();
    EXPECT_EQ(uninstall_value(u"InstallLocation"), sz(folder_.wstring()));
    // The user's data: the values that reverting the tweaks needs.
    const fs::path backup = known_folder(FOLDERID_RoamingAppData) / "Velkora" / "backup.json";
    const bool had_backup = fs::exists(backup);
    if (!had_backup) {
        fs::create_directories(backup.parent_path());
        write_file(backup, R"({"game_dvr_off": {"kind": "Registry", "entries": []}})");
    }
    const std::string kept = read_file(backup);

    const TreeOutcome removed = run_process_tree(folder_ / "uninstall.exe", L"/S");
    EXPECT_TRUE(removed.ended);
    EXPECT_EQ(removed.exit_code, 0u);
    EXPECT_FALSE(fs::exists(folder_))
        << "left in the folder: " << ::testing::PrintToString(names_in(folder_));
    EXPECT_FALSE(uninstall_key_exists());
    EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    EXPECT_EQ(read_file(backup), kept);
    if (!had_backup) {
        std::error_code ignored;
        fs::remove(backup, ignored);
        fs::remove(backup.parent_path(), ignored);
    }
}

// The wizard itself, its first window read from outside: under Wine, which has no WebView2 Runtime,
// it says so before anything else; with the runtime's client key in place it says nothing of it.
TEST_F(SetupProgram, TheWizardSaysWhenTheWebView2RuntimeIsMissing) {
    // What the setup program's windows show once one of them shows `awaited` (or after a minute).
    const auto texts_shown_with = [&](const std::string& awaited) {
        std::wstring line = quoted(setup_program()) + L" /D=" + folder_.wstring();
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &created));
        const platform::win32::unique_kernel_handle process(created.hProcess);
        const platform::win32::unique_kernel_handle thread(created.hThread);
        std::string texts;
        for (int tries = 0; tries < 600 && texts.find(awaited) == std::string::npos; ++tries) {
            Sleep(100);
            texts = platform::narrow(texts_shown_by(created.dwProcessId));
        }
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
        return texts;
    };
    const std::string missing = "O Microsoft Edge WebView2 Runtime não foi encontrado neste computador.";
    const std::string welcome = "Bem-vindo ao Instalador do Velkora";
    {
        SCOPED_TRACE("no runtime");
        const std::string texts = texts_shown_with(missing);
        EXPECT_NE(texts.find(missing), std::string::npos) << texts;
        EXPECT_EQ(texts.find(welcome), std::string::npos) << "the wizard came before the warning: " << texts;
    }
    {
        SCOPED_TRACE("the runtime's version recorded for this user");
        constexpr std::u16string_view clients = u"Software\\Microsoft\\EdgeUpdate";
        ASSERT_FALSE(platform::reg_open(platform::RegRoot::CurrentUser, clients, platform::reg_access::read))
            << "this prefix has the runtime's key already";
        const auto client = platform::reg_create(platform::RegRoot::CurrentUser,
                                                 std::u16string(clients) +
                                                     u"\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                                                 platform::reg_access::write);
        ASSERT_TRUE(client);
        ASSERT_TRUE(platform::reg_set(*client, u"pv", platform::reg_type::sz, sz(L"120.0.2210.91").bytes));
        const std::string texts = texts_shown_with(welcome);
        RegDeleteTreeW(HKEY_CURRENT_USER, platform::to_wide(clients).c_str());
        EXPECT_NE(texts.find(welcome), std::string::npos) << texts;
        EXPECT_EQ(texts.find("WebView2"), std::string::npos) << texts;
    }
    EXPECT_FALSE(fs::exists(folder_)) << "the wizard wrote before it was asked to";
}

// A folder that is not the installed copy's: the setup program installs only into a new one, which
// it creates with its own permissions (Wine does not keep them: it makes every folder up from Unix
// modes, owned by the user), or into an empty one that only administrators can change (under Wine
// the test's own, owned by Wine's user, who stands in for Administrators in the tests' setup
// programs). An empty folder of another account, or one that every user may write, is refused.
TEST_F(SetupProgram, InstallsOnlyIntoANewFolderAndNeverIntoAnotherProductsFiles) {
    for (const auto& [what, folder, make] : {
             std::tuple{"a new folder several levels deep: each level is created",
                        scratch_ / "new" / "deeper" / "Velkora", false},
             std::tuple{"an empty folder that only administrators can change", scratch_ / "Velkora", true},
         }) {
        SCOPED_TRACE(what);
        folder_ = folder;
        if (make) {
            fs::create_directories(folder_);
        }
        const TreeOutcome outcome = install(setup_program(), L"/S");
        EXPECT_EQ(outcome.exit_code, 0u);
        expect_installed_files();
        remove_installation();
    }
    folder_ = scratch_ / "Velkora";
    const std::set<fs::path> others{"WebView2Loader.dll", "uninstall.exe", "readme.txt"};
    const struct {
        const char* what;
        fs::path folder;
        std::function<void()> make;
    } refused[] = {
        {"another product's folder", folder_,
         [&] {
             fs::create_directories(folder_);
             for (const fs::path& name : others) {
                 write_file(folder_ / name, "another product's " + name.string());
             }
         }},
        {"an empty folder of another account", foreign_folders() / "theirs", [] {}},
        {"an empty folder that every user may write", foreign_folders() / "shared", [] {}},
    };
    for (const auto& [what, folder, make] : refused) {
        SCOPED_TRACE(what);
        folder_ = folder;
        make();
        const auto before = files_below(folder_);
        const auto entries_before = entries_below(folder_);
        for (const wchar_t* mode : {L"/S", L"/P"}) {
            const TreeOutcome outcome = install(setup_program(), mode);
            EXPECT_TRUE(outcome.ended) << describe(outcome);
            EXPECT_EQ(outcome.exit_code, 2u) << platform::narrow(mode);
            EXPECT_TRUE(programs_started(outcome).empty()) << describe(outcome);
        }
        EXPECT_EQ(files_below(folder_), before) << "the folder was changed";
        EXPECT_EQ(entries_below(folder_), entries_before) << "the folder was changed";
        EXPECT_FALSE(uninstall_key_exists());
        EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    }
    folder_ = scratch_ / "Velkora"; // the fixture's folders stay
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// The setup program's wizard, started and driven from outside through its Next button (id 1).
class RunningWizard {
  public:
    explicit RunningWizard(const fs::path& setup, const std::wstring& arguments) {
        std::wstring line = quoted(setup) + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &created));
        process_ = platform::win32::unique_kernel_handle(created.hProcess);
        const platform::win32::unique_kernel_handle thread(created.hThread);
        pid_ = created.dwProcessId;
    }
    RunningWizard(const RunningWizard&) = delete;
    RunningWizard& operator=(const RunningWizard&) = delete;
    ~RunningWizard() {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 10000);
    }

    // Every text shown until one of them holds `awaited` (or a minute has passed).
    std::string texts_until(const std::string& awaited) {
        std::string seen;
        for (int tries = 0; tries < 600; ++tries) {
            const std::string texts = platform::narrow(texts_shown_by(pid_));
            seen += texts;
            if (texts.find(awaited) != std::string::npos) {
                break;
            }
            Sleep(100);
        }
        return seen;
    }

    void click_next() {
        const auto find_main = [](HWND window, LPARAM data) -> BOOL {
            auto& [pid, found] = *reinterpret_cast<std::pair<DWORD, HWND>*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == pid && IsWindowVisible(window) && GetDlgItem(window, 1) != nullptr) {
                found = window;
                return FALSE;
            }
            return TRUE;
        };
        std::pair<DWORD, HWND> search{pid_, nullptr};
        EnumWindows(find_main, reinterpret_cast<LPARAM>(&search));
        ASSERT_NE(search.second, nullptr) << "no wizard window";
        PostMessageW(search.second, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(search.second, 1)));
    }

  private:
    platform::win32::unique_kernel_handle process_;
    DWORD pid_ = 0;
};

// The runtime's version recorded for this user, so that the wizard opens on its first page.
struct WebView2RuntimeForThisUser {
    WebView2RuntimeForThisUser() {
        const auto client = platform::reg_create(platform::RegRoot::CurrentUser,
                                                 std::u16string(clients) + std::u16string(client_key),
                                                 platform::reg_access::write);
        EXPECT_TRUE(client &&
                    platform::reg_set(*client, u"pv", platform::reg_type::sz, sz(L"120.0.2210.91").bytes));
    }
    WebView2RuntimeForThisUser(const WebView2RuntimeForThisUser&) = delete;
    WebView2RuntimeForThisUser& operator=(const WebView2RuntimeForThisUser&) = delete;
    ~WebView2RuntimeForThisUser() { RegDeleteTreeW(HKEY_CURRENT_USER, platform::to_wide(clients).c_str()); }

    static constexpr std::u16string_view clients = u"Software\\Microsoft\\EdgeUpdate";
    static constexpr std::u16string_view client_key = u"\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
};

TEST_F(SetupProgram, TheWizardOffersNoFolderOverAnInstalledCopyAndKeepsItsFolderPageOnARefusal) {
    const WebView2RuntimeForThisUser runtime;
    const std::string welcome = "Bem-vindo ao Instalador do Velkora";
    const std::string folder_page = "Escolha o Local da Instalação";
    {
        SCOPED_TRACE("a folder that holds another product's files");
        fs::create_directories(folder_);
        write_file(folder_ / "WebView2Loader.dll", "another product's loader");
        RunningWizard wizard(setup_program(), L"/D=" + folder_.wstring());
        EXPECT_NE(wizard.texts_until(welcome).find(welcome), std::string::npos);
        wizard.click_next();
        EXPECT_NE(wizard.texts_until(folder_page).find(folder_page), std::string::npos);
        wizard.click_next();
        const std::string refusal = "não está vazia e não é uma instalação do Velkora";
        const std::string texts = wizard.texts_until(refusal);
        EXPECT_NE(texts.find(refusal), std::string::npos) << texts;
        for (const char* install_page : {"Instalando", "Instalação Abortada"}) {
            EXPECT_EQ(texts.find(install_page), std::string::npos)
                << "the wizard went on to install: " << texts;
        }
        EXPECT_EQ(names_in(folder_), std::set<fs::path>{"WebView2Loader.dll"});
        EXPECT_EQ(read_file(folder_ / "WebView2Loader.dll"), "another product's loader");
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    {
        SCOPED_TRACE("over an installed copy");
        install_stale_copy();
        RunningWizard wizard(next_setup_program(), L"");
        EXPECT_NE(wizard.texts_until(welcome).find(welcome), std::string::npos);
        wizard.click_next();
        const std::string finish = "Completando a instalação do Velkora";
        const std::string texts = wizard.texts_until(finish);
        EXPECT_NE(texts.find(finish), std::string::npos) << texts;
        EXPECT_EQ(texts.find(folder_page), std::string::npos) << "the wizard offered another folder";
        expect_installed_files();
        EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_NEXT_VERSION)));
    }
}

// A folder below one that others can rename or replace (another account's, or one that every user
// may write, as a build below /tmp lies), or below a link: refused in every mode, with the reason on
// the folder page of the wizard, and nothing is written.
TEST_F(SetupProgram, RefusesAFolderBelowOneThatOthersCanReplaceOrALink) {
    const fs::path foreign = foreign_folders() / "foreign";
    const fs::path shared = foreign_folders() / "shared";
    const fs::path link = foreign_folders() / "link";
    for (const auto& [folder, refused] :
         {std::pair{foreign / "Velkora", foreign}, std::pair{foreign / "inner" / "new" / "Velkora", foreign},
          std::pair{shared / "Velkora", shared}, std::pair{link / "Velkora", link}}) {
        SCOPED_TRACE(folder.string());
        folder_ = folder;
        const auto before = entries_below(foreign_folders());
        for (const wchar_t* mode : {L"/S", L"/P"}) {
            const TreeOutcome outcome = install(setup_program(), mode);
            EXPECT_TRUE(outcome.ended) << describe(outcome);
            EXPECT_EQ(outcome.exit_code, 2u) << platform::narrow(mode);
            EXPECT_TRUE(programs_started(outcome).empty()) << describe(outcome);
        }
        EXPECT_EQ(entries_below(foreign_folders()), before) << "written below " << refused;
        EXPECT_FALSE(fs::exists(folder_));
        EXPECT_FALSE(uninstall_key_exists());
        EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    }
    {
        SCOPED_TRACE("the wizard");
        const WebView2RuntimeForThisUser runtime;
        folder_ = foreign / "Velkora";
        RunningWizard wizard(setup_program(), L"/D=" + folder_.wstring());
        const std::string welcome = "Bem-vindo ao Instalador do Velkora";
        EXPECT_NE(wizard.texts_until(welcome).find(welcome), std::string::npos);
        wizard.click_next();
        const std::string folder_page = "Escolha o Local da Instalação";
        EXPECT_NE(wizard.texts_until(folder_page).find(folder_page), std::string::npos);
        wizard.click_next();
        const std::string refusal = "A pasta " + foreign.string() + ", acima de " + folder_.string() +
                                    ", pode ser renomeada, substituída ou ter suas permissões alteradas";
        const std::string texts = wizard.texts_until(refusal);
        EXPECT_NE(texts.find(refusal), std::string::npos) << texts;
        for (const char* install_page : {"Instalando", "Instalação Abortada"}) {
            EXPECT_EQ(texts.find(install_page), std::string::npos)
                << "the wizard went on to install: " << texts;
        }
        EXPECT_FALSE(fs::exists(folder_));
    }
}

// Under Wine every folder reads as owned by Wine's user, who is no administrator: the published
// setup program, which knows no test owner, refuses the build's own folders and the prefix's
// Program Files alike.
TEST_F(SetupProgram, ThePublishedSetupProgramRefusesFoldersThatAUserOwns) {
    for (const fs::path& folder : {folder_, known_folder(FOLDERID_ProgramFilesX64) / "Velkora"}) {
        SCOPED_TRACE(folder.string());
        ASSERT_FALSE(fs::exists(folder));
        const TreeOutcome outcome = run_process_tree(published_setup_program(), L"/S /D=" + folder.wstring());
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exit_code, 2u);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_FALSE(uninstall_key_exists());
    }
}

// Answers the message boxes of other processes that show `awaited` with OK, keeping their texts.
class MessageBoxAnswerer {
  public:
    explicit MessageBoxAnswerer(std::string awaited)
        : awaited_(std::move(awaited)), thread_([this](std::stop_token stop) { answer_until(stop); }) {}

    std::string texts() {
        thread_.request_stop();
        thread_.join();
        return texts_;
    }

  private:
    void answer_until(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            std::pair<MessageBoxAnswerer*, HWND> search{this, nullptr};
            EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
            if (search.second != nullptr) {
                PostMessageW(search.second, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            Sleep(100);
        }
    }

    static BOOL CALLBACK find_box(HWND window, LPARAM data) {
        auto& [self, found] = *reinterpret_cast<std::pair<MessageBoxAnswerer*, HWND>*>(data);
        std::array<wchar_t, 16> class_name{};
        GetClassNameW(window, class_name.data(), static_cast<int>(class_name.size()));
        if (!IsWindowVisible(window) || std::wstring_view(class_name.data()) != L"#32770") {
            return TRUE;
        }
        std::wstring texts;
        append_window_text(window, texts);
        EnumChildWindows(window, append_child_text, reinterpret_cast<LPARAM>(&texts));
        const std::string shown = platform::narrow(texts);
        if (shown.find(self->awaited_) == std::string::npos) {
            return TRUE;
        }
        self->texts_ += shown;
        found = window;
        return FALSE;
    }

    std::string awaited_;
    std::string texts_;
    std::jthread thread_;
};

// An installed copy below a folder that others can replace: no mode updates it. The reason is
// shown where anyone sees the setup program, the exit code is 2, and the passive mode does not start
// Velkora again from there.
TEST_F(SetupProgram, DoesNotUpdateAnInstalledCopyBelowAFolderOthersCanReplace) {
    install_stale_copy();
    const fs::path moved = foreign_folders() / "foreign" / "inner" / "Velkora";
    std::error_code ignored;
    fs::remove_all(moved, ignored);
    fs::rename(folder_, moved);
    folder_ = moved;
    const auto location =
        platform::reg_open(platform::RegRoot::LocalMachine, uninstall_key, platform::reg_access::write);
    ASSERT_TRUE(location);
    ASSERT_TRUE(platform::reg_set(*location, u"InstallLocation", platform::reg_type::sz,
                                  sz(folder_.wstring()).bytes));
    const auto before = files_below(folder_);
    const std::string reason = "A pasta " + (foreign_folders() / "foreign").string() + ", acima de " +
                               folder_.string() + ", pode ser renomeada";
    for (const wchar_t* mode : {L"/S", L"/P", L""}) {
        SCOPED_TRACE(std::string("switches \"") + platform::narrow(mode) + "\"");
        const WebView2RuntimeForThisUser runtime;
        MessageBoxAnswerer answerer(reason);
        const TreeOutcome outcome = run_process_tree(next_setup_program(), mode);
        const std::string shown = answerer.texts();
        EXPECT_TRUE(outcome.ended) << describe(outcome);
        EXPECT_EQ(outcome.exit_code, 2u);
        EXPECT_TRUE(programs_started(outcome).empty()) << describe(outcome);
        EXPECT_EQ(files_below(folder_), before) << "the installed copy was changed";
        EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_VERSION)));
        if (std::wstring_view(mode) == L"/S") {
            EXPECT_EQ(shown, "") << "the silent mode showed a window";
        } else {
            EXPECT_NE(shown.find("O Velkora instalado em " + folder_.string() + " não foi atualizado"),
                      std::string::npos)
                << shown;
        }
    }
}

// The installed copy's folder itself is judged as a new install's empty folder is: one that is a
// link, another account's or every user's to write is not updated, in any mode, and the passive
// mode does not start Velkora from there. The folders above it (the fixture's and C:\) pass.
TEST_F(SetupProgram, DoesNotUpdateAnInstalledCopyWhoseOwnFolderOthersCanChangeOrIsALink) {
    install_stale_copy();
    const fs::path installed = folder_;
    const struct {
        const char* what;
        fs::path folder; // the InstallLocation
        fs::path files;  // where its files lie
    } cases[] = {
        {"a link", foreign_folders() / "link", foreign_folders() / "plain"},
        {"another account's folder", foreign_folders() / "theirs", foreign_folders() / "theirs"},
        {"a folder that every user may write", foreign_folders() / "shared", foreign_folders() / "shared"},
    };
    const auto location =
        platform::reg_open(platform::RegRoot::LocalMachine, uninstall_key, platform::reg_access::write);
    ASSERT_TRUE(location);
    for (const auto& [what, folder, files] : cases) {
        SCOPED_TRACE(what);
        for (const auto& entry : fs::directory_iterator(installed)) {
            fs::copy(entry.path(), files / entry.path().filename());
        }
        ASSERT_TRUE(platform::reg_set(*location, u"InstallLocation", platform::reg_type::sz,
                                      sz(folder.wstring()).bytes));
        const auto before = files_below(files);
        const std::string reason =
            "A pasta " + folder.string() + " é um link ou uma junção, ou pode ser alterada";
        for (const wchar_t* mode : {L"/S", L"/P"}) {
            SCOPED_TRACE(platform::narrow(mode));
            MessageBoxAnswerer answerer(reason);
            const TreeOutcome outcome = run_process_tree(next_setup_program(), mode);
            const std::string shown = answerer.texts();
            EXPECT_TRUE(outcome.ended) << describe(outcome);
            EXPECT_EQ(outcome.exit_code, 2u);
            EXPECT_TRUE(programs_started(outcome).empty()) << describe(outcome);
            EXPECT_EQ(files_below(files), before) << "the installed copy was changed";
            EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_VERSION)));
            if (std::wstring_view(mode) == L"/P") {
                EXPECT_NE(shown.find("não foi atualizado"), std::string::npos) << shown;
            }
        }
        for (const auto& entry : fs::directory_iterator(files)) {
            fs::remove_all(entry.path());
        }
    }
    ASSERT_TRUE(platform::reg_set(*location, u"InstallLocation", platform::reg_type::sz,
                                  sz(installed.wstring()).bytes));
}

struct ProbeCase {
    std::string line;
    std::string answer;
    const char* why;
};

// Runs the folder-rights probe over the cases' lines and compares its answers, one a line.
void expect_probe_answers(const fs::path& scratch, const std::vector<ProbeCase>& cases) {
    std::string lines;
    for (const ProbeCase& row : cases) {
        lines += row.line + "\n";
    }
    write_file(scratch / "cases.txt", lines);
    const TreeOutcome outcome = run_process_tree(build_path(VELKORA_FOLDER_RIGHTS_PROBE),
                                                 L"/IN=" + (scratch / "cases.txt").wstring() + L" /OUT=" +
                                                     (scratch / "answers.txt").wstring());
    ASSERT_EQ(outcome.exit_code, 0u);
    const std::string answers = read_file(scratch / "answers.txt");
    std::size_t at = 0;
    for (const ProbeCase& row : cases) {
        SCOPED_TRACE(row.why);
        const std::size_t end = answers.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "no answer";
        EXPECT_EQ(answers.substr(at, end - at), row.answer) << row.line;
        at = end + 1;
    }
}

// The decision itself, run by the setup program's own code (a probe built from the same include)
// over descriptors that Wine's files never carry, and over paths that are no plain folder.
TEST(SetupProgramFolderRights, OnlyAdministratorsAndSystemMayChangeAFolderItInstallsInto) {
    constexpr const char* trusted_installer =
        "S-1-5-80-956008885-3418522649-1831038044-1850731936-2078116480";
    const fs::path scratch = fresh_scratch("FolderRights");
    write_file(scratch / "a file", "not a folder");
    const std::vector<ProbeCase> cases = {
        {"sddl O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", "0",
         "what the setup program makes"},
        {std::string("sddl O:") + trusted_installer + "D:P(A;;FA;;;" + trusted_installer + ")(A;CIIO;GA;;;" +
             trusted_installer +
             ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
             "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)"
             "(A;OICIIO;GXGR;;;AC)",
         "0", "Program Files as Windows ships it"},
        {"sddl O:BAD:P", "0", "an empty DACL lets no one in"},
        {"sddl O:BAD:P(A;OICI;FA;;;SY)(D;;FA;;;BU)", "0", "a denial alone"},
        {"sddl O:BAD:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)"
         "(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)",
         "1", "a folder made under C:\\, which lets authenticated users modify it"},
        {"sddl O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", "1",
         "owned by a user, who may rewrite its DACL"},
        {"sddl O:BA", "1", "no DACL in the descriptor"},
        {"null S-1-5-32-544", "1", "a NULL DACL lets everyone in"},
        {"sddl O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", "1",
         "users get full control of what is written inside"},
        {"sddl O:BAD:P(A;;0x2;;;WD)", "1", "everyone may add a file"},
        {"sddl O:BAD:P(A;;0x4;;;IU)", "1", "interactive users may add a folder"},
        {"sddl O:BAD:P(A;;0x40;;;BU)", "1", "users may delete what it holds"},
        {"sddl O:BAD:P(A;;WD;;;BU)", "1", "users may change its DACL"},
        {"sddl O:BAD:P(A;;WO;;;BU)", "1", "users may take it over"},
        {"sddl O:BAD:P(A;;SD;;;BU)", "1", "users may delete or rename it"},
        {"sddl O:BAD:P(A;;GW;;;AU)", "1", "authenticated users get generic write"},
        {"sddl O:BAD:P(A;;GA;;;S-1-5-21-1-2-3-1001)", "1", "one user gets generic all"},
        {"sddl O:BAD:P(D;;FA;;;BU)(A;;FA;;;BU)", "1", "a denial is not relied upon"},
        {"folder " + (scratch / "missing").string(), "1", "a folder that is not there"},
        {"folder " + (scratch / "a file").string(), "1", "a file"},
        {"folder " + scratch.string(), "0",
         "a folder of Wine's user, the tests' stand-in for Administrators"},
        {"folder " + (foreign_folders() / "theirs").string(), "1", "a folder of another account"},
        {"folder " + (foreign_folders() / "shared").string(), "1", "a folder that every user may write"},
        {"folder " + (foreign_folders() / "link").string(), "1", "a link to a folder"},
    };
    expect_probe_answers(scratch, cases);
}

// The folders above the install folder, decided by their descriptors alone: C:\ and Program Files
// as Windows ships them pass; an owner or an entry for anyone else with a right to rename, delete or
// re-permit the folder itself fails it. Adding files and folders (every user may in C:\) and
// inherit-only entries (about the folders below, judged there) do not.
TEST(SetupProgramFolderRights, OnlyAdministratorsMayRenameOrRepermitAFolderAboveTheInstallFolder) {
    const std::string trusted_installer = "S-1-5-80-956008885-3418522649-1831038044-1850731936-2078116480";
    const std::string user = "S-1-5-21-1-2-3-1001";
    const std::string admins_only = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    const fs::path scratch = fresh_scratch("FolderRightsAbove");
    const std::vector<ProbeCase> cases = {
        {"above-sddl O:" + trusted_installer +
             "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;"
             "AU)",
         "0", "C:\\ as Windows ships it: authenticated users may create folders"},
        {"above-sddl O:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
         "(A;;0x6;;;AU)",
         "0", "C:\\ owned by SYSTEM, where users may add files and folders"},
        {"above-sddl O:" + trusted_installer + "D:P(A;;FA;;;" + trusted_installer + ")(A;CIIO;GA;;;" +
             trusted_installer +
             ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
             "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)"
             "(A;OICIIO;GXGR;;;AC)",
         "0", "Program Files as Windows ships it"},
        {"above-sddl O:BA" + admins_only, "0", "what the setup program makes"},
        {"above-sddl O:BAD:P(A;;GW;;;AU)(A;;FA;;;SY)", "0", "generic write adds, nothing more"},
        {"above-sddl O:BAD:P(A;OICIIO;GA;;;BU)(A;;FA;;;SY)", "0",
         "users' full control is for the folders below"},
        {"above-sddl O:BAD:P(A;;FA;;;OW)", "0", "owner rights: the owner, an administrator"},
        {"above-sddl O:BAD:P(D;;SD;;;AU)(A;;FA;;;SY)", "0", "a denial alone"},
        {"above-sddl O:BAD:P", "0", "an empty DACL lets no one in"},
        {"above-sddl O:" + user + admins_only, "1", "a user made it: the owner may re-permit it"},
        {"above-sddl O:BU" + admins_only, "1", "owned by Users"},
        {"above-sddl O:OW" + admins_only, "1", "owner rights cannot stand for an owner"},
        {"above-sddl " + admins_only, "1", "no owner"},
        {"above-sddl O:BA", "1", "no DACL in the descriptor"},
        {"above-null S-1-5-32-544", "1", "a NULL DACL lets everyone in"},
        {"above-sddl O:BAD:P(A;;SD;;;AU)", "1", "authenticated users may delete or rename it"},
        {"above-sddl O:BAD:P(A;;0x40;;;BU)", "1", "users may delete or rename what it holds"},
        {"above-sddl O:BAD:P(A;;WD;;;WD)", "1", "everyone may change its DACL"},
        {"above-sddl O:BAD:P(A;;WO;;;IU)", "1", "interactive users may take it over"},
        {"above-sddl O:BAD:P(A;;GA;;;" + user + ")", "1", "one user gets generic all"},
        {"above-sddl O:BAD:P(A;OICI;0x1301bf;;;AU)", "1", "authenticated users may modify it, as under C:\\"},
        {"above-sddl O:BAD:P(A;CI;SD;;;CO)", "1", "an entry for whoever creates a folder, on this one too"},
        {"above-sddl O:BAD:P(D;;SD;;;BU)(A;;SD;;;BU)", "1", "a denial is not relied upon"},
    };
    expect_probe_answers(scratch, cases);
}

// The walk itself over folders of the Wine prefix: each existing folder above the install folder,
// nearest first, up to the drive's root; folders still to be made are skipped.
TEST(SetupProgramFolderRights, ChecksEveryExistingFolderAboveTheInstallFolderUpToTheDrivesRoot) {
    const fs::path scratch = install_scratch("FolderRightsWalk");
    const fs::path foreign = foreign_folders() / "foreign";
    const auto above = [](const fs::path& folder) { return "above " + folder.string(); };
    const std::vector<ProbeCase> cases = {
        {above(scratch / "Velkora"), "0", "a folder below the build's own"},
        {above(scratch / "not" / "made" / "yet" / "Velkora"), "0", "folders to be made are skipped"},
        {above(known_folder(FOLDERID_ProgramFilesX64) / "Velkora"), "0",
         "Program Files and the drive's root"},
        {above(fs::path("C:\\")), "0", "a drive's root has nothing above it"},
        {above(foreign / "Velkora"), "1 " + foreign.string(), "a folder another account owns"},
        {above(foreign / "inner" / "Velkora"), "1 " + foreign.string(), "further up"},
        {above(foreign / "inner" / "not" / "made" / "Velkora"), "1 " + foreign.string(),
         "further up, past folders to be made"},
        {"above " + (foreign_folders() / "plain").string() + "\\..\\foreign\\.\\Velkora",
         "1 " + foreign.string(), "the path as the system resolves it"},
        {above(foreign_folders() / "shared" / "Velkora"), "1 " + (foreign_folders() / "shared").string(),
         "a folder that every user may write, as /tmp"},
        {above(foreign_folders() / "link" / "Velkora"), "2 " + (foreign_folders() / "link").string(),
         "a link"},
        {above(foreign_folders() / "a file" / "Velkora"), "2 " + (foreign_folders() / "a file").string(),
         "a file"},
        {"above \\\\server\\share\\Velkora", "4 \\\\server\\share\\Velkora", "not on a drive"},
    };
    expect_probe_answers(scratch, cases);
}

// The making of a new install folder on its own: the folders that stand above the ones it makes are
// checked when it finds them, not only at the earlier check, which a folder made meanwhile passed as
// missing. Each case's state is what such a race leaves; nothing is made where a case fails.
TEST(SetupProgramFolderRights, MakesTheInstallFolderOnlyBelowFoldersItChecksAndNeverOneThatStands) {
    const fs::path scratch = install_scratch("FolderRightsCreate");
    fs::create_directories(scratch / "stands");
    const std::vector<ProbeCase> cases = {
        {"create " + (scratch / "new" / "deeper" / "Velkora").string(), "1", "each missing level is made"},
        {"create " + (foreign_folders() / "foreign" / "new" / "Velkora").string(), "0",
         "below a folder of another account"},
        {"create " + (foreign_folders() / "foreign" / "inner" / "Velkora").string(), "0", "further up"},
        {"create " + (foreign_folders() / "shared" / "new" / "Velkora").string(), "0",
         "below a folder that every user may write"},
        {"create " + (foreign_folders() / "link" / "Velkora").string(), "0", "below a link"},
        {"create " + (scratch / "stands").string(), "0", "the install folder stands already: not made here"},
    };
    const auto fixture_before = entries_below(foreign_folders());
    expect_probe_answers(scratch, cases);
    EXPECT_TRUE(fs::is_directory(scratch / "new" / "deeper" / "Velkora"));
    EXPECT_EQ(entries_below(foreign_folders()), fixture_before) << "made below a folder that fails";
}

TEST_F(SetupProgram, OverAnInstalledCopyItUpdatesThatCopyWhateverFolderItIsGiven) {
    install_stale_copy();
    const fs::path elsewhere = scratch_ / "Elsewhere";
    const TreeOutcome update = run_process_tree(next_setup_program(), L"/S /D=" + elsewhere.wstring());
    EXPECT_EQ(update.exit_code, 0u);
    expect_installed_files();
    EXPECT_FALSE(fs::exists(elsewhere)) << "installed a second copy";
    EXPECT_EQ(uninstall_value(u"InstallLocation"), sz(folder_.wstring()));
    EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_NEXT_VERSION)));
}

// The updater ends Velkora and starts the package with /P: when the update then fails, Velkora is
// started again from the copy that was kept, and the passive mode ends at once (it asks nothing).
// The failure here: the loader is held open without sharing its deletion, so it cannot be moved
// aside. Before that, an earlier update had died with velkora.exe moved aside (only
// velkora.exe.old left), which the next run puts back before anything else.
TEST_F(SetupProgram, AFailedPassiveUpdateKeepsTheInstalledCopyAndStartsItAgain) {
    const struct {
        const wchar_t* switches;
        std::size_t started_again;
    } cases[] = {
        {L"/P", 1}, // the updater had ended it
        {L"/S", 0}, // nothing had ended it
    };
    for (const auto& [switches, started_again] : cases) {
        SCOPED_TRACE(platform::narrow(switches));
        install_stale_copy();
        ASSERT_TRUE(CopyFileW(build_path(VELKORA_LINGER).c_str(), (folder_ / "velkora.exe").c_str(), FALSE));
        const std::string program_before = read_file(folder_ / "velkora.exe");
        fs::rename(folder_ / "velkora.exe", folder_ / "velkora.exe.old");
        TreeOutcome outcome;
        {
            const platform::win32::unique_file_handle held(
                CreateFileW((folder_ / "WebView2Loader.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held);
            outcome = run_process_tree(next_setup_program(), switches);
        }
        EXPECT_TRUE(outcome.ended) << "the update waited for input: " << describe(outcome);
        EXPECT_EQ(outcome.exit_code, 2u);
        EXPECT_EQ(names_in(folder_), installed_files) << "files of a half-done install were left";
        EXPECT_TRUE(read_file(folder_ / "velkora.exe") == program_before) << "the installed program was lost";
        EXPECT_EQ(read_file(folder_ / "WebView2Loader.dll"), "stale loader");
        EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_VERSION)));
        EXPECT_EQ(count_started(outcome, folder_ / "velkora.exe"), started_again) << describe(outcome);
        remove_installation();
    }
}

TEST_F(SetupProgram, TheUninstallerRemovesNothingWhileTheInstalledProgramRuns) {
    const TreeOutcome installed = install(setup_program(), L"/S");
    ASSERT_EQ(installed.exit_code, 0u);
    // The uninstaller hands over to a copy of itself outside the folder and ends: the copy's exit
    // code is the uninstall's.
    const auto uninstall_codes = [](const TreeOutcome& outcome) {
        std::vector<unsigned long> codes{outcome.exit_code};
        for (const TreeProcess& process : programs_started(outcome)) {
            codes.push_back(process.exit_code.value_or(~0ul));
        }
        return codes;
    };
    {
        SCOPED_TRACE("a copy that keeps running");
        const auto running = start_running_copy(L"120000");
        const auto before = files_below(folder_);
        const TreeOutcome outcome = run_process_tree(folder_ / "uninstall.exe", L"/S");
        EXPECT_EQ(WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
        TerminateProcess(running.get(), 0);
        WaitForSingleObject(running.get(), 10000);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(uninstall_codes(outcome), (std::vector<unsigned long>{0, 2})) << describe(outcome);
        EXPECT_EQ(files_below(folder_), before) << "removed while the program ran";
        EXPECT_TRUE(uninstall_key_exists());
        EXPECT_TRUE(fs::exists(start_menu_shortcut()));
    }
    {
        SCOPED_TRACE("a copy that ends after 5 seconds");
        const auto running = start_running_copy(L"5000");
        const TreeOutcome outcome = run_process_tree(folder_ / "uninstall.exe", L"/S");
        EXPECT_EQ(WaitForSingleObject(running.get(), 0), WAIT_OBJECT_0) << "uninstalled while the copy ran";
        EXPECT_EQ(uninstall_codes(outcome), (std::vector<unsigned long>{0, 0})) << describe(outcome);
        EXPECT_FALSE(fs::exists(folder_));
        EXPECT_FALSE(uninstall_key_exists());
        EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    }
}

// The updater's folder exists, made by the setup program, before any user could make it first;
// one that exists already is left as it stands (the program checks it before each use).
TEST_F(SetupProgram, CreatesTheUpdateFolderAndLeavesOneThatExists) {
    const fs::path velkora_data = known_folder(FOLDERID_ProgramData) / "Velkora";
    const fs::path updates = velkora_data / "updates";
    std::error_code ignored;
    fs::remove_all(velkora_data, ignored);
    ASSERT_EQ(install(setup_program(), L"/S").exit_code, 0u);
    EXPECT_TRUE(fs::is_directory(updates));
    EXPECT_TRUE(fs::is_empty(updates, ignored));
    remove_installation();
    EXPECT_FALSE(fs::exists(velkora_data)) << "the uninstaller left the empty folders";

    fs::create_directories(updates);
    write_file(updates / "kept.txt", "made before the install");
    ASSERT_EQ(install(setup_program(), L"/S").exit_code, 0u);
    EXPECT_EQ(read_file(updates / "kept.txt"), "made before the install");
    remove_installation();
    EXPECT_EQ(read_file(updates / "kept.txt"), "made before the install");
    fs::remove_all(velkora_data, ignored);
}

// The update as the program performs it: check, download, verify, start the setup program with /P
// and end with 0; the setup program then installs the new version and starts it.
class UpdateWithTheRealPackage : public SetupProgram {
  protected:
    void publish(const std::string& package, const fs::path& signature = signed_file("setup.sig.b64")) {
        Json entry = Json::object();
        entry["url"] = server_.url(package_path);
        entry["signature"] = read_file(signature);
        Json manifest = Json::object();
        manifest["version"] = VELKORA_NEXT_VERSION;
        manifest["notes"] = "Correções e melhorias";
        manifest["pub_date"] = "2026-12-15T12:00:00Z";
        manifest["platforms"] = Json::object();
        manifest["platforms"]["windows-x86_64"] = entry;
        server_.route("/updates/latest.json", Route::ok(to_json_text(manifest)));
        server_.route(package_path, Route::ok(package));
    }

    TreeOutcome update(const fs::path& output, const fs::path& key = signed_file("key.pub.b64")) {
        return run_process_tree(build_path(VELKORA_UPDATE_CLIENT),
                                quoted(fs::path(server_.url("/updates/latest.json"))) + L" " + quoted(key) +
                                    L" " + wide(VELKORA_VERSION),
                                output);
    }

    const std::string package_path = "/Velkora_" VELKORA_NEXT_VERSION "_x64-setup.exe";
    TestServer server_;
};

// Windows' list of files to delete at the next start (a running program file cannot be deleted):
// the entries that name the updater's packages, taken out of the list as they are read.
std::vector<std::wstring> take_packages_deleted_at_next_start() {
    constexpr const wchar_t* session_manager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    constexpr const wchar_t* pending = L"PendingFileRenameOperations";
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, session_manager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &raw) !=
        ERROR_SUCCESS) {
        return {};
    }
    const platform::win32::unique_hkey key(raw);
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), pending, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring list(size / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key.get(), pending, nullptr, nullptr, reinterpret_cast<BYTE*>(list.data()), &size);
    // Pairs of strings: a file and its new name, empty for a deletion.
    std::size_t at = 0;
    const auto next_string = [&] {
        const std::size_t end = std::min(list.find(L'\0', at), list.size());
        std::wstring text(list, at, end - at);
        at = end + 1;
        return text;
    };
    std::vector<std::wstring> packages;
    std::wstring kept;
    while (at < list.size()) {
        const std::wstring source = next_string();
        if (source.empty()) {
            break;
        }
        const std::wstring target = at < list.size() ? next_string() : std::wstring();
        if (source.find(L"\\Velkora\\updates\\velkora-update-") != std::wstring::npos) {
            packages.push_back(source + (target.empty() ? L"" : L" -> " + target));
        } else {
            kept += source + L'\0' + target + L'\0';
        }
    }
    if (kept.empty()) {
        RegDeleteValueW(key.get(), pending);
    } else {
        kept += L'\0';
        RegSetValueExW(key.get(), pending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                       static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
    }
    return packages;
}

TEST_F(UpdateWithTheRealPackage, InstallsTheNewVersionAndStartsIt) {
    take_packages_deleted_at_next_start();
    install_stale_copy();
    publish(read_file(signed_file("setup.exe")));
    const fs::path output = scratch_ / "client-output.txt";
    const TreeOutcome outcome = update(output);
    ASSERT_TRUE(outcome.ended) << describe(outcome);
    EXPECT_EQ(outcome.exit_code, 0u) << read_file(output);
    EXPECT_EQ(server_.requested(), (std::vector<std::string>{"/updates/latest.json", package_path}));
    // The setup program, started by the updater, then Velkora, started by the setup program.
    EXPECT_EQ(programs_started(outcome).size(), 2u) << describe(outcome);
    EXPECT_EQ(count_started(outcome, folder_ / "velkora.exe"), 1u) << describe(outcome);
    for (const TreeProcess& process : programs_started(outcome)) {
        EXPECT_EQ(process.exit_code, process.image.filename() == "velkora.exe" ? 101u : 0u)
            << describe(outcome);
    }
    expect_installed_files();
    EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_NEXT_VERSION)));
    // The package, still running when it ended, is deleted when Windows starts next.
    const auto packages = take_packages_deleted_at_next_start();
    EXPECT_EQ(packages.size(), 1u) << platform::narrow(packages.empty() ? L"none" : packages.front());
    for (const std::wstring& package : packages) {
        EXPECT_EQ(package.find(L" -> "), std::wstring::npos) << "moved, not deleted";
    }
    // A setup program started from anywhere else is the user's own file.
    ASSERT_EQ(run_process_tree(setup_program(), L"/S").exit_code, 0u);
    EXPECT_TRUE(take_packages_deleted_at_next_start().empty());
}

// The environment of this account's profile, as the desktop gives it to a program started from the
// Start menu.
struct ProfileEnvironment {
    ProfileEnvironment() {
        HANDLE raw = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) {
            const platform::win32::unique_kernel_handle token(raw);
            if (!CreateEnvironmentBlock(&block, token.get(), FALSE)) {
                block = nullptr;
            }
        }
    }
    ProfileEnvironment(const ProfileEnvironment&) = delete;
    ProfileEnvironment& operator=(const ProfileEnvironment&) = delete;
    ~ProfileEnvironment() {
        if (block != nullptr) {
            DestroyEnvironmentBlock(block);
        }
    }
    void* block = nullptr;
};

// Starts `program` as the Start menu would, in its own folder, and waits for it to end.
void start_as_from_the_start_menu(const fs::path& program) {
    const ProfileEnvironment environment;
    ASSERT_NE(environment.block, nullptr) << "CreateEnvironmentBlock: " << GetLastError();
    std::wstring line = quoted(program);
    const std::wstring folder = program.parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, environment.block, folder.c_str(), &startup,
                               &created));
    const platform::win32::unique_kernel_handle process(created.hProcess);
    const platform::win32::unique_kernel_handle thread(created.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
}

// The setup program that the updater starts gets the environment of the updater's children (a TEMP
// of its own in the Windows folder, no user folders); the Velkora it starts at the end has the
// user's, as a start from the Start menu gives them. Its velkora.exe here writes the cleanup's
// targets as its environment makes them.
TEST_F(UpdateWithTheRealPackage, TheProgramItStartsSeesTheUsersFoldersAsAStartFromTheStartMenu) {
    install_stale_copy();
    publish(read_file(signed_probe_file("setup.exe")), signed_probe_file("setup.sig.b64"));
    const fs::path output = scratch_ / "client-output.txt";
    const TreeOutcome outcome = update(output, signed_probe_file("key.pub.b64"));
    ASSERT_TRUE(outcome.ended) << describe(outcome);
    EXPECT_EQ(outcome.exit_code, 0u) << read_file(output);
    ASSERT_EQ(count_started(outcome, folder_ / "velkora.exe"), 1u) << describe(outcome);
    const fs::path targets = folder_ / "cleanup-targets.txt";
    const std::string after_update = read_file(targets);
    fs::remove(targets);

    start_as_from_the_start_menu(folder_ / "velkora.exe");
    const std::string from_the_start_menu = read_file(targets);
    ASSERT_FALSE(from_the_start_menu.empty());
    EXPECT_EQ(after_update, from_the_start_menu);
    // The user's folders, not the setup program's TEMP in the Windows folder's Temp.
    const std::string windows_temp = (known_folder(FOLDERID_Windows) / "Temp").string();
    EXPECT_EQ(after_update.find("temp_user user " + windows_temp), std::string::npos) << after_update;
    EXPECT_EQ(after_update.find("temp_user user \n"), std::string::npos) << after_update;
    EXPECT_NE(
        after_update.find("dx_shader user " + (known_folder(FOLDERID_LocalAppData) / "D3DSCache").string()),
        std::string::npos)
        << after_update;
    take_packages_deleted_at_next_start();
}

TEST_F(UpdateWithTheRealPackage, DeletesAPackageWhoseSignatureFailsAndNeverStartsIt) {
    install_stale_copy();
    // The updater's folders for its packages, all of them inside the scratch folder or watched.
    const fs::path temp = scratch_ / "temp";
    fs::create_directories(temp);
    const ScopedEnvironment tmp_variable("TMP", temp.string());
    const ScopedEnvironment temp_variable("TEMP", temp.string());
    // The updater moves aside an update folder it cannot trust (with what it held) and deletes earlier
    // packages, so what counts is that no package file appears below it that was not there before.
    const fs::path program_data = known_folder(FOLDERID_ProgramData) / "Velkora";
    const auto package_names_below = [&] {
        std::set<fs::path> names;
        for (const auto& [path, size] : files_below(program_data)) {
            if (path.filename().string().starts_with("velkora-update-")) {
                names.insert(path.filename());
            }
        }
        return names;
    };
    const auto packages_before = package_names_below();

    publish(read_file(signed_file("setup.tampered.exe")));
    const fs::path output = scratch_ / "client-output.txt";
    const TreeOutcome outcome = update(output);
    ASSERT_TRUE(outcome.ended);
    EXPECT_NE(outcome.exit_code, 0u);
    EXPECT_NE(read_file(output).find("download_and_install: "), std::string::npos) << read_file(output);
    EXPECT_TRUE(programs_started(outcome).empty()) << "the package was started: " << describe(outcome);
    EXPECT_TRUE(files_below(temp).empty()) << "the package was kept";
    EXPECT_TRUE(std::ranges::includes(packages_before, package_names_below())) << "the package was kept";
    EXPECT_TRUE(read_file(folder_ / "velkora.exe") == "stale program");
    EXPECT_EQ(uninstall_value(u"DisplayVersion"), sz(wide(VELKORA_VERSION)));
}

} // namespace
} // namespace velkora::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Wine mirrors each Start-menu shortcut into the host's desktop menus with a program of its
    // own: switched off in this build's prefix, so that the tests' shortcuts stay inside it.
    if (const auto overrides = velkora::platform::reg_create(velkora::platform::RegRoot::CurrentUser,
                                                             u"Software\\Wine\\DllOverrides",
                                                             velkora::platform::reg_access::write)) {
        (void)velkora::platform::reg_set(*overrides, u"winemenubuilder.exe", velkora::platform::reg_type::sz,
                                         {0, 0});
    }
    // Wine starts its desktop process on the first window: started here, it is not one of the
    // processes that a test waits for.
    GetDesktopWindow();
    return RUN_ALL_TESTS();
}
