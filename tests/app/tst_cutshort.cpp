// SPDX-License-Identifier: MIT
// A file that Open read only in part is not saved over without a question,
// whatever name the Save gives it; every other save goes on without one.
#include "AppTestMain.h"
#include "FileContents.h"
#include "GbkText.h"
#include "ModalDriver.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The box's whole text, which answers, sameFile and failedSaveStillAsks compare character for
// character. Its three lines are parted by a carriage return alone, so a line feed in the
// program's text would fail them.
const QString question = u"该文件打开时只读入了一部分,\r"
                         u"保存将覆盖原文件,未读入的内容会全部丢失\r"
                         u"确定要保存吗?"_s;

// 1000 lines of 99 letters and CR LF: 100,000 bytes, of which Open reads
// the 655 lines that fit in the editing area.
QByteArray bigFile()
{
    // A line takes 101 bytes in the file but 100 characters in the editing area, where its end
    // counts as one. 65536 / 100 gives 655 whole lines, 65500 characters; the 656th would need
    // 65600. The letter changes from line to line, so a lost or repeated line shows when bytes are
    // compared.
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += QByteArray(99, char('a' + i % 26)) + "\r\n";
    return bytes;
}

QByteArray firstLines(const QByteArray &bytes, int count)
{
    // 99 letters and two bytes of line end make 101, so 655 lines are the first 66,155 bytes. This
    // holds only for files built as bigFile builds them.
    return bytes.left(count * 101);
}

} // namespace

// The tests share one folder and one driver. They count on prepare to put the folder back before
// each row: sameFile and noQuestion make soft.txt anew, and QFile::link fails where the name is
// taken.
class tst_CutShort : public WindowTest
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void sameFile_data();
    void sameFile();
    void noQuestion_data();
    void noQuestion();
    void failedSaveStillAsks();
    void boxExplains_data();
    void boxExplains();

private:
    // QTemporaryDir::filePath neither checks that the file exists nor tidies the name, so
    // "sub/../big.txt" keeps its dots, as its row in sameFile needs.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QList<ModalDriver::Box> openFile(const QString &name);
    // Saves under `name`; the notice about the extension is left out.
    QList<ModalDriver::Box> saveFile(const QString &name);

    void prepare() override;

    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

void tst_CutShort::prepare()
{
    // This removes the temporary folder itself along with its contents; the mkpath below brings it
    // back on the way to making "sub", so it has to come before the files are written.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(path(u"sub"_s)));
    writeAll(path(u"big.txt"_s), bigFile());
    writeAll(path(u"small.txt"_s), "one\r\ntwo\r\n");
}

QList<ModalDriver::Box> tst_CutShort::openFile(const QString &name)
{
    m_driver.answer(ModalDriver::choose(path(name)));
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->O1->trigger(); });
    // Only a warning, as QVERIFY returns without a value and cannot stand in a function that has a
    // result. The callers judge the boxes returned.
    if (m_driver.timedOut())
        qWarning("the Open dialog was not answered");
    return boxes;
}

QList<ModalDriver::Box> tst_CutShort::saveFile(const QString &name)
{
    m_driver.answer(ModalDriver::choose(path(name)));
    QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->S1->trigger(); });
    if (m_driver.timedOut())
        qWarning("the Save dialog or the question was not answered");
    // takeFirst drops the notice as part of the test, so callers count from the question: no box
    // means the save went on unasked, one means it asked. The isEmpty check keeps takeFirst off an
    // empty list.
    if (boxes.isEmpty() || boxes.takeFirst().message != u"保存时请加上扩展名.txt谢谢合作"_s)
        qWarning("Save did not show its notice first");
    return boxes;
}

void tst_CutShort::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Yes saves") << u"yes"_s << true;
    QTest::newRow("No keeps the file") << u"no"_s << false;
    QTest::newRow("Enter takes the default, No") << u"enter"_s << false;
    QTest::newRow("Escape is No") << u"escape"_s << false;
    QTest::newRow("closing the box is No") << u"close"_s << false;
}

