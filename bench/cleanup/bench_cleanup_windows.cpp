// The Windows walks (handle-relative: NtCreateFile with the folder as root, listings through the folder's
// handle, deletion through each entry's handle) against the walk by path that they replaced
// (FindFirstFileExW on folder\*, an attribute query opening each entry's path, DeleteFileW and
// RemoveDirectoryW), on the same tree: 4,000 files in 100 folders two deep, 0 to 4 KiB each. Reports the
// medians of interleaved runs, each on a fresh copy for cleaning, and the ratio of wall times.
// With "deep", it times one scan and one clean of a chain of nested folders instead, a small file in each,
// and tells how far down each walk went.
// Windows build (runs under Wine too); not a test:
//   cmake --build --preset windows --target bench_cleanup_windows
//   && wine build/windows/bench/cleanup/bench_cleanup_windows.exe [runs (default 5)] [folder]
//   && wine build/windows/bench/cleanup/bench_cleanup_windows.exe deep [levels (default 1800)] [folder]

#include "cleanup/folder_walk.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velkora::cleanup::Counters;
using velkora::platform::win32::unique_file_handle;
using velkora::platform::win32::unique_find_handle;

constexpr int folder_count = 100;
constexpr int files_per_folder = 40;
constexpr int file_count = folder_count * files_per_folder;

void build(const fs::path& root) {
    for (int folder = 0; folder < folder_count; ++folder) {
        const fs::path at =
            root / ("group" + std::to_string(folder % 10)) / ("folder" + std::to_string(folder));
        fs::create_directories(at);
        for (int file = 0; file < files_per_folder; ++file) {
            const fs::path path = at / ("file" + std::to_string(file) + ".tmp");
            unique_file_handle handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
            LARGE_INTEGER size{};
            size.QuadPart = (folder * files_per_folder + file) % 4096;
            SetFilePointerEx(handle.get(), size, nullptr, FILE_BEGIN);
            SetEndOfFile(handle.get());
        }
    }
}

// The walk by path, as the cleanup did it before: every entry reached again through its full path.
void path_walk(const std::wstring& folder, bool remove, Counters& counters) {
    WIN32_FIND_DATAW data{};
    unique_find_handle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) {
        return;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring path = folder + L"\\" + name;
        unique_file_handle entry(
            CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!entry || !GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            continue;
        }
        if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entry.reset();
            path_walk(path, remove, counters);
            if (remove) {
                RemoveDirectoryW(path.c_str());
            }
            continue;
        }
        FILE_STANDARD_INFO standard{};
        GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard, sizeof standard);
        entry.reset();
        if (!remove || DeleteFileW(path.c_str())) {
            counters.bytes += static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
            ++counters.files;
        }
    } while (FindNextFileW(find.get(), &data));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Walk> double time_walk(Walk walk, Counters& counters) {
    counters = {};
    const auto start = std::chrono::steady_clock::now();
    walk(counters);
    return seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char* what, const std::vector<double>& handle_times,
            const std::vector<double>& path_times) {
    const double mine = median(handle_times);
    const double before = median(path_times);
    std::printf("%-6s by handle %8.1f ms  %7.0f files/s   by path %8.1f ms  %7.0f files/s   ratio %.3f\n",
                what, mine * 1e3, file_count / mine, before * 1e3, file_count / before, mine / before);
}

void check(const Counters& counters, const char* who) {
    if (counters.files != file_count) {
        std::fprintf(stderr, "%s found %llu files of %d\n", who,
                     static_cast<unsigned long long>(counters.files), file_count);
        std::exit(1);
    }
}

// A chain of levels nested folders below root\chain, a 1-byte file in each. Built from the bottom up, each
// step at the top (a new folder, the chain moved into it), so no step opens a deep path: under Wine that
// costs more the deeper it is.
void build_chain(const fs::path& root, int levels) {
    const fs::path chain = root / "chain";
    const fs::path next = root / "next";
    fs::create_directories(chain);
    std::ofstream(chain / "level.bin") << 'x';
    for (int level = 1; level < levels; ++level) {
        fs::create_directory(next);
        std::ofstream(next / "level.bin") << 'x';
        fs::rename(chain, next / "d");
        fs::rename(next, chain);
    }
}

