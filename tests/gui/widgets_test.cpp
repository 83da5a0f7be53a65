// The painting of the navigation button and the gradient panel, checked on grabbed pixels.
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>

#include "app/art.h"
#include "app/splash_screen.h"
#include "app/widgets/fill_panel.h"
#include "app/widgets/outlook_button.h"

using namespace pomwix::app;

namespace {

QImage grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// The button draws on its parent's background, as on the navigation column: a black parent, and
// the parent's pixels under the button.
struct OnColumn {
    QWidget column;
    // The column is declared before the button, so it already exists when the button is created as
    // its child. The column owns the button and deletes it, so the raw pointer needs no delete.
    OutlookButton* button = new OutlookButton(&column);
    explicit OnColumn(QSize size) {
        QPalette pal = column.palette();
        pal.setColor(QPalette::Window, Qt::black);
        column.setPalette(pal);
        column.setAutoFillBackground(true);
        // The column is 20 pixels larger each way, so the button at (10,10) has a 10-pixel black
        // margin all round. Coordinates in the column are therefore the button's coordinates plus
        // 10.
        column.resize(size + QSize(20, 20));
        button->setGeometry(QRect(QPoint(10, 10), size));
    }
    // Only the button's rectangle of the column is rendered. The image holds the button's own
    // painting over the column's black, in button-local coordinates starting at (0,0).
    QImage grab() { return column.grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32); }
    void show() {
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
    }
};

// A black background, white caption, distinct light and dark frame colours.
void paintLikeTheColumn(QWidget& w) {
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Light, QColor(250, 250, 250));
    pal.setColor(QPalette::Dark, QColor(90, 90, 90));
    // Button (200,200,200) is the fill that framesFollowTheStyle expects from a hot Outlook-style
    // button.
    pal.setColor(QPalette::Button, QColor(200, 200, 200));
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    w.setPalette(pal);
    w.setAutoFillBackground(true);
}

// A 16 x 16 picture: red with a 2-pixel green border.
QPixmap picture() {
    // The 12 x 12 red interior runs from (2,2) to (13,13). Tests find it with contentBox and
    // compare it with pictureRect() offset by 2.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    for (int i = 0; i < 16; ++i)
        for (int k : {0, 1, 14, 15}) {
            image.setPixelColor(i, k, QColor(0, 255, 0));
            image.setPixelColor(k, i, QColor(0, 255, 0));
        }
    return QPixmap::fromImage(image);
}

// The bounding box of pixels that are neither black nor a frame colour.
QRect contentBox(const QImage& image, QColor of) {
    QRect box;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (at(image, x, y) == of) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

// Each private slot is one test case, run by QTest in declaration order. A slot ending in _data
// supplies the rows for the slot of the same name.
class WidgetsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictureAndCaptionAreCentred();
    void framesFollowTheStyle_data();
    void framesFollowTheStyle();
    void pressingShiftsByOnePixelEvenWithoutFrame();
    void clickIsReported();
    void upDownBandsRunFromStartToEnd();
    void leftRightFillsATallPanelToItsBottom();
    void borderIsASunkenDoubleFrame();
    void colourChangesShowAtTheNextRepaint();
    void splashIsAFramelessPicture();
    void rowMarksAreDistinctPictures();
};

