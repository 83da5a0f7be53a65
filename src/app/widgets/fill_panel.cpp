/*
 * Paints a gradient from the start to the end colour in the chosen fill mode, then an optional
 * two-line frame in palette colours. The colours and mode are read only at paint time.
 */
#include "app/widgets/fill_panel.h"

#include <QPainter>

#include <cmath>

namespace pomwix::app {
namespace {

// start + step * (end - start) / steps per channel, truncated toward zero.
QColor stepColor(const QColor& s, const QColor& e, int step, int steps) {
    // Zero steps, such as a LeftRight fill of width 0, returns the start colour instead of
    // dividing by zero.
    if (steps <= 0) return s;
    // Integer division truncates: red 192 to 128 at step 50 of 100 gives 192 + 50 * (-64) / 100 =
    // 160.
    auto channel = [&](int a, int b) { return a + step * (b - a) / steps; };
    return QColor(channel(s.red(), e.red()), channel(s.green(), e.green()), channel(s.blue(), e.blue()));
}

}  // namespace

// Every mode covers the whole surface, so Qt need not clear the background before each paint.
FillPanel::FillPanel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

QColor FillPanel::bandColor(const QColor& s, const QColor& e, int band) {
    // Rounded to nearest, band 0 gives the start colour and band 255 the end; red 192 to 128 at
    // band 128 gives 192 - 32.125, which rounds to 160.
    auto channel = [&](int a, int b) { return static_cast<int>(std::lround(a + band * (b - a) / 255.0)); };
    return QColor(channel(s.red(), e.red()), channel(s.green(), e.green()), channel(s.blue(), e.blue()));
}

void FillPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    const QColor s = startColor_.toRgb();
    const QColor e = endColor_.toRgb();

    switch (fillMode_) {
        case FillMode::UpDown:
            for (int i = 0; i < 256; ++i) {
                // Band i covers rows round(i*h/256) up to round((i+1)*h/256). Below 256 rows some
                // bands round to nothing and are skipped: at h = 100, band 0 spans 0 to 0, band 1
                // takes row 0.
                const int top = static_cast<int>(std::lround(i * h / 256.0));
                const int bottom = static_cast<int>(std::lround((i + 1) * h / 256.0));
                if (bottom > top) p.fillRect(0, top, w, bottom - top, bandColor(s, e, i));
            }
            break;
        case FillMode::LeftRight:
            // Every column over the full height, however tall the panel is.
            for (int x = 0; x <= w; ++x) {
                // Column x gets step x of w, so x = 0 has the start colour and x = w the end
                // colour.
                p.setPen(stepColor(s, e, x, w));
                p.drawLine(x, 0, x, h);
            }
            break;
        case FillMode::Diagonal1: {
            const int n = w + h;
            // Each line joins (x, 0) and (0, x), so the colour is constant along each
            // anti-diagonal; running x to w + h reaches the bottom-right corner.
            for (int x = 0; x <= n; ++x) {
                p.setPen(stepColor(s, e, x, n));
                p.drawLine(x, 0, 0, x);
            }
            break;
        }
        case FillMode::Diagonal2: {
            const int n = w + h;
            for (int x = 0; x <= n; ++x) {
                p.setPen(stepColor(s, e, x, n));
                // Each line rises from (0, h - x) to (x, h): x = 0 is the bottom-left corner, and
                // x = w + h passes through the top-right corner.
                p.drawLine(0, h - x, x, h);
            }
            break;
        }
    }

    // Both frame lines need at least two pixels each way.
    if (border_ && w >= 2 && h >= 2) {
        const QPalette& pal = palette();
        // Outer lines: shadow at top and left, highlight at right and bottom.
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(0, 0, w - 1, 0);
        p.drawLine(0, 0, 0, h - 1);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(w - 1, 0, w - 1, h - 1);
        p.drawLine(0, h - 1, w - 1, h - 1);
        // One pixel further in: button text at top and left, button face at right and bottom.
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawLine(1, 1, w - 2, 1);
        p.drawLine(1, 1, 1, h - 2);
        p.setPen(pal.color(QPalette::Button));
        p.drawLine(w - 2, 1, w - 2, h - 2);
        p.drawLine(1, h - 2, w - 2, h - 2);
    }
}

}  // namespace pomwix::app