void tst_CutShort::answers()
{
    QFETCH(QString, answer);
    QFETCH(bool, saved);

    const QByteArray file = bigFile();
    QCOMPARE(openFile(u"big.txt"_s).size(), 1);
    const QString document = Form1->RichEdit->Text();
    // Open has put the file's path in the caption. With another text there, the end of the test
    // can tell a save, which sets the path again, from a No, which leaves the caption alone.
    Form1->SetCaption(u"Penlark"_s);

    // "escape" and "close" have no branch here, as they are not answers by button; the callback
    // below acts on the box itself.
    if (answer == u"yes"_s)
        m_driver.answerBox(QMessageBox::Yes);
    else if (answer == u"no"_s)
        m_driver.answerBox(QMessageBox::No);
    else if (answer == u"enter"_s)
        m_driver.answerBox(QMessageBox::NoButton);
    // The callback meets the extension notice too. That box has an OK button and the question has
    // only Yes and No, so the early return keeps the key or the close for the question.
    m_driver.onBox([answer](QMessageBox *box) {
        if (box->button(QMessageBox::Ok))
            return;
        if (answer == u"escape"_s)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == u"close"_s)
            box->close();
    });
    const QList<ModalDriver::Box> boxes = saveFile(u"big.txt"_s);
    // The driver outlives this row; a callback left in place would go on closing the boxes of
    // later ones.
    m_driver.onBox(nullptr);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).message, question);
    QCOMPARE(boxes.at(0).title, Application->Title());
    QCOMPARE(boxes.at(0).icon, QMessageBox::Warning);
    QCOMPARE(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.at(0).defaultButton, QMessageBox::No);
    QCOMPARE(Form1->StatusBar->Panels(0)->Text(), u"当前操作:保存文档"_s);
    QCOMPARE(Form1->RichEdit->Text(), document);
    // Yes leaves 66,155 of the 101,000 bytes in the file, which is the loss the question warns of.
    // Any other answer must leave both the bytes and the caption untouched.
    if (saved) {
        QCOMPARE(readAll(path(u"big.txt"_s)), firstLines(file, 655));
        QCOMPARE(Form1->Caption(), path(u"big.txt"_s));
    } else {
        QCOMPARE(readAll(path(u"big.txt"_s)), file);
        QCOMPARE(Form1->Caption(), u"Penlark"_s);
    }
}

void tst_CutShort::sameFile_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<int>("before"); // characters in the document before the Open
    QTest::addColumn<QString>("savedAs");

    QTest::newRow("the same name") << u"big.txt"_s << 0 << u"big.txt"_s;
    // From here to the fifth row the name saved is another one for the file opened, or the other
    // way round, so comparing names as text would miss the match.
    QTest::newRow("a hard link to it") << u"big.txt"_s << 0 << u"hard.txt"_s;
    QTest::newRow("a symbolic link to it") << u"big.txt"_s << 0 << u"soft.txt"_s;
    QTest::newRow("another path to it") << u"big.txt"_s << 0 << u"sub/../big.txt"_s;
    QTest::newRow("opened through a link, saved by its name") << u"soft.txt"_s << 0 << u"big.txt"_s;
    // 65531 characters leave room for five, and "one" and "two" alone need six, so even this small
    // file is cut short. In the next row there is no room at all.
    QTest::newRow("a small file the full document cut short")
            << u"small.txt"_s << 65536 - 5 << u"small.txt"_s;
    QTest::newRow("a small file the full document left out")
            << u"small.txt"_s << 65536 << u"small.txt"_s;
}

