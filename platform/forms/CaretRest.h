// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Stops the text caret blinking once the user has left the keyboard and the
// mouse alone for a while, as GTK desktops do by default; the caret stays
// shown, and blinks again at the next key, click or input-method event.
// Left blinking, a caret repaints twice a second for as long as the program
// is open, which is most of what it costs when nobody uses it.
//
// It changes the application's cursor flash time: it sets it to 0 to rest
// and puts back what it was at the next input. A desktop that has blinking
// off stays so.
class CaretRest : public QObject
{
    Q_OBJECT

public:
    // GTK's default blink timeout.
    static constexpr std::chrono::milliseconds DefaultAfter {10000};

    explicit CaretRest(std::chrono::milliseconds after = DefaultAfter, QObject *parent = nullptr);
    ~CaretRest() override;

    // Whether the caret is at rest now.
    bool resting() const { return m_flashTime > 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rest();
    void wake();

    QTimer m_idle;
    // The flash time put back at the next input; 0 while the caret blinks.
    int m_flashTime = 0;
};
