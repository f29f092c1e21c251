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
//
// powercfg's schemes, kept between calls (for calls that no rule answers):
//   state <file>                  answers /getactivescheme, /list, -duplicatescheme <source> [<new>],
//                                 -changename <guid> <name> [<description>], /setactive and /delete over
//                                 the schemes in <file>, which each call reads and writes back:
//                                 {"active":"<guid>","schemes":[{"guid":..,"name":..,"description":..,
//                                 "hidden":bool}],"calls":<count>}. GUIDs compare in either case; the
//                                 active scheme cannot be deleted; a hidden one is not listed.
//   kill-caller <n> before|after  the n-th call counted in the state ends the program that started
//                                 the helper (kill -9, TerminateProcess), before or after its change

#include "base/json.hpp"
#include "base/utf.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <shellapi.h>
#include <tlhelp32.h>
#else
#include <csignal>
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

void kill_caller() {
    const DWORD self = GetCurrentProcessId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    if (const HANDLE caller = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent)) {
        TerminateProcess(caller, 137);
        WaitForSingleObject(caller, INFINITE);
        CloseHandle(caller);
    }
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

void kill_caller() {
    ::kill(::getppid(), SIGKILL);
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

// ---- powercfg's schemes ----

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool same_text_any_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

velkora::Json* scheme_named(velkora::Json& state, std::string_view guid) {
    for (velkora::Json& scheme : state["schemes"]) {
        if (same_text_any_case(scheme["guid"].get<std::string>(), guid)) {
            return &scheme;
        }
    }
    return nullptr;
}

std::string scheme_line(const velkora::Json& scheme, bool star) {
    return "Power Scheme GUID: " + scheme["guid"].get<std::string>() + "  (" +
           scheme["name"].get<std::string>() + ")" + (star ? " *" : "") + "\r\n";
}

std::string new_guid() {
    std::random_device seed;
    std::string guid;
    constexpr std::string_view digits = "0123456789abcdef";
    for (int k = 0; k < 32; ++k) {
        if (k == 8 || k == 12 || k == 16 || k == 20) {
            guid.push_back('-');
        }
        guid.push_back(digits[seed() % 16]);
    }
    return guid;
}

struct Reply {
    std::string out;
    std::string err;
    std::uint32_t code = 0;
};

Reply prints(std::string out) {
    return {std::move(out), "", 0};
}

Reply fails(std::string text) {
    return {"", std::move(text) + "\r\n", 1};
}

// One call's change of the state, and what powercfg prints for it.
Reply play_powercfg(velkora::Json& state, const std::vector<std::string>& args) {
    if (args.empty()) {
        return fails("Invalid Parameters");
    }
    const std::string verb = [&] {
        std::string word = args[0];
        for (char& c : word) {
            c = lower(c == '-' ? '/' : c);
        }
        return word;
    }();
    const auto argument = [&](std::size_t k) { return k < args.size() ? args[k] : std::string(); };
    if (verb == "/getactivescheme") {
        const velkora::Json* active = scheme_named(state, state["active"].get<std::string>());
        return active != nullptr ? prints(scheme_line(*active, false)) : fails("No active scheme");
    }
    if (verb == "/list") {
        std::string out = "\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n";
        for (const velkora::Json& scheme : state["schemes"]) {
            if (!scheme.value("hidden", false)) {
                out += scheme_line(scheme, same_text_any_case(scheme["guid"].get<std::string>(),
                                                              state["active"].get<std::string>()));
            }
        }
        return prints(out);
    }
    velkora::Json* scheme = scheme_named(state, argument(1));
    if (scheme == nullptr) {
        return fails("Unable to perform operation. The power scheme does not exist.");
    }
    if (verb == "/duplicatescheme") {
        const std::string guid = args.size() > 2 ? argument(2) : new_guid();
        if (scheme_named(state, guid) != nullptr) {
            return fails("Unable to create a new power scheme. It exists already.");
        }
        velkora::Json copy{
            {"guid", guid}, {"name", (*scheme)["name"]}, {"description", (*scheme)["description"]}};
        state["schemes"].push_back(copy);
        return prints(scheme_line(copy, false));
    }
    if (verb == "/changename") {
        (*scheme)["name"] = argument(2);
        if (args.size() > 3) {
            (*scheme)["description"] = argument(3);
        }
        return {};
    }
    if (verb == "/setactive") {
        state["active"] = (*scheme)["guid"];
        return {};
    }
    if (verb == "/delete") {
        if (same_text_any_case((*scheme)["guid"].get<std::string>(), state["active"].get<std::string>())) {
            return fails("Unable to delete the active power scheme.");
        }
        auto& schemes = state["schemes"];
        for (auto at = schemes.begin(); at != schemes.end(); ++at) {
            if (&*at == scheme) {
                schemes.erase(at);
                break;
            }
        }
        return {};
    }
    return fails("Invalid Parameters");
}

void write_state(const std::filesystem::path& file, const velkora::Json& state) {
    const std::filesystem::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << state.dump(1);
    }
    std::filesystem::rename(part, file);
}

[[noreturn]] void play_state(const std::filesystem::path& file, const std::vector<Directive>& script,
                             const Invocation& call) {
    std::ifstream in(file, std::ios::binary);
    velkora::Json state = velkora::Json::parse(in);
    in.close();
    const long long count = state.value("calls", 0LL) + 1;
    state["calls"] = count;
    std::string kill_when;
    for (const Directive& step : script) {
        std::istringstream fields(step.rest);
        long long at = 0;
        std::string when;
        if (step.keyword == "kill-caller" && (fields >> at >> when) && at == count) {
            kill_when = when;
        }
    }
    if (kill_when == "before") {
        write_state(file, state);
        kill_caller();
        exit_with(99);
    }
    const Reply reply = play_powercfg(state, call.args);
    write_state(file, state);
    if (kill_when == "after") {
        kill_caller();
        exit_with(99);
    }
    write_all(1, reply.out);
    write_all(2, reply.err);
    exit_with(reply.code);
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
    for (const Directive& step : script) {
        if (step.keyword == "state") {
            play_state(native_path(step.rest), script, call);
        }
    }
    write_all(2, "no rule matches\n");
    exit_with(98);
}
