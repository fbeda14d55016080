// SPDX-License-Identifier: MIT
// The file dialog's types: the combo box shows each entry's name alone, opens
// on FilterIndex, and a confirmed choice becomes the next FilterIndex.
#include "Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Calls `step` with the file dialog once it is shown; the step must close it.
void whenShown(const std::function<void(QFileDialog *)> &step)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(dialog);
        }
    });
    timer->start(10);
}

} // namespace

class tst_Dialogs : public QObject
{
    Q_OBJECT

private slots:
    void chosenTypeIsKept_data();
    void chosenTypeIsKept();
    void iconsFromNamesOnly();
};

void tst_Dialogs::chosenTypeIsKept_data()
{
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("choice"); // a combo row, or -1 to leave it
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("expected");

    QTest::newRow("first, all files chosen → 2") << 1 << 1 << true << 2;
    QTest::newRow("second, text files chosen → 1") << 2 << 0 << true << 1;
    QTest::newRow("second, left → 2") << 2 << -1 << true << 2;
    QTest::newRow("first, all files chosen, cancelled → 1") << 1 << 1 << false << 1;
}

void tst_Dialogs::chosenTypeIsKept()
{
    QFETCH(int, filterIndex);
    QFETCH(int, choice);
    QFETCH(bool, confirm);
    QFETCH(int, expected);

    QTemporaryDir dir;
    TSaveDialog save;
    save.setProperty("Filter", u"text file (*.txt)|*.txt|all file (*.*)|*.*"_s);
    save.setProperty("FilterIndex", filterIndex);

    QStringList shown;
    int openedOn = -1;
    whenShown([&](QFileDialog *dialog) {
        auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
        QVERIFY(types);
        for (int i = 0; i < types->count(); ++i)
            shown.append(types->itemText(i));
        openedOn = types->currentIndex();
        if (choice >= 0) {
            types->setCurrentIndex(choice);
            emit types->activated(choice);
        }
        dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(dir.filePath(u"a.txt"_s));
        if (confirm)
            static_cast<QDialog *>(dialog)->accept();
        else
            dialog->reject();
    });
    QCOMPARE(save.Execute(), confirm);

    QCOMPARE(shown, (QStringList {u"text file (*.txt)"_s, u"all file (*.*)"_s}));
    QCOMPARE(openedOn, filterIndex - 1);
    QCOMPARE(save.property("FilterIndex").toInt(), expected);
}

// The dialogs' icons and types come from names and kinds, never from a
// file's first bytes: reading those on the GUI thread hangs the dialog on a
// file that never answers (/proc/kmsg, a hung network mount).
void tst_Dialogs::iconsFromNamesOnly()
{
    QTemporaryDir dir;
    // PNG's signature in a file whose name says nothing.
    const QString picture = dir.filePath(u"picture"_s);
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
    file.close();
    QFile notes(dir.filePath(u"notes.txt"_s));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    const QAbstractFileIconProvider *used = nullptr;
    QString pictureType;
    QString textType;
    TOpenDialog open;
    whenShown([&](QFileDialog *dialog) {
        used = dialog->iconProvider();
        if (used) {
            pictureType = used->type(QFileInfo(picture));
            textType = used->type(QFileInfo(dir.filePath(u"notes.txt"_s)));
        }
        dialog->reject();
    });
    QVERIFY(!open.Execute());
    QVERIFY(used);
    QVERIFY2(!pictureType.contains(u"PNG"_s, Qt::CaseInsensitive), qPrintable(pictureType));
    // The name still tells what it can.
    QCOMPARE(textType, QMimeDatabase().mimeTypeForName(u"text/plain"_s).comment());
}

QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
