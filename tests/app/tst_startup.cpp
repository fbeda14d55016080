// SPDX-License-Identifier: MIT
// What start-up adds to the windows: the desktop entry's name, and the files
// named on the command line, which open one after another as Open opens them.
#include "AppTestMain.h"
#include "FileContents.h"
#include "ModalDriver.h"

#include <QGuiApplication>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Runs OpenFiles on lists of paths and compares the text, caption, status bar and message boxes
// that result. Each row of openFiles_data gives the files' bytes and the expected outcome;
// openFiles writes those files into m_dir, calls OpenFiles inside m_driver.run, which returns the
// boxes shown meanwhile, and then compares. The rows share one Form1 and one folder, so openFiles
// sets both up again before the call.
class tst_Startup : public WindowTest
{
    Q_OBJECT

private slots:
    void desktopFileName();
    void openFiles_data();
    void openFiles();

private:
    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

// Docks on Wayland match the windows to the entry by it.
void tst_Startup::desktopFileName()
{
    QCOMPARE(QGuiApplication::desktopFileName(), u"org.penlark.Penlark"_s);
}

void tst_Startup::openFiles_data()
{
    // Each file's bytes; a null one is a file that does not exist.
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QString>("after");
    // The index in files of the one whose path the caption must show, or -1 when the caption must
    // stay as it was.
    QTest::addColumn<int>("captionFile");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("none") << QByteArrayList() << QString() << -1 << QStringList();
    QTest::newRow("one") << QByteArrayList {"\xd6\xd0\xce\xc4\r\n"} << u"中文\n"_s << 0
                         << QStringList();
    QTest::newRow("three in the order named") << QByteArrayList {"one\r\n", "two\n", "three"}
                                              << u"one\ntwo\nthree\n"_s << 2 << QStringList();
    QTest::newRow("a missing one is reported, the next still opens")
            << QByteArrayList {"one\r\n", QByteArray(), "three\r\n"} << u"one\nthree\n"_s << 2
            << QStringList {u"File not found."_s};
    QTest::newRow("a line over the limit is refused, the next file still opens")
            << QByteArrayList {QByteArray(70000, 'x'), "after\r\n"} << u"after\n"_s << 1
            << QStringList {u"RichEdit line insertion error."_s};
}

void tst_Startup::openFiles()
{
    QFETCH(QByteArrayList, files);
    QFETCH(QString, after);
    QFETCH(int, captionFile);
    QFETCH(QStringList, errors);

    Form1->RichEdit->setPlainText(QString());
    Form1->SetCaption(u"Penlark"_s);
    Form1->StatusBar->Panels(0)->SetText(u"当前操作："_s);
    QStringList paths;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = m_dir.filePath(u"named%1.txt"_s.arg(i));
        // A row may find files left by the row before: named1.txt, written for the three files,
        // must be gone when the next row needs it missing.
        QFile::remove(path);
        // The test is for null, not for empty: an empty array that is not null would still make a
        // file, of no bytes.
        if (!files.at(i).isNull())
            writeAll(path, files.at(i));
        paths.append(path);
    }

    const QList<ModalDriver::Box> boxes = m_driver.run([&] { OpenFiles(paths); });
    QCOMPARE(Form1->RichEdit->Text(), after);
    QCOMPARE(Form1->Caption(), captionFile < 0 ? u"Penlark"_s : paths.at(captionFile));
    // The reset text has a full-width colon and the text Open sets has an ASCII one, so the two
    // cannot be confused.
    QCOMPARE(Form1->StatusBar->Panels(0)->Text(),
             paths.isEmpty() ? u"当前操作："_s : u"当前操作:打开文档"_s);
    QStringList shown;
    for (const ModalDriver::Box &box : boxes) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, Application->Title());
        shown.append(box.english());
    }
    QCOMPARE(shown, errors);
}

PENLARK_WINDOW_TEST_MAIN(tst_Startup)
#include "tst_startup.moc"
