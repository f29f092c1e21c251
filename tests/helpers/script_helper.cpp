// A stand-in for an external program (built as `powershell` and as `powercfg`) that answers as
// a script tells it and records how it was called.
//
// Where the script is: the file <name>.script beside the program (the runner hands a child none
// of the test's variables). Without a script it says so on stderr and exits 97.
//
// The script, one directive a line (a trailing CR is ignored; blank lines and "#" lines too):
//   record <file>                 append each call to <file>, one JSON line:
//                                 {"program":..,"args":[..],"commandLine":..}; commandLine (the
//                                 raw UTF-16 line, read back with CommandLineToArgvW) on Windows only
//   on <pattern>                  starts a rule for calls whose arguments, joined by single spaces,
//                                 match <pattern>: "*" any run of bytes, "?" one byte, others literal.
//                                 Rules are tried in order; the first that matches answers.
//   out <text>                    writes <text> to standard output
//   err <text>                    writes <text> to standard error
//   repeat <count> out|err <text> writes <text> <count> times
//   wait-for <file>               waits until <file> exists
//   exit <code>                   ends with exit code <code> (default 0 when the rule ends)
// The directives of the matching rule run in order. <text> is everything after the one space
// that follows the keyword; the escapes \n \r \t \s (space) \\ and \xHH give any byte.
// A call that no rule matches is still recorded; it writes "no rule matches" to stderr, exits 98.

#include "base/json.hpp"
#include "base/utf.hpp"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr std::string_view helper_name = VELKORA_HELPER_NAME;

struct Invocation {
    std::vector<std::string> args;
    std::string command_line; // Windows only
    std::filesystem::path own_path;
};

#ifdef _WIN32
std::string utf8(std::wstring_view text) {
    return velkora::utf16_to_utf8_lossy(std::u16string(text.begin(), text.end()));
}

std::filesystem::path own_path() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return buffer;
}

Invocation read_invocation(int, char**) {
    Invocation call;
    const wchar_t* line = GetCommandLineW();
    call.command_line = utf8(line);
    int count = 0;
    wchar_t** args = CommandLineToArgvW(line, &count);
    for (int k = 1; k < count; ++k) {
        call.args.push_back(utf8(args[k]));
    }
    LocalFree(args);
    call.own_path = own_path();
    return call;
}

std::filesystem::path native_path(const std::string& text) {
    const std::u16string wide = velkora::utf8_to_utf16(text).value_or(u"");
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

void write_all(int stream, std::string_view bytes) {
    const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

// One WriteFile with append access, so lines of concurrent calls never interleave.
void append_line(const std::filesystem::path& file, const std::string& line) {
    const HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(handle);
}

[[noreturn]] void exit_with(std::uint32_t code) {
    ExitProcess(code);
}
#else
Invocation read_invocation(int argc, char** argv) {
    Invocation call;
    for (int k = 1; k < argc; ++k) {
        call.args.emplace_back(argv[k]);
    }
    std::error_code ignored;
    call.own_path = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return call;
}

std::filesystem::path native_path(const std::string& text) {
    return text;
}

void write_all(int stream, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(stream, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// One write with O_APPEND, so lines of concurrent calls never interleave.
void append_line(const std::filesystem::path& file, const std::string& line) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
}

[[noreturn]] void exit_with(std::uint32_t code) {
    std::exit(static_cast<int>(code));
}
#endif

std::string unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\' || k + 1 == text.size()) {
            bytes.push_back(text[k]);
            continue;
        }
        const char code = text[++k];
        switch (code) {
        case 'n':
            bytes.push_back('\n');
            break;
        case 'r':
            bytes.push_back('\r');
            break;
        case 't':
            bytes.push_back('\t');
            break;
        case 's':
            bytes.push_back(' ');
            break;
        case 'x':
            bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(k + 1, 2)), nullptr, 16)));
            k += 2;
            break;
        default:
            bytes.push_back(code);
        }
    }
    return bytes;
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (glob_matches(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    if (text.empty() || (pattern.front() != '?' && pattern.front() != text.front())) {
        return false;
    }
    return glob_matches(pattern.substr(1), text.substr(1));
}

struct Directive {
    std::string keyword;
    std::string rest;
};

std::vector<Directive> read_script(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<Directive> script;
    std::string line;
    while (std::getline(in, line)) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t space = line.find(' ');
        script.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
    }
    return script;
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += (text.empty() ? "" : " ") + arg;
    }
    return text;
}

void record(const std::filesystem::path& file, const Invocation& call) {
    velkora::Json line = velkora::Json::object();
    line["program"] = std::string(helper_name);
    line["args"] = call.args;
#ifdef _WIN32
    line["commandLine"] = call.command_line;
#endif
    append_line(file, line.dump(-1, ' ', false, velkora::Json::error_handler_t::replace) + "\n");
}

void wait_for(const std::filesystem::path& file) {
    while (!std::filesystem::exists(file)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void run_directive(const Directive& step) {
    if (step.keyword == "out" || step.keyword == "err") {
        write_all(step.keyword == "out" ? 1 : 2, unescape(step.rest));
    } else if (step.keyword == "repeat") {
        std::istringstream fields(step.rest);
        unsigned long long count = 0;
        std::string stream;
        fields >> count >> stream;
        const std::size_t text_at = step.rest.find(' ', step.rest.find(' ') + 1);
        const std::string text = text_at == std::string::npos ? "" : unescape(step.rest.substr(text_at + 1));
        std::string bytes;
        bytes.reserve(text.size() * count);
        for (unsigned long long k = 0; k < count; ++k) {
            bytes += text;
        }
        write_all(stream == "out" ? 1 : 2, bytes); // large writes, so the reader sees full pipes
    } else if (step.keyword == "wait-for") {
        wait_for(native_path(step.rest));
    } else if (step.keyword == "exit") {
        exit_with(static_cast<std::uint32_t>(std::stoull(step.rest)));
    }
}

} // namespace

int main(int argc, char** argv) {
    const Invocation call = read_invocation(argc, argv);
    const std::filesystem::path script_file =
        call.own_path.parent_path() / (std::string(helper_name) + ".script");
    if (!std::filesystem::exists(script_file)) {
        write_all(2, std::string(helper_name) + " helper: no script\n");
        exit_with(97);
    }
    const std::vector<Directive> script = read_script(script_file);
    for (const Directive& step : script) {
        if (step.keyword == "record") {
            record(native_path(step.rest), call);
        }
    }
    const std::string arguments = joined(call.args);
    for (auto rule = script.begin(); rule != script.end(); ++rule) {
        if (rule->keyword != "on" || !glob_matches(rule->rest, arguments)) {
            continue;
        }
        for (auto step = rule + 1; step != script.end() && step->keyword != "on"; ++step) {
            run_directive(*step);
        }
        exit_with(0);
    }
    write_all(2, "no rule matches\n");
    exit_with(98);
}
