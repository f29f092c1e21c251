/*
 * Tests run_program and run_powershell end to end against helper programs that HelperScript sets
 * up: each helper answers with set output, error and exit code, or follows scripted lines, and
 * records the arguments and command line it got. The tests cover how output and failure text are
 * formed, that arguments arrive unchanged, which folders are searched for a program, and that
 * concurrent runs do not wait on each other.
 */
#include "helpers/test_support.hpp"
#include "system/runner.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace velkora::system {
namespace {

using testing::Answer;
using testing::HelperScript;
using testing::ScopedEnvironment;
using testing::TempFolder;

// The UTF-8 bytes of U+FFFD, which the runner puts in place of each invalid byte sequence.
const std::string fffd = "\xEF\xBF\xBD";

// A success is turned into a marked text, so an unexpected success still fails the string
// comparison with a readable message.
std::string failure_text(const CommandResult<std::string>& result) {
    return result ? "<succeeded: " + *result + ">" : result.error().text;
}

struct AnswerCase {
    const char* comment;
    Answer answer;
    CommandResult<std::string> expected;
};

// On a non-zero exit the text is the name, "falhou: ", trimmed standard output, one space and
// trimmed standard error; the space stays even when a side is empty, so exit 1 with output x and a
// line end gives "powercfg falhou: x ".
TEST(ProgramRunner, ReturnsStandardOutputUnchangedOnExitCodeZeroAndNamesTheProgramOtherwise) {
    const AnswerCase cases[] = {
        {"nothing written gives the empty text", {"", "", 0}, ""},
        {"standard error alone is dropped", {"", "warning\n", 0}, ""},
        {"output is not trimmed and keeps its line ends", {" a\r\nb\n\n", "", 0}, " a\r\nb\n\n"},
        {"invalid bytes become one U+FFFD each, the text around them stays",
         {"ok\xFFz\xE2\x82!", "", 0},
         "ok" + fffd + "z" + fffd + "!"},
        {"no output at all: the name, then the joining space",
         {"", "", 1},
         command_error("powercfg falhou:  ")},
        {"a trimmed line end leaves the joining space last",
         {"x\n", "", 1},
         command_error("powercfg falhou: x ")},
        {"standard error alone follows the joining space",
         {"", "denied\r\n", 1},
         command_error("powercfg falhou:  denied")},
        {"both trimmed, one space between",
         {" \ta b\n", "\nc d \r\n", 2},
         command_error("powercfg falhou: a b c d")},
        {"every Unicode White_Space character is trimmed, others are not",
         {"\xE3\x80\x80\xC2\xA0"
          "a\xE2\x80\xA9",
          "\xC2\x85"
          "b\xE2\x80\x8B",
          1},
         command_error("powercfg falhou: a b\xE2\x80\x8B")},
        {"invalid bytes are replaced before trimming",
         {"\xFF \n", "", 1},
         command_error("powercfg falhou: " + fffd + " ")},
        {"the largest exit code a child can give", {"", "", 255}, command_error("powercfg falhou:  ")},
#ifdef _WIN32
        {"a crash code counts as failure",
         {"", "boom", 0xC0000005u},
         command_error("powercfg falhou:  boom")},
#endif
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.comment);
        // A fresh helper for each row, so no row sees another row's answer or calls.
        HelperScript powercfg("powercfg");
        powercfg.on("*", c.answer);
        EXPECT_EQ(run_program("powercfg", {}), c.expected);
    }
}

// 65536 lines of 63 characters and a line end make 4 MiB on standard error; the run finishes only
// if the runner drains standard error while standard output is still empty.
TEST(ProgramRunner, CollectsMegabytesOfStandardErrorWrittenBeforeAnyStandardOutput) {
    HelperScript powercfg("powercfg");
    // 4 MiB on standard error while standard output is still empty, then each stream once more.
    powercfg.lines(
        "on big\nrepeat 65536 err 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\\n\n"
        "out done\nerr !\nexit 0\n"
        "on both\nrepeat 40000 err e\\x20\\n\nrepeat 40000 out o\\x20\\n\nrepeat 40000 err e\\n\nexit 3\n");
    // Exit code zero, so only standard output counts; "done" is written without a line end, and
    // nothing is trimmed.
    EXPECT_EQ(run_program("powercfg", {"big"}), "done");

    const auto failed = run_program("powercfg", {"both"});
    ASSERT_FALSE(failed);
    std::string expected_out;
    std::string expected_err;
    // Each stream gets 40000 lines of a letter and a space, and standard error a further 40000
    // plain lines.
    for (int k = 0; k < 40000; ++k) {
        expected_out += "o \n";
        expected_err += "e \n";
    }
    for (int k = 0; k < 40000; ++k) {
        expected_err += "e\n";
    }
    expected_out.pop_back(); // trimmed: "o " then the line end
    expected_out.pop_back();
    // Standard error ends with a plain "e" line, so only its line end is trimmed and no space
    // goes.
    expected_err.pop_back();
    // Exit code 3 joins both trimmed streams with one space, megabytes included.
    EXPECT_EQ(failed.error().text, "powercfg falhou: " + expected_out + " " + expected_err);
}

