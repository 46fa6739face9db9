#include "spot_item.h"

#include <QPainter>
#include <cmath>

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

namespace {

bool isFinite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m13()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.m23()) && std::isfinite(t.m31()) && std::isfinite(t.m32()) &&
           std::isfinite(t.m33());
}

}  // namespace

void SpotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // A spot whose position is not finite has no place on the device: the scene may still ask
    // it to paint, since the device rectangle of NaN is no rectangle at all.
    if (!isFinite(painter->deviceTransform()))
        return;
    painter->save();
    painter->setPen(root ? rootPen(root, *this) : pen());
    painter->drawPath(crossPath());
    painter->restore();
}
