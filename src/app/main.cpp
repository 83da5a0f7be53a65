// The desktop window's entry.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("pomwix"));
    label.show();
    return app.exec();
}
