// Scene item of the spot overlay: a small cross at an observed spot.
#pragma once
#include <QAbstractGraphicsShapeItem>
#include <QPainterPath>

class SpotItem : public QAbstractGraphicsShapeItem {
public:
    // The cross is centred at `pos` of its parent (the set's root), two scene units out along
    // each diagonal. Without a parent it joins `scene` when one is given.
    SpotItem(const QPointF& pos, const double& intensity, QGraphicsItem* parent, QGraphicsScene* scene);
    ~SpotItem() override;

    // The square the cross spans; as there is no shape of its own, hit tests use this square.
    QRectF boundingRect() const override;
    // Stroked exactly with the set's pen: no opacity of its own, no "ell:pen-size".
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    double spotIntensity() const { return intensity; }

    // The cross in item coordinates. Every spot draws this one path: a path of its own per spot
    // would carry its own copy and its own cache of what the paint engine made of it.
    static const QPainterPath& crossPath();

private:
    double intensity;
    QGraphicsItem* root;  // the parent, not owned
};
