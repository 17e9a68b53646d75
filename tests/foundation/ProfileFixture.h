#pragma once
// The settings-file tests' fixture: a fresh folder of the test's own, with the
// file in it, removed afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vexa::test {

inline std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Not in an unnamed namespace: the tests of every file of the program share it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Programs run side by side; a random tag keeps their folders apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("vexa-profile-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ / "vexa32.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void WriteFile(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::string ReadFile() { return Slurp(file_); }

    std::vector<std::string> FolderEntries(const std::filesystem::path& folder) const {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_, file_;
};

}  // namespace vexa::test
