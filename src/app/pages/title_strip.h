// The black strip at the top of every page: the page's icon and its title label.
#pragma once

#include <QLabel>
#include <QWidget>

namespace pomwix::app {

class TitleStrip : public QWidget {
    Q_OBJECT
public:
    // `labelName` is the title label's objectName (Label30, Label36, Label41).
    TitleStrip(const QString& iconName, const QString& labelName, const QString& title, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* iconLabel() const { return icon_; }

private:
    QLabel* icon_;
    QLabel* title_;
};

}  // namespace pomwix::app
