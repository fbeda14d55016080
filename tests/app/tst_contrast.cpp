// SPDX-License-Identifier: MIT
// Every text the windows draw can be read on the desktop's light look and on
// a dark one: measured on screenshots, as a user's eye meets it.
#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The relative luminance and contrast ratio of the Web Content Accessibility
// Guidelines.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
            + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Reading
{
    QRgb background = 0;
    double contrast = 0;
    int otherPixels = 0;
};

// The most frequent colour is the background; the text is what the most
// contrasting few per cent of the other pixels show. The edges of
// anti-aliased glyphs blend into the background, so an average over all of
// them would under-read the text, and a two-colour split would merge it with
// the background.
Reading measure(const QImage &shot)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x] & 0xFFFFFF];
    }
    Reading reading;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            reading.background = it.key();
        }
    }
    QList<double> ratios;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() == reading.background)
            continue;
        const double ratio = contrast(it.key(), reading.background);
        for (int i = 0; i < it.value(); ++i)
            ratios.append(ratio);
    }
    reading.otherPixels = int(ratios.size());
    if (ratios.isEmpty())
        return reading;
    std::sort(ratios.begin(), ratios.end(), std::greater<>());
    reading.contrast = ratios.at(ratios.size() * 3 / 100);
    return reading;
}

// Text of at least 14 pt bold, or 18 pt, is large and needs less contrast.
bool isLarge(const QWidget *widget)
{
    const QFont font = widget->font();
    const double points = font.pixelSize() > 0 ? font.pixelSize() * 72.0 / widget->logicalDpiY()
                                               : font.pointSizeF();
    return points >= 18 || (font.bold() && points >= 14);
}

QPalette darkPalette()
{
    // As a dark desktop theme has it: light grey text on near-black.
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35), base(0x2D, 0x2D, 0x2D), text(0xEE, 0xEE, 0xEC);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Light, window.lighter(150));
    dark.setColor(QPalette::Midlight, window.lighter(125));
    dark.setColor(QPalette::Mid, window.darker(125));
    dark.setColor(QPalette::Dark, window.darker(150));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9E));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, text.darker(150));
    return dark;
}

} // namespace

class tst_Contrast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textIsReadable_data();
    void textIsReadable();
    void windowsKeepTheirLightColours();
    void editingAreaFollowsTheDesktop();
    void pickedBackgroundKeepsTextReadable_data();
    void pickedBackgroundKeepsTextReadable();

private:
    void useLook(const QString &look);
    QWidget *region(const QString &name, QRect &area);

    QPalette m_light;
    std::unique_ptr<TForm1> m_main;
    std::unique_ptr<TForm2> m_about;
};

void tst_Contrast::initTestCase()
{
    m_light = QApplication::palette();
}

void tst_Contrast::cleanupTestCase()
{
    m_about.reset();
    m_main.reset();
    QApplication::setPalette(m_light);
}

// Builds both windows anew under the look's palette, as they would be built
// on that desktop; every function has windows of its own.
void tst_Contrast::useLook(const QString &look)
{
    m_about.reset();
    m_main.reset();
    QApplication::setPalette(look == u"dark" ? darkPalette() : m_light);
    m_main = std::make_unique<TForm1>();
    m_main->loadDescription();
    m_about = std::make_unique<TForm2>();
    m_about->loadDescription();
    m_main->RichEdit->setPlainText(u"中文文本 Penlark 1234"_s);
    m_main->show();
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
}

// The widget that draws a region's text, and the part of it to measure.
QWidget *tst_Contrast::region(const QString &name, QRect &area)
{
    QWidget *widget = nullptr;
    if (name == u"operation panel" || name == u"clock panel") {
        TStatusPanel *panel = m_main->StatusBar->Panels(name == u"operation panel" ? 0 : 1);
        // Inside the sunken frame, whose shading is not text.
        area = panel->contentsRect();
        return panel;
    }
    if (name == u"editing area") {
        widget = m_main->RichEdit->viewport();
    } else if (name == u"menu bar") {
        widget = m_main->MainMenu1->menuBar();
    } else if (name.endsWith(u" menu")) {
        TMenuItem *item = name == u"file menu" ? m_main->N1 : m_main->O2;
        auto *menu = item->menu<QMenu *>();
        menu->popup(m_main->mapToGlobal(QPoint(0, 0)));
        if (!QTest::qWaitForWindowExposed(menu))
            return nullptr;
        const int frame = menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu);
        area = menu->rect().adjusted(frame, frame, -frame, -frame);
        return menu;
    } else if (name == u"Label1") {
        // The thanks text scrolls inside its panel; measured at its start.
        m_about->Label1->move(m_about->Label1->x(), 0);
        area = m_about->Label1->geometry().intersected(m_about->Panel1->rect());
        return m_about->Panel1;
    } else {
        widget = m_about->findChild<TLabel *>(name);
    }
    if (widget)
        area = widget->rect();
    return widget;
}

void tst_Contrast::textIsReadable_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<QString>("region");
    for (const QString &look : {u"light"_s, u"dark"_s}) {
        for (const QString &region :
             {u"operation panel"_s, u"clock panel"_s, u"editing area"_s, u"menu bar"_s,
              u"file menu"_s, u"format menu"_s, u"Label1"_s, u"Label2"_s, u"Label3"_s, u"Label4"_s,
              u"Label5"_s, u"Label6"_s, u"Label7"_s})
            QTest::addRow("%s: %s", qPrintable(look), qPrintable(region)) << look << region;
    }
}

