// Positions through Qt Positioning's "vexa" provider: from the receiver of the
// saved settings, or from the log named on the command line. Ends when updates
// stop (the end of the log: status 0) or fail (status 1); prints one line per
// position.
#include <QCoreApplication>
#include <QGeoPositionInfoSource>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QVariantMap parameters;  // none: the saved receiver settings
    if (argc > 1) parameters = {{"vexa.log", QString::fromLocal8Bit(argv[1])}, {"vexa.speed", 10}};
    auto* source = QGeoPositionInfoSource::createSource("vexa", parameters, &app);
    if (!source) return 1;
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, [](const QGeoPositionInfo& p) {
        std::printf("%s %.6f %.6f\n", qPrintable(p.timestamp().toString(Qt::ISODate)),
                    p.coordinate().latitude(), p.coordinate().longitude());
        std::fflush(stdout);
    });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, [](QGeoPositionInfoSource::Error e) {
        QCoreApplication::exit(e == QGeoPositionInfoSource::UpdateTimeoutError ? 0 : 1);
    });
    source->startUpdates();
    // A refusal is told within startUpdates, before the loop runs, where exit()
    // would be lost.
    if (source->error() != QGeoPositionInfoSource::NoError) return 1;
    return app.exec();
}