// With no caption, the 16 x 16 picture centres at ((60-16)/2, (50-16)/2) = (22,17), so its red
// interior starts at (24,19). A caption alone must be centred within a few pixels of the middle,
// (40,30).
void WidgetsTest::pictureAndCaptionAreCentred() {
    OutlookButton noCaption;
    paintLikeTheColumn(noCaption);
    noCaption.setStyle(OutlookButton::Style::None);
    noCaption.resize(60, 50);
    noCaption.setPicture(picture());
    QImage image = grab(noCaption);
    QCOMPARE(contentBox(image, QColor(255, 0, 0)), QRect(22 + 2, 17 + 2, 12, 12));
    QCOMPARE(noCaption.pictureRect(), QRect(22, 17, 16, 16));

    OutlookButton captionOnly;
    paintLikeTheColumn(captionOnly);
    captionOnly.setStyle(OutlookButton::Style::None);
    captionOnly.resize(80, 60);
    captionOnly.setCaption(QStringLiteral("WWW"));
    image = grab(captionOnly);
    // Anti-aliased text: take every non-black pixel.
    QRect ink;
    // The threshold of 60 counts anti-aliased edge pixels as ink but leaves the black background
    // out. The rectangle's centre then measures where the text was placed.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (at(image, x, y).lightness() > 60) ink |= QRect(x, y, 1, 1);
    QVERIFY(ink.isValid());
    QVERIFY2(std::abs(ink.center().x() - 40) <= 2, qPrintable(QString::number(ink.center().x())));
    QVERIFY2(std::abs(ink.center().y() - 30) <= 3, qPrintable(QString::number(ink.center().y())));
}

// Each row gives a style, whether the pointer is over the button and whether it is held down,
// together with the frame expected at the edges.
void WidgetsTest::framesFollowTheStyle_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("hot");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("frame");  // 0 none, 1 raised, 2 sunken
    using S = OutlookButton::Style;
    // As the rows state: Normal is framed even when idle; MSOffice is framed only while hot; None
    // is never framed. Pressing turns a raised frame into a sunken one.
    QTest::newRow("normal idle") << int(S::Normal) << false << false << 1;
    QTest::newRow("normal pressed") << int(S::Normal) << true << true << 2;
    QTest::newRow("office idle") << int(S::MSOffice) << false << false << 0;
    QTest::newRow("office hot") << int(S::MSOffice) << true << false << 1;
    QTest::newRow("office pressed") << int(S::MSOffice) << true << true << 2;
    QTest::newRow("outlook hot") << int(S::Outlook) << true << false << 1;
    QTest::newRow("none hot") << int(S::None) << true << false << 0;
    QTest::newRow("none pressed") << int(S::None) << true << true << 0;
}

// A raised frame is light on the top and left and dark on the bottom and right; a sunken frame is
// the reverse. Each edge is sampled at its middle pixel.
void WidgetsTest::framesFollowTheStyle() {
    QFETCH(int, style);
    QFETCH(bool, hot);
    QFETCH(bool, pressed);
    QFETCH(int, frame);
    OnColumn c(QSize(40, 40));
    OutlookButton& b = *c.button;
    paintLikeTheColumn(b);
    // With auto-fill off, the button paints straight over the column's black. A frameless edge
    // pixel then stays black unless the style fills the button itself.
    b.setAutoFillBackground(false);
    b.setStyle(static_cast<OutlookButton::Style>(style));
    c.show();
    // Sending Leave first means hover state comes only from the enter event below. The place where
    // the window happens to open has no effect.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    if (hot) {
        // The local point is the button's centre. The other two points add the 10-pixel offset of
        // the button inside the column.
        QEnterEvent enter(QPointF(20, 20), QPointF(30, 30), QPointF(30, 30));
        QApplication::sendEvent(&b, &enter);
    }
    if (pressed) QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(b.isHot(), hot);
    const QImage image = c.grab();
    const QColor light(250, 250, 250), dark(90, 90, 90);
    const QColor top = at(image, 20, 0), bottom = at(image, 20, 39), left = at(image, 0, 20), right = at(image, 39, 20);
    if (frame == 1) {
        QCOMPARE(top, light);
        QCOMPARE(left, light);
        QCOMPARE(bottom, dark);
        QCOMPARE(right, dark);
    } else if (frame == 2) {
        QCOMPARE(top, dark);
        QCOMPARE(left, dark);
        QCOMPARE(bottom, light);
        QCOMPARE(right, light);
    } else {
        // A hot Outlook-style button is expected to fill with the palette's Button colour. Any
        // other frameless case shows the column's black.
        const QColor fill =
            style == int(OutlookButton::Style::Outlook) && hot ? QColor(200, 200, 200) : QColor(Qt::black);
        QCOMPARE(top, fill);
        QCOMPARE(bottom, fill);
        QCOMPARE(left, fill);
        QCOMPARE(right, fill);
    }
    // Pairs the press, so the button is not left down for QTest's mouse state.
    if (pressed) QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(20, 20));
}

