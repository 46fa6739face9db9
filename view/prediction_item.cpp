#include "prediction_item.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "graphics_view.h"
#include "settings.h"

QPen rootPen(const QGraphicsItem* root, const QAbstractGraphicsShapeItem& item)
{
    // Roots are the set roots built with the overlay; any other shape item lends its pen too.
    if (const auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(root))
        return shape->pen();
    return item.pen();
}

void attachItem(QGraphicsItem* item, QGraphicsItem* parent, QGraphicsScene* scene)
{
    // A set root's painter paints its items: for an item that paints on its own, Qt keeps a
    // record of where it was drawn in every view, over a kilobyte per item.
    if (dynamic_cast<PredictionItemRoot*>(parent))
        item->setFlag(QGraphicsItem::ItemHasNoContents);
    if (parent)
        item->setParentItem(parent);
    else if (scene)
        scene->addItem(item);
}

namespace {

// Outlines up to this size on the device are stroked whole. Qt's stroker flattens the whole
// outline, at a cost that grows with its length on the device, also where it lies far outside
// the picture: an ellipse of millions of pixels took seconds.
constexpr double kWholeOutline = 32768;
// A larger outline is cut into pieces of at most this size, of which only those near the
// picture are stroked.
constexpr double kPiece = 2048;
// Halvings of a piece before it counts as beyond the precision of doubles, and pieces examined
// per outline at most: bounds on the work whatever the sizes.
constexpr int kMaxDepth = 96;
constexpr int kMaxPieces = 1 << 14;

struct Cubic {
    QPointF p0, p1, p2, p3;
};

QRectF hull(const Cubic& c)
{
    const double left = std::min({c.p0.x(), c.p1.x(), c.p2.x(), c.p3.x()});
    const double right = std::max({c.p0.x(), c.p1.x(), c.p2.x(), c.p3.x()});
    const double top = std::min({c.p0.y(), c.p1.y(), c.p2.y(), c.p3.y()});
    const double bottom = std::max({c.p0.y(), c.p1.y(), c.p2.y(), c.p3.y()});
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Unlike QRectF::intersects, a flat rectangle (a straight piece) still counts.
bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// Appends to `out` the pieces of c whose control points come near `visible`, halving c (which
// leaves the curve as it is) until the pieces are small. A curve lies within the hull of its
// control points, so nothing that shows is dropped.
void keepVisiblePieces(const Cubic& c, const QRectF& visible, int depth, int& budget, QPainterPath& out)
{
    if (--budget < 0 || depth > kMaxDepth)
        return;
    const QRectF h = hull(c);
    if (!overlaps(h, visible))
        return;
    if (h.width() <= kPiece && h.height() <= kPiece) {
        if (out.elementCount() == 0 || out.currentPosition() != c.p0)
            out.moveTo(c.p0);
        out.cubicTo(c.p1, c.p2, c.p3);
        return;
    }
    const QPointF p01 = (c.p0 + c.p1) / 2, p12 = (c.p1 + c.p2) / 2, p23 = (c.p2 + c.p3) / 2;
    const QPointF p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2;
    const QPointF mid = (p012 + p123) / 2;
    keepVisiblePieces({c.p0, p01, p012, mid}, visible, depth + 1, budget, out);
    keepVisiblePieces({mid, p123, p23, c.p3}, visible, depth + 1, budget, out);
}

// The area of the device that painting can reach, in device pixels.
QRectF paintableArea(QPainter* painter)
{
    const QPaintDevice* device = painter->device();
    QRectF area(0, 0, device->width(), device->height());
    if (painter->hasClipping())
        area &= painter->deviceTransform().mapRect(painter->clipBoundingRect());
    return area;
}

// Strokes `path` (an ellipse of cubic curves, `bounds` its bounding rectangle) with `pen`: as it is
// when it is of a usual size; otherwise only the pieces near the paintable area, in device
// coordinates, and nothing when it lies wholly outside that area.
void strokeOutline(QPainter* painter, const QPainterPath& path, const QRectF& bounds, const QPen& pen)
{
    const QTransform toDevice = painter->deviceTransform();
    const QRectF onDevice = toDevice.mapRect(bounds);
    if (!std::isfinite(onDevice.left()) || !std::isfinite(onDevice.top()) || !std::isfinite(onDevice.right()) ||
        !std::isfinite(onDevice.bottom()))
        return;
    if (onDevice.width() <= kWholeOutline && onDevice.height() <= kWholeOutline) {
        painter->setPen(pen);
        painter->drawPath(path);
        return;
    }
    bool invertible = false;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    if (!invertible)
        return;
    // A margin for the pen's width on the device, which a pen that is not cosmetic takes from the
    // item's scale.
    const double scale = pen.isCosmetic() ? 1.0 : std::sqrt(std::abs(toDevice.determinant()));
    const double margin = std::max(1.0, pen.widthF()) * scale + 4;
    const QRectF visible = paintableArea(painter).adjusted(-margin, -margin, margin, margin);
    if (!overlaps(onDevice, visible))
        return;
    const QPainterPath devicePath = toDevice.map(path);
    QPainterPath pieces;
    int budget = kMaxPieces;
    QPointF start;
    for (int i = 0; i < devicePath.elementCount(); ++i) {
        const QPainterPath::Element e = devicePath.elementAt(i);
        if (e.type == QPainterPath::CurveToElement && i + 2 < devicePath.elementCount()) {
            const QPointF p3 = devicePath.elementAt(i + 2);
            keepVisiblePieces({start, e, devicePath.elementAt(i + 1), p3}, visible, 0, budget, pieces);
            start = p3;
            i += 2;
        } else {
            start = e;
        }
    }
    painter->setPen(pen);
    painter->drawPath(fromDevice.map(pieces));
}

}  // namespace

PredictionItem::PredictionItem(int flag, QGraphicsItem* parent, QGraphicsScene* scene, double x, double y,
                               double a, double b, double angle, double alpha)
    : QAbstractGraphicsShapeItem(nullptr), angle(angle), alpha(alpha), flag(flag), a(a), b(b), root(parent)
{
    setPos(x, y);
    bounds = outline().boundingRect();
    attachItem(this, parent, scene);
}

QPainterPath PredictionItem::outline() const
{
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(angle))
        return QPainterPath();
    // One unit-square ellipse for all items, scaled to the semi-axes, moved onto the origin and
    // rotated.
    static const QPainterPath unit = [] {
        QPainterPath path;
        path.addEllipse(QRectF(-1, -1, 1, 1));
        return path;
    }();
    QTransform t;
    t.rotate(angle, Qt::ZAxis);
    t.translate(a, b);
    t.scale(2 * a, 2 * b);
    return t.map(unit);
}

