// Message boxes from the host's thread and from a worker, and help pages.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/qt/QtUserInterface.h"

namespace vexa {
namespace {

using ::testing::HasSubstr;

constexpr int kWait = 10000;  // generous: only a failure waits this long

// The visible message box showing `text`, if any.
QMessageBox* OpenBox(const QString& text) {
    // Widgets belong to the GUI thread, so this may be called only there. A hidden box counts as
    // gone, even if its object still exists.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text)
            return box;
    return nullptr;
}

// A worker thread that shows one message and records when the call returns.
class Worker {
public:
    // The thread starts inside the constructor and keeps references to ui and the flag, so both
    // must outlive the ShowMessage call. A null abandon means that the flag cannot end the wait.
    Worker(IUserInterface& ui, std::string text, const std::atomic<int32_t>* abandon)
        : thread_([this, &ui, text = std::move(text), abandon] {
              ui.ShowMessage(text, MessageIcon::Warning, abandon);
              returned_.store(true);
          }) {}
    // Blocks until ShowMessage returns. A test must therefore have the box answered, abandoned or
    // released by destroying the interface before the worker goes out of scope.
    ~Worker() {
        if (thread_.joinable()) thread_.join();
    }
    bool Returned() const { return returned_.load(); }

private:
    // Declared before thread_, because members are initialised in this order: the new thread may
    // store into the flag as soon as it starts.
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

TEST(QtUserInterfaceTest, AWorkersMessageWaitsForTheUser) {
    QtUserInterface ui;
    Worker worker(ui, "No GPS receiver answers on COM1", nullptr);
    const QString text = QStringLiteral("No GPS receiver answers on COM1");
    // qWaitFor runs this thread's event loop while it polls. The worker's box needs that loop to
    // appear; a plain sleep here would wait in vain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenBox(text) != nullptr; }, kWait));
    QMessageBox* box = OpenBox(text);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowTitle(), QtUserInterface::MessageTitle());
    QTest::qWait(200);  // the worker must still be waiting for the user
    EXPECT_FALSE(worker.Returned());
    // The click is handled on this thread, but the worker wakes on its own, so its return is
    // polled for and not expected at once.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.Returned(); }, kWait));
}

TEST(QtUserInterfaceTest, AWorkersMessageReturnsWhenAbandonedAndTheBoxGoes) {
    QtUserInterface ui;
    std::atomic<int32_t> abandon{0};
    Worker worker(ui, "Port COM2 cannot be opened", &abandon);
    const QString text = QStringLiteral("Port COM2 cannot be opened");
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenBox(text) != nullptr; }, kWait));
    EXPECT_FALSE(worker.Returned());
    abandon.store(1);
    // The worker's return and the closing of the box happen on different threads and in no fixed
    // order, so each has its own wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.Returned(); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return OpenBox(text) == nullptr; }, kWait));
}

TEST(QtUserInterfaceTest, AHostWaitingForItsWorkerIsNeverStuckBehindTheBox) {
    // The host's thread blocks in join(), as Stop does, without running events:
    // the worker must still return once abandoned.
    QtUserInterface ui;
    std::atomic<int32_t> abandon{0};
    // Held by pointer so that reset() can run the joining destructor at a chosen point, while the
    // flag is still 0 or about to change.
    auto worker = std::make_unique<Worker>(ui, "Blocked host", &abandon);
    // The flag has to be raised from a third thread, since the host's is blocked in the join. The
    // 100 ms give the worker time to enter its wait first.
    std::thread raiser([&abandon] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        abandon.store(1);
    });
    worker.reset();  // joins the worker on the host's thread
    raiser.join();
    // Posted before the host blocked or after: either way the box is gone once
    // the host's thread runs again.
    EXPECT_TRUE(QTest::qWaitFor([] { return OpenBox(QStringLiteral("Blocked host")) == nullptr; }, kWait));
}

TEST(QtUserInterfaceTest, AnAbandonedCallShowsNothing) {
    QtUserInterface ui;
    // Raised before either call is made, unlike in the other tests.
    std::atomic<int32_t> abandon{1};
    {
        // The inner scope joins the worker, so its call has returned before the host thread makes
        // its own.
        Worker worker(ui, "Never shown", &abandon);
    }
    // On the host's thread a shown box would block right here with nobody to close it, so
    // returning at all is part of the check.
    ui.ShowMessage("Never shown either", MessageIcon::Warning, &abandon);
    // Runs the event loop for a while, so that a box wrongly queued by the worker would show up
    // before the two checks.
    QTest::qWait(100);
    EXPECT_EQ(OpenBox(QStringLiteral("Never shown")), nullptr);
    EXPECT_EQ(OpenBox(QStringLiteral("Never shown either")), nullptr);
}

