// SPDX-License-Identifier: MIT
// The clock in the main window's status bar: the date and time as the user's
// regional settings write them, every second, also while a box is open.
#include "AppTestMain.h"
#include "SysUtils.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Asks the child run for the moment as its system locale writes it.
constexpr char printMomentVariable[] = "TST_CLOCK_PRINT_MOMENT";

// Shared by the locale table and the child run in main, so changing it means changing the expected
// texts of both tables. An hour past noon tells the two clocks apart: 15:04:05 against 3:04:05 PM.
QDateTime afternoon()
{
    return QDateTime(QDate(2026, 12, 16), QTime(15, 4, 5));
}

} // namespace

class tst_Clock : public WindowTest
{
    Q_OBJECT

private slots:
    void dateTimeToStr_data();
    void dateTimeToStr();
    void timeFormat_data();
    void timeFormat();
    void followsRegionalSettings_data();
    void followsRegionalSettings();
    void initialText();
    void tickWritesClock();
    void tickDuringMessageBox();

private:
    // Panel 0 holds the current operation, panel 1 the clock.
    static TStatusPanel *panel(int index) { return Form1->StatusBar->Panels(index); }
};

void tst_Clock::dateTimeToStr_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");

    // Single-digit hour, minute and second show which fields a locale pads: 03:04:05 in zh_CN,
    // 3:04:05 AM in en_US.
    const QDateTime morning(QDate(2026, 12, 16), QTime(3, 4, 5));
    // Midnight with a one-digit day and month: a 12-hour clock must write it as 12:00:09 AM, not
    // 0:00:09.
    const QDateTime newYear(QDate(2027, 1, 2), QTime(0, 0, 9));
    QTest::newRow("zh_CN 2026/12/16 03:04:05") << u"zh_CN"_s << morning << u"2026/12/16 03:04:05"_s;
    QTest::newRow("zh_CN 2026/12/16 15:04:05")
            << u"zh_CN"_s << afternoon() << u"2026/12/16 15:04:05"_s;
    QTest::newRow("zh_CN 2027/1/2 00:00:09") << u"zh_CN"_s << newYear << u"2027/1/2 00:00:09"_s;
    QTest::newRow("C 16 Dec 2026 03:04:05") << u"C"_s << morning << u"16 Dec 2026 03:04:05"_s;
    QTest::newRow("C 2 Jan 2027 00:00:09") << u"C"_s << newYear << u"2 Jan 2027 00:00:09"_s;
    QTest::newRow("en_US 12/16/26 3:04:05 AM") << u"en_US"_s << morning << u"12/16/26 3:04:05 AM"_s;
    QTest::newRow("en_US 12/16/26 3:04:05 PM")
            << u"en_US"_s << afternoon() << u"12/16/26 3:04:05 PM"_s;
    QTest::newRow("en_US 1/2/27 12:00:09 AM") << u"en_US"_s << newYear << u"1/2/27 12:00:09 AM"_s;
    QTest::newRow("ja_JP 2026/12/16 3時04分05秒")
            << u"ja_JP"_s << morning << u"2026/12/16 3時04分05秒"_s;
    QTest::newRow("de_DE 16.12.26 15:04:05") << u"de_DE"_s << afternoon() << u"16.12.26 15:04:05"_s;
    QTest::newRow("eu_ES 26/12/16 15:04:05") << u"eu_ES"_s << afternoon() << u"26/12/16 15:04:05"_s;
    QTest::newRow("be_BY 16.12.26 15:04:05") << u"be_BY"_s << afternoon() << u"16.12.26 15:04:05"_s;
    QTest::newRow("bg_BG 16.12.26 г. 15:04:05 ч.")
            << u"bg_BG"_s << afternoon() << u"16.12.26 г. 15:04:05 ч."_s;
    QTest::newRow("fr_CA 2026-12-16 15 h 04 min 05 s")
            << u"fr_CA"_s << afternoon() << u"2026-12-16 15 h 04 min 05 s"_s;
}

void tst_Clock::dateTimeToStr()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);

    // The locale is passed in, so these rows do not depend on the settings of the machine that
    // runs them.
    QCOMPARE(DateTimeToStr(moment, QLocale(locale)), text);
}

