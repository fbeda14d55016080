// SPDX-License-Identifier: MIT
// Contact where the desktop starts no mail program, and the About window's
// contact line: the address is always there to copy. About closes with Escape.
#include "AppTestMain.h"
#include "ModalDriver.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

const QString address = QStringLiteral(PENLARK_AUTHOR_EMAIL);

} // namespace

class tst_Contact : public WindowTest
{
    Q_OBJECT

private slots:
    void noMailProgram();
    void mailProgram();
    void aboutContactLineSelectable();
    void aboutClosesWithEscape();

private:
    ModalDriver m_driver;
};

// The offscreen platform starts nothing for a URL: with the test's mail
// catcher gone, there is no mail program at all.
void tst_Contact::noMailProgram()
{
    QDesktopServices::unsetUrlHandler(u"mailto"_s);
    bool seen = false;
    m_driver.answer([&](QWidget *window) {
        auto *box = qobject_cast<QDialog *>(window);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), Application->Title());
        auto *text = box->findChild<QLabel *>(u"contactText"_s);
        QVERIFY(text && text->text().contains(u"没有可以写邮件的程序"_s));
        auto *field = box->findChild<QLineEdit *>(u"contactAddress"_s);
        QVERIFY(field);
        QCOMPARE(field->text(), address);
        QVERIFY(field->isReadOnly());
        QCOMPARE(field->selectedText(), address);
        auto *copy = box->findChild<QPushButton *>(u"contactCopy"_s);
        QVERIFY(copy && copy->text().contains(u"复制"_s));
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        // Copying leaves the box open; OK closes it.
        QVERIFY(box->isVisible());
        seen = true;
        box->accept();
    });
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->VorelE1->trigger(); });
    QVERIFY(!m_driver.timedOut());
    QVERIFY(seen);
    QCOMPARE(boxes.size(), 0);
    QCOMPARE(Form1->StatusBar->Panels(0)->Text(), u"当前操作:联系作者"_s);
}

// A mail program that takes the URL: no box.
void tst_Contact::mailProgram()
{
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->VorelE1->trigger(); });
    QVERIFY(!m_driver.timedOut());
    QCOMPARE(boxes.size(), 0);
    QCOMPARE(mails(), QList<QUrl> {QUrl(u"mailto:"_s + address)});
}

// Dragging across the contact line selects the address.
void tst_Contact::aboutContactLineSelectable()
{
    Form1->penlarkG1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    TLabel *line = Form2->Label4;
    QCOMPARE(line->text(), address);
    QVERIFY(line->selectedText().isEmpty());
    const int y = line->height() / 2;
    QTest::mousePress(line, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(line, QPoint(line->width() - 1, y));
    QTest::mouseRelease(line, Qt::LeftButton, {}, QPoint(line->width() - 1, y));
    QCOMPARE(line->selectedText(), address);
}

void tst_Contact::aboutClosesWithEscape()
{
    Form1->penlarkG1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    Form2->activateWindow();
    QTest::keyClick(Form2, Qt::Key_Escape);
    QTRY_VERIFY(!Form2->isVisible());
    // Closed by Escape, it opens again as before.
    Form1->penlarkG1->trigger();
    QTRY_VERIFY(Form2->isVisible());
}

PENLARK_WINDOW_TEST_MAIN(tst_Contact)
#include "tst_contact.moc"