void tst_CutShort::sameFile()
{
    QFETCH(QString, opened);
    QFETCH(int, before);
    QFETCH(QString, savedAs);

    QVERIFY(QFile::link(path(u"big.txt"_s), path(u"soft.txt"_s)));
    QVERIFY(::link(QFile::encodeName(path(u"big.txt"_s)).constData(),
                   QFile::encodeName(path(u"hard.txt"_s)).constData())
            == 0);
    const QByteArray file = readAll(path(opened));
    // The character is a single UTF-16 unit, so the document's length is exactly `before`.
    Form1->RichEdit->setPlainText(QString(before, u'字'));
    const QList<ModalDriver::Box> opening = openFile(opened);
    QCOMPARE(opening.size(), 1);
    QCOMPARE(opening.at(0).english(), u"RichEdit line insertion error."_s);

    m_driver.answerBox(QMessageBox::No);
    const QList<ModalDriver::Box> boxes = saveFile(savedAs);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).message, question);
    QCOMPARE(readAll(path(opened)), file);
    // The save must not have put a plain file in the link's place, which matters most in the row
    // that saves as soft.txt.
    QVERIFY(QFileInfo(path(u"soft.txt"_s)).isSymLink());
}

void tst_CutShort::noQuestion_data()
{
    // What happens between the Open and the Save, as steps: "open NAME",
    // "save NAME" (answering Yes if asked), "new", "clear" (the text only),
    // "replace NAME" (another file takes the name), "link NAME" (a hard link
    // to big.txt, so that a save writes into the file, which keeps its inode).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("savedAs");

    QTest::newRow("a file read whole") << QStringList {u"open small.txt"_s} << u"small.txt"_s;
    QTest::newRow("a new file") << QStringList {u"open big.txt"_s} << u"new.txt"_s;
    QTest::newRow("another existing file") << QStringList {u"open big.txt"_s} << u"small.txt"_s;
    QTest::newRow("after New") << QStringList {u"open big.txt"_s, u"new"_s} << u"big.txt"_s;
    // The reverse of the rows in sameFile: the name is the same but the file is not, and nothing
    // of the new file was left unread by Open.
    QTest::newRow("the name now another file's")
            << QStringList {u"open big.txt"_s, u"replace big.txt"_s} << u"big.txt"_s;
    QTest::newRow("after a save over it")
            << QStringList {u"open big.txt"_s, u"save big.txt"_s} << u"big.txt"_s;
    QTest::newRow("after a save into it, through a hard link")
            << QStringList {u"link hard.txt"_s, u"open big.txt"_s, u"save hard.txt"_s}
            << u"big.txt"_s;
    QTest::newRow("after a save over it through a link")
            << QStringList {u"open big.txt"_s, u"save soft.txt"_s} << u"big.txt"_s;
    // "fill" makes the first Open cut the file short; "clear" empties the text without a New, so
    // only the second Open, which reads it whole, can end the asking.
    QTest::newRow("a later Open read it whole")
            << QStringList {u"fill"_s, u"open small.txt"_s, u"clear"_s, u"open small.txt"_s}
            << u"small.txt"_s;
}

void tst_CutShort::noQuestion()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, savedAs);

    QVERIFY(QFile::link(path(u"big.txt"_s), path(u"soft.txt"_s)));
    for (const QString &step : std::as_const(steps)) {
        const QString name = step.section(u' ', 1);
        if (step.startsWith(u"open "_s)) {
            openFile(name);
        } else if (step.startsWith(u"save "_s)) {
            m_driver.answerBox(QMessageBox::Yes);
            // The one box left is the question, so a save step also proves that the file was still
            // marked as cut short when the step began.
            QCOMPARE(saveFile(name).size(), 1);
        } else if (step == u"new"_s) {
            Form1->N2->trigger();
            Form1->RichEdit->setPlainText(u"新的文字"_s);
        } else if (step == u"fill"_s) {
            Form1->RichEdit->setPlainText(QString(65536 - 5, u'字'));
        } else if (step == u"clear"_s) {
            Form1->RichEdit->SelectAll();
            Form1->RichEdit->SetSelText(QString());
        } else if (step.startsWith(u"link "_s)) {
            QVERIFY(::link(QFile::encodeName(path(u"big.txt"_s)).constData(),
                           QFile::encodeName(path(name)).constData())
                    == 0);
        } else if (step.startsWith(u"replace "_s)) {
            // The new file is written while the old one still exists, so the two cannot have the
            // same inode. Removing first and writing afterwards could give the new file the old
            // number.
            writeAll(path(u"other"_s), "other\r\n");
            QVERIFY(QFile::remove(path(name)));
            QVERIFY(QFile::rename(path(u"other"_s), path(name)));
        }
    }
    // The document as Save writes it.
    QByteArray expected;
    // Taken before the last save, from the document as the steps left it. The last line gets its
    // CR LF like the others.
    for (int i = 0; i < Form1->RichEdit->Lines->Count(); ++i)
        expected += QByteArray::fromStdString(toGbk(Form1->RichEdit->Lines->Strings(i))) + "\r\n";

    const QList<ModalDriver::Box> boxes = saveFile(savedAs);
    QVERIFY(!m_driver.timedOut());
    QCOMPARE(boxes.size(), 0);
    QCOMPARE(Form1->Caption(), path(savedAs));
    QCOMPARE(readAll(path(savedAs)), expected);
}

