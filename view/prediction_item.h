// Scene items of the prediction overlay: one rotated ellipse per reflection, the invisible
// root of an overlay set that carries the set's pen, and the painter that draws the set's items.
#pragma once
#include <QAbstractGraphicsShapeItem>
#include <QPainterPath>
#include <QPen>
#include <cstdint>

// One predicted reflection: an ellipse outline centred on the item's position, stroked with the
// root's pen at the item's own opacity; a flagged item is highlighted in the complementary colour.
class PredictionItem : public QAbstractGraphicsShapeItem {
public:
    // The item is placed at (x, y) of its parent (the set's root) with semi-axis a along `angle`
    // degrees and b perpendicular to it. Without a parent it joins `scene` when one is given.
    PredictionItem(int flag, QGraphicsItem* parent, QGraphicsScene* scene, double x, double y, double a,
                   double b, double angle, double alpha);
    ~PredictionItem() override;

    QRectF boundingRect() const override;
    // The filled ellipse: hit tests count every point inside it.
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The pen that paint() strokes with; "ell:pen-size" is read on each call.
    QPen outlinePen() const;

    // The ellipse outline in item coordinates; empty when a size or the angle is not finite.
    // Built when asked for rather than kept: a path per item, with the paint engine's cache of
    // it, would cost kilobytes per reflection.
    QPainterPath outline() const;

    // The reflection the ellipse stands for, which its label shows.
    void setReflection(int32_t h, int32_t k, int32_t l, double resolution);
    int32_t millerH() const { return h; }
    int32_t millerK() const { return k; }
    int32_t millerL() const { return l; }
    double resolution() const { return dSpacing; }

private:
    double angle;
    double alpha;
    int32_t flag;
    double a;
    double b;
    QRectF bounds;        // of outline(), worked out once
    QGraphicsItem* root;  // the parent, not owned
    int32_t h = 0, k = 0, l = 0;
    double dSpacing = 0;
};

class SetPainter;

// The parent of one overlay set's items. It draws nothing; its pen is the set's pen, which the
// items read when they paint. Its items carry Qt's ItemHasNoContents flag, so that the scene keeps
// no painting records for them (hit tests still find them by their shapes); the root's
// SetPainter, next to it in the scene, paints them.
class PredictionItemRoot : public QAbstractGraphicsShapeItem {
public:
    explicit PredictionItemRoot(QGraphicsItem* parent = nullptr, QGraphicsScene* scene = nullptr);
    ~PredictionItemRoot() override;

    // The union of the children's bounds.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    friend class SetPainter;
    SetPainter* itemPainter;  // owned; in the root's scene while the root is a top-level item there
};

// Paints the items of one set root as the scene would paint each of them on its own. It stacks
// just above its root, among the scene's top-level items.
class SetPainter : public QGraphicsItem {
public:
    explicit SetPainter(PredictionItemRoot* root);
    ~SetPainter() override;

    // What the scene's views show, so that no part of a view is painted without it.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    friend class PredictionItemRoot;
    PredictionItemRoot* root;  // not owned; null once the root is gone
};

// The pen of the set whose root is `root` (the item's own pen when there is no root).
QPen rootPen(const QGraphicsItem* root, const QAbstractGraphicsShapeItem& item);

// Joins an item that is fully built to its parent, or to the scene when it has no parent: the
// scene indexes it once, with its final geometry.
void attachItem(QGraphicsItem* item, QGraphicsItem* parent, QGraphicsScene* scene);
