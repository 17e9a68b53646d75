#pragma once
// The shared receiver captures, read as a receiver would have sent them.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexa::corpus {

// The captures folder from VEXA_CORPUS_DIR, or empty when the variable is unset.
inline std::filesystem::path Folder() {
    const char* dir = std::getenv("VEXA_CORPUS_DIR");
    return dir && *dir ? std::filesystem::path(dir) / "gpsd" : std::filesystem::path();
}

inline std::vector<std::filesystem::path> Captures(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".log") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drops the collectors' '#' lines (printable text only, so that binary data
// after a LF is kept) and, for a capture that lost its CRs, restores CR LF.
inline std::vector<uint8_t> AsSent(const std::vector<uint8_t>& file) {
    bool hasCrLf = false;
    for (size_t i = 1; i < file.size() && !hasCrLf; ++i) hasCrLf = file[i] == '\n' && file[i - 1] == '\r';
    std::vector<uint8_t> out;
    out.reserve(file.size() + file.size() / 16);
    size_t i = 0;
    while (i < file.size()) {
        bool lineStart = i == 0 || file[i - 1] == '\n';
        if (lineStart && file[i] == '#') {
            size_t j = i;
            while (j < file.size() && file[j] != '\n' &&
                   ((file[j] >= 0x20 && file[j] < 0x7F) || file[j] == '\t' || file[j] == '\r'))
                ++j;
            if (j >= file.size() || file[j] == '\n') {
                i = j + 1;
                continue;
            }
        }
        if (!hasCrLf && file[i] == '\n' && (out.empty() || out.back() != '\r')) out.push_back('\r');
        out.push_back(file[i++]);
    }
    return out;
}

}  // namespace vexa::corpus