void tst_Contrast::textIsReadable()
{
    QFETCH(QString, look);
    QFETCH(QString, region);
    useLook(look);

    QRect area;
    QWidget *widget = this->region(region, area);
    QVERIFY(widget);
    const QImage shot = widget->grab(area).toImage();
    if (auto *menu = qobject_cast<QMenu *>(widget))
        menu->hide();
    const Reading reading = measure(shot);
    // A region without text would pass any threshold.
    QVERIFY2(reading.otherPixels >= 30, qPrintable(u"no text in %1"_s.arg(region)));
    const QWidget *textWidget = region == u"Label1" ? m_about->Label1 : widget;
    const double needed = isLarge(textWidget) ? 3.0 : 4.5;
    qInfo("%s on #%06x: %.2f:1 (needs %.1f:1)", qPrintable(region), reading.background,
          reading.contrast, needed);
    QVERIFY2(reading.contrast >= needed,
             qPrintable(u"%1: %2:1 on #%3"_s.arg(region)
                                .arg(reading.contrast, 0, 'f', 2)
                                .arg(reading.background, 6, 16, QLatin1Char('0'))));
}

// Our own windows look the same on every desktop, where they mix system
// colours with fixed ones; the menu bar is the desktop's.
void tst_Contrast::windowsKeepTheirLightColours()
{
    useLook(u"dark"_s);
    QCOMPARE(m_main->clientArea()->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(m_main->StatusBar->Panels(0)->palette().color(QPalette::WindowText),
             QColor(Qt::black));
    QCOMPARE(m_about->clientArea()->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    // A toolbar separator is etched in the window's greys.
    const QImage separator = m_main->ToolButton4->grab().toImage();
    const int x = separator.width() / 2 - 1, y = separator.height() / 2;
    QCOMPARE(separator.pixelColor(x, y), QColor(0xA0, 0xA0, 0xA0));
    QCOMPARE(separator.pixelColor(x + 1, y), QColor(Qt::white));
    QCOMPARE(m_main->MainMenu1->menuBar()->palette().color(QPalette::Window),
             darkPalette().color(QPalette::Window));
}

// The editing area is in the system's window colours, clWindow and
// clWindowText, on a light desktop and a dark one, and when the desktop
// changes from one to the other while it is open.
void tst_Contrast::editingAreaFollowsTheDesktop()
{
    for (const QString &look : {u"light"_s, u"dark"_s}) {
        useLook(look);
        const QPalette desktop = QApplication::palette();
        const QPalette area = m_main->RichEdit->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            QCOMPARE(area.color(group, QPalette::Base),
                     desktop.color(QPalette::Active, QPalette::Base));
            QCOMPARE(area.color(group, QPalette::Text),
                     desktop.color(QPalette::Active, QPalette::Text));
        }
        const QImage shot = m_main->RichEdit->viewport()->grab().toImage();
        QCOMPARE(QColor(shot.pixel(shot.width() - 2, shot.height() - 2)),
                 desktop.color(QPalette::Base));
    }
    QApplication::setPalette(m_light);
    QCOMPARE(m_main->RichEdit->palette().color(QPalette::Base), m_light.color(QPalette::Base));
    QCOMPARE(m_main->RichEdit->palette().color(QPalette::Text), m_light.color(QPalette::Text));
    QApplication::setPalette(darkPalette());
    QCOMPARE(m_main->RichEdit->palette().color(QPalette::Base),
             darkPalette().color(QPalette::Base));
}

void tst_Contrast::pickedBackgroundKeepsTextReadable_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");

    // The desktop's text where it can be read on the colour, else black or white.
    QTest::newRow("light, navy: white text")
            << u"light"_s << QColor(0x00, 0x00, 0x80) << QColor(Qt::white);
    QTest::newRow("light, yellow: the desktop's black")
            << u"light"_s << QColor(Qt::yellow) << QColor(Qt::black);
    QTest::newRow("dark, white: black text") << u"dark"_s << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark, yellow: black text")
            << u"dark"_s << QColor(Qt::yellow) << QColor(Qt::black);
    QTest::newRow("dark, navy: the desktop's light grey")
            << u"dark"_s << QColor(0x00, 0x00, 0x80) << QColor(0xEE, 0xEE, 0xEC);
    QTest::newRow("dark, grey 808080: black text")
            << u"dark"_s << QColor(0x80, 0x80, 0x80) << QColor(Qt::black);
}

// A background the user picks stays, on any desktop; the text in the
// system's colour on it stays readable.
void tst_Contrast::pickedBackgroundKeepsTextReadable()
{
    QFETCH(QString, look);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    useLook(look);
    m_main->RichEdit->SetColor(background);
    QCOMPARE(m_main->RichEdit->palette().color(QPalette::Base), background);
    QCOMPARE(m_main->RichEdit->palette().color(QPalette::Text), text);
    const Reading reading = measure(m_main->RichEdit->viewport()->grab().toImage());
    QCOMPARE(QColor(reading.background), background);
    QVERIFY2(reading.contrast >= 4.5, qPrintable(u"%1:1"_s.arg(reading.contrast, 0, 'f', 2)));
    // The desktop changing keeps the user's colour.
    QApplication::setPalette(look == u"dark" ? m_light : darkPalette());
    QCOMPARE(m_main->RichEdit->palette().color(QPalette::Base), background);
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    Application->Initialize();
    tst_Contrast test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_contrast.moc"
