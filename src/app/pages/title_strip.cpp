/*
 * Builds a fixed 32-pixel black strip with a 24 x 24 icon and a bold white title. All object names
 * derive from labelName: "Label36" gives the strip "Label36Strip", the icon "Label36Icon" and the
 * title label "Label36", so lookups by name find each part.
 */
#include "app/pages/title_strip.h"

#include <QHBoxLayout>

#include "app/art.h"

namespace pomwix::app {

TitleStrip::TitleStrip(const QString& iconName, const QString& labelName, const QString& title, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(title, this)) {
    setObjectName(labelName + QStringLiteral("Strip"));
    // Without autoFillBackground the Window colour set below is never painted and the strip shows
    // its parent's background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    icon_->setObjectName(labelName + QStringLiteral("Icon"));
    icon_->setPixmap(artPixmap(iconName, QSize(24, 24), devicePixelRatioF()));
    icon_->setFixedSize(24, 24);
    // The icon has no text of its own, so it carries the title as its accessible name.
    icon_->setAccessibleName(title);
    title_->setObjectName(labelName);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);

    // Icon at 14, title at 50 pixels from the strip's left edge.
    auto* layout = new QHBoxLayout(this);
    // Worked: left margin 14, icon 24 and spacing 12 put the title at 14 + 24 + 12 = 50.
    layout->setContentsMargins(14, 4, 8, 4);
    layout->setSpacing(12);
    layout->addWidget(icon_);
    // Stretch 1 gives the title all width the icon leaves.
    layout->addWidget(title_, 1);
    setFixedHeight(32);
}

}  // namespace pomwix::app
