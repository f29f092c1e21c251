/*
 * Gives tests temporary folders, environment access in the platform's own text, and control over
 * the helper programs that stand in for child programs. Environment reads and writes go through
 * native_environment_variable and set_native_environment_variable. The scoped classes save the old
 * value in the constructor and put it back in the destructor. HelperScript writes a script beside
 * the test binary and rewrites it whole after every on or lines call. It reads back the JSON-lines
 * log named in the script's record line, and its destructor restores whatever script stood there
 * before.
 */
#include "helpers/test_support.hpp"

#include "base/json.hpp"
#include "base/utf.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"
#else
#include <unistd.h>
#endif

namespace velkora::testing {

TempFolder::TempFolder() {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    // The random number keeps names apart between test processes running at once; the atomic
    // serial keeps them apart within one process even if random_device repeats a value.
    const std::string name = "velkora-test-" + std::to_string(random()) + "-" + std::to_string(serial++);
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Errors are swallowed so the destructor never throws; a folder that cannot be removed is left
    // behind.
    std::filesystem::remove_all(path_, ignored);
}

NativeText native_text(std::string_view utf8) {
#ifdef _WIN32
    return platform::to_wide(utf8_to_utf16(utf8).value_or(u""));
#else
    return NativeText(utf8);
#endif
}

std::optional<NativeText> native_environment_variable(const NativeText& name) {
#ifdef _WIN32
    // GetEnvironmentVariableW returns zero both for an unset variable and for an empty one, so the
    // last error is cleared first to tell the two apart below.
    SetLastError(ERROR_SUCCESS);
    // The size asked for counts the closing NUL, the length written does not; a value that grows
    // between the calls is asked for again.
    NativeText value;
    DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    // For a value "abc", the first call returns 4; after the resize to 4, the second call returns
    // 3, which ends the loop, and the resize below trims to 3.
    while (size > value.size()) {
        value.resize(size);
        size = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    }
    // Zero is an unset variable or one set to nothing.
    if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    value.resize(size);
    return value;
#else
    const char* value = std::getenv(name.c_str());
    // The value is copied at once because a later setenv or unsetenv may invalidate the pointer
    // that getenv returns.
    return value == nullptr ? std::nullopt : std::optional<NativeText>(value);
#endif
}

void set_native_environment_variable(const NativeText& name, const std::optional<NativeText>& value) {
#ifdef _WIN32
    // A null value pointer makes SetEnvironmentVariableW delete the variable.
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value) {
        // The 1 overwrites a value that is already set.
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

// name_ is declared before old_, so it is moved in first and old_ reads the member rather than the
// moved-from parameter.
ScopedNativeEnvironment::ScopedNativeEnvironment(NativeText name, const std::optional<NativeText>& value)
    : name_(std::move(name)), old_(native_environment_variable(name_)) {
    set_native_environment_variable(name_, value);
}

ScopedNativeEnvironment::~ScopedNativeEnvironment() {
    set_native_environment_variable(name_, old_);
}

ScopedEnvironment::ScopedEnvironment(std::string_view name, const std::optional<std::string>& value)
    : native_(native_text(name), value ? std::optional<NativeText>(native_text(*value)) : std::nullopt) {}

std::optional<std::string> environment_variable(const std::string& name) {
    const auto value = native_environment_variable(native_text(name));
#ifdef _WIN32
    return value ? std::optional<std::string>(platform::narrow(*value)) : std::nullopt;
#else
    return value;
#endif
}

std::filesystem::path own_folder() {
#ifdef _WIN32
    // 32768 wide characters covers the longest path Windows accepts; the resize keeps only the
    // characters the call wrote.
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return std::filesystem::path(buffer).parent_path();
#else
    // Linux's /proc/self/exe is a link to the running executable.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

std::string executable_name(std::string_view program) {
#ifdef _WIN32
    return std::string(program) + ".exe";
#else
    return std::string(program);
#endif
}

std::string script_text(std::string_view bytes) {
    // The backslash is doubled, and space, control and non-ASCII bytes become two hex digits. For
    // byte 0xC3: 0xC3 >> 4 is 12, giving 'C', and 0xC3 & 0xF is 3, giving "\xC3"; a newline gives
    // "\x0A".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte > 0x20 && byte < 0x7F) {
            text.push_back(c);
        } else {
            text += "\\x";
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 0xF]);
        }
    }
    return text;
}

std::string script_path(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring native = path.native();
    // Each UTF-16 unit of the wide path is copied unchanged into the u16string before conversion.
    return utf16_to_utf8_lossy(std::u16string(native.begin(), native.end()));
#else
    return path.native();
#endif
}

// folder_ is declared before script_ and log_, so it exists when log_ is built from its path; log_
// in turn precedes body_, which names it.
HelperScript::HelperScript(std::string program)
    : program_(std::move(program)), script_(own_folder() / (program_ + ".script")),
      log_(folder_.path() / "calls.jsonl"), body_("record " + script_path(log_) + "\n") {
    if (std::filesystem::exists(script_)) {
        std::ifstream in(script_, std::ios::binary);
        // The old script is read whole so that the destructor can write it back byte for byte.
        previous_ = std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The script is written at once so that a helper called before any rule still finds the record
    // line.
    write();
}

HelperScript::~HelperScript() {
    if (previous_) {
        std::ofstream(script_, std::ios::binary | std::ios::trunc) << *previous_;
    } else {
        std::error_code ignored;
        std::filesystem::remove(script_, ignored);
    }
}

HelperScript& HelperScript::on(std::string_view pattern, const Answer& answer) {
    // For example, on("list *", {"ok\n", "", 0}) appends "on list *", "out ok\x0A" and "exit 0" as
    // three lines; the empty err adds nothing.
    body_ += "on " + std::string(pattern) + "\n";
    if (!answer.out.empty()) {
        body_ += "out " + script_text(answer.out) + "\n";
    }
    if (!answer.err.empty()) {
        body_ += "err " + script_text(answer.err) + "\n";
    }
    body_ += "exit " + std::to_string(answer.exit_code) + "\n";
    write();
    return *this;
}

HelperScript& HelperScript::lines(std::string_view text) {
    body_ += text;
    // A closing newline is added when missing so that the next rule starts on a line of its own.
    if (!body_.ends_with('\n')) {
        body_ += '\n';
    }
    write();
    return *this;
}

void HelperScript::write() const {
    std::ofstream out(script_, std::ios::binary | std::ios::trunc);
    out << body_;
}

std::vector<HelperCall> HelperScript::calls() const {
    std::vector<HelperCall> calls;
    // With no log yet, the stream fails and the loop gives an empty list.
    std::ifstream in(log_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const auto parsed = parse_json(line);
        // A line that is not JSON throws rather than being skipped, so a damaged log fails the
        // test.
        if (!parsed) {
            throw std::runtime_error("unreadable call record: " + line);
        }
        HelperCall call;
        call.program = parsed->at("program").get<std::string>();
        call.args = parsed->at("args").get<std::vector<std::string>>();
        if (parsed->contains("commandLine")) {
            call.command_line = parsed->at("commandLine").get<std::string>();
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

} // namespace velkora::testing
