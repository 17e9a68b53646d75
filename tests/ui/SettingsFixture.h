/*
 * Gives a test an empty directory of its own and the path of a settings file that does not exist
 * until the test writes it; a separate guard switches the time zone. SetUp must run before dir_
 * and file_ mean anything, and TearDown deletes the whole directory.
 */
#pragma once
// A private directory holding the settings file for one test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vexa::test {

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterised tests have slashes in their names, which would turn into nested
        // directories.
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() / ("vexa-set-" + std::to_string(::getpid()) + "-" + name);
        // An earlier process with the same id may have left files here.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ / "vexa32.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The temporary stream closes when the statement ends, so the text is on disk before the next
    // call reads it.
    void WriteFile(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
    std::string ReadFile() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir_, file_;
};

// Sets TZ for one scope and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // Copied, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (old_) ::setenv("TZ", old_->c_str(), 1); else ::unsetenv("TZ");
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace vexa::test
