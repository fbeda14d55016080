// SPDX-License-Identifier: MIT
#pragma once

#include "Vcl.h"

#include <QLayout>
#include <QList>

// Docks the controls of a container to its edges, in the order they were
// docked: each takes the whole free width at the top or bottom with its own
// height, or the whole free height at the left or right with its own width,
// and the client controls fill what is left. Controls that are not docked
// keep their own place. Qt's border layout example, with the edges taken in
// order rather than once each.
class DockLayout : public QLayout
{
    Q_OBJECT

public:
    explicit DockLayout(QWidget *container);
    ~DockLayout() override;

    // Docks `control`, a child of the container, as `align` says; alNone
    // leaves it where it is. A control docked again keeps its turn.
    void setAlign(QWidget *control, Vcl::TAlign align);

    // Docks an item as a client.
    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;

    // The docked controls at their own sizes around the clients' size hint.
    QSize sizeHint() const override;
    // Nothing: the container can be made as small as its window lets it.
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Docked
    {
        QLayoutItem *item;
        Vcl::TAlign align;
    };
    QList<Docked> m_docked;
};
