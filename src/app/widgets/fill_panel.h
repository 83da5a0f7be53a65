// A container whose whole surface is a two-colour gradient, with an optional sunken double
// frame; it sits behind the counters and bars of the submission page. Setting a property only
// stores it: the change shows at the next repaint.
#pragma once

#include <QColor>
#include <QWidget>

namespace pomwix::app {

class FillPanel : public QWidget {
    Q_OBJECT
public:
    // UpDown: top to bottom in 256 bands. LeftRight: left to right, one column per pixel.
    // Diagonal1: from the top-left corner. Diagonal2: from the bottom-left corner.
    enum class FillMode { UpDown = 0, LeftRight = 1, Diagonal1 = 2, Diagonal2 = 3 };

    explicit FillPanel(QWidget* parent = nullptr);

    void setFillMode(FillMode mode) { fillMode_ = mode; }
    FillMode fillMode() const { return fillMode_; }
    void setStartColor(const QColor& color) { startColor_ = color; }
    QColor startColor() const { return startColor_; }
    void setEndColor(const QColor& color) { endColor_ = color; }
    QColor endColor() const { return endColor_; }
    void setBorder(bool on) { border_ = on; }
    bool border() const { return border_; }

    // The colour of band `band` (0..255) of the UpDown fill.
    static QColor bandColor(const QColor& start, const QColor& end, int band);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FillMode fillMode_ = FillMode::UpDown;
    QColor startColor_{192, 192, 192};
    QColor endColor_{128, 128, 128};
    bool border_ = true;
};

}  // namespace pomwix::app
