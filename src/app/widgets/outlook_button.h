// The picture-and-caption button of the navigation column: a picture centred above a caption,
// drawn on the parent's background (the widget fills nothing of its own unless hot in the
// Outlook style), with a one-pixel frame whose behaviour the style chooses. While the button is
// held down the picture and the caption move one pixel right and down.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QRect>

namespace pomwix::app {

class OutlookButton : public QAbstractButton {
    Q_OBJECT
public:
    // None: never a frame. Normal: raised, sunken while pressed. MSOffice and Outlook: raised
    // while the pointer is over the button, sunken while pressed, none otherwise; Outlook also
    // fills the button with the button face while the pointer is over it.
    enum class Style { None = 0, Normal = 1, MSOffice = 2, Outlook = 3 };

    explicit OutlookButton(QWidget* parent = nullptr);

    // The picture. A picture without an alpha channel is drawn without the pixels of its
    // bottom-left pixel's colour.
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

    void setCaption(const QString& caption);
    QString caption() const { return text(); }

    // Draws the caption on a solid button-face background.
    void setCaptionChecked(bool on);
    bool captionChecked() const { return captionChecked_; }

    void setStyle(Style style);
    Style style() const { return style_; }

    bool isHot() const { return hot_; }
    // Where the picture was last drawn (before the pressed shift).
    QRect pictureRect() const { return pictureRect_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    bool captionChecked_ = false;
    Style style_ = Style::Normal;
    bool hot_ = false;
    bool keyboardFocus_ = false;  // focus came by Tab or a shortcut: draw the focus mark
    QRect pictureRect_;
};

}  // namespace pomwix::app
