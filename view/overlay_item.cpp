/*
 * Paints the view's rich-text labels. A label built with a scene and no parent adds itself to that
 * scene. Each paint fills its bounding rectangle in the colour of the four overlay:rgba settings,
 * then Qt draws the text over it.
 */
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
    // save and restore keep this pen and brush out of the text painting below.
    painter->save();
    painter->setPen(Qt::NoPen);
    // Read at every paint: the box colour is a setting, not a property of the label.
    const int red = setting_integer("overlay:rgba:r");
    const int green = setting_integer("overlay:rgba:g");
    const int blue = setting_integer("overlay:rgba:b");
    const int alpha = setting_integer("overlay:rgba:a");
    const QColor colour(red, green, blue, alpha);
    painter->setBrush(QBrush(colour, Qt::SolidPattern));
    painter->drawRect(boundingRect());
    painter->restore();
    QGraphicsTextItem::paint(painter, option, widget);
}
