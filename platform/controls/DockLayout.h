// SPDX-License-Identifier: MIT
#pragma once

#include "Vcl.h"

#include <QLayout>
#include <QList>

// Docks the controls of a container to its edges, in the order they were
// docked: each takes the whole free width at the top or bottom with the
// height its size hint asks for, or the whole free height at the left or
// right with the width it asks for, and the client controls fill what is
// left. Hidden controls take no room. Controls that are not docked keep
// their own place. As in Qt's border layout example, a control that asks for
// another size (updateGeometry()) or is shown or hidden lays the container
// out again; unlike it, the edges are taken in docking order rather than
// once each, so two bars can share an edge.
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

    // The docked controls' size hints around the clients'.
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
