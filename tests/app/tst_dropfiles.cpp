// SPDX-License-Identifier: MIT
// Files dropped on the editing area open as Open opens them, one after
// another; dropped text is still text.
#include "AppTestMain.h"
#include "ByteNamedFolder.h"
#include "DragAndDrop.h"
#include "FileNames.h"
#include "ModalDriver.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Drags `data` in from another program and drops it in the editing area.
bool drop(const QMimeData &data)
{
    // A scroll area gets its drag and drop events through its viewport, so the drop is sent there
    // and not to the RichEdit itself.
    QWidget *viewport = Form1->RichEdit->viewport();
    return dropOn(viewport, viewport->rect().center(), data);
}

} // namespace

// The rows share one folder that is not emptied between them, so a file written by one row is
// still there in the next unless it is written over or removed.
class tst_DropFiles : public WindowTest
{
    Q_OBJECT

private slots:
    void filesOpen_data();
    void filesOpen();
    void fileOverTheLimit();
    void foreignNames_data();
    void foreignNames();
    void textIsText_data();
    void textIsText();

private:
    // Drops the files and answers what opening them shows.
    QList<ModalDriver::Box> dropFiles(const QStringList &paths);
    QString write(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

QString tst_DropFiles::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // Comparing the count catches a short write as well as a failed one. qFatal ends the run,
    // since a test on a wrong file would prove nothing.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QList<ModalDriver::Box> tst_DropFiles::dropFiles(const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    bool accepted = false;
    // The events are processed inside the driver's run, so that boxes shown by the opening, which
    // starts after the drop has returned, are still answered and collected.
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        accepted = drop(data);
        // The files open once the drop has ended.
        QCoreApplication::processEvents();
    });
    if (!accepted)
        qWarning("the drop was refused");
    return boxes;
}

void tst_DropFiles::filesOpen_data()
{
    // Each file's bytes; a null one is a file that does not exist.
    QTest::addColumn<QString>("before");
    // QByteArray() is null but "" is only empty, which is how a missing file and an empty one are
    // told apart.
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QString>("after");
    // An index into `files`, missing ones counted; -1 means that the caption stays as it was.
    QTest::addColumn<int>("captionFile");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("one into an empty document")
            << QString() << QByteArrayList {"ab\r\ncd\r\n"} << u"ab\ncd\n"_s << 0 << QStringList();
    // The two bytes are the GBK form of the expected character. The text already there has no line
    // end, so one is added before the file's first line.
    QTest::newRow("one after the text there") << u"已有"_s << QByteArrayList {"\xd6\xd0\r\n"}
                                              << u"已有\n中\n"_s << 0 << QStringList();
    QTest::newRow("an empty file adds nothing")
            << u"已有"_s << QByteArrayList {""} << u"已有"_s << 0 << QStringList();
    // CR LF, LF alone and no line end at all come out the same: each file's line ends with one
    // break in the document.
    QTest::newRow("three in the order dropped")
            << QString() << QByteArrayList {"one\r\n", "two\n", "three"} << u"one\ntwo\nthree\n"_s
            << 2 << QStringList();
    QTest::newRow("a missing one is reported, the next still opens")
            << QString() << QByteArrayList {"one\r\n", QByteArray(), "three\r\n"}
            << u"one\nthree\n"_s << 2 << QStringList {u"File not found."_s};
    QTest::newRow("the last missing leaves the caption with the one before")
            << u"已有"_s << QByteArrayList {"one\r\n", QByteArray()} << u"已有\none\n"_s << 0
            << QStringList {u"File not found."_s};
    QTest::newRow("only a missing one") << u"不变"_s << QByteArrayList {QByteArray()} << u"不变"_s
                                        << -1 << QStringList {u"File not found."_s};
}

void tst_DropFiles::filesOpen()
{
    QFETCH(QString, before);
    QFETCH(QByteArrayList, files);
    QFETCH(QString, after);
    QFETCH(int, captionFile);
    QFETCH(QStringList, errors);

    QStringList paths;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = u"dropped%1.txt"_s.arg(i);
        // An earlier row may have written this name: dropped1.txt stays behind from the row of
        // three, and without the removal the missing file would be found.
        if (files.at(i).isNull())
            QFile::remove(m_dir.filePath(name));
        paths.append(files.at(i).isNull() ? m_dir.filePath(name) : write(name, files.at(i)));
    }
    Form1->RichEdit->setPlainText(before);

    const QList<ModalDriver::Box> boxes = dropFiles(paths);
    QCOMPARE(Form1->RichEdit->Text(), after);
    QCOMPARE(Form1->Caption(), captionFile < 0 ? u"Penlark"_s : paths.at(captionFile));
    QCOMPARE(Form1->StatusBar->Panels(0)->Text(), u"当前操作:打开文档"_s);
    QStringList shown;
    for (const ModalDriver::Box &box : boxes) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, Application->Title());
        shown.append(box.english());
    }
    // Compared as a whole list, so an extra box, a lacking one or another order fails too.
    QCOMPARE(shown, errors);
}

