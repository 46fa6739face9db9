#include "spot_item.h"

#include <QPainter>

#include "prediction_item.h"

SpotItem::SpotItem(const QPointF& pos, const double& intensity, QGraphicsItem* parent, QGraphicsScene* scene)
    : QAbstractGraphicsShapeItem(nullptr), intensity(intensity), root(parent)
{
    setPos(pos);
    path.moveTo(-2, -2);
    path.lineTo(2, 2);
    path.moveTo(-2, 2);
    path.lineTo(2, -2);
    attachItem(this, parent, scene);
}

SpotItem::~SpotItem() = default;

QRectF SpotItem::boundingRect() const { return path.boundingRect(); }

void SpotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setPen(root ? rootPen(root, *this) : pen());
    painter->drawPath(path);
    painter->restore();
}
