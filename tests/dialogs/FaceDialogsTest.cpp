// The property page as the form designer's "Properties..." shows it: through
// the dialogs' library, on the test's QApplication, offscreen.
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "control/FaceDialogs.h"
#include "control/PropPage.h"

namespace vexa {
namespace {

TEST(FaceDialogs, ThePropertyPageShowsInAFrameUntilClosed) {
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        QWidget* top = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (top = QApplication::activeModalWidget()) != nullptr; }, 10000));
        EXPECT_EQ(top->windowTitle(), CVEXAPropPage::Caption());
        // The library's own copy of the page's class: known by its name.
        int pages = 0;
        for (QObject* child : top->findChildren<QWidget*>())
            if (child->inherits(CVEXAPropPage::staticMetaObject.className())) ++pages;
        EXPECT_EQ(pages, 1);
        seen = true;
        if (auto* frame = qobject_cast<QDialog*>(top)) frame->reject();
        else top->close();
    });
    EXPECT_TRUE(ShowPropertyPage());
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vexa
