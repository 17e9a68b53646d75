// A Qt window that hosts the VEXA control: live position, fix status and the
// receiver's time, refreshed at every Tick, and the Monitor GPS Connection
// dialog on a button. Built against the installed package (find_package(Vexa)).

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <vexa/VEXACtrl.h>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("VEXA host"));
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    auto* status = new QLabel(QStringLiteral("-"));
    auto* position = new QLabel(QStringLiteral("-"));
    auto* motion = new QLabel(QStringLiteral("-"));
    auto* clock = new QLabel(QStringLiteral("-"));
    form->addRow(QStringLiteral("Status:"), status);
    form->addRow(QStringLiteral("Position:"), position);
    form->addRow(QStringLiteral("Speed, heading:"), motion);
    form->addRow(QStringLiteral("GMT:"), clock);
    layout->addLayout(form);
    auto* monitor = new QPushButton(QStringLiteral("Monitor..."));
    layout->addWidget(monitor);

    // Parented to the window: closing it stops tracking and saves the position.
    auto* gps = new vexa::CVEXACtrl(&window);
    QObject::connect(gps, &vexa::CVEXACtrl::Tick, &window, [=] {
        static const char* const words[] = {"no receiver", "acquiring", "2-D fix", "3-D fix"};
        const int s = gps->Status();
        status->setText(QString::fromLatin1(s >= 0 && s <= 3 ? words[s] : "?"));
        position->setText(QStringLiteral("%1, %2  (%3 ft)")
                              .arg(gps->Latitude(), 0, 'f', 6)
                              .arg(gps->Longitude(), 0, 'f', 6)
                              .arg(gps->Elevation(), 0, 'f', 0));
        motion->setText(QStringLiteral("%1 mph, %2°").arg(gps->Speed(), 0, 'f', 1).arg(gps->Heading(), 0, 'f', 0));
        clock->setText(gps->Date() + QLatin1Char(' ') + gps->Time());
    });
    QObject::connect(monitor, &QPushButton::clicked, gps, [gps] { gps->Test(); });
    // The port could not be opened (the control has shown why): no receiver
    // will be read, so the host ends and says so.
    QObject::connect(gps, &vexa::CVEXACtrl::LinkEnded, &window, [](const QString& reason) {
        std::fprintf(stderr, "vexa-qt-host: the link ended: %s\n", qUtf8Printable(reason));
        QCoreApplication::exit(1);
    });

    window.show();
    // Negative: with the saved settings ("vexa init" chooses them), a Tick a second.
    if (!gps->Start(-1)) return 1;
    return app.exec();
}
