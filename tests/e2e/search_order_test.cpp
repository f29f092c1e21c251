// Programs (and, on Windows, DLLs) planted in the current folder under the names the program runs
// and loads: neither the runner, nor the commands, nor the program itself ever runs or loads them.
#include "app/bridge_call.hpp"
#include "helpers/test_support.hpp"
#include "platform/library_search.hpp"
#include "platform/process.hpp"
#include "system/runner.hpp"
#ifdef _WIN32
#include "platform/win32/windows.hpp"
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace velkora {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempFolder;

#ifdef _WIN32
// The DLL names in a PE file's import table, lower case.
std::vector<std::string> imported_libraries(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(in), {}};
    const auto at = [&](std::size_t offset, auto& value) {
        if (offset + sizeof value > image.size()) {
            throw std::runtime_error("truncated PE file");
        }
        std::memcpy(&value, image.data() + offset, sizeof value);
    };
    IMAGE_DOS_HEADER dos{};
    at(0, dos);
    IMAGE_NT_HEADERS64 nt{};
    at(static_cast<std::size_t>(dos.e_lfanew), nt);
    const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) +
                                 offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    const auto file_offset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section{};
            at(sections + i * sizeof section, section);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
                return section.PointerToRawData + (rva - section.VirtualAddress);
            }
        }
        throw std::runtime_error("RVA outside every section");
    };
    std::vector<std::string> names;
    const DWORD table = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (std::size_t entry = file_offset(table);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        at(entry, descriptor);
        if (descriptor.Name == 0) {
            return names;
        }
        std::string name(image.data() + file_offset(descriptor.Name));
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        names.push_back(name);
    }
}

const fs::path program = testing::own_folder() / VELKORA_PROGRAM_RELATIVE;
const fs::path plant_library = testing::own_folder() / "velkora-plant.dll";
#endif
const fs::path plant_program = testing::own_folder() / testing::executable_name("velkora-plant");

// A folder holding powershell, powercfg and (Windows) a DLL under each name the program loads,
// made the current folder for the fixture's length.
class PlantedCurrentFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        plants_ = {testing::executable_name("powershell"), testing::executable_name("powercfg")};
        for (const std::string& name : plants_) {
            fs::copy_file(plant_program, folder_.path() / name);
        }
#ifdef _WIN32
        for (const std::string& name : libraries()) {
            fs::copy_file(plant_library, folder_.path() / name);
            plants_.push_back(name);
        }
#endif
        old_current_ = fs::current_path();
        fs::current_path(folder_.path());
    }
    void TearDown() override {
        fs::current_path(old_current_);
    }

#ifdef _WIN32
    // What the program imports, bcryptprimitives.dll, which it loads by name for its key, and
    // WebView2Loader.dll, which it loads by full path from its own folder.
    static std::vector<std::string> libraries() {
        std::vector<std::string> names = imported_libraries(program);
        names.push_back("bcryptprimitives.dll");
        names.push_back("webview2loader.dll");
        return names;
    }
#endif

    std::vector<std::string> ran() const {
        std::vector<std::string> found;
        for (const std::string& name : plants_) {
            if (fs::exists(folder_.path() / (name + ".ran"))) {
                found.push_back(name);
            }
        }
        return found;
    }

    TempFolder folder_;
    std::vector<std::string> plants_;
    fs::path old_current_;
};

TEST_F(PlantedCurrentFolder, LeavesAMarkerWhenAPlantIsReachedOnPurpose) {
    // Without these the other tests would pass with plants that never leave a marker.
    const std::string powercfg = testing::executable_name("powercfg");
    ASSERT_TRUE(platform::run_child(folder_.path() / powercfg, "powercfg", {}));
    EXPECT_EQ(ran(), std::vector<std::string>{powercfg});
#ifdef _WIN32
    fs::copy_file(plant_library, folder_.path() / "velkora-plant-control.dll");
    // A bare name reaches the current folder by the default DLL search.
    const HMODULE control = LoadLibraryW(L"velkora-plant-control.dll");
    ASSERT_NE(control, nullptr);
    FreeLibrary(control);
    EXPECT_TRUE(fs::exists(folder_.path() / "velkora-plant-control.dll.ran"));
#endif
}

