// What a host without widgets maps once it has made the "vexa" position
// source and had a position from it: Qt Core and Qt Positioning, never Qt's
// widgets or its GUI, nor the dialogs' library. The program itself links no
// more than those two, so that whatever else is mapped came with the plugin.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGeoPositionInfoSource>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "control/core/LogRecord.h"
#include "tests/control/CoreTestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;  // loaded machines, sanitizers

std::string ProcessMaps() {
    std::ifstream in("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PluginMapsTest, AHostWithoutWidgetsMapsNoWidgetsOrGui) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("VEXA_CONFIG_DIR", config.path().toLocal8Bit());
    const char* built = std::getenv("VEXA_BINARY_DIR");
    qputenv("QT_PLUGIN_PATH", built ? QByteArray(built) + "/plugins" : QByteArray(VEXA_PLUGIN_DIR));
    int argc = 1;
    char name[] = "qtpositioning-maps";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // Two records a second apart, so that the control runs and reports.
    const std::string log = config.filePath(QStringLiteral("drive.log")).toStdString();
    std::vector<vexa::LogRecord> records(2);
    for (int i = 0; i < 2; ++i) {
        records[i].status = 3;
        records[i].latitude = 42.5 + i * 0.001;
        records[i].longitude = -71.5;
        records[i].timeStamp = 1700000000 + i;
    }
    vexa::coretest::WriteFile(log, vexa::coretest::Bytes(records));
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createSource(
        QStringLiteral("vexa"), {{QStringLiteral("vexa.log"), QString::fromStdString(log)}}, nullptr));
    ASSERT_NE(source, nullptr);
    int positions = 0;
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated,
                     [&positions](const QGeoPositionInfo&) { ++positions; });
    source->startUpdates();
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (positions == 0 && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GT(positions, 0);

    const std::string maps = ProcessMaps();
    EXPECT_NE(maps.find("libqtposition_vexa"), std::string::npos) << "the plugin was not loaded";
    EXPECT_NE(maps.find("libQt6Positioning"), std::string::npos);
    for (const char* library : {"libQt6Widgets", "libQt6Gui", "libvexa32-dialogs"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped:\n" << maps;
    source->stopUpdates();
}

}  // namespace
