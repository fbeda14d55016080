// SPDX-License-Identifier: MIT
// The notice bar: one notice at a time, its buttons in order, an action that
// hides the bar before it runs, and a close that says which notice it closed.
#include "NoticeBar.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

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
    void withdrawOnlyItsOwnKind();
    void actionHidesThenRuns();
    void actionMayShowTheNext();
    void closeSaysWhichKind();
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

QTEST_MAIN(tst_NoticeBar)
#include "tst_noticebar.moc"