PredictionItem::~PredictionItem() = default;

void PredictionItem::setReflection(int32_t h, int32_t k, int32_t l, double resolution)
{
    this->h = h;
    this->k = k;
    this->l = l;
    dSpacing = resolution;
}

QRectF PredictionItem::boundingRect() const { return bounds; }

QPainterPath PredictionItem::shape() const { return outline(); }

QPen PredictionItem::outlinePen() const
{
    QPen p = pen();
    if (!root)
        return p;
    p = rootPen(root, *this);
    QColor colour = p.color();
    double width = setting_number("ell:pen-size");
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
    strokeOutline(painter, outline(), bounds, outlinePen());
    painter->restore();
}

PredictionItemRoot::PredictionItemRoot(QGraphicsItem* parent, QGraphicsScene* scene)
    : QAbstractGraphicsShapeItem(parent), itemPainter(new SetPainter(this))
{
    // The root draws nothing, and its bounds, which one item far outside or not finite makes
    // huge or NaN, never decide whether anything of the set is drawn.
    setFlag(QGraphicsItem::ItemHasNoContents);
    if (!parent && scene)
        scene->addItem(this);
}

PredictionItemRoot::~PredictionItemRoot()
{
    if (itemPainter) {
        itemPainter->root = nullptr;
        delete itemPainter;
    }
}

