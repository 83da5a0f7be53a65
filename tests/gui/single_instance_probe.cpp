// A stand-in first copy for the single-instance test: claims the instance and prints "primary",
// then prints "restored" for every restore request; a later copy prints "secondary" and ends with
// status 3. Quits by itself after ten seconds.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "app/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pomwix::app::SingleInstance instance;
    if (!instance.claim()) {
        std::printf("secondary\n");
        return 3;
    }
    QObject::connect(&instance, &pomwix::app::SingleInstance::restoreRequested, [] {
        std::printf("restored\n");
        std::fflush(stdout);
    });
    std::printf("primary\n");
    std::fflush(stdout);
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    return app.exec();
}
