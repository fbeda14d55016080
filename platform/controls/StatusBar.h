// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QVariantList>

// A panel of the status bar: a plain label that only the program writes.
class TStatusPanel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    QString Text() const { return text(); }
    void SetText(const QString &text) { setText(text); }
};

// The status bar: a row of panels of fixed widths, the last one reaching to
// the right edge. Nothing but the program writes into it: no status tips, no
// temporary messages.
//
// The bar places its panels itself and gives each a fixed size, so that a
// new text (the clock's, every second) repaints its panel and nothing else:
// a panel whose size may change would have the bar, and the window around
// it, laid out again for every text.
class TStatusBar : public QFrame
{
    Q_OBJECT
    // Each item: Text (string) and Width (integer).
    Q_PROPERTY(QVariantList Panels READ panelItems WRITE SetPanels)
    // The height the bar asks of the layout that docks it; without one, the
    // height its panels need.
    Q_PROPERTY(int Height READ height WRITE SetHeight)

public:
    TStatusBar();

    void SetHeight(int height);
    QSize sizeHint() const override;

    TStatusPanel *Panels(int index) const { return m_panels.at(index); }
    int PanelCount() const { return int(m_panels.size()); }

    QVariantList panelItems() const;
    void SetPanels(const QVariantList &items);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanels();

    QList<TStatusPanel *> m_panels;
    // The described width of each panel; the last one's is its least.
    QList<int> m_widths;
    int m_height = -1;
};
