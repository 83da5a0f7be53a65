// The program's own artwork, drawn from the SVG sources compiled into the program.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "submit/engine_list.h"

namespace pomwix::app {

// `name` is a file of data/art without its folder ("nav-cn.svg"). The pixmap is rendered at
// `logicalSize` times `devicePixelRatio`, so it stays crisp at any scale. A missing name gives a
// null pixmap.
QPixmap artPixmap(const QString& name, QSize logicalSize, qreal devicePixelRatio = 1.0);
QIcon artIcon(const QString& name);
// The engine list's mark of a row: success, failure, in progress; a null icon for no mark.
QIcon rowMarkIcon(RowImage image);

// The resource path of an artwork file (":/art/<name>").
QString artPath(const QString& name);

}  // namespace pomwix::app