// Takes the chain apart from the top, the same way.
void remove_chain(const fs::path& root) {
    const fs::path chain = root / "chain";
    const fs::path next = root / "next";
    std::error_code error;
    while (fs::exists(chain)) {
        fs::remove(chain / "level.bin", error);
        if (fs::exists(chain / "d")) {
            fs::rename(chain / "d", next);
        }
        fs::remove(chain, error);
        if (error || !fs::exists(next)) {
            break;
        }
        fs::rename(next, chain);
    }
    fs::remove_all(root, error);
}

int deep(int levels, const fs::path& base) {
    std::printf("chain of %d nested folders, one file each\n", levels);
    build_chain(base, levels);
    const std::wstring chain = fs::absolute(base / "chain").wstring();
    const velkora::platform::NativePath chain_native(chain.begin(), chain.end());
    Counters counters;
    const double scan =
        time_walk([&](Counters& c) { velkora::cleanup::dir_usage(chain_native, std::nullopt, c); }, counters);
    std::printf("scan   %10.3f s  counted %llu files\n", scan,
                static_cast<unsigned long long>(counters.files));
    std::fflush(stdout);
    const double clean =
        time_walk([&](Counters& c) { velkora::cleanup::clean_dir(chain_native, std::nullopt, c); }, counters);
    std::printf("clean  %10.3f s  deleted %llu files\n", clean,
                static_cast<unsigned long long>(counters.files));
    remove_chain(base);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "deep") {
        const int levels = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1800;
        const fs::path base = (argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path()) /
                              ("velkora-bench-deep-" + std::to_string(GetCurrentProcessId()));
        return deep(levels, base);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path base = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) /
                          ("velkora-bench-cleanup-" + std::to_string(GetCurrentProcessId()));
    std::printf("tree: %d files in %d folders; medians of %d runs each\n", file_count, folder_count, runs);
    const fs::path tree = base / "tree";
    build(tree);
    const std::wstring tree_path = fs::absolute(tree).wstring();
    const velkora::platform::NativePath tree_native(tree_path.begin(), tree_path.end());
    Counters counters;
    std::vector<double> scan_handle, scan_path;
    for (int run = 0; run < runs; ++run) {
        const auto by_handle = [&](Counters& c) {
            velkora::cleanup::dir_usage(tree_native, std::nullopt, c);
        };
        const auto by_path = [&](Counters& c) { path_walk(tree_path, false, c); };
        if (run % 2 == 0) {
            scan_handle.push_back(time_walk(by_handle, counters));
            check(counters, "dir_usage");
            scan_path.push_back(time_walk(by_path, counters));
            check(counters, "the path walk");
        } else {
            scan_path.push_back(time_walk(by_path, counters));
            check(counters, "the path walk");
            scan_handle.push_back(time_walk(by_handle, counters));
            check(counters, "dir_usage");
        }
    }
    report("scan", scan_handle, scan_path);
    fs::remove_all(tree);

    std::vector<double> clean_handle, clean_path;
    for (int run = 0; run < runs; ++run) {
        const fs::path for_handle = base / "handle";
        const fs::path for_path = base / "path";
        build(for_handle);
        build(for_path);
        const std::wstring handle_path = fs::absolute(for_handle).wstring();
        const std::wstring by_path_path = fs::absolute(for_path).wstring();
        const auto by_handle = [&](Counters& c) {
            velkora::cleanup::clean_dir(velkora::platform::NativePath(handle_path.begin(), handle_path.end()),
                                        std::nullopt, c);
        };
        const auto by_path = [&](Counters& c) { path_walk(by_path_path, true, c); };
        if (run % 2 == 0) {
            clean_handle.push_back(time_walk(by_handle, counters));
            check(counters, "clean_dir");
            clean_path.push_back(time_walk(by_path, counters));
            check(counters, "the path walk");
        } else {
            clean_path.push_back(time_walk(by_path, counters));
            check(counters, "the path walk");
            clean_handle.push_back(time_walk(by_handle, counters));
            check(counters, "clean_dir");
        }
        if (!fs::is_empty(for_handle) || !fs::is_empty(for_path)) {
            std::fprintf(stderr, "a clean left files behind\n");
            return 1;
        }
        fs::remove_all(for_handle);
        fs::remove_all(for_path);
    }
    report("clean", clean_handle, clean_path);
    fs::remove_all(base);
    return 0;
}
