// SPDX-License-Identifier: MIT
// Every box of the program shows above every window of the program: the
// window manager keeps a box above the window it belongs to, which is the
// About window while that is shown, since it stays on top of the others, and
// else the window the user is in.
#include "AppTestMain.h"
#include "ModalDriver.h"
#include "SearchDialog.h"

#include <QTemporaryDir>
#include <QWindow>

using namespace Qt::StringLiterals;

class tst_Boxes : public WindowTest
{
    Q_OBJECT

private slots:
    void owner_data();
    void owner();

private:
    static bool becomesActive(QWidget *window)
    {
        window->activateWindow();
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
    }

    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

void tst_Boxes::owner_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("about");     // the About window is shown
    QTest::addColumn<QString>("active"); // the window the user is in
    QTest::addColumn<QString>("owner");  // the window the boxes belong to

    const QString main = u"main"_s;
    const QString about = u"about"_s;
    const QString find = u"find"_s;
    QTest::newRow("count") << u"count"_s << false << main << main;
    QTest::newRow("count, About open") << u"count"_s << true << main << about;
    QTest::newRow("count, in the About window") << u"count"_s << true << about << about;
    QTest::newRow("farewell") << u"farewell"_s << false << main << main;
    QTest::newRow("farewell, About open") << u"farewell"_s << true << main << about;
    QTest::newRow("file error") << u"error"_s << false << main << main;
    QTest::newRow("file error, About open") << u"error"_s << true << main << about;
    QTest::newRow("Find finds nothing") << u"find"_s << false << find << find;
    QTest::newRow("Find finds nothing, About open") << u"find"_s << true << find << about;
    QTest::newRow("Save's notice, About open") << u"save"_s << true << main << about;
}

void tst_Boxes::owner()
{
    QFETCH(QString, command);
    QFETCH(bool, about);
    QFETCH(QString, active);
    QFETCH(QString, owner);

    Form1->RichEdit->setPlainText(u"汉字"_s);
    if (command == u"find"_s) {
        Form1->L1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->FindDialog->dialog()));
        Form1->FindDialog->SetFindText(u"不在文中"_s);
    }
    if (about) {
        Form2->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
    }
    const QHash<QString, QWidget *> windows {
            {u"main"_s, Form1}, {u"about"_s, Form2}, {u"find"_s, Form1->FindDialog->dialog()}};
    QVERIFY(becomesActive(windows.value(active)));

    QList<QWindow *> parents;
    m_driver.onBox([&](QMessageBox *box) {
        parents.append(box->isVisible() ? box->windowHandle()->transientParent() : nullptr);
    });
    if (command == u"save"_s)
        m_driver.answer(ModalDriver::cancel());
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        if (command == u"count"_s)
            Form1->T2->trigger();
        else if (command == u"farewell"_s)
            Form1->close();
        else if (command == u"error"_s)
            OpenFiles({m_dir.filePath(u"missing.txt"_s)});
        else if (command == u"find"_s)
            emit Form1->FindDialog->OnFind(Form1->FindDialog);
        else if (command == u"save"_s)
            Form1->S1->trigger();
    });
    m_driver.onBox(nullptr);

    QVERIFY(!boxes.isEmpty());
    QCOMPARE(parents.size(), boxes.size());
    for (QWindow *parent : std::as_const(parents))
        QCOMPARE(parent, windows.value(owner)->windowHandle());
}

PENLARK_WINDOW_TEST_MAIN(tst_Boxes)
#include "tst_boxes.moc"