// Each row gives a locale's long time format and what must be left of it: the zone field t goes
// together with the blanks, comma or brackets around it, quoted text stays as it is, and seconds
// are added where there are none.
void tst_Clock::timeFormat_data()
{
    QTest::addColumn<QString>("longFormat");
    QTest::addColumn<QString>("format");

    QTest::newRow("HH:mm:ss t") << u"HH:mm:ss t"_s << u"HH:mm:ss"_s;
    QTest::newRow("t HH:mm:ss") << u"t HH:mm:ss"_s << u"HH:mm:ss"_s;
    QTest::newRow("h:mm:ss AP t") << u"h:mm:ss AP t"_s << u"h:mm:ss AP"_s;
    QTest::newRow("h:mm:ss AP, t") << u"h:mm:ss AP, t"_s << u"h:mm:ss AP"_s;
    QTest::newRow("H:mm:ss (t)") << u"H:mm:ss (t)"_s << u"H:mm:ss"_s;
    QTest::newRow("APh:mm:ss [t]") << u"APh:mm:ss [t]"_s << u"APh:mm:ss"_s;
    QTest::newRow("H時mm分ss秒 t") << u"H時mm分ss秒 t"_s << u"H時mm分ss秒"_s;
    QTest::newRow("AP h시 m분 s초 t") << u"AP h시 m분 s초 t"_s << u"AP h시 m분 s초"_s;
    // The full stop belongs to the quoted text before it and stays, unlike the comma in "h:mm:ss
    // AP, t", which only sets off the zone.
    QTest::newRow("H:mm:ss 'ч'. t") << u"H:mm:ss 'ч'. t"_s << u"H:mm:ss 'ч'."_s;
    QTest::newRow("'kl'. HH:mm:ss t") << u"'kl'. HH:mm:ss t"_s << u"'kl'. HH:mm:ss"_s;
    QTest::newRow("HH 'h' mm 'min' ss 's' t")
            << u"HH 'h' mm 'min' ss 's' t"_s << u"HH 'h' mm 'min' ss 's'"_s;
    QTest::newRow("a t in quotes stays: HH:mm:ss 'Zeit' t")
            << u"HH:mm:ss 'Zeit' t"_s << u"HH:mm:ss 'Zeit'"_s;
    QTest::newRow("a doubled quote: H 'o''clock' mm:ss t")
            << u"H 'o''clock' mm:ss t"_s << u"H 'o''clock' mm:ss"_s;
    // Taking out a zone in the middle must leave one blank between its neighbours, not two.
    QTest::newRow("between fields: HH:mm:ss t AP") << u"HH:mm:ss t AP"_s << u"HH:mm:ss AP"_s;
    QTest::newRow("between fields: HH:mm:ss (t) AP") << u"HH:mm:ss (t) AP"_s << u"HH:mm:ss AP"_s;
    QTest::newRow("no zone: HH:mm:ss") << u"HH:mm:ss"_s << u"HH:mm:ss"_s;
    QTest::newRow("no seconds: H:mm t") << u"H:mm t"_s << u"H:mm:ss"_s;
    // The seconds go right after the minutes, not at the end, so that AP stays last.
    QTest::newRow("no seconds: h:mm AP") << u"h:mm AP"_s << u"h:mm:ss AP"_s;
}

void tst_Clock::timeFormat()
{
    QFETCH(QString, longFormat);
    QFETCH(QString, format);

    QCOMPARE(TimeFormatWithSeconds(longFormat), format);
}

// The rows follow the POSIX order of precedence: LC_ALL overrides LC_TIME, which overrides LANG.
// Each expected text is the moment from afternoon().
void tst_Clock::followsRegionalSettings_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("text");

    const QString zh = u"2026/12/16 15:04:05"_s;
    const QString us = u"12/16/26 3:04:05 PM"_s;
    const QString c = u"16 Dec 2026 15:04:05"_s;
    QTest::newRow("LC_ALL zh_CN") << QStringList {u"LC_ALL=zh_CN.UTF-8"_s} << zh;
    QTest::newRow("LC_ALL en_US") << QStringList {u"LC_ALL=en_US.UTF-8"_s} << us;
    QTest::newRow("LC_TIME zh_CN under LANG en_US")
            << QStringList {u"LC_TIME=zh_CN.UTF-8"_s, u"LANG=en_US.UTF-8"_s} << zh;
    QTest::newRow("LANG en_US alone") << QStringList {u"LANG=en_US.UTF-8"_s} << us;
    QTest::newRow("LC_ALL C over LC_TIME zh_CN")
            << QStringList {u"LC_ALL=C.UTF-8"_s, u"LC_TIME=zh_CN.UTF-8"_s} << c;
    QTest::newRow("nothing set") << QStringList {} << c;
}

