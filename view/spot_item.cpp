#include "spot_item.h"

#include <QPainter>

#include "prediction_item.h"

const QPainterPath& SpotItem::crossPath()
{
    static const QPainterPath cross = [] {
        QPainterPath path;
        path.moveTo(-2, -2);
        path.lineTo(2, 2);
        path.moveTo(-2, 2);
        path.lineTo(2, -2);
        return path;
    }();
    return cross;
}

SpotItem::SpotItem(const QPointF& pos, const double& intensity, QGraphicsItem* parent, QGraphicsScene* scene)
    : QAbstractGraphicsShapeItem(nullptr), intensity(intensity), root(parent)
{
    setPos(pos);
    attachItem(this, parent, scene);
}

SpotItem::~SpotItem() = default;

QRectF SpotItem::boundingRect() const { return QRectF(-2, -2, 4, 4); }

void SpotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setPen(root ? rootPen(root, *this) : pen());
    painter->drawPath(crossPath());
    painter->restore();
}
