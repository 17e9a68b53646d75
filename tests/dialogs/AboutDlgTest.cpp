// The About box, offscreen.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "control/AboutDlg.h"

namespace vexa {
namespace {

// Finds a label by its exact text, since these labels are checked by wording and not by object
// name. It gives null when none matches, so each caller asserts before reading the geometry.
QLabel* LabelWith(CAboutDlg& d, const char* text) {
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->text() == QString::fromUtf8(text)) return l;
    return nullptr;
}

TEST(AboutTest, HoldsTheIconTheTwoLinesAndOk) {
    CAboutDlg d;
    d.show();
    // Expected places are mapped through the dialog's own font, so they follow whatever pixel
    // metrics that font has here.
    const DialogUnits units(d.font());
    EXPECT_EQ(d.windowTitle().toStdString(), "About VEXA Control");
    EXPECT_EQ(d.font().pointSize(), 8);
    EXPECT_EQ(d.size(), units.Map(0, 0, 260, 55).size());

    QLabel* version = LabelWith(d, "VEXA Control, Version 1.0");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->geometry(), units.Map(40, 10, 170, 8));
    QLabel* second = LabelWith(d, CAboutDlg::kSecondLine);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->text().isEmpty());
    EXPECT_EQ(second->geometry(), units.Map(40, 25, 170, 8));

    auto* ok = d.findChild<QPushButton*>(QStringLiteral("ctl1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->property("controlId").toInt(), 1);
    EXPECT_EQ(ok->geometry(), units.Map(221, 7, 32, 14));

    auto* icon = d.findChild<QLabel*>(QStringLiteral("icon1"));
    ASSERT_NE(icon, nullptr);
    // Only the icon's corner is mapped from dialog units; its size is a fixed 32 by 32 pixels
    // whatever the font.
    EXPECT_EQ(icon->pos(), units.Map(10, 10, 0, 0).topLeft());
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(icon->size(), QSize(32, 32));
    // Direct children only: geometry() is relative to a widget's parent, so it can be held against
    // the dialog's rect only for these.
    for (QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(d.rect().contains(w->geometry())) << w->objectName().toStdString();
}

TEST(AboutTest, OkEnterAndEscapeCloseIt) {
    for (int way = 0; way < 3; ++way) {
        CAboutDlg d;
        // Queued before exec(), which blocks until the dialog closes; the shot fires inside its
        // modal loop. Way 0 clicks OK, 1 presses Return and 2 presses Escape.
        QTimer::singleShot(0, &d, [&d, way] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            if (way == 0)
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("ctl1")), Qt::LeftButton);
            else
                QTest::keyClick(&d, way == 1 ? Qt::Key_Return : Qt::Key_Escape);
        });
        d.exec();
        EXPECT_FALSE(d.isVisible()) << way;
    }
}

TEST(AboutTest, TheIconIsDrawnAtBothSizes) {
    for (int size : {32, 16}) {
        const QImage image = ControlIcon(size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // Transparent corners, an opaque dial.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // The middle pixel is (16, 16) of the large icon and (8, 8) of the small one.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

}  // namespace
}  // namespace vexa
