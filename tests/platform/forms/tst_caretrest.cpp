// SPDX-License-Identifier: MIT
// The caret stops blinking once nobody has touched the keyboard or the mouse
// for a while, stays shown, and blinks again at the next input; a desktop
// that has blinking off keeps it off.
#include "CaretRest.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Counts the repaints of the editing area, where the caret is drawn.
class Repaints : public QObject
{
public:
    explicit Repaints(QWidget *viewport) { viewport->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

using Input = std::function<void(QPlainTextEdit *)>;

} // namespace

Q_DECLARE_METATYPE(Input)

class tst_CaretRest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restsAndWakes_data();
    void restsAndWakes();
    void blinkingOffStaysOff();

private:
    std::unique_ptr<QPlainTextEdit> m_edit;
    int m_flashTime = 0;
};

void tst_CaretRest::init()
{
    m_flashTime = QApplication::cursorFlashTime();
    QVERIFY(m_flashTime > 0);
    m_edit = std::make_unique<QPlainTextEdit>(QStringLiteral("一行字"));
    m_edit->show();
    m_edit->activateWindow();
    m_edit->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(m_edit.get()));
}

void tst_CaretRest::cleanup()
{
    m_edit.reset();
    QApplication::setCursorFlashTime(m_flashTime);
}

void tst_CaretRest::restsAndWakes_data()
{
    QTest::addColumn<Input>("input");
    QTest::newRow("a key") << Input([](QPlainTextEdit *edit) { QTest::keyClick(edit, Qt::Key_End); });
    QTest::newRow("a click") << Input([](QPlainTextEdit *edit) {
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    });
    QTest::newRow("the wheel") << Input([](QPlainTextEdit *edit) {
        const QPointF at(5, 5);
        QWheelEvent wheel(at, edit->viewport()->mapToGlobal(at), {}, QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit->viewport(), &wheel);
    });
    QTest::newRow("an input method") << Input([](QPlainTextEdit *edit) {
        QInputMethodEvent composing(QStringLiteral("ni"), {});
        QApplication::sendEvent(edit, &composing);
    });
}

void tst_CaretRest::restsAndWakes()
{
    QFETCH(Input, input);
    auto rest = std::make_unique<CaretRest>(1500ms); // three blinks
    Repaints repaints(m_edit->viewport());

    // Blinking at first, then at rest: shown, and never repainted again.
    QTRY_VERIFY_WITH_TIMEOUT(repaints.count >= 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rest->resting(), 5000);
    QCOMPARE(QApplication::cursorFlashTime(), 0);
    QTest::qWait(100);
    repaints.count = 0;
    QTest::qWait(1500);
    QCOMPARE(repaints.count, 0);

    // Input puts the desktop's blinking back, until the next rest.
    input(m_edit.get());
    QVERIFY(!rest->resting());
    QCOMPARE(QApplication::cursorFlashTime(), m_flashTime);
    repaints.count = 0;
    QTRY_VERIFY_WITH_TIMEOUT(repaints.count >= 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rest->resting(), 5000);

    // Going while at rest, it leaves the blinking as it found it.
    rest.reset();
    QCOMPARE(QApplication::cursorFlashTime(), m_flashTime);
}

void tst_CaretRest::blinkingOffStaysOff()
{
    QApplication::setCursorFlashTime(0);
    const CaretRest rest(100ms);
    QTest::qWait(400);
    QVERIFY(!rest.resting());
    QTest::keyClick(m_edit.get(), Qt::Key_End);
    QCOMPARE(QApplication::cursorFlashTime(), 0);
}

QTEST_MAIN(tst_CaretRest)
#include "tst_caretrest.moc"
