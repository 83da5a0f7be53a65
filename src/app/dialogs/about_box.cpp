/*
 * Builds a fixed-size modal tool dialog: a banner picture, two centred text lines, a link-coloured
 * maker line and an OK button. The dialog watches the banner and maker labels through its own
 * event filter, and a left-button release on either opens the maker site through the Opener. The
 * Opener is held by reference, so it must outlive the dialog.
 */
#include "app/dialogs/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/art.h"
#include "app/shell.h"

namespace pomwix::app {

AboutBox::AboutBox(Opener& opener, QUrl makerSite, QWidget* parent)
    : QDialog(parent, Qt::Tool),
      opener_(opener),
      makerSite_(std::move(makerSite)),
      banner_(new QLabel(this)),
      maker_(new QLabel(this)) {
    setObjectName(QStringLiteral("Abouts"));
    setWindowTitle(QStringLiteral("关于登录Dravik"));
    setModal(true);
    setFixedSize(490, 296);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Panel1"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(10, 10, 10, 10);
    frameLayout->setSpacing(10);

    banner_->setObjectName(QStringLiteral("Image1"));
    // Rendered once, at the ratio the dialog has when it is built: 440×85 logical pixels.
    banner_->setPixmap(artPixmap(QStringLiteral("about-banner.svg"), QSize(440, 85), devicePixelRatioF()));
    banner_->setAlignment(Qt::AlignCenter);
    banner_->setCursor(Qt::PointingHandCursor);
    banner_->setToolTip(makerSite_.toString());
    banner_->setAccessibleName(QStringLiteral("访问Dravik软件网站"));
    // Routes the banner's events through eventFilter below.
    banner_->installEventFilter(this);
    frameLayout->addWidget(banner_);

    auto* product = new QLabel(QStringLiteral("登录Dravik V9.0"), frame);
    product->setObjectName(QStringLiteral("Label1"));
    QFont big = product->font();
    big.setPixelSize(16);
    big.setBold(true);
    product->setFont(big);
    product->setAlignment(Qt::AlignCenter);
    frameLayout->addWidget(product);

    auto* line = new QLabel(QStringLiteral("网站推广与搜索引擎登录工具"), frame);
    line->setObjectName(QStringLiteral("Label2"));
    line->setAlignment(Qt::AlignCenter);
    frameLayout->addWidget(line);

    // maker_ was created with the dialog as parent; it moves into the frame so that it sits with
    // the frame's other labels.
    maker_->setParent(frame);
    maker_->setObjectName(QStringLiteral("Label3"));
    // Only the host is shown; the full address is in the tooltip.
    maker_->setText(QStringLiteral("Dravik软件  %1").arg(makerSite_.host()));
    maker_->setAlignment(Qt::AlignCenter);
    maker_->setCursor(Qt::PointingHandCursor);
    maker_->setToolTip(makerSite_.toString());
    QPalette linkPalette = maker_->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0x15, 0x65, 0xc0));
    maker_->setPalette(linkPalette);
    maker_->installEventFilter(this);
    frameLayout->addWidget(maker_);
    frameLayout->addStretch(1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    // Enter presses OK, which accepts the dialog.
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ok->setMinimumWidth(80);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(frame, 1);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
    // Only the release is acted on; the press passes through unhandled.
    if ((watched == banner_ || watched == maker_) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            opener_.open(makerSite_);
            // Returning true consumes the release, so the label itself never sees it.
            return true;
        }
    }
    // Every other event, and every other button, goes to the base class.
    return QDialog::eventFilter(watched, event);
}

}  // namespace pomwix::app
