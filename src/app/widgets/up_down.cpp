/*
 * An up-down control that keeps a clamped integer and two auto-repeating arrow buttons in a
 * zero-margin column, each 16 by 11, so the control is a fixed 16 by 22. Every change goes through
 * setValue, which clamps and emits only on a real change. updateButtons then disables the up arrow
 * at the maximum and the down arrow at the minimum, and disables both while the control is
 * disabled. The arrow keys step by one and Page Up and Page Down by ten.
 */
#include "app/widgets/up_down.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace pomwix::app {

UpDown::UpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_->setAccessibleName(QStringLiteral("增加"));
    down_->setAccessibleName(QStringLiteral("减少"));
    for (auto [button, arrow] : {std::pair{up_, Qt::UpArrow}, std::pair{down_, Qt::DownArrow}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        // The buttons never take focus, so keyboard focus stays on the control and keyPressEvent
        // receives the arrow keys.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        button->setIconSize(QSize(7, 7));
        layout->addWidget(button);
    }
    connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
    setFixedSize(16, 22);
    updateButtons();
}

void UpDown::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    // A reversed range collapses to its minimum: setRange(5, 2) gives 5..5.
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
    // Needed even after setValue, which returns early without touching the buttons when the
    // clamped value is unchanged.
    updateButtons();
}

void UpDown::setValue(int value) {
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_) return;
    value_ = value;
    updateButtons();
    Q_EMIT valueChanged(value_);
}

void UpDown::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            stepUp();
            break;
        case Qt::Key_Down:
            stepDown();
            break;
        case Qt::Key_PageUp:
            setValue(value_ + 10);
            break;
        case Qt::Key_PageDown:
            setValue(value_ - 10);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void UpDown::wheelEvent(QWheelEvent* event) {
    // Whole notches only: a delta of 240 gives two steps, while a delta of 60 gives zero and
    // changes nothing. The event is accepted either way, so it does not reach the parent.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0 && isEnabled()) setValue(value_ + steps);
    event->accept();
}

void UpDown::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) updateButtons();
    QWidget::changeEvent(event);
}

void UpDown::updateButtons() {
    up_->setEnabled(isEnabled() && value_ < maximum_);
    down_->setEnabled(isEnabled() && value_ > minimum_);
}

}  // namespace pomwix::app