// With style None there is no frame to sink, yet pressing still moves the picture and caption one
// pixel right and down.
void WidgetsTest::pressingShiftsByOnePixelEvenWithoutFrame() {
    OnColumn c(QSize(60, 60));
    OutlookButton& b = *c.button;
    paintLikeTheColumn(b);
    b.setAutoFillBackground(false);
    b.setStyle(OutlookButton::Style::None);
    b.setPicture(picture());
    b.setCaption(QStringLiteral("W"));
    c.show();
    const QImage up = c.grab();
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 30));
    const QImage down = c.grab();
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(30, 30));
    QCOMPARE(contentBox(down, QColor(255, 0, 0)), contentBox(up, QColor(255, 0, 0)).translated(1, 1));
    // The caption moves too: compare its ink below the picture.
    auto inkBelow = [](const QImage& image, int from) {
        QRect ink;
        for (int y = from; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (at(image, x, y).lightness() > 100) ink |= QRect(x, y, 1, 1);
        return ink;
    };
    // Both green and red have a lightness of about 127. The scan therefore starts below the
    // picture: released bottom + 3 still clears the pressed picture, whose bottom is one row
    // lower.
    const int below = b.pictureRect().bottom() + 3;
    QCOMPARE(inkBelow(down, below), inkBelow(up, below).translated(1, 1));
    // No frame in either state.
    QCOMPARE(at(down, 30, 0), QColor(Qt::black));
    QCOMPARE(at(down, 0, 30), QColor(Qt::black));
}

// A release outside the 40 x 40 button at (100,100) must not emit clicked, as QAbstractButton
// decides on release.
void WidgetsTest::clickIsReported() {
    OutlookButton b;
    b.resize(40, 40);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    int clicks = 0;
    // The lambda captures `clicks` by reference. It stays valid because the button and the
    // connection end with this method.
    connect(&b, &QAbstractButton::clicked, this, [&] { ++clicks; });
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(clicks, 1);
    // Released outside: no click.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(clicks, 1);
}

// 512 rows give 256 bands of two rows each. The bands checked are the first two, one in the middle
// and the last two.
void WidgetsTest::upDownBandsRunFromStartToEnd() {
    FillPanel p;
    p.setBorder(false);
    p.setStartColor(QColor(192, 192, 192));
    p.setEndColor(QColor(128, 128, 128));
    p.resize(20, 512);
    const QImage image = grab(p);
    // 512 rows: band i covers rows 2i and 2i + 1.
    for (int band : {0, 1, 100, 254, 255}) {
        const QColor expected = FillPanel::bandColor(QColor(192, 192, 192), QColor(128, 128, 128), band);
        QCOMPARE(at(image, 10, 2 * band), expected);
        QCOMPARE(at(image, 10, 2 * band + 1), expected);
    }
    QCOMPARE(at(image, 0, 0), QColor(192, 192, 192));
    QCOMPARE(at(image, 19, 511), QColor(128, 128, 128));
    // A band between black and white: band 128 of 0→255 gives 128 in each channel.
    QCOMPARE(FillPanel::bandColor(QColor(0, 0, 0), QColor(255, 255, 255), 128), QColor(128, 128, 128));
}

// Expected colour per column is linear in x/width with integer division. For example, x = 10 gives
// (10·200/40, 10·100/40) = (50,25,0), and x = 39 gives (195,97,0).
void WidgetsTest::leftRightFillsATallPanelToItsBottom() {
    FillPanel p;
    p.setBorder(false);
    p.setFillMode(FillPanel::FillMode::LeftRight);
    p.setStartColor(QColor(0, 0, 0));
    p.setEndColor(QColor(200, 100, 0));
    p.resize(40, 300);
    const QImage image = grab(p);
    for (int x : {0, 10, 39}) {
        const QColor expected(x * 200 / 40, x * 100 / 40, 0);
        // Row 0 and row 299 must match, so a left-to-right fill is uniform down the whole height.
        QCOMPARE(at(image, x, 0), expected);
        QCOMPARE(at(image, x, 299), expected);  // the bottom edge of a panel taller than wide
    }
}

