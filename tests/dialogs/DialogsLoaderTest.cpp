// Where the loader looks for the dialogs' library and what it says when it
// finds none it can use. This program has the loader built in with no build
// tree to fall back on and an installed folder that does not exist, so the
// file beside the program decides; each case puts another file there and asks
// in a child started afresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/core/Dialogs.h"

namespace vexa::test {
namespace {

std::filesystem::path Beside() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libvexa32-dialogs.so.1";
}

bool Mapped(const std::string& path) {
    std::ifstream in("/proc/self/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(path) != std::string::npos;
}

// Asked twice, the loader keeps its first answer.
void ProbeRefused() {
    const DialogTable* first = Dialogs();
    const DialogTable* second = Dialogs();
    std::exit(first == nullptr && second == nullptr ? 0 : 1);
}

void ProbeLoaded() {
    const DialogTable* table = Dialogs();
    std::exit(table && table->size == sizeof(DialogTable) && Mapped(Beside().string()) ? 0 : 1);
}

struct RefusedCase {
    const char* legend;
    const char* copied;    // the file put beside the program; null: nothing
    const char* written;   // or this text
    const char* reason;    // what the loader says of it
};

const RefusedCase kRefused[] = {
    {"Missing", nullptr, nullptr, "not there"},
    {"NotALibrary", nullptr, "not a library\n", "(invalid ELF header|file too short)"},
    {"AnotherVersion", VEXA_STALE_DIALOGS, nullptr, "another version of the dialogs"},
    {"NoEntryPoint", VEXA_ENTRYLESS_DIALOGS, nullptr, "no entry point vexa_dialogs_table"},
};

void Place(const char* copied, const char* written) {
    std::filesystem::remove(Beside());
    if (copied) std::filesystem::copy_file(copied, Beside());
    if (written) std::ofstream(Beside(), std::ios::binary) << written;
}

class DialogsLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override { std::filesystem::remove(Beside()); }
};

// Every case puts its file in the one folder beside the program, so they are
// one test: ctest runs tests side by side, and one's file would be the other's.
TEST_F(DialogsLoaderTest, TheFileBesideTheProgramIsLoadedOrNamedWithWhyOnceOnStandardError) {
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.legend);
        Place(c.copied, c.written);
        // One line, naming each place looked in.
        const std::string said = "^vexa: the dialogs cannot be shown: " + Beside().string() + ": " +
                                 c.reason + "[^\n]*; " VEXA_INSTALLED_DIALOGS ": not there\n$";
        EXPECT_EXIT(ProbeRefused(), ::testing::ExitedWithCode(0), said);
    }
    SCOPED_TRACE("the real library");
    Place(VEXA_REAL_DIALOGS, nullptr);
    EXPECT_EXIT(ProbeLoaded(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace vexa::test
