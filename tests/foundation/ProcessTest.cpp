#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vexa {
namespace {

void CodeOfThisProgram() {}

TEST(ModuleFile, NamesTheObjectThatHoldsAnAddress) {
    const std::filesystem::path program = ExecutablePath();
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(program.is_absolute()) << program;
    // The program has no name of its own in the loader's list of objects.
    EXPECT_EQ(ModuleFile(reinterpret_cast<const void*>(&CodeOfThisProgram)), program);
    // Memory of no object: the heap.
    const auto block = std::make_unique<char[]>(64);
    EXPECT_EQ(ModuleFile(block.get()), std::filesystem::path());
}

TEST(SharedLibrary, AFileThatCannotBeLoadedIsNamedOnceByTheCaller) {
    const std::filesystem::path missing = std::filesystem::temp_directory_path() / "vexa-no-such-library.so";
    SharedLibrary library;
    std::string reason;
    EXPECT_FALSE(library.Load(missing, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find(missing.filename().string()), std::string::npos) << reason;
    EXPECT_EQ(library.Symbol("anything"), nullptr);
}

}  // namespace
}  // namespace vexa