// Each palette role gets a distinct colour, so every edge pixel shows which role drew it. Dark is
// on the outer top and left, Light on the outer bottom and right, ButtonText on the inner top and
// left, and Button on the inner bottom and right.
void WidgetsTest::borderIsASunkenDoubleFrame() {
    FillPanel p;
    QPalette pal = p.palette();
    pal.setColor(QPalette::Dark, QColor(1, 2, 3));
    pal.setColor(QPalette::Light, QColor(4, 5, 6));
    pal.setColor(QPalette::ButtonText, QColor(7, 8, 9));
    pal.setColor(QPalette::Button, QColor(10, 11, 12));
    p.setPalette(pal);
    p.resize(50, 256);
    const QImage image = grab(p);
    QCOMPARE(at(image, 25, 0), QColor(1, 2, 3));       // outer top
    QCOMPARE(at(image, 0, 15), QColor(1, 2, 3));       // outer left
    QCOMPARE(at(image, 49, 15), QColor(4, 5, 6));      // outer right
    QCOMPARE(at(image, 25, 255), QColor(4, 5, 6));     // outer bottom
    QCOMPARE(at(image, 25, 1), QColor(7, 8, 9));       // inner top
    QCOMPARE(at(image, 1, 15), QColor(7, 8, 9));       // inner left
    QCOMPARE(at(image, 48, 15), QColor(10, 11, 12));   // inner right
    QCOMPARE(at(image, 25, 254), QColor(10, 11, 12));  // inner bottom
    p.setBorder(false);
    // With the border off, the corner pixel belongs to the first band of the panel's own default
    // start and end colours.
    QCOMPARE(at(grab(p), 25, 0), FillPanel::bandColor(p.startColor(), p.endColor(), 0));
}

// The start colour is set after the panel is shown. It must be stored at once and appear in the
// next render without any other call.
void WidgetsTest::colourChangesShowAtTheNextRepaint() {
    FillPanel p;
    p.setBorder(false);
    p.resize(30, 256);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    p.setStartColor(QColor(255, 0, 0));
    QCOMPARE(p.startColor(), QColor(255, 0, 0));
    // grab() repaints, so the new colour is there.
    QCOMPARE(at(grab(p), 15, 0), QColor(255, 0, 0));
}

// Dark pixels near the top, the bottom-right corner and the left edge show that the picture covers
// the whole 301 x 242 window.
void WidgetsTest::splashIsAFramelessPicture() {
    SplashScreen splash;
    QCOMPARE(splash.size(), QSize(301, 242));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    const QImage image = grab(splash);
    // Our artwork: a dark picture over the whole window, no blank corner.
    QVERIFY(at(image, 150, 5).lightness() < 80);
    QVERIFY(at(image, 295, 235).lightness() < 80);
    QVERIFY(at(image, 5, 120).lightness() < 80);
}

void WidgetsTest::rowMarksAreDistinctPictures() {
    using pomwix::RowImage;
    // RowImage::None must give a null icon; the other three must each draw a picture.
    QVERIFY(rowMarkIcon(RowImage::None).isNull());
    QList<QImage> seen;
    for (RowImage image : {RowImage::Success, RowImage::Failure, RowImage::InProgress}) {
        const QImage picture = rowMarkIcon(image).pixmap(QSize(16, 16)).toImage();
        QCOMPARE(picture.size(), QSize(16, 16));
        QVERIFY(qAlpha(picture.pixel(8, 8)) == 255);  // drawn in the middle
        QVERIFY(qAlpha(picture.pixel(0, 0)) < 128);   // round, clear corners
        // QImage equality compares pixels, so each mark must differ from every mark before it.
        QVERIFY(!seen.contains(picture));
        seen << picture;
    }
}

// QTEST_MAIN builds the application object and runs the slots. The moc include is needed because
// WidgetsTest is a Q_OBJECT class declared in this .cpp.
QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
