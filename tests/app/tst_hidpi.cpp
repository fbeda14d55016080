// SPDX-License-Identifier: MIT
// On a HiDPI screen the pictures are drawn from their drawings at the
// screen's pixel ratio, and the windows stay on the screen. Run at several
// scale factors (QT_SCALE_FACTOR), on a 1366 x 768 screen.
#include "AppTestMain.h"

#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QSize scaled(QSize size, qreal ratio)
{
    return QSize(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio)));
}

// The drawing rendered afresh at `size` times `ratio` device pixels.
QImage rendered(const QString &drawing, QSize size, qreal ratio)
{
    QImage image(scaled(size, ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QSvgRenderer(drawing).render(&painter, QRectF(QPointF(0, 0), image.size()));
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

QString drawing(const char *name)
{
    return QStringLiteral(PENLARK_IMAGES "/") + QLatin1StringView(name);
}

} // namespace

class tst_HiDpi : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void icons_data();
    void icons();
    void aboutPicture();
    void windowsOnScreen_data();
    void windowsOnScreen();

private:
    // Both windows shown, each where it places itself.
    void prepare() override;

    qreal m_ratio = 1;
};

void tst_HiDpi::initTestCase()
{
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    m_ratio = Form1->devicePixelRatioF();
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
            : 1.0;
    QCOMPARE(m_ratio, scale);
    qInfo("device pixel ratio %.2f, screen %dx%d", m_ratio, Form1->screen()->size().width(),
          Form1->screen()->size().height());
}

void tst_HiDpi::prepare()
{
    Form2->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
}

void tst_HiDpi::icons_data()
{
    QTest::addColumn<QIcon>("icon");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("drawing");

    for (TToolButton *button : Form1->ToolBar1->findChildren<TToolButton *>()) {
        if (button->Style() == Vcl::tbsSeparator)
            continue;
        const QString name = u"tb%1.svg"_s.arg(button->ImageIndex(), 2, 10, QLatin1Char('0'));
        QTest::addRow("%s", qPrintable(button->objectName()))
                << button->icon() << button->iconSize() << drawing(qPrintable(name));
    }
    QTest::newRow("main window icon")
            << Form1->windowIcon() << QSize(32, 32) << drawing("penlark-32.svg");
    QTest::newRow("About window icon")
            << Form2->windowIcon() << QSize(32, 32) << drawing("penlark-32.svg");
}

// What the toolbar button draws is its drawing at the full device size, not
// a 16 px bitmap blown up.
void tst_HiDpi::icons()
{
    QFETCH(QIcon, icon);
    QFETCH(QSize, size);
    QFETCH(QString, drawing);

    const QPixmap shown = icon.pixmap(size, m_ratio);
    QCOMPARE(shown.size(), scaled(size, m_ratio));
    QCOMPARE(shown.devicePixelRatio(), m_ratio);
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             rendered(drawing, size, m_ratio));
}

void tst_HiDpi::aboutPicture()
{
    TImage *image = Form2->Image1;
    QCOMPARE(image->size(), QSize(32, 32));
    const QPixmap shown = image->pixmap();
    QCOMPARE(shown.devicePixelRatio(), m_ratio);
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             rendered(drawing("penlark-32.svg"), QSize(32, 32), m_ratio));
}

void tst_HiDpi::windowsOnScreen_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QPoint>("described");
    QTest::newRow("main window") << u"Form1"_s << QPoint(197, 135);
    QTest::newRow("About window") << u"Form2"_s << QPoint(335, 137);
}

// A window whose described place fits keeps it; one that would run off the
// screen moves, as little as it must: on each axis it either keeps its
// described place or touches the far edge of the screen's free area.
void tst_HiDpi::windowsOnScreen()
{
    QFETCH(QString, window);
    QFETCH(QPoint, described);

    TForm *form = window == u"Form1" ? static_cast<TForm *>(Form1) : Form2;
    const QRect free = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    qInfo("%s: frame %d,%d %dx%d on %dx%d", qPrintable(window), frame.x(), frame.y(), frame.width(),
          frame.height(), free.width(), free.height());
    QVERIFY(frame.width() > form->width());
    QVERIFY2(free.contains(frame), "the window runs off the screen");
    const QRect atDescribed(described, frame.size());
    if (free.contains(atDescribed)) {
        QCOMPARE(frame.topLeft(), described);
        return;
    }
    QVERIFY(frame.x() == described.x() || frame.right() == free.right());
    QVERIFY(frame.y() == described.y() || frame.bottom() == free.bottom());
}

PENLARK_WINDOW_TEST_MAIN(tst_HiDpi)
#include "tst_hidpi.moc"
