// The about box `Abouts`: banner, product line, maker line and OK. Shown window-modal without a
// nested event loop; the banner and the maker line open the maker's web site.
#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

namespace pomwix::app {

class Opener;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    AboutBox(Opener& opener, QUrl makerSite, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Opener& opener_;
    QUrl makerSite_;
    QLabel* banner_;
    QLabel* maker_;
};

}  // namespace pomwix::app
