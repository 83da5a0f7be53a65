// The splash window shown while the main window is built: our artwork, 301 x 242, no frame,
// centred on the screen.
#pragma once

#include <QWidget>

namespace pomwix::app {

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
    static constexpr int kWidth = 301;
    static constexpr int kHeight = 242;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pomwix::app
