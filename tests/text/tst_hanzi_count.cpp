// SPDX-License-Identifier: MIT
#include "hanzi_count.h"

#include <QByteArray>
#include <QTest>

// Checks countHanzi, which takes GBK bytes and returns how many two-byte characters they hold
// outside the symbol rows, leads A1 to A9. count_data() gives each case as hex with the expected
// number, and count() passes the bytes on as a view with an explicit length. The rows concentrate
// on the edges of the lead and trail ranges and on where a pair begins.
class TestHanziCount : public QObject
{
    Q_OBJECT

private slots:
    void count_data();
    void count();
};

void TestHanziCount::count_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");

    const auto row = [](const char *name, const char *hex, int expected) {
        QTest::newRow(name) << QByteArray::fromHex(hex) << expected;
    };
    row("empty → 0", "", 0);
    row("中文abc CR LF → 2", "D6D0CEC46162630D0A", 2);
    row("full-width comma and full stop → 0", "A3ACA1A3", 0);
    row("a, stray lead B0, CR LF → 0", "61B00D0A", 0);
    row("FE 40, highest lead and lowest trail → 1", "FE40", 1);
    row("B0 7F, 7F is a trail → 1", "B07F", 1);
    row("B0 FF, FF is no trail → 0", "B0FF", 0);
    row("B0 3F, below the trails → 0", "B03F", 0);
    row("80 B0 A1, 80 starts nothing → 1", "80B0A1", 1);
    row("FF B0 A1, FF starts nothing → 1", "FFB0A1", 1);
    row("FF 40 → 0", "FF40", 0);
    row("80 40, 80 is no lead → 0", "8040", 0);
    row("FF A1, FF is no lead → 0", "FFA1", 0);
    row("B0 FE, FE is a trail → 1", "B0FE", 1);
    row("A9 A1, last symbol row → 0", "A9A1", 0);
    row("AA A1, first row after the symbols → 1", "AAA1", 1);
    row("A0 A1, row before the symbols → 1", "A0A1", 1);
    row("A1 A1, first symbol row → 0", "A1A1", 0);
    // The last B0 has no byte after it and must not be paired with whatever lies past the view.
    row("B0 A1 B0, lead as the last byte → 1", "B0A1B0", 1);
    row("single lead byte B0 → 0", "B0", 0);
    row("single ASCII byte → 0", "61", 0);
    row("81 40, lowest lead and trail → 1", "8140", 1);
    row("a 中 — the trail of 中 is not a new lead → 1", "61D6D0", 1);
    row("D6 D6 D0, the pair is D6 D6 → 1", "D6D6D0", 1);
    // A symbol pair adds nothing but still uses up both its bytes. Skipping only A3 would find D6
    // D0 and give 1.
    row("A3 D6 D0, symbol pair swallows D6 → 0", "A3D6D0", 0);
    row("中 after a symbol pair → 1", "A1A3D6D0", 1);
    row("三个汉 → 3", "C8FDB8F6BABA", 3);
}

void TestHanziCount::count()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(countHanzi(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
             std::size_t(expected));
}

QTEST_APPLESS_MAIN(TestHanziCount)
#include "tst_hanzi_count.moc"
