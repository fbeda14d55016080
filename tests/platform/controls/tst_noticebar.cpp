// SPDX-License-Identifier: MIT
// The notice bar: one notice shown at a time, its buttons in order, an action
// that hides the bar before it runs, a close that says which notice it
// closed, and the notices held behind the one shown, which come back.
#include "NoticeBar.h"
#include "NoticeLines.h"
#include "NoticeText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QPushButton *button(const TNoticeBar &bar, const QString &name)
{
    return bar.findChild<QPushButton *>(name);
}

QString text(const TNoticeBar &bar)
{
    return bar.findChild<QLabel *>(u"noticeText"_s)->text();
}

// The action buttons shown now, in order.
QStringList actionTexts(const TNoticeBar &bar)
{
    QStringList texts;
    for (int i = 0;; ++i) {
        QPushButton *b = button(bar, u"noticeAction%1"_s.arg(i));
        if (!b || !b->isVisible())
            return texts;
        texts << b->text();
    }
}

} // namespace

class tst_NoticeBar : public QObject
{
    Q_OBJECT

private slots:
    void hiddenUntilANotice();
    void newNoticeReplacesTheOld();
    void heldNoticesComeBack_data();
    void heldNoticesComeBack();
    void ownerGoesFirstOnClose();
    void withdrawOnlyItsOwnKind();
    void actionHidesThenRuns();
    void actionMayShowTheNext();
    void closeSaysWhichKind();
    void resultsCloseThemselves();
    void breaksOnlyWhereAllowed_data();
    void breaksOnlyWhereAllowed();
    void pieceWiderThanTheLine();
    void marksAreNotText();
    void readableOnEveryLook_data();
    void readableOnEveryLook();
};

void tst_NoticeBar::hiddenUntilANotice()
{
    TNoticeBar bar;
    bar.Loaded();
    bar.show();
    bar.Loaded();
    QVERIFY(!bar.isVisible());
    QCOMPARE(bar.Current(), QString());
}

void tst_NoticeBar::newNoticeReplacesTheOld()
{
    TNoticeBar bar;
    bar.show();
    bar.ShowNotice(u"one"_s, u"第一条\n两行"_s, {{u"甲"_s, {}}, {u"乙"_s, {}}});
    QVERIFY(bar.isVisible());
    QCOMPARE(bar.Current(), u"one"_s);
    QCOMPARE(text(bar), u"第一条\n两行"_s);
    QCOMPARE(actionTexts(bar), (QStringList {u"甲"_s, u"乙"_s}));

    bar.ShowNotice(u"two"_s, u"第二条"_s, {{u"丙"_s, {}}});
    QCOMPARE(bar.Current(), u"two"_s);
    QCOMPARE(text(bar), u"第二条"_s);
    QCOMPARE(actionTexts(bar), QStringList {u"丙"_s});
    QVERIFY(button(bar, u"noticeClose"_s)->isVisible());
}

// Steps on a bar that shows "recovery" over nothing: "s KIND" shows a
// notice of KIND, "w KIND" withdraws it, "c" closes the one shown, "a" presses
// the first action of the one shown (which shows "next" if KIND is "chain").
void tst_NoticeBar::heldNoticesComeBack_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown"); // Current() after each step

    QTest::newRow("the newer shows; closed, the older is back")
            << QStringList {u"s encoding"_s, u"c"_s, u"c"_s}
            << QStringList {u"encoding"_s, u"recovery"_s, QString()};
    QTest::newRow("answered, the older is back")
            << QStringList {u"s encoding"_s, u"a"_s} << QStringList {u"encoding"_s, u"recovery"_s};
    QTest::newRow("withdrawn, the older is back") << QStringList {u"s encoding"_s, u"w encoding"_s}
                                                  << QStringList {u"encoding"_s, u"recovery"_s};
    QTest::newRow("three deep, back in the order they came")
            << QStringList {u"s encoding"_s, u"s limit"_s, u"c"_s, u"c"_s, u"c"_s}
            << QStringList {u"encoding"_s, u"limit"_s, u"encoding"_s, u"recovery"_s, QString()};
    QTest::newRow("a held one withdrawn does not come back")
            << QStringList {u"s encoding"_s, u"w recovery"_s, u"c"_s}
            << QStringList {u"encoding"_s, u"encoding"_s, QString()};
    QTest::newRow("a kind shown again is one notice, shown at once")
            << QStringList {u"s encoding"_s, u"s recovery"_s, u"c"_s, u"c"_s}
            << QStringList {u"encoding"_s, u"recovery"_s, u"encoding"_s, QString()};
    QTest::newRow("an action that shows the next keeps the older behind it")
            << QStringList {u"s chain"_s, u"a"_s, u"c"_s, u"c"_s}
            << QStringList {u"chain"_s, u"next"_s, u"recovery"_s, QString()};
}

