// SPDX-License-Identifier: MIT
#include "Graphics.h"

#include "SysUtils.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

namespace {

// Loads picture resources as icons with their natural size. A name ending in ".svg" gets an icon
// whose engine renders the drawing for each size asked of it, while any other name is loaded as a
// pixmap. The engine and its clones share one parsed renderer, which lives until the last of them
// is gone.
class SvgIconEngine : public QIconEngine
{
public:
    explicit SvgIconEngine(std::shared_ptr<QSvgRenderer> renderer) : m_renderer(std::move(renderer))
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // With a 16x16 rect and a ratio of 1.5, a 24x24 pixmap is rendered and then marked 1.5, so
        // it again covers 16x16 logical units.
        const qreal ratio = painter->device()->devicePixelRatioF();
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

    // Qt asks for the size in device pixels.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap drawn(size);
        // A new pixmap's contents are undefined, so it is cleared before the drawing goes over it.
        drawn.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is returned or handed to the
            // style.
            QPainter painter(&drawn);
            m_renderer->render(&painter, QRectF(QPointF(0, 0), size));
        }
        if (mode == QIcon::Normal || mode == QIcon::Active)
            return drawn;
        // The disabled and selected looks are derived by the application's style from the normal
        // drawing.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, drawn, &option);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new SvgIconEngine(m_renderer); }
    QString key() const override { return QStringLiteral("penlark-svg"); }

private:
    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace

TPicture TPicture::load(const QString &resource)
{
    if (resource.endsWith(QLatin1StringView(".svg"), Qt::CaseInsensitive)) {
        auto renderer = std::make_shared<QSvgRenderer>(resource);
        if (!renderer->isValid())
            throw Exception(QStringLiteral("picture '%1' cannot be read").arg(resource));
        // Read before the next line moves the renderer away.
        const QSize size = renderer->defaultSize();
        return {QIcon(new SvgIconEngine(std::move(renderer))), size};
    }
    const QPixmap pixmap(resource);
    if (pixmap.isNull())
        throw Exception(QStringLiteral("picture '%1' cannot be read").arg(resource));
    return {QIcon(pixmap), pixmap.size()};
}
