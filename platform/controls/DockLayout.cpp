// SPDX-License-Identifier: MIT
#include "DockLayout.h"

#include <QWidget>
#include <algorithm>

// Arranges a container's controls by cutting a strip for each docked one from the free rectangle,
// in list order, and giving the rest to the alClient ones. Order therefore matters: an earlier
// control takes the corners. setAlign maintains the list and rearranges at once, setGeometry does
// the cutting, and sizeHint adds the strips up in reverse. The layout owns its items, but not the
// widgets they wrap.
DockLayout::DockLayout(QWidget *container) : QLayout(container)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    // The container's own size decides; the layout never sets a minimum on it.
    setSizeConstraint(QLayout::SetNoConstraint);
}

DockLayout::~DockLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void DockLayout::setAlign(QWidget *control, Vcl::TAlign align)
{
    const auto docked = std::find_if(m_docked.begin(), m_docked.end(), [control](const Docked &d) {
        return d.item->widget() == control;
    });
    if (align == Vcl::alNone) {
        if (docked != m_docked.end()) {
            // Only the layout item is deleted. The widget stays a child of the container and is no
            // longer moved by the layout.
            delete docked->item;
            m_docked.erase(docked);
        }
    } else if (docked != m_docked.end()) {
        // The control keeps its place in the list, so a new edge does not change its turn.
        docked->align = align;
    } else {
        addChildWidget(control);
        m_docked.append({new QWidgetItem(control), align});
    }
    invalidate();
    activate();
}

void DockLayout::addItem(QLayoutItem *item)
{
    // Items added through Qt's general layout calls carry no alignment, so they fill the remaining
    // area.
    m_docked.append({item, Vcl::alClient});
}

QLayoutItem *DockLayout::itemAt(int index) const
{
    return index >= 0 && index < m_docked.size() ? m_docked.at(index).item : nullptr;
}

QLayoutItem *DockLayout::takeAt(int index)
{
    return index >= 0 && index < m_docked.size() ? m_docked.takeAt(index).item : nullptr;
}

int DockLayout::count() const
{
    return int(m_docked.size());
}

QSize DockLayout::sizeHint() const
{
    QSize client(0, 0);
    for (const Docked &d : m_docked) {
        // Client controls share one rectangle, so the largest hint counts in each direction, not
        // the sum.
        if (d.align == Vcl::alClient && !d.item->isEmpty())
            client = client.expandedTo(d.item->sizeHint());
    }
    // From the innermost out: each docked control wraps what lies inside it.
    QSize size = client;
    // With a 200x30 top bar, then a 50x100 left bar, then a 100x80 client, the size grows from
    // 100x80 to 150x100 and then to 200x130.
    for (auto it = m_docked.crbegin(); it != m_docked.crend(); ++it) {
        if (it->item->isEmpty())
            continue;
        const QSize own = it->item->sizeHint();
        switch (it->align) {
        case Vcl::alTop:
        case Vcl::alBottom:
            size = QSize(std::max(size.width(), own.width()), size.height() + own.height());
            break;
        case Vcl::alLeft:
        case Vcl::alRight:
            size = QSize(size.width() + own.width(), std::max(size.height(), own.height()));
            break;
        case Vcl::alNone:
        case Vcl::alClient:
            break;
        }
    }
    return size;
}

QSize DockLayout::minimumSize() const
{
    return QSize(0, 0);
}

// Bars that ask for more than the window has (a window made very small)
// get what is left, the first docked first, down to nothing: the free
// rectangle never turns inside out.
void DockLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QRect free = rect;
    for (const Docked &d : std::as_const(m_docked)) {
        if (d.item->isEmpty())
            continue;
        // A bar 30 high with 20 left gets 20, and the next gets 0. The lower bound turns an
        // invalid negative hint into zero.
        const QSize own = d.item->sizeHint().boundedTo(free.size()).expandedTo(QSize(0, 0));
        switch (d.align) {
        case Vcl::alTop:
            d.item->setGeometry(QRect(free.left(), free.top(), free.width(), own.height()));
            free.setTop(free.top() + own.height());
            break;
        case Vcl::alBottom:
            // QRect's bottom() is the last row inside, hence the + 1: for rows 0 to 99 and a bar
            // 20 high, the bar starts at 80 and the free area ends at 79.
            d.item->setGeometry(QRect(free.left(), free.bottom() + 1 - own.height(), free.width(),
                                      own.height()));
            free.setBottom(free.bottom() - own.height());
            break;
        case Vcl::alLeft:
            d.item->setGeometry(QRect(free.left(), free.top(), own.width(), free.height()));
            free.setLeft(free.left() + own.width());
            break;
        case Vcl::alRight:
            d.item->setGeometry(
                    QRect(free.right() + 1 - own.width(), free.top(), own.width(), free.height()));
            free.setRight(free.right() - own.width());
            break;
        case Vcl::alNone:
        case Vcl::alClient:
            break;
        }
    }
    // Clients wait for a second pass because bars listed after them also reduce the free area.
    for (const Docked &d : std::as_const(m_docked)) {
        if (d.align == Vcl::alClient && !d.item->isEmpty())
            d.item->setGeometry(free);
    }
}
