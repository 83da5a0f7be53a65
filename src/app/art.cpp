/*
 * Supplies the program's artwork from Qt resources compiled into the library. Every accessor first
 * registers the resources once, then builds a ":/art/" path, an icon from it, or a pixmap rendered
 * from its SVG.
 */
#include "app/art.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in this static library: register them explicitly, since nothing else refers
// to the generated initialiser and the linker would drop it.
static void initArtResources() { Q_INIT_RESOURCE(pomwix); }

namespace pomwix::app {
namespace {

void ensureResources() {
    // A function-local static initialiser runs once, even with several threads calling.
    static const bool done = [] {
        initArtResources();
        return true;
    }();
    (void)done;
}

}  // namespace

QString artPath(const QString& name) {
    ensureResources();
    return QStringLiteral(":/art/") + name;
}

QPixmap artPixmap(const QString& name, QSize logicalSize, qreal devicePixelRatio) {
    QSvgRenderer renderer(artPath(name));
    if (!renderer.isValid()) return {};
    // For example 32×32 at ratio 2 gives a 64×64 pixmap; setting the ratio afterwards makes it
    // draw as 32×32.
    QPixmap pixmap(logicalSize * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon rowMarkIcon(RowImage image) {
    switch (image) {
        case RowImage::None:
            return {};
        case RowImage::Success:
            return artIcon(QStringLiteral("mark-success.svg"));
        case RowImage::Failure:
            return artIcon(QStringLiteral("mark-failure.svg"));
        case RowImage::InProgress:
            return artIcon(QStringLiteral("mark-pending.svg"));
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QIcon artIcon(const QString& name) {
    ensureResources();
    return QIcon(artPath(name));
}

}  // namespace pomwix::app