void tst_NoticeBar::heldNoticesComeBack()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);

    TNoticeBar bar;
    bar.show();
    auto show = [&bar](const QString &kind) {
        QList<TNoticeBar::Action> actions {{u"好"_s, {}}};
        if (kind == u"chain"_s)
            actions = {{u"下一条"_s, [&bar] { bar.ShowNotice(u"next"_s, u"下一条"_s, {}); }}};
        bar.ShowNotice(kind, u"关于 "_s + kind, actions);
    };
    show(u"recovery"_s);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step.startsWith(u"s "_s))
            show(step.mid(2));
        else if (step.startsWith(u"w "_s))
            bar.Withdraw(step.mid(2));
        else if (step == u"c"_s)
            QTest::mouseClick(button(bar, u"noticeClose"_s), Qt::LeftButton);
        else
            QTest::mouseClick(button(bar, u"noticeAction0"_s), Qt::LeftButton);
        QCOMPARE(bar.Current(), shown.at(i));
        QCOMPARE(bar.isVisible(), !shown.at(i).isEmpty());
        if (!shown.at(i).isEmpty()) {
            QCOMPARE(text(bar),
                     (shown.at(i) == u"next"_s ? u"下一条"_s : u"关于 "_s + shown.at(i)));
            QCOMPARE(actionTexts(bar).size(), shown.at(i) == u"next"_s ? 0 : 1);
        }
    }
}

// Closed, a notice's owner may show its next one before an older notice
// comes back: the older does not flash up in between.
void tst_NoticeBar::ownerGoesFirstOnClose()
{
    TNoticeBar bar;
    bar.show();
    bar.ShowNotice(u"encoding"_s, u"旧"_s, {});
    bar.ShowNotice(u"recovery"_s, u"第一份"_s, {});
    QStringList seen;
    connect(&bar, &TNoticeBar::Closed, &bar, [&](const QString &kind) {
        seen << bar.Current();
        if (kind == u"recovery"_s)
            bar.ShowNotice(u"recovery"_s, u"第二份"_s, {});
    });
    QTest::mouseClick(button(bar, u"noticeClose"_s), Qt::LeftButton);
    QCOMPARE(seen, QStringList {QString()});
    QCOMPARE(bar.Current(), u"recovery"_s);
    QCOMPARE(text(bar), u"第二份"_s);
    QVERIFY(bar.Holds(u"encoding"_s));
}

void tst_NoticeBar::withdrawOnlyItsOwnKind()
{
    TNoticeBar bar;
    bar.show();
    bar.ShowNotice(u"encoding"_s, u"提示"_s, {});
    bar.Withdraw(u"limit"_s);
    QVERIFY(bar.isVisible());
    QCOMPARE(bar.Current(), u"encoding"_s);
    bar.Withdraw(u"encoding"_s);
    QVERIFY(!bar.isVisible());
    QCOMPARE(bar.Current(), QString());
    bar.Withdraw(QString());
    QVERIFY(!bar.isVisible());
}

void tst_NoticeBar::actionHidesThenRuns()
{
    TNoticeBar bar;
    bar.show();
    QSignalSpy closed(&bar, &TNoticeBar::Closed);
    bool visibleWhenRun = true;
    QString kindWhenRun = u"unset"_s;
    int runs = 0;
    bar.ShowNotice(u"encoding"_s, u"提示"_s,
                   {{u"不是这个"_s, [&] { runs += 100; }}, {u"按 UTF-8 重新读取"_s, [&] {
                                                                ++runs;
                                                                visibleWhenRun = bar.isVisible();
                                                                kindWhenRun = bar.Current();
                                                            }}});
    QTest::mouseClick(button(bar, u"noticeAction1"_s), Qt::LeftButton);
    QCOMPARE(runs, 1);
    QVERIFY(!visibleWhenRun);
    QCOMPARE(kindWhenRun, QString());
    QVERIFY(!bar.isVisible());
    QCOMPARE(closed.count(), 0);
}

void tst_NoticeBar::actionMayShowTheNext()
{
    TNoticeBar bar;
    bar.show();
    bar.ShowNotice(u"first"_s, u"一"_s, {{u"下一条"_s, [&] {
                                              bar.ShowNotice(u"second"_s, u"二"_s, {{u"好"_s, {}}});
                                          }}});
    QTest::mouseClick(button(bar, u"noticeAction0"_s), Qt::LeftButton);
    QVERIFY(bar.isVisible());
    QCOMPARE(bar.Current(), u"second"_s);
    QCOMPARE(text(bar), u"二"_s);
    QCOMPARE(actionTexts(bar), QStringList {u"好"_s});
}

