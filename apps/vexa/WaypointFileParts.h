#pragma once
// What the readers of waypoint files share: the limits, the messages, the
// file being read. The GPX reader is a file of its own, as it needs an XML
// parser that the Windows build has not.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "apps/vexa/WaypointFile.h"

namespace vexa::cli::pointfile {

// No waypoint file comes near this; it keeps a wrong file from filling memory.
inline constexpr int64_t kMaxFileBytes = 16 << 20;
// The file is read, and handed to the XML parser, in pieces of this size.
inline constexpr size_t kPieceBytes = 64 << 10;

inline constexpr std::string_view kGpxNamespace = "http://www.topografix.com/GPX/1/1";
inline constexpr std::string_view kGpx10Namespace = "http://www.topografix.com/GPX/1/0";

std::string Where(const std::string& path, int64_t line);
// A coordinate as both formats write it; nothing when it is no number or lies
// outside -limit..limit.
std::optional<double> Coordinate(std::string_view text, double limit);
// A piece of the file quoted in a message: short, and nothing that a terminal
// would act on.
std::string Quoted(const std::string& text);
// An altitude in metres, from the deepest trench to far above any aircraft.
std::optional<double> Altitude(std::string_view text);
std::string_view Trimmed(std::string_view text);
std::string_view TrimmedUnicode(std::string_view text);
// A text of the file on one line: line breaks and tabs become spaces.
std::string OneLine(const std::string& text);
// Fails the read with a message at `line`; returns the result for brevity.
PointFileRead Failed(const std::string& path, int64_t line, const std::string& what);

// The file being read, opened for reading only, in binary.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Why it cannot be read at all, or what makes it no waypoint file; empty
    // when reading may begin.
    std::string Refusal(const std::string& path) const;

    static std::string TooLarge(const std::string& path) {
        return path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB, too large for a waypoint file";
    }

    // The next piece, kPieceBytes long unless the file ends; empty at the end.
    // False on a failed read, with ReadError() saying why.
    bool ReadPiece(std::string* piece);
    std::string ReadError() const { return std::generic_category().message(error_); }

private:
    std::FILE* file_;
    int error_ = 0;
};

// The points of a GPX file, as ReadPointFile tells them.
PointFileRead ReadGpx(const std::string& path, int route, InputFile& file);

}  // namespace vexa::cli::pointfile
