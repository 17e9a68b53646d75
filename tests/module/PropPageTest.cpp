// The property page and the form widget, offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "control/VEXAWidget.h"
#include "control/PropPage.h"
#include "control/module/TypeLibrary.h"
#include "ui/InitDlg.h"

namespace vexa {
namespace {

// Builds the property page and the form widget as real Qt objects, then looks through the type
// library's JSON as plain text for the rows of the dispatch tables. The two widget tests share
// nothing with the third, which needs no window.
TEST(PropPage, IsTheTemplatesSizeWithItsCaptionAndNoControls) {
    CVEXAPropPage page;
    EXPECT_EQ(page.windowTitle(), QStringLiteral("General"));
    QFont font = page.font();
    EXPECT_EQ(font.pointSize(), 8);
    // 250 by 62 are dialog units, which scale with the font, so the expected pixels come from the
    // page's own font.
    EXPECT_EQ(page.size(), DialogUnits(font).Map(0, 0, 250, 62).size());
    EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
}

TEST(FormWidget, IsInvisibleAtRunTimeAndStopsWithItsWindow) {
    auto* window = new QWidget;
    auto* widget = new CVEXAWidget(window);
    window->show();
    // Showing posts events; handling them first gives the widget its chance to appear.
    QApplication::processEvents();
    EXPECT_FALSE(widget->isVisible());
    ASSERT_NE(widget->control(), nullptr);
    EXPECT_EQ(widget->control()->Status(), 0);
    delete window;  // stops the control with it; nothing to wait for when idle
}

TEST(TypeLibrary, DescribesEveryMethodAndEventOfTheTable) {
    const std::string json = TypeLibraryJson();
    for (const MethodInfo& m : kMethods) {
        // Ending at the name's closing quote ties id and name together and keeps a longer name
        // from matching.
        const std::string entry = "{\"dispid\": " + std::to_string(m.dispid) + ", \"name\": \"" +
                                  std::string(m.name) + "\"";
        EXPECT_NE(json.find(entry), std::string::npos) << entry;
    }
    for (const EventInfo& e : kEvents)
        EXPECT_NE(json.find("\"name\": \"" + std::string(e.name) + "\""), std::string::npos);
    EXPECT_NE(json.find("\"name\": \"VEXALib\""), std::string::npos);
    EXPECT_NE(json.find("\"progId\": \"VEXA32.VEXACtrl.1\""), std::string::npos);
    EXPECT_NE(json.find("{\"name\": \"lat\", \"type\": \"double*\", \"byRef\": true, \"optional\": true}"),
              std::string::npos);
    EXPECT_NE(json.find("\"dispid\": -552, \"name\": \"AboutBox\""), std::string::npos);
}

}  // namespace
}  // namespace vexa
