/*
 * Builds a Windows command line from UTF-8 name and arguments, quoting each argument so it reads
 * back unchanged, and turns a finished child's wait result, read failure and output into one
 * result.
 */
#include "platform/process.hpp"

#include "base/utf.hpp"

namespace velkora::platform {
namespace {

bool needs_quotes(std::u16string_view argument) {
    // Only an empty argument or one holding a space or tab is quoted; quotes and backslashes alone
    // are escaped without quoting.
    return argument.empty() || argument.find_first_of(u" \t") != std::u16string_view::npos;
}

// Backslashes are literal except in a run that ends at a double quote, where each pair yields
// one; so such a run is doubled, and the quote itself gets one more.
void append_argument(std::u16string& line, std::u16string_view argument) {
    const bool quoted = needs_quotes(argument);
    if (quoted) {
        line.push_back(u'"');
    }
    std::size_t backslashes = 0;
    for (const char16_t unit : argument) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        if (unit == u'"') {
            // For a\"b the single backslash before the quote becomes three, giving a\\\"b.
            line.append(2 * backslashes + 1, u'\\');
        } else {
            line.append(backslashes, u'\\');
        }
        backslashes = 0;
        line.push_back(unit);
    }
    line.append(quoted ? 2 * backslashes : backslashes, u'\\');
    if (quoted) {
        line.push_back(u'"');
    }
}

std::u16string to_utf16(std::string_view text) {
    // Invalid UTF-8 is replaced lossily first; should conversion still fail the text becomes
    // empty.
    return utf8_to_utf16(utf8_lossy(text)).value_or(u"");
}

} // namespace

OsResult<ChildOutput> ended_child(ChildOutput output, const OsResult<std::uint32_t>& exit_code,
                                  const std::optional<OsError>& read_failure) {
    // The wait's error is checked before the read failure, so it wins when both are present.
    if (!exit_code) {
        return std::unexpected(exit_code.error());
    }
    if (read_failure) {
        return std::unexpected(*read_failure);
    }
    output.exit_code = *exit_code;
    return output;
}

std::u16string windows_command_line(std::string_view name, const std::vector<std::string>& args) {
    // The name is always quoted and its contents are never escaped.
    std::u16string line(1, u'"');
    line.append(to_utf16(name));
    line.push_back(u'"');
    for (const std::string& argument : args) {
        line.push_back(u' ');
        append_argument(line, to_utf16(argument));
    }
    return line;
}

} // namespace velkora::platform
