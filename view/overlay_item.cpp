#include "overlay_item.h"

#include <QGraphicsScene>
#include <QPainter>

#include "settings.h"

OverlayItem::OverlayItem(QGraphicsItem* parent, QGraphicsScene* scene) : QGraphicsTextItem(parent)
{
    if (scene && !parent)
        scene->addItem(this);
}

OverlayItem::~OverlayItem() = default;

void OverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (toPlainText().isEmpty())
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    // Read at every paint: the box colour is a setting, not a property of the label.
    const int red = setting_integer(settings, "overlay:rgba:r", 255);
    const int green = setting_integer(settings, "overlay:rgba:g", 255);
    const int blue = setting_integer(settings, "overlay:rgba:b", 255);
    const int alpha = setting_integer(settings, "overlay:rgba:a", 230);
    const QColor colour(red, green, blue, alpha);
    painter->setBrush(QBrush(colour, Qt::SolidPattern));
    painter->drawRect(boundingRect());
    painter->restore();
    QGraphicsTextItem::paint(painter, option, widget);
}
