// The form designer's plugin as the designer loads it: by Qt's plugin loader,
// from the built file, with the control's face painted on an offscreen form.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPluginLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace {

TEST(DesignerPlugin, LoadsAndPaintsTheControlsFace) {
    // The installed copy is checked the same way, by naming it.
    const QString file = qEnvironmentVariableIsSet("VEXA_DESIGNER_PLUGIN")
                             ? qEnvironmentVariable("VEXA_DESIGNER_PLUGIN")
                             : QStringLiteral(VEXA_DESIGNER_PLUGIN);
    QPluginLoader loader(file);
    QObject* instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(instance);
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(plugin->name(), QStringLiteral("vexa::CVEXAWidget"));
    EXPECT_EQ(plugin->toolTip(), QStringLiteral("VEXA Control"));
    EXPECT_EQ(plugin->includeFile(), QStringLiteral("vexa/VEXAWidget.h"));
    EXPECT_FALSE(plugin->isContainer());
    EXPECT_TRUE(plugin->domXml().contains(QStringLiteral("class=\"vexa::CVEXAWidget\"")));
    const QIcon icon = plugin->icon();
    ASSERT_FALSE(icon.isNull()) << "the toolbox picture is built into the plugin";
    EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 15));
    plugin->initialize(nullptr);
    EXPECT_TRUE(plugin->isInitialized());

    QWidget form;
    form.resize(200, 100);
    QWidget* face = plugin->createWidget(&form);
    ASSERT_NE(face, nullptr);
    face->setGeometry(10, 10, 80, 40);
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(face->isVisible()) << "the face shows at design time";
    const QImage picture = face->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(80, 40));
    // White inside and in the corners, the ellipse's outline at its edges.
    EXPECT_EQ(picture.pixelColor(40, 20), QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_LT(picture.pixelColor(40, 0).lightness(), 128);
    EXPECT_LT(picture.pixelColor(0, 20).lightness(), 128);
    delete face;
}

}  // namespace