QRectF PredictionItemRoot::boundingRect() const { return childrenBoundingRect(); }

void PredictionItemRoot::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

QVariant PredictionItemRoot::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // The painter follows the root into and out of a scene, just above it in the stacking order.
    if (change == ItemSceneHasChanged && itemPainter) {
        if (itemPainter->scene())
            itemPainter->scene()->removeItem(itemPainter);
        if (auto* now = value.value<QGraphicsScene*>(); now && !parentItem())
            now->addItem(itemPainter);
    }
    return QAbstractGraphicsShapeItem::itemChange(change, value);
}

SetPainter::SetPainter(PredictionItemRoot* root) : root(root)
{
    // The exposed area, for a view that does not say which region it paints.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
}

SetPainter::~SetPainter()
{
    if (root)
        root->itemPainter = nullptr;
}

QRectF SetPainter::boundingRect() const
{
    // Whatever a view shows, so that the scene asks the painter to paint whenever any part of a
    // view is painted; without a view, where the items are.
    QRectF shown;
    if (scene())
        for (const QGraphicsView* view : scene()->views())
            shown |= view->mapToScene(view->viewport()->rect()).boundingRect();
    if (shown.isEmpty() && root)
        return root->boundingRect();
    return shown;
}

namespace {

// The device pixels the scene deems an item to cover: its bounds made whole pixels as the scene
// makes them, widened by `adjust`. Far outside the range of int the scene's sides wrap around,
// and so do these, since the wrapped sides decide, there as here, whether the item is drawn.
QRect sceneDeviceRect(const QRectF& precise, int adjust)
{
    const QRect aligned = precise.toAlignedRect();
    const auto moved = [](int side, int by) {
        return static_cast<int>(static_cast<uint32_t>(side) + static_cast<uint32_t>(by));
    };
    return QRect(QPoint(moved(aligned.left(), -adjust), moved(aligned.top(), -adjust)),
                 QPoint(moved(aligned.right(), adjust), moved(aligned.bottom(), adjust)));
}

}  // namespace

void SetPainter::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (!root)
        return;
    // The items of the set, each drawn where and when the scene would draw it on its own: in
    // stacking order, with its own device transform, left out when the whole device pixels of
    // its bounds, widened as the view widens them, miss the region being painted.
    const QTransform viewTransform = painter->worldTransform();
    const auto* view = widget ? qobject_cast<const QGraphicsView*>(widget->parentWidget()) : nullptr;
    const int adjust = view && (view->optimizationFlags() & QGraphicsView::DontAdjustForAntialiasing) ? 1 : 2;
    QRegion exposed;
    if (const auto* own = qobject_cast<const GraphicsView*>(view))
        exposed = own->exposedRegion();
    else if (view)
        exposed = QRegion(viewTransform.mapRect(option->exposedRect).toAlignedRect());
    for (QGraphicsItem* child : root->childItems()) {
        if (!(child->flags() & QGraphicsItem::ItemHasNoContents) || !child->isVisible())
            continue;
        QTransform toDevice = child->sceneTransform();
        toDevice *= viewTransform;
        QRectF bounds = child->boundingRect();
        if (!bounds.width())
            bounds.adjust(-0.00001, 0, 0.00001, 0);
        if (!bounds.height())
            bounds.adjust(0, -0.00001, 0, 0.00001);
        const QRect device = sceneDeviceRect(toDevice.mapRect(bounds), adjust);
        if (view ? !exposed.intersects(device) : device.normalized().isEmpty())
            continue;
        painter->setWorldTransform(toDevice);
        child->paint(painter, option, widget);
    }
    painter->setWorldTransform(viewTransform);
}
