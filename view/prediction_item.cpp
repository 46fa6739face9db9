#include "prediction_item.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QTransform>

#include "overlay_settings.h"

QPen rootPen(const QGraphicsItem* root, const QAbstractGraphicsShapeItem& item)
{
    // Roots are the set roots built with the overlay; any other shape item lends its pen too.
    if (const auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(root))
        return shape->pen();
    return item.pen();
}

void attachItem(QGraphicsItem* item, QGraphicsItem* parent, QGraphicsScene* scene)
{
    if (parent)
        item->setParentItem(parent);
    else if (scene)
        scene->addItem(item);
}

PredictionItem::PredictionItem(int flag, QGraphicsItem* parent, QGraphicsScene* scene, double x, double y,
                               double a, double b, double angle, double alpha)
    : QAbstractGraphicsShapeItem(nullptr), angle(angle), alpha(alpha), flag(flag), a(a), b(b), root(parent)
{
    setPos(x, y);
    // The unit-square ellipse scaled to the semi-axes, moved onto the origin and rotated.
    QPainterPath unit;
    unit.addEllipse(QRectF(-1, -1, 1, 1));
    QTransform t;
    t.rotate(angle, Qt::ZAxis);
    t.translate(a, b);
    t.scale(2 * a, 2 * b);
    path = t.map(unit);
    attachItem(this, parent, scene);
}

PredictionItem::~PredictionItem() = default;

QRectF PredictionItem::boundingRect() const { return path.boundingRect(); }

QPainterPath PredictionItem::shape() const { return path; }

QPen PredictionItem::outlinePen() const
{
    QPen p = pen();
    if (!root)
        return p;
    p = rootPen(root, *this);
    QColor colour = p.color();
    double width = overlaySetting("ell:pen-size", 3);
    colour.setAlphaF(alpha);
    if (flag != 0) {
        colour.setRgb(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
        width *= 1.5;
    }
    p.setWidthF(width);
    p.setColor(colour);
    return p;
}

void PredictionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setPen(outlinePen());
    painter->drawPath(path);
    painter->restore();
}

PredictionItemRoot::PredictionItemRoot(QGraphicsItem* parent, QGraphicsScene* scene)
    : QAbstractGraphicsShapeItem(parent)
{
    if (!parent && scene)
        scene->addItem(this);
}

PredictionItemRoot::~PredictionItemRoot() = default;

QRectF PredictionItemRoot::boundingRect() const { return childrenBoundingRect(); }

void PredictionItemRoot::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}
