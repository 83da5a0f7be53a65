/*
 * Draws a flat button: an optional picture centred above a one-line caption, a frame chosen by
 * style and by whether the pointer is over it (hot_), and a dotted focus rectangle only when focus
 * arrived by keyboard. Mouse and focus events keep hot_ and keyboardFocus_ current and repaint
 * where the drawing depends on them. Setters store their value and repaint. The size hint grows
 * from 30 x 30 to fit the picture and caption.
 */
#include "app/widgets/outlook_button.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace pomwix::app {

OutlookButton::OutlookButton(QWidget* parent) : QAbstractButton(parent) {
    // Matches the smallest size the hint ever returns.
    resize(30, 30);
    setFocusPolicy(Qt::StrongFocus);
    // Tracking delivers moves with no button held, so mouseMoveEvent can set hot_; WA_Hover makes
    // Qt send the enter and leave events.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void OutlookButton::setPicture(const QPixmap& picture) {
    picture_ = picture;
    // A picture without alpha takes its bottom-left pixel's colour as transparent: every pixel of
    // exactly that colour is masked out. A picture with alpha is kept as it is.
    if (!picture_.isNull() && !picture_.hasAlphaChannel()) {
        const QImage image = picture_.toImage();
        const QColor transparent = image.pixelColor(0, image.height() - 1);
        picture_.setMask(picture_.createMaskFromColor(transparent, Qt::MaskInColor));
    }
    update();
    // The size hint depends on the picture's size, so layouts must ask again.
    updateGeometry();
}

void OutlookButton::setCaption(const QString& caption) {
    // An unchanged caption returns early and so skips a relayout.
    if (caption == text()) return;
    setText(caption);  // QAbstractButton repaints; the text is also the accessible name
    updateGeometry();
}

void OutlookButton::setCaptionChecked(bool on) {
    if (on == captionChecked_) return;
    captionChecked_ = on;
    update();
}

void OutlookButton::setStyle(Style style) {
    if (style == style_) return;
    style_ = style;
    update();
}

QSize OutlookButton::sizeHint() const {
    const QFontMetrics fm(font());
    const QSize pic = picture_.isNull() ? QSize(0, 0) : picture_.deviceIndependentSize().toSize();
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int textHeight = text().isEmpty() ? 0 : fm.height();
    // Worked: a 32 x 32 picture and a caption 60 wide and 15 high give max(30, 40, 68) = 68 wide
    // and max(30, 32 + 15 + 12) = 59 high; with neither, 30 x 30.
    return QSize(std::max({30, pic.width() + 8, textWidth + 8}), std::max(30, pic.height() + textHeight + 12));
}

// Layouts may not shrink the button below its content.
QSize OutlookButton::minimumSizeHint() const { return sizeHint(); }

void OutlookButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const int w = width();
    const int h = height();
    const bool pressed = isDown();
    QColor captionColor = pal.color(QPalette::WindowText);

    // Only the Outlook style fills the face while hot; the caption then switches to the button
    // text colour to stay readable.
    if (hot_ && style_ == Style::Outlook) {
        p.fillRect(rect(), pal.color(QPalette::Button));
        captionColor = pal.color(QPalette::ButtonText);
    }

    const QFontMetrics fm(font());
    const int textHeight = fm.height();
    const bool hasCaption = !text().isEmpty();

    if (!picture_.isNull()) {
        const QSize size = picture_.deviceIndependentSize().toSize();
        const int x = (w - size.width()) / 2;
        // Picture and caption are centred together: at height 59 with a 32-pixel picture and
        // 15-pixel text, y = (59 - 32 - 15) / 2 = 6.
        const int y = hasCaption ? (h - size.height() - textHeight) / 2 : (h - size.height()) / 2;
        // Stored without the press shift and rebuilt at each paint; it is empty when there is no
        // picture.
        pictureRect_ = QRect(x, y, size.width(), size.height());
        const int shift = pressed ? 1 : 0;
        p.drawPixmap(QPoint(x + shift, y + shift), picture_);
    } else {
        pictureRect_ = QRect();
    }

    if (hasCaption) {
        // Three pixels below the picture: bottom() is y + height - 1, so 6 + 31 + 1 + 3 = 40 in
        // the example above.
        int top = picture_.isNull() ? (h - textHeight) / 2 : pictureRect_.bottom() + 1 + 3;
        if (pressed) top += 1;
        // Centred over the full width; while pressed the left edge moves to 2, which moves the
        // centred caption one pixel right.
        const QRect centred = pressed ? QRect(2, top, w - 2, textHeight) : QRect(0, top, w, textHeight);
        if (captionChecked_) {
            // Clipped to the widget so the band never runs past its edges.
            p.fillRect(centred.intersected(rect()), pal.color(QPalette::Button));
            captionColor = pal.color(QPalette::ButtonText);
        }
        p.setPen(captionColor);
        p.setFont(font());
        p.drawText(centred, Qt::AlignHCenter | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextSingleLine, text());
    }

    enum class Frame { None, Raised, Sunken };
    Frame frame = Frame::None;
    // None never draws a frame; Normal is always raised, or sunken while pressed; MSOffice and
    // Outlook show a frame only while hot or pressed.
    switch (style_) {
        case Style::None:
            break;
        case Style::Normal:
            frame = pressed ? Frame::Sunken : Frame::Raised;
            break;
        case Style::MSOffice:
        case Style::Outlook:
            frame = pressed ? Frame::Sunken : (hot_ ? Frame::Raised : Frame::None);
            break;
    }
    if (frame != Frame::None) {
        const QColor light = pal.color(QPalette::Light);
        const QColor dark = pal.color(QPalette::Dark);
        // Raised puts the light colour on top and left and the dark colour on bottom and right;
        // sunken swaps them.
        const QColor topLeft = frame == Frame::Raised ? light : dark;
        const QColor bottomRight = frame == Frame::Raised ? dark : light;
        p.setPen(topLeft);
        p.drawLine(0, 0, w - 1, 0);
        p.drawLine(0, 0, 0, h - 1);
        p.setPen(bottomRight);
        p.drawLine(0, h - 1, w - 1, h - 1);
        p.drawLine(w - 1, 0, w - 1, h - 1);
    }

    if (keyboardFocus_ && hasFocus()) {
        // Where the keyboard is: a dotted rectangle inside the frame.
        QPen pen(captionColor);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        // A one-pixel outline extends one pixel past right and bottom, so -3 puts it two pixels in
        // from every edge, inside the frame: at width 30 it spans columns 2 to 27.
        p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void OutlookButton::focusInEvent(QFocusEvent* event) {
    // Show where the keyboard is, not where the mouse clicked.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void OutlookButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void OutlookButton::enterEvent(QEnterEvent* event) {
    hot_ = true;
    // Only the MSOffice and Outlook styles draw differently while hot, so only they repaint.
    if (style_ == Style::MSOffice || style_ == Style::Outlook) update();
    QAbstractButton::enterEvent(event);
}

void OutlookButton::leaveEvent(QEvent* event) {
    hot_ = false;
    if (style_ == Style::MSOffice || style_ == Style::Outlook) update();
    QAbstractButton::leaveEvent(event);
}

void OutlookButton::mouseMoveEvent(QMouseEvent* event) {
    // A move inside while hot_ is false, such as after a release cleared it, sets it again without
    // waiting for an enter event.
    if (!hot_ && rect().contains(event->position().toPoint())) {
        hot_ = true;
        if (style_ == Style::MSOffice || style_ == Style::Outlook) update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void OutlookButton::mouseReleaseEvent(QMouseEvent* event) {
    // The pointer may have left while the button was held, so hot_ follows the release position.
    // The repaint is unconditional because the pressed state ends in every style, which shifts the
    // picture and caption and changes the frame.
    hot_ = rect().contains(event->position().toPoint());
    QAbstractButton::mouseReleaseEvent(event);
    update();
}

}  // namespace pomwix::app
