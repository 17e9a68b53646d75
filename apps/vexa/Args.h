#pragma once
// The command line of every vexa command, read from one table of its options,
// so that every command answers the same way: --help and --version, an
// unknown option, a missing value, a number out of range, an argument too
// many. Messages go to standard error as
//   vexa COMMAND: PROBLEM (see vexa COMMAND --help)
// and the status of a command line that cannot be used is 2.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::cli {

// The program's version, the project's.
inline constexpr const char* kVersion = VEXA_VERSION;

enum class ValueKind {
    Flag,    // no value
    Text,    // the next argument, whatever it holds (a value may begin with '-')
    Number,  // the next argument, a whole decimal number from `low` to `high`
};

struct OptionSpec {
    std::string_view name;       // "--tick"
    ValueKind kind = ValueKind::Flag;
    long low = 0, high = 0;      // Number only
    // What a good value is, for "--tick: '0' is not 1 to 60 seconds".
    std::string_view what = {};
    std::string_view alias = {};  // a second spelling, "-o"
};

struct CommandLine {
    std::string_view command;              // "track", as in "vexa track"
    std::span<const OptionSpec> options;
    // Arguments that are no option ("-" is one): at most this many.
    int maxOperands = 0;
    // Said of one operand too many, before it: "only one log file, not also".
    std::string_view extraOperand = "unexpected argument";
    // Prints the command's help on `out`.
    std::function<void(std::FILE* out)> help;
};

struct ParsedArgs {
    bool Has(std::string_view option) const { return values.count(std::string(option)) != 0; }
    // The option's value, the last one given; none when it was not given.
    std::optional<std::string> Text(std::string_view option) const;
    long Number(std::string_view option, long fallback) const;

    std::map<std::string, std::string> values;  // by the option's name; "" for a flag
    std::vector<std::string> operands;
};

// Reads `argv` by the table. Returns -1 when the command goes on with `out`;
// otherwise the status to exit with: 0 after --help or --version was printed,
// 2 after the problem was told.
int ParseCommandLine(const CommandLine& line, int argc, char** argv, ParsedArgs& out);

// "vexa COMMAND: PROBLEM DETAIL (see vexa COMMAND --help)" on standard error;
// returns 2.
int UsageError(std::string_view command, std::string_view problem, std::string_view detail = {});
// The message of a value the command itself found wrong, as the parser words
// its own: "vexa COMMAND: OPTION: 'VALUE' is not WHAT (...)"; returns 2.
int BadValue(std::string_view command, std::string_view option, std::string_view value, std::string_view what);

// A whole decimal number, nothing else (no sign '+', spaces or fraction).
std::optional<long> ParseWhole(std::string_view text);

}  // namespace vexa::cli
