/*
 * A frameless, always-on-top splash window of fixed kWidth x kHeight, centred on the primary
 * screen's available area, whose whole surface is the splash artwork drawn again at each paint.
 */
#include "app/splash_screen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include "app/art.h"

namespace pomwix::app {

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("登录Dravik"));
    setFixedSize(kWidth, kHeight);
    // With no primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The renderer reads the file at every paint and draws it across the full widget rectangle.
    QSvgRenderer renderer(artPath(QStringLiteral("splash.svg")));
    renderer.render(&painter, QRectF(rect()));
}

}  // namespace pomwix::app