void tst_NoticeBar::closeSaysWhichKind()
{
    TNoticeBar bar;
    bar.show();
    QSignalSpy closed(&bar, &TNoticeBar::Closed);
    bool ran = false;
    bar.ShowNotice(u"limit"_s, u"编辑区已满"_s, {{u"动作"_s, [&] { ran = true; }}});
    QTest::mouseClick(button(bar, u"noticeClose"_s), Qt::LeftButton);
    QVERIFY(!bar.isVisible());
    QCOMPARE(bar.Current(), QString());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toString(), u"limit"_s);
    QVERIFY(!ran);
}

// A result goes by itself after its time, or at the next edit, shown or
// waiting; a notice that waits for an answer stays.
void tst_NoticeBar::resultsCloseThemselves()
{
    using namespace std::chrono_literals;
    TNoticeBar bar;
    bar.show();
    bar.SetResultLasts(300ms);
    bar.ShowNotice(u"offer"_s, u"要回答的"_s, {{u"好"_s, {}}});
    bar.ShowResult(u"done"_s, u"原来的内容已恢复。"_s);
    QCOMPARE(bar.Current(), u"done"_s);
    QCOMPARE(text(bar), u"原来的内容已恢复。"_s);
    QCOMPARE(actionTexts(bar), QStringList());
    QVERIFY(button(bar, u"noticeClose"_s)->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(bar.Current(), u"offer"_s, 3000);
    QTest::qWait(600);
    QCOMPARE(bar.Current(), u"offer"_s);

    bar.ShowResult(u"done"_s, u"原来的内容已恢复。"_s);
    bar.EditMade();
    QCOMPARE(bar.Current(), u"offer"_s);
    bar.EditMade();
    QCOMPARE(bar.Current(), u"offer"_s);

    // Over while a newer notice covered it: it does not come back.
    bar.ShowResult(u"done"_s, u"原来的内容已恢复。"_s);
    bar.ShowNotice(u"newer"_s, u"新的"_s, {});
    QTest::qWait(600);
    QVERIFY(!bar.Holds(u"done"_s));
    QTest::mouseClick(button(bar, u"noticeClose"_s), Qt::LeftButton);
    QCOMPARE(bar.Current(), u"offer"_s);

    // Waiting behind a newer notice, it goes at an edit as well.
    bar.SetResultLasts(1h);
    bar.ShowResult(u"done"_s, u"原来的内容已恢复。"_s);
    bar.ShowNotice(u"newer"_s, u"新的"_s, {});
    bar.EditMade();
    QVERIFY(!bar.Holds(u"done"_s));
    QCOMPARE(bar.Current(), u"newer"_s);
}

void tst_NoticeBar::breaksOnlyWhereAllowed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");

    const QString file = u"/home/王小明/我的 文档/合同，终稿（二）/第 3 版.txt"_s;
    const QString kept = u"/home/王小明/我的 文档/合同，终稿（二）/.第 3 版.txt.penlark-old-0a1b"_s;
    QTest::newRow("phrases, a date, a number and an unmarked path")
            << u"找到一份上次没有保存的文字：2026-12-18 09:30:12 写下，共 1234 个字，"
               u"来自 /home/user/文档/合同.txt。\n“恢复”把它放回编辑区（保存时会询问文件名）；"
               u"“丢弃”删除这份副本。"_s
            << QStringList();
    QTest::newRow("marked paths with spaces and Chinese punctuation") << u"没能恢复“"_s
                    + TNoticeBar::Path(file)
                    + u"”原来的内容：Permission denied\n原来的内容仍另存在 "_s
                    + TNoticeBar::Path(kept) + u"。"_s << QStringList {file, kept};
    QTest::newRow("phrases the text marks")
            << u"编辑区\u200B已满（最多容纳 65536 个字符），输入的\u200B内容没有\u200B加入。"_s
            << QStringList();
}