TEST_F(PlantedCurrentFolder, IsNeverSearchedByTheRunnerOrTheCommands) {
#ifdef _WIN32
    const std::string relative = "..\\" + folder_.path().filename().string();
    const char* dot_slash = ".\\";
    const char* empty_entries = ";;";
    // Ahead of the system's folders, as an installer's folder under C:\ may stand.
    const std::string ahead = testing::script_path(folder_.path()) +
                              ";C:\\windows\\system32;C:\\windows;"
                              "C:\\windows\\system32\\WindowsPowerShell\\v1.0";
#else
    const std::string relative = "../" + folder_.path().filename().string();
    const char* dot_slash = "./";
    const char* empty_entries = "::";
    const std::string ahead = testing::script_path(folder_.path()) + ":/usr/bin:/bin";
#endif
    const std::vector<std::pair<const char*, std::optional<std::string>>> paths = {
        {"PATH unset", std::nullopt},
        {"PATH empty", std::string()},
        {"PATH of empty entries", std::string(empty_entries)},
        {"PATH naming the current folder as .", std::string(".")},
        {"PATH naming it as ./", std::string(dot_slash)},
        {"PATH naming it by a relative path", relative},
        {"PATH naming it by its full path ahead of the system's folders", ahead},
    };
    for (const auto& [label, value] : paths) {
        SCOPED_TRACE(label);
        ScopedEnvironment path("PATH", value);
        for (const char* name : {"powershell", "powercfg"}) {
            const auto result = system::run_program(name, {});
#ifdef _WIN32
            // The system's own, from System32\WindowsPowerShell\v1.0 (Wine's answers nothing);
            // Wine has no powercfg in System32.
            const std::string expected =
                std::string_view(name) == "powershell"
                    ? std::string("ran: ")
                    : "Falha ao executar " + std::string(name) + ": program not found";
#else
            const std::string expected = "Falha ao executar " + std::string(name) + ": program not found";
#endif
            EXPECT_EQ(result ? "ran: " + *result : result.error().text, expected);
        }
        for (const char* command : {"get_system_info", "create_restore_point", "list_tweaks"}) {
            EXPECT_TRUE(app::testing::call_bridge(command)) << command;
        }
        EXPECT_EQ(ran(), std::vector<std::string>{});
    }
}

#ifdef _WIN32
// What start-up does first: from then on a DLL loaded by bare name comes from System32 alone, never
// from the current folder or a PATH folder. Run in a child of the test (a death test) so that this
// process keeps the default search, which the control test above relies on.
TEST_F(PlantedCurrentFolder, IsNeverSearchedForALibraryLoadedByNameOnceStartUpHasRestrictedTheSearch) {
    const TempFolder on_path;
    fs::copy_file(plant_library, folder_.path() / "velkora-plant-current.dll");
    fs::copy_file(plant_library, on_path.path() / "velkora-plant-path.dll");
    const ScopedEnvironment path("PATH", testing::script_path(on_path.path()));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::restrict_library_search();
            const bool loaded = LoadLibraryW(L"velkora-plant-current.dll") != nullptr ||
                                LoadLibraryW(L"velkora-plant-path.dll") != nullptr;
            std::_Exit(loaded ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(folder_.path() / "velkora-plant-current.dll.ran"));
    EXPECT_FALSE(fs::exists(on_path.path() / "velkora-plant-path.dll.ran"));
}

TEST_F(PlantedCurrentFolder, IsNeverSearchedByTheProgramForItsLibraries) {
    ASSERT_GT(plants_.size(), 3u) << "the program imports no DLL?";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder_.path().c_str(), &startup, &info))
        << GetLastError();
    // Without a display the program stops at start-up, once its DLLs and the WebView2 loader beside
    // it are loaded.
    const DWORD waited = WaitForSingleObject(info.hProcess, 60'000);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not stop within 60 s";
    EXPECT_EQ(ran(), std::vector<std::string>{});
}

TEST_F(PlantedCurrentFolder, IsNeverSearchedForTheWebViewLoaderMissingFromTheProgramsFolder) {
    // A copy of the program alone in its folder: only the current folder holds a WebView2Loader.dll.
    const TempFolder alone;
    fs::copy_file(program, alone.path() / "velkora.exe");
    const auto stopped = platform::run_child(alone.path() / "velkora.exe", "velkora", {});
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->exit_code, 101u);
    EXPECT_NE(stopped->err.find("WebView2Loader.dll could not be loaded"), std::string::npos) << stopped->err;
    EXPECT_EQ(ran(), std::vector<std::string>{});
}
#endif

} // namespace
} // namespace velkora