TEST(ProgramRunner, PassesEveryArgumentThroughUnchanged) {
    // Each argument must come back exactly as sent, so the quoting has to match how the child
    // splits its command line.
    const std::vector<std::string> args = {
        "plain",
        "",                                          // empty: must still arrive as one argument
        "two words",                                 // a space
        "tab\there",                                 // a tab
        "say \"hi\"",                                // double quotes inside a quoted argument
        "\"quoted\"",                                // double quotes without spaces
        "C:\\path\\to\\",                            // trailing backslashes, unquoted
        "C:\\path with space\\",                     // trailing backslash before the closing quote
        "a\\\"b",                                    // backslash right before a double quote
        "a\\\\\"b c",                                // two backslashes before a double quote, quoted
        "back\\\\slashes\\\\ stay",                  // backslashes not before a quote stay as they are
        "it's 'single' \\'quotes\\'",                // single quotes and a backslash before them
        "\xC3\xA1gua \xE2\x82\xAC \xF0\x9F\x98\x80", // text beyond ASCII
    };
    HelperScript powercfg("powercfg");
    powercfg.on("*", {"ok", "", 0});
    ASSERT_EQ(run_program("powercfg", args), "ok");
    const auto calls = powercfg.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, args);
}

// The script holds double quotes and a backslash before a quote, which would change or split it if
// it were quoted wrongly.
TEST(PowerShellRunner, SendsTheScriptAsTheLastOfSixArguments) {
    const std::string script = "Write-Output 'a b'; $x = \"C:\\dir\\\" + '\\'; \"q\\\"q\"";
    HelperScript powershell("powershell");
    powershell.on("*", {"ran\r\n", "", 0});
    // PowerShell's output comes back unchanged, with its line end.
    EXPECT_EQ(run_powershell(script), "ran\r\n");
    const auto calls = powershell.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                       "Bypass", "-Command", script}));
}

#ifdef _WIN32
TEST(ProgramRunner, StartsTheChildWithTheQuotedNameAndQuotedArguments) {
    HelperScript powercfg("powercfg");
    powercfg.on("*", {"", "", 0});
    ASSERT_TRUE(run_program("powercfg", {"/setactive", "a b", "", "x\\\"y"}));
    const auto calls = powercfg.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The raw command line always quotes the name, quotes "a b" and the empty argument, and sends
    // x, a backslash, a quote, y as x, three backslashes, a quote, y: its backslash doubled and
    // one more for the quote.
    EXPECT_EQ(calls[0].command_line, "\"powercfg\" /setactive \"a b\" \"\" x\\\\\\\"y");
}
#endif

