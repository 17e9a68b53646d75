/*
 * Reads a command's arguments in one pass from left to right against its option table. Option
 * values are stored as text under the table's name and everything else becomes an operand. The
 * first problem ends the pass through UsageError, whose status goes back to the caller, and what
 * was stored before it stays in the result.
 */
#include "apps/vexa/Args.h"

#include <charconv>
#include <system_error>

namespace vexa::cli {
namespace {

// A match by alias returns the same row, so both spellings end up under one name in the values.
const OptionSpec* Find(const CommandLine& line, std::string_view arg) {
    for (const OptionSpec& o : line.options)
        if (arg == o.name || (!o.alias.empty() && arg == o.alias)) return &o;
    return nullptr;
}

bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

std::optional<std::string> ParsedArgs::Text(std::string_view option) const {
    auto it = values.find(std::string(option));
    if (it == values.end()) return std::nullopt;
    return it->second;
}

long ParsedArgs::Number(std::string_view option, long fallback) const {
    const std::optional<std::string> text = Text(option);
    if (!text) return fallback;
    // Stored text that is no whole number, such as a flag's empty string, also gives the fallback.
    return ParseWhole(*text).value_or(fallback);
}

int ParseCommandLine(const CommandLine& line, int argc, char** argv, ParsedArgs& out) {
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Acts as soon as it is reached: an earlier mistake is reported instead, and later
        // arguments are not looked at. Taken as the value of the option before it, "--help" never
        // gets here.
        if (arg == "--help" || arg == "-h") {
            if (line.help) line.help(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("vexa %s\n", kVersion);
            return 0;
        }
        if (!IsOption(arg)) {
            if (static_cast<int>(out.operands.size()) >= line.maxOperands)
                return UsageError(line.command, line.extraOperand, arg);
            out.operands.emplace_back(arg);
            continue;
        }
        const OptionSpec* option = Find(line, arg);
        if (!option) return UsageError(line.command, "unknown option", arg);
        if (option->kind == ValueKind::Flag) {
            out.values[std::string(option->name)] = std::string();
            continue;
        }
        if (i + 1 >= argc) return UsageError(line.command, "missing value after", arg);
        const std::string_view value = argv[++i];
        if (option->kind == ValueKind::Number) {
            const std::optional<long> n = ParseWhole(value);
            // Both bounds are inclusive, and a number too large for a long fails in ParseWhole
            // before they are compared.
            if (!n || *n < option->low || *n > option->high)
                return BadValue(line.command, option->name, value, option->what);
        }
        out.values[std::string(option->name)] = std::string(value);
    }
    return -1;
}

int UsageError(std::string_view command, std::string_view problem, std::string_view detail) {
    std::string text = "vexa " + std::string(command) + ": " + std::string(problem);
    if (!detail.empty()) text += " " + std::string(detail);
    text += " (see vexa " + std::string(command) + " --help)\n";
    std::fputs(text.c_str(), stderr);
    return 2;
}

int BadValue(std::string_view command, std::string_view option, std::string_view value, std::string_view what) {
    return UsageError(command, std::string(option) + ": '" + std::string(value) + "' is not", what);
}

std::optional<long> ParseWhole(std::string_view text) {
    long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so "12x" is caught only by
    // comparing the end pointer.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace vexa::cli
