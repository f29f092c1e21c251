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

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <shlobj.h>

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using platform::RegValue;

constexpr std::u16string_view uninstall_key =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velkora";
const std::set<fs::path> installed_files{"WebView2Loader.dll", "uninstall.exe", "velkora.exe"};

fs::path setup_program() {
    return build_path(VELKORA_SETUP_PROGRAM);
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
        scratch_ = fresh_scratch(info->name());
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

    fs::path scratch_;
    fs::path folder_;
};

TEST_F(SetupProgram, InstallsSilentlyWithItsFilesEntryAndShortcutAndTheProgramStartsFromThere) {
    const TreeOutcome outcome = install(setup_program(), L"/S");
    ASSERT_TRUE(outcome.ended) << "the setup program did not end";
    EXPECT_EQ(outcome.exit_code, 0u);
    EXPECT_TRUE(programs_started(outcome).empty()) << "the silent mode starts nothing: " << describe(outcome);

    expect_installed_files();
    EXPECT_NE(read_file(setup_program()).find("\"requireAdministrator\""), std::string::npos)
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
    // A program running as the installed velkora.exe, as Velkora is while the updater ends it.
    const auto start_running_copy = [&](const wchar_t* milliseconds) {
        EXPECT_TRUE(CopyFileW(build_path(VELKORA_LINGER).c_str(), (folder_ / "velkora.exe").c_str(), FALSE));
        std::wstring line = quoted(folder_ / "velkora.exe") + L" " + milliseconds;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &created));
        const platform::win32::unique_kernel_handle thread(created.hThread);
        return platform::win32::unique_kernel_handle(created.hProcess);
    };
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

// The update as the program performs it: check, download, verify, start the setup program with /P
// and end with 0; the setup program then installs the new version and starts it.
class UpdateWithTheRealPackage : public SetupProgram {
  protected:
    void publish(const std::string& package) {
        Json entry = Json::object();
        entry["url"] = server_.url(package_path);
        entry["signature"] = read_file(signed_file("setup.sig.b64"));
        Json manifest = Json::object();
        manifest["version"] = VELKORA_NEXT_VERSION;
        manifest["notes"] = "Correções e melhorias";
        manifest["pub_date"] = "2026-12-15T12:00:00Z";
        manifest["platforms"] = Json::object();
        manifest["platforms"]["windows-x86_64"] = entry;
        server_.route("/updates/latest.json", Route::ok(to_json_text(manifest)));
        server_.route(package_path, Route::ok(package));
    }

    TreeOutcome update(const fs::path& output) {
        return run_process_tree(build_path(VELKORA_UPDATE_CLIENT),
                                quoted(fs::path(server_.url("/updates/latest.json"))) + L" " +
                                    quoted(signed_file("key.pub.b64")) + L" " + wide(VELKORA_VERSION),
                                output);
    }

    const std::string package_path = "/Velkora_" VELKORA_NEXT_VERSION "_x64-setup.exe";
    TestServer server_;
};

TEST_F(UpdateWithTheRealPackage, InstallsTheNewVersionAndStartsIt) {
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
}

TEST_F(UpdateWithTheRealPackage, DeletesAPackageWhoseSignatureFailsAndNeverStartsIt) {
    install_stale_copy();
    // The updater's folders for its packages, all of them inside the scratch folder or watched.
    const fs::path temp = scratch_ / "temp";
    fs::create_directories(temp);
    const ScopedEnvironment tmp_variable("TMP", temp.string());
    const ScopedEnvironment temp_variable("TEMP", temp.string());
    const fs::path program_data = known_folder(FOLDERID_ProgramData) / "Velkora";
    const auto program_data_before = files_below(program_data);

    publish(read_file(signed_file("setup.tampered.exe")));
    const fs::path output = scratch_ / "client-output.txt";
    const TreeOutcome outcome = update(output);
    ASSERT_TRUE(outcome.ended);
    EXPECT_NE(outcome.exit_code, 0u);
    EXPECT_NE(read_file(output).find("download_and_install: "), std::string::npos) << read_file(output);
    EXPECT_TRUE(programs_started(outcome).empty()) << "the package was started: " << describe(outcome);
    EXPECT_TRUE(files_below(temp).empty()) << "the package was kept";
    EXPECT_EQ(files_below(program_data), program_data_before) << "the package was kept";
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