// A save that fails leaves the file as it was, so the next save asks again.
void tst_CutShort::failedSaveStillAsks()
{
    const QByteArray file = bigFile();
    openFile(u"big.txt"_s);

    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so the old value can be set again without privileges. The
    // 66,155 bytes to be saved are far above 4096.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_driver.answerBox(QMessageBox::Yes);
    const QList<ModalDriver::Box> failing = saveFile(u"big.txt"_s);
    // Put back before the boxes are compared: a QCOMPARE that fails returns at once and would
    // leave the limit on for the rest of the process.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    QCOMPARE(failing.size(), 2);
    QCOMPARE(failing.at(0).message, question);
    QCOMPARE(failing.at(1).icon, QMessageBox::Critical);
    QCOMPARE(readAll(path(u"big.txt"_s)), file);

    m_driver.answerBox(QMessageBox::No);
    const QList<ModalDriver::Box> again = saveFile(u"big.txt"_s);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.at(0).message, question);
    QCOMPARE(readAll(path(u"big.txt"_s)), file);
}

void tst_CutShort::boxExplains_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("read");

    QTest::newRow("CR LF lines, 655 of them read")
            << bigFile() << 0
            << u"只读入了前 655 行；后面约 35500 字节（约占文件的 35%）没有读入。"_s;
    // 65000 characters leave room for 536: five lines take 500, and a sixth would make it 600.
    QTest::newRow("after text already there, 5 lines read")
            << bigFile() << 65000
            << u"只读入了前 5 行；后面约 100500 字节（约占文件的 99%）没有读入。"_s;
    // Lines go in whole or not at all, so a first line of 300000 letters leaves nothing read, and
    // all 300002 bytes, CR LF included, count as left out.
    QTest::newRow("one line longer than the editing area")
            << QByteArray(300000, 'a') + "\r\n"
            << 0 << u"一行也没有读入；后面约 300002 字节（约占文件的 100%）没有读入。"_s;
}

// The box keeps the platform's text and says below it, in Chinese, how much
// was read, how much was left out, and that saving over the file asks first.
void tst_CutShort::boxExplains()
{
    QFETCH(QByteArray, file);
    QFETCH(int, before);
    QFETCH(QString, read);

    writeAll(path(u"cut.txt"_s), file);
    Form1->RichEdit->setPlainText(QString(before, u'字'));
    const QList<ModalDriver::Box> boxes = openFile(u"cut.txt"_s);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).message,
             u"RichEdit line insertion error.\n编辑区最多容纳 65536 个字符，文件 "_s
                     + path(u"cut.txt"_s) + u" 放不下，"_s + read
                     + u"\n保存时如果要覆盖这个文件，程序会先询问，以免丢掉没有读入的部分。"_s);
}

PENLARK_WINDOW_TEST_MAIN(tst_CutShort)
#include "tst_cutshort.moc"
