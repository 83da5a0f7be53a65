// An up-down control: two small arrow buttons that step a number within a range, for a read-only
// edit beside it that shows the number (the edit cannot be typed into; only the arrows, the
// arrow keys and the mouse wheel change the value). GUI thread only.
#pragma once

#include <QToolButton>
#include <QWidget>

namespace pomwix::app {

class UpDown final : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    int value() const { return value_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setRange(int minimum, int maximum);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

public Q_SLOTS:
    // Clamped to the range; emits valueChanged only for a new value.
    void setValue(int value);
    void stepUp() { setValue(value_ + 1); }
    void stepDown() { setValue(value_ - 1); }

Q_SIGNALS:
    void valueChanged(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateButtons();

    QToolButton* up_;
    QToolButton* down_;
    int minimum_ = 0;
    int maximum_ = 100;
    int value_ = 0;
};

}  // namespace pomwix::app