// The locale is read once, at start-up; a child run shows what each setting gives.
void tst_Clock::followsRegionalSettings()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, text);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Locale variables inherited from the test's own environment would override a row's settings;
    // an outer LC_ALL, for one, would beat the row with LANG alone. keys() returns a separate
    // list, so entries can be removed during the loop.
    for (const QString &name : env.keys()) {
        if (name.startsWith(u"LC_"_s) || name == u"LANG" || name == u"LANGUAGE")
            env.remove(name);
    }
    // Splits at the first equals sign: "LC_TIME=zh_CN.UTF-8" gives the name LC_TIME and the value
    // zh_CN.UTF-8.
    for (const QString &setting : std::as_const(environment))
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    // Makes main print the moment and exit. Without it the child would run this whole suite and
    // start children of its own.
    env.insert(QString::fromLatin1(printMomentVariable), u"1"_s);

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // An exact comparison: the child writes UTF-8 under every locale and adds no line break.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), text);
}

// Uses a new form because the clock of the shared Form1 may already have ticked.
void tst_Clock::initialText()
{
    // Until the first tick, one second after start, the panel has no time.
    TForm1 fresh;
    fresh.loadDescription();
    QCOMPARE(fresh.StatusBar->Panels(1)->Text(), u"系统时间："_s);
    QVERIFY(fresh.Timer1->Enabled());
    QVERIFY(fresh.Timer1->isActive());
    QCOMPARE(fresh.Timer1->Interval(), 1000);
}

void tst_Clock::tickWritesClock()
{
    panel(0)->SetText(u"当前操作:打开"_s);
    panel(1)->SetText(u"系统时间："_s);
    // The second may change while the tick is handled, so the times before and after are both
    // accepted: with 15:04:05 before and 15:04:06 after, either text passes.
    const QDateTime before = QDateTime::currentDateTime();
    // Emitting the signal by hand runs the tick without waiting for the interval.
    emit Form1->Timer1->OnTimer(Form1->Timer1);
    const QDateTime after = QDateTime::currentDateTime();

    const QString text = panel(1)->Text();
    const QStringList allowed {u"系统时间：["_s + DateTimeToStr(before) + u"]"_s,
                               u"系统时间：["_s + DateTimeToStr(after) + u"]"_s};
    QVERIFY2(allowed.contains(text), qPrintable(text));
    // A tick must leave the operation text alone.
    QCOMPARE(panel(0)->Text(), u"当前操作:打开"_s);
}

void tst_Clock::tickDuringMessageBox()
{
    panel(1)->SetText(u"系统时间："_s);
    bool boxSeen = false;
    QString clockDuringBox;
    QElapsedTimer guard;
    guard.start();
    // ShowMessage returns only once its box is closed, so the box is watched and closed from a
    // timer that fires in the box's own event loop. It has to be started before the call.
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, this, [&] {
        // Null until the box is up; those polls are skipped.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxSeen = true;
        clockDuringBox = panel(1)->Text();
        // The guard only ends a run that would otherwise hang.
        if (clockDuringBox != u"系统时间：" || guard.elapsed() > 10000)
            box->done(QMessageBox::Ok);
    });
    watch.start();
    ShowMessage(u"时钟"_s);
    watch.stop();

    QVERIFY(boxSeen);
    // If the guard closed the box, the text still lacks the bracket and the test fails here.
    QVERIFY2(clockDuringBox.startsWith(u"系统时间：["_s), qPrintable(clockDuringBox));
}

int main(int argc, char *argv[])
{
    // Comes before the suite is started, so that standard output carries the moment and nothing
    // else.
    if (qEnvironmentVariableIsSet(printMomentVariable)) {
        std::fputs(DateTimeToStr(afternoon()).toUtf8().constData(), stdout);
        return 0;
    }
    return runWindowSuite<tst_Clock>(argc, argv);
}

#include "tst_clock.moc"