// As with Open: whole lines while they fit, then the editing area's error.
void tst_DropFiles::fileOverTheLimit()
{
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += QByteArray(99, 'a' + i % 26) + "\r\n";
    const QString big = write(u"big.txt"_s, bytes);

    const QList<ModalDriver::Box> boxes = dropFiles({big});
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).english(), u"RichEdit line insertion error."_s);
    // A line takes 100 characters with its break, so 655 lines fill 65500 and the 36 left over
    // cannot hold another. The caption below still names the file, though it was read only in
    // part.
    QCOMPARE(Form1->RichEdit->Lines->Count(), 65536 / 100);
    QCOMPARE(Form1->Caption(), big);
}

void tst_DropFiles::foreignNames_data()
{
    // The folder and file names as bytes, and the caption they read as.
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    const QByteArray gbkNotes = filenames::strictGbk(u"读书笔记.txt"_s);
    QTest::newRow("GBK") << QByteArray() << gbkNotes << u"读书笔记.txt"_s;
    QTest::newRow("GBK in a GBK folder")
            << filenames::strictGbk(u"资料"_s) << gbkNotes << u"资料/读书笔记.txt"_s;
    // The byte 0xFF is valid in neither GBK nor UTF-8, so the caption is expected to spell it out
    // as a backslash, "xF" and "F", four characters in all.
    QTest::newRow("neither") << QByteArray() << "a\xFF.txt"_ba << u"a\\xFF.txt"_s;
    QTest::newRow("UTF-8") << QByteArray() << u"读书笔记.txt"_s.toUtf8() << u"读书笔记.txt"_s;
}

// A file manager sends the name's bytes percent-encoded, whatever they are:
// the file with those bytes opens, and the caption reads as Chinese.
void tst_DropFiles::foreignNames()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);

    const ByteNamedFolder fixture;
    const QByteArray entry = folder.isEmpty() ? name : folder + '/' + name;
    if (!folder.isEmpty())
        fixture.makeFolder(folder);
    fixture.write(entry, "\xB6\xC1\xCA\xE9\r\n");

    QMimeData data;
    // The list is written by hand because QUrl::fromLocalFile takes a QString, which cannot carry
    // arbitrary bytes. Here the byte 0xB6 goes out as %B6, while "/" is left as it is to keep the
    // folders apart.
    data.setData(u"text/uri-list"_s,
                 "file://" + fixture.path(entry).toPercentEncoding("/") + "\r\n");
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        // Inside the lambda a failing QVERIFY returns only from the lambda. The failure is
        // recorded, but the comparisons below still run.
        QVERIFY(drop(data));
        QCoreApplication::processEvents();
    });
    QCOMPARE(boxes.size(), 0);
    QCOMPARE(Form1->RichEdit->Text(), u"读书\n"_s);
    QCOMPARE(Form1->Caption(), QString::fromUtf8(fixture.path()) + u'/' + shown);
}

void tst_DropFiles::textIsText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("inserted");

    QTest::newRow("plain text") << QString() << u"中文"_s << QList<QUrl>() << u"中文"_s;
    // With 65535 characters there, one more fits: the first of the two goes in and the second is
    // dropped.
    QTest::newRow("plain text, cut at the limit")
            << QString(65536 - 1, u'x') << u"中文"_s << QList<QUrl>() << u"中"_s;
    // The data holds both the text and a URL, as a browser's link may. The URL names no local
    // file, so the text is what must go in.
    QTest::newRow("a web link is its text")
            << QString() << u"https://example.org/a.txt"_s
            << QList<QUrl> {QUrl(u"https://example.org/a.txt"_s)} << u"https://example.org/a.txt"_s;
}

void tst_DropFiles::textIsText()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, inserted);

    Form1->RichEdit->setPlainText(before);
    // Kept from before the drop, so that the last check can show that the drop left it alone,
    // unlike dropped files, which set it to the text for Open.
    const QString operation = Form1->StatusBar->Panels(0)->Text();
    QMimeData data;
    data.setText(text);
    if (!urls.isEmpty())
        data.setUrls(urls);
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        drop(data);
        QCoreApplication::processEvents();
    });
    QVERIFY(boxes.isEmpty());
    // The length shows that nothing else was added or lost, and the next check that the right text
    // went in; neither fixes the place where it lands. In the row at the limit this is 65535 + 1.
    QCOMPARE(Form1->RichEdit->TextLength(), before.size() + inserted.size());
    QVERIFY(Form1->RichEdit->Text().contains(inserted));
    QCOMPARE(Form1->Caption(), u"Penlark"_s);
    // Dropped text names no command.
    QCOMPARE(Form1->StatusBar->Panels(0)->Text(), operation);
}

PENLARK_WINDOW_TEST_MAIN(tst_DropFiles)
#include "tst_dropfiles.moc"
