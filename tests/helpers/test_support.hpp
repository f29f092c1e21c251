#pragma once

// What tests need around child programs: temporary folders, the environment, and the helper
// programs that play `powershell` and `powercfg` (see script_helper.cpp for the script format).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::testing {

// A new empty folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Text as the system's calls take it: UTF-16 units on Windows (kept as they are, so a lone
// surrogate passes through), bytes elsewhere.
using NativeText = std::filesystem::path::string_type;

// A string literal as native text.
#ifdef _WIN32
#define VELKORA_NATIVE_TEXT(text) L##text
#else
#define VELKORA_NATIVE_TEXT(text) text
#endif

// UTF-8 text as native text (an invalid sequence on Windows gives "").
NativeText native_text(std::string_view utf8);

// A variable of this process's environment, unconverted; nullopt when it is unset.
std::optional<NativeText> native_environment_variable(const NativeText& name);

// Sets (or, with nullopt, removes) a variable of this process's environment, which children inherit.
void set_native_environment_variable(const NativeText& name, const std::optional<NativeText>& value);

// Sets (or, with nullopt, removes) a variable and puts back the old value, unconverted, at the end.
class ScopedNativeEnvironment {
  public:
    ScopedNativeEnvironment(NativeText name, const std::optional<NativeText>& value);
    ~ScopedNativeEnvironment();
    ScopedNativeEnvironment(const ScopedNativeEnvironment&) = delete;
    ScopedNativeEnvironment& operator=(const ScopedNativeEnvironment&) = delete;

  private:
    NativeText name_;
    std::optional<NativeText> old_;
};

// The same with a UTF-8 name and value; the old value still comes back unconverted.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string_view name, const std::optional<std::string>& value);

  private:
    ScopedNativeEnvironment native_;
};

// A variable's value in UTF-8 (on Windows, a lone surrogate as U+FFFD); nullopt when it is unset.
std::optional<std::string> environment_variable(const std::string& name);

// The folder of the running test program, where the helper programs are.
std::filesystem::path own_folder();

// A helper program's file name in this build: "powercfg" or "powercfg.exe".
std::string executable_name(std::string_view program);

// Bytes written as script text: every byte that is not plain printable ASCII as an escape.
std::string script_text(std::string_view bytes);

// A native path as script text (UTF-8).
std::string script_path(const std::filesystem::path& path);

struct Answer {
    std::string out;
    std::string err;
    std::uint32_t exit_code = 0;
};

// One call the helper received.
struct HelperCall {
    std::string program;
    std::vector<std::string> args;
    std::string command_line; // the raw command line, Windows build only
};

// Plays `program` ("powershell" or "powercfg") for the length of a test: a script beside the test
// binary's own copy of the helper (a child gets none of the test's variables), every call recorded
// in a folder of its own. Each change rewrites the script, so a test can change the answers between
// steps; the end puts back the script that stood there before, if any.
class HelperScript {
  public:
    explicit HelperScript(std::string program);
    ~HelperScript();
    HelperScript(const HelperScript&) = delete;
    HelperScript& operator=(const HelperScript&) = delete;

    // Calls whose arguments, joined by spaces, match `pattern` (a glob) get this answer.
    HelperScript& on(std::string_view pattern, const Answer& answer);
    // Script lines as they stand, for rules that need more than an Answer.
    HelperScript& lines(std::string_view text);

    std::vector<HelperCall> calls() const;
    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    void write() const;

    std::string program_;
    TempFolder folder_;
    std::filesystem::path script_;
    std::filesystem::path log_;
    std::string body_;
    std::optional<std::string> previous_;
};

} // namespace velkora::testing
