#pragma once
// Reading the captures and gpsd's JSON reports of them.

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::gpsd {

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number after "key": in one JSON object of gpsd's, or nothing.
inline std::optional<double> JsonNumber(std::string_view json, std::string_view key) {
    std::string pattern = "\"" + std::string(key) + "\":";
    size_t at = json.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    at += pattern.size();
    double value = 0;
    auto [end, error] = std::from_chars(json.data() + at, json.data() + json.size(), value);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace vexa::gpsd