TEST(QtUserInterfaceTest, AHostThreadBoxClosesWhenAbandoned) {
    QtUserInterface ui;
    std::atomic<int32_t> abandon{0};
    bool seen = false;
    // Runs inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        // The timer may fire before the box is visible; in that case the nested wait keeps serving
        // events until it is. The flag is raised even if the box never appears, so the outer call
        // can end.
        seen = OpenBox(QStringLiteral("On the host")) != nullptr ||
               QTest::qWaitFor([] { return OpenBox(QStringLiteral("On the host")) != nullptr; }, kWait);
        abandon.store(1);
    });
    ui.ShowMessage("On the host", MessageIcon::Information, &abandon);
    EXPECT_TRUE(seen);
    EXPECT_EQ(OpenBox(QStringLiteral("On the host")), nullptr);
}

TEST(QtUserInterfaceTest, DestroyingItReleasesAWaitingWorker) {
    auto ui = std::make_unique<QtUserInterface>();
    // With a null flag and nobody clicking, destroying the interface is the one thing left that
    // can let this call return.
    Worker worker(*ui, "Left open", nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return OpenBox(QStringLiteral("Left open")) != nullptr; }, kWait));
    ui.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.Returned(); }, kWait));
    EXPECT_EQ(OpenBox(QStringLiteral("Left open")), nullptr);
}

TEST(QtUserInterfaceTest, ManyWorkersAtOnceEachGetTheirBox) {
    QtUserInterface ui;
    std::atomic<int32_t> abandon{0};
    // Declared after ui and abandon, so it is destroyed before them and each join happens while
    // both are still alive.
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 4; ++i)
        workers.push_back(std::make_unique<Worker>(ui, "Message " + std::to_string(i), &abandon));
    // All four boxes must be visible at the same moment: messages shown one after another would
    // never satisfy this. EXPECT, not ASSERT, lets the test go on to raise the flag, without which
    // the workers could not be joined.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            for (int i = 0; i < 4; ++i)
                if (!OpenBox(QStringLiteral("Message %1").arg(i))) return false;
            return true;
        },
        kWait));
    abandon.store(1);
    for (auto& w : workers) EXPECT_TRUE(QTest::qWaitFor([&] { return w->Returned(); }, kWait));
    workers.clear();
    EXPECT_TRUE(QTest::qWaitFor([] { return !OpenBox(QStringLiteral("Message 0")); }, kWait));
}

// --- Help ---------------------------------------------------------------------

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("VEXA_HELP_DIR")) saved_ = v;
        // A folder set in the caller's environment would otherwise decide which pages are found.
        unsetenv("VEXA_HELP_DIR");
    }
    void TearDown() override {
        if (saved_) setenv("VEXA_HELP_DIR", saved_->c_str(), 1);
        else unsetenv("VEXA_HELP_DIR");
    }
    // Empty when the variable was unset, which is different from set to an empty text; TearDown
    // restores either state.
    std::optional<std::string> saved_;
};

TEST_F(HelpTest, EveryTopicTheSystemOpensHasAPage) {
    for (uint32_t context : {0u, 60001u, 60002u, 131273u}) {
        const std::filesystem::path page = QtUserInterface::HelpPage(context);
        // A page is returned only for a known context, named after its decimal number. Context
        // 4242 below has none and gives an empty path.
        ASSERT_FALSE(page.empty()) << context;
        EXPECT_EQ(page.filename(), std::to_string(context) + ".html");
        std::ifstream in(page);
        std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_THAT(html, HasSubstr("<title>")) << page;
    }
    EXPECT_TRUE(QtUserInterface::HelpPage(4242).empty());
}

TEST_F(HelpTest, TheHelpFolderVariableComesFirst) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("vexa-help-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "131273.html") << "<title>local</title>";
    setenv("VEXA_HELP_DIR", dir.c_str(), 1);
    EXPECT_EQ(QtUserInterface::HelpPage(131273), dir / "131273.html");
    // A page the folder lacks is still found where the others are.
    EXPECT_FALSE(QtUserInterface::HelpPage(60001).empty());
    // The folder holds only 131273.html, so 60001 must be found in another place: the variable
    // adds a first choice and does not replace the rest.
    EXPECT_NE(QtUserInterface::HelpPage(60001).parent_path(), dir);
    std::filesystem::remove_all(dir);
}

TEST_F(HelpTest, WithoutADisplayTheRequestIsPrinted) {
    ASSERT_FALSE(QtUserInterface::HasDisplay());  // the tests run offscreen
    QtUserInterface ui;
    ::testing::internal::CaptureStderr();
    // The printed request must name the help file, the context number and the page found for it.
    ui.ShowHelp("vexa32.hlp", 131273);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(printed, HasSubstr("vexa32.hlp"));
    EXPECT_THAT(printed, HasSubstr("131273"));
    EXPECT_THAT(printed, HasSubstr("131273.html"));
}

}  // namespace
}  // namespace vexa
