/*
 * Draws an SVG picture in a widget; each paint takes its place from PictureRect, so the picture
 * follows the widget's size.
 */
#include "svgimage.h"

#include <QPainter>

TSvgImage::TSvgImage(const QString& pSvgPath, QWidget* pParent)
    : QWidget(pParent)
    , FRenderer(pSvgPath)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRectF TSvgImage::PictureRect() const
{
    const QSizeF lSize = FRenderer.defaultSize().scaled(size(), Qt::KeepAspectRatio);
    // Half the space left over goes before the picture: 200 x 100 in a 200 x 200 widget starts at
    // y = 50.
    return {(width() - lSize.width()) / 2.0, (height() - lSize.height()) / 2.0, lSize.width(),
            lSize.height()};
}

void TSvgImage::paintEvent(QPaintEvent* pEvent)
{
    QPainter lPainter(this);
    lPainter.setRenderHint(QPainter::Antialiasing);
    FRenderer.render(&lPainter, PictureRect());
}
