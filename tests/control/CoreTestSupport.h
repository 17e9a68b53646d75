#pragma once
// What the tests of the control without Qt share: whole files as bytes, log
// records as bytes, and a settings folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "control/core/LogRecord.h"
#include "platform/Environment.h"

namespace vexa::coretest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Bytes(const std::vector<LogRecord>& records) {
    std::string out;
    for (const LogRecord& r : records) {
        LogRecordBytes b;
        EncodeLogRecord(r, b);
        out.append(reinterpret_cast<const char*>(b), sizeof b);
    }
    return out;
}

// An empty folder named after the running test, the settings folder
// (VEXA_CONFIG_DIR) while it lives.
class ConfigFolder {
public:
    explicit ConfigFolder(const std::string& prefix)
        : path_(fs::temp_directory_path() /
                (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(path_);
        fs::create_directories(path_);
        EXPECT_TRUE(SetEnvironment("VEXA_CONFIG_DIR", path_.string()));
    }
    ~ConfigFolder() {
        UnsetEnvironment("VEXA_CONFIG_DIR");
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace vexa::coretest