// A copy of a helper under another name, removed at the end: in a folder of the test's own, or in
// the test binary's own folder, the one folder searched besides the system's.
class HelperCopy {
  public:
    // Copies the built powercfg helper to the given name, replacing a file already there; the
    // destructor removes the copy and ignores failure. Copying is deleted so that one path is
    // removed only once.
    HelperCopy(const std::filesystem::path& folder, const std::string& file_name)
        : path_(folder / file_name) {
        std::filesystem::copy_file(testing::own_folder() / testing::executable_name("powercfg"), path_,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~HelperCopy() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    HelperCopy(const HelperCopy&) = delete;
    HelperCopy& operator=(const HelperCopy&) = delete;

  private:
    std::filesystem::path path_;
};

class CurrentFolder {
  public:
    // Switches the process-wide current folder for the object's life and puts the old one back
    // when it is destroyed.
    explicit CurrentFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(old_); }

  private:
    std::filesystem::path old_;
};

// The planted copy sits in the current folder and, in the second round, on PATH as well; both
// rounds must report it as not found.
TEST(ProgramSearch, NeverLooksInTheCurrentFolderNorAlongTheInheritedPath) {
    TempFolder folder;
    const HelperCopy planted(folder.path(), testing::executable_name("velkora-probe"));
    HelperScript probe("powercfg");
    probe.on("*", {"found", "", 0});
    const CurrentFolder inside(folder.path());
#ifdef _WIN32
    const std::string empty_entries = ";;";
#else
    const std::string empty_entries = "::";
#endif
    for (const std::string& path : {empty_entries, testing::script_path(folder.path())}) {
        SCOPED_TRACE("PATH=" + path);
        // To a shell an empty PATH entry is the current folder; the full path names it outright.
        ScopedEnvironment variable("PATH", path);
        EXPECT_EQ(failure_text(run_program("velkora-probe", {})),
                  "Falha ao executar velkora-probe: program not found");
    }
    // The same program is found once the program's own folder holds it.
    const HelperCopy beside(testing::own_folder(), testing::executable_name("velkora-probe"));
    // Once a copy sits beside the test binary it is found, so the earlier failures came from where
    // the search looked, not from the copy.
    EXPECT_EQ(run_program("velkora-probe", {}), "found");
}

TEST(ProgramSearch, ReportsAProgramThatNoFolderHolds) {
    EXPECT_EQ(failure_text(run_program("velkora-nowhere", {"x"})),
              "Falha ao executar velkora-nowhere: program not found");
}

TEST(ProgramSearch, ReportsAProgramThatCannotBeStarted) {
    const std::filesystem::path bad = testing::own_folder() / testing::executable_name("velkora-bad");
    // A text file under a program's name is found, but starting it fails; the text then ends with
    // the system's message and code.
    std::ofstream(bad) << "not a program\n";
#ifdef _WIN32
    const std::string error = " (os error 193)"; // ERROR_BAD_EXE_FORMAT
#else
    const std::string error = "Access is denied. (os error 5)"; // not executable
#endif
    const std::string text = failure_text(run_program("velkora-bad", {}));
    // The file sits in the test binary's own folder, which later searches read, so it is removed
    // right after the run.
    std::filesystem::remove(bad);
    EXPECT_TRUE(text.starts_with("Falha ao executar velkora-bad: ")) << text;
    EXPECT_TRUE(text.ends_with(error)) << text;
}

#ifdef _WIN32
// ".exe" is added only to a name without a dot: velkora-probe finds velkora-probe.exe,
// velkora-probe.v2 is taken as it is, and velkora-probe.v3 matches no file.
TEST(ProgramSearch, AddsExeOnlyToNamesWithoutADot) {
    const HelperCopy plain(testing::own_folder(), "velkora-probe.exe");
    const HelperCopy dotted(testing::own_folder(), "velkora-probe.v2");
    HelperScript probe("powercfg");
    probe.on("*", {"found", "", 0});
    EXPECT_EQ(run_program("velkora-probe", {}), "found");
    EXPECT_EQ(run_program("velkora-probe.v2", {}), "found");
    EXPECT_EQ(failure_text(run_program("velkora-probe.v3", {})),
              "Falha ao executar velkora-probe.v3: program not found");
}
#endif

TEST(ProgramRunner, FinishesRunsWhileAnotherChildIsStillRunning) {
    TempFolder folder;
    const std::filesystem::path release = folder.path() / "release";
    HelperScript powershell("powershell");
    // The powershell helper waits until the release file exists, so one run stays open while the
    // quick runs go on another thread.
    powershell.lines("on *\nwait-for " + testing::script_path(release) + "\nout released\n");
    HelperScript powercfg("powercfg");
    powercfg.on("*", {"quick", "", 0});

    auto held = std::async(std::launch::async, [] { return run_powershell("wait"); });
    // Were a quick child's pipe inherited by the waiting child, its run would wait for it too.
    auto quick = std::async(std::launch::async, [] {
        for (int k = 0; k < 20; ++k) {
            if (run_program("powercfg", {std::to_string(k)}) != "quick") {
                return false;
            }
        }
        return true;
    });
    // The twenty quick runs must all end within 60 seconds while the held child still runs.
    const bool finished = quick.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // The release file is written whatever the outcome, so the held child ends and both get calls
    // return even after a timeout.
    std::ofstream(release) << "go";
    EXPECT_TRUE(finished) << "quick runs waited for the held child";
    EXPECT_TRUE(quick.get());
    EXPECT_EQ(held.get(), "released");
}

} // namespace
} // namespace velkora::system