// At every width from a narrow bar up, each line ends where a reader
// accepts it and fits the width.
void tst_NoticeBar::breaksOnlyWhereAllowed()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paths);

    TNoticeText label;
    label.SetNoticeText(text);
    const QString shown = label.text();
    QVERIFY(!shown.contains(QChar(0x200B)) && !shown.contains(QChar(0x2068)));
    QList<qsizetype> phrases;
    for (qsizetype i = text.indexOf(QChar(0x200B)); i >= 0; i = text.indexOf(QChar(0x200B), i + 1))
        phrases << i - phrases.size();
    label.resize(2000, 300);
    const qsizetype wide = label.Lines().size();
    const int wideHeight = label.heightForWidth(2000);
    int lines = 0;
    for (int width = 320; width <= 900; width += 7) {
        label.resize(width, 300);
        const QStringList laidOut = label.Lines();
        const QString bad = badBreaks(shown, laidOut, paths, phrases);
        QVERIFY2(bad.isEmpty(), qPrintable(u"%1 px: %2"_s.arg(width).arg(bad)));
        QVERIFY2(label.LinesWidth() <= width, qPrintable(u"%1 px"_s.arg(width)));
        QCOMPARE(label.heightForWidth(width) > wideHeight, laidOut.size() > wide);
        lines = std::max(lines, int(laidOut.size()));
    }
    QVERIFY(lines > wide);
}

// A piece with no place to break that is wider than the line still shows
// whole, in lines that fit.
void tst_NoticeBar::pieceWiderThanTheLine()
{
    const QString name = u"/没有斜杠的很长很长很长很长很长很长很长很长很长的文件名.txt"_s;
    TNoticeText label;
    label.SetNoticeText(u"打不开 "_s + TNoticeBar::Path(name) + u"。"_s);
    label.resize(120, 300);
    const QStringList lines = label.Lines();
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines.join(QString()), u"打不开 "_s + name + u"。"_s);
    QVERIFY(label.LinesWidth() <= 120);
}

// What the label says, what a screen reader reads and what is copied is
// the text without the marks.
void tst_NoticeBar::marksAreNotText()
{
    TNoticeBar bar;
    bar.show();
    const QString path = u"/tmp/合同 草稿.txt"_s;
    bar.ShowNotice(u"k"_s, u"另存在\u200B "_s + TNoticeBar::Path(path) + u"。"_s, {});
    const QString plain = u"另存在 "_s + path + u"。"_s;
    auto *label = bar.findChild<TNoticeText *>(u"noticeText"_s);
    QCOMPARE(label->text(), plain);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), plain);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(label, Qt::LeftButton);
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), plain);
}

void tst_NoticeBar::readableOnEveryLook_data()
{
    QTest::addColumn<QPalette>("look");

    QTest::newRow("the style's light look") << QApplication::style()->standardPalette();
    // As a dark desktop theme has it: light grey text on near-black.
    const QColor window(0x2D, 0x2D, 0x2D), base(0x1E, 0x1E, 0x1E), text(0xE0, 0xE0, 0xE0);
    QPalette dark;
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::ToolTipBase})
        dark.setColor(role, window);
    dark.setColor(QPalette::Base, base);
    for (const auto role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::ToolTipText})
        dark.setColor(role, text);
    dark.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9E));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    QTest::newRow("a dark look") << dark;
    // A theme that made its windows dark and left the tooltip's text black.
    QPalette mixed = dark;
    mixed.setColor(QPalette::ToolTipText, Qt::black);
    QTest::newRow("a dark look with tooltip colours that clash") << mixed;
}

// The bar's text and its buttons' read at 4.5:1 at least, measured on the
// pixels drawn: the background is the commonest colour, the text the one
// that stands out most from it.
void tst_NoticeBar::readableOnEveryLook()
{
    QFETCH(QPalette, look);

    auto luminance = [](QRgb rgb) {
        const auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
                + 0.0722 * channel(qBlue(rgb));
    };
    auto measure = [&](QWidget *widget) {
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y) & 0xFFFFFF];
        }
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(background))
                background = it.key();
        }
        double best = 1;
        const double lb = luminance(background);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double l = luminance(it.key());
            best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
        }
        return best;
    };

    QWidget window;
    window.setPalette(look);
    window.resize(536, 120);
    auto *bar = new TNoticeBar;
    bar->setParent(&window);
    bar->setGeometry(0, 0, 536, 100);
    window.show();
    bar->ShowNotice(u"k"_s, u"这个文件看起来是 UTF-8 编码的，现在按 GBK 显示。"_s,
                    {{u"按 UTF-8 重新读取"_s, {}}});
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const double text = measure(bar->findChild<TNoticeText *>(u"noticeText"_s));
    const double action = measure(button(*bar, u"noticeAction0"_s));
    QVERIFY2(text >= 4.5, qPrintable(u"text %1:1"_s.arg(text, 0, 'f', 2)));
    QVERIFY2(action >= 4.5, qPrintable(u"button %1:1"_s.arg(action, 0, 'f', 2)));
}

QTEST_MAIN(tst_NoticeBar)
#include "tst_noticebar.moc"
