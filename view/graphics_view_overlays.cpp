// Overlay building of the image view: one root per set carrying the set's pen, one item per
// selected record with its label, the labels gathered at a point, and fixed labels.
#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsScene>
#include <QPen>
#include <cstdlib>
#include <iostream>
#include <new>
#include <vector>

#include "graphics_view.h"
#include "overlay_item.h"
#include "overlay_labels.h"
#include "prediction_item.h"
#include "spot_item.h"

PredictionItemRoot* GraphicsView::makeSetRoot(QRgb colour)
{
    auto* root = new PredictionItemRoot(nullptr, scene);
    // Cosmetic: two screen pixels wide at every zoom.
    QPen pen{QColor(colour)};
    pen.setWidth(2);
    pen.setCosmetic(true);
    root->setPen(pen);
    addSetRoot(root);
    return root;
}

namespace {

// Items built between two checks of the memory left, and what a check asks for beyond the growth
// of the scene's lists: room for the items up to the next check, their labels and the paint.
constexpr std::size_t kItemsPerCheck = 4096;
constexpr std::size_t kCheckMargin = std::size_t(32) << 20;

// Whether more items still fit after `count` of them. The scene's and the root's lists of items
// grow by doubling, and a failure inside them would leave the scene half changed: the room they
// may take next is asked for beforehand and given back at once.
bool roomForMoreItems(std::size_t count)
{
    void* probe = std::malloc(count * 3 * 2 * sizeof(void*) + kCheckMargin);
    if (!probe)
        return false;
    std::free(probe);
    return true;
}

// Builds one item per record with `make` until the records end or memory runs short: a set that
// cannot be held whole is drawn as far as it fits, with one line that says so.
template <typename Record, typename Make>
void buildItems(const std::vector<Record>& records, const char* kind, int k, const Make& make)
{
    std::size_t built = 0;
    try {
        for (const Record& r : records) {
            if (built % kItemsPerCheck == 0 && !roomForMoreItems(built))
                throw std::bad_alloc();
            make(r);
            ++built;
        }
    } catch (const std::bad_alloc&) {
        std::cerr << kind << " in set " << k << " : out of memory, " << built << " of " << records.size()
                  << " drawn" << std::endl;
    }
}

}  // namespace

void GraphicsView::showOverlays(std::vector<PredictionOverlaySet> predictions, std::vector<SpotOverlaySet> spots)
{
    // Without an index: Qt's tree index costs a few hundred bytes per item and its rebuild at
    // every frame change, while a walk over the items of one frame to paint or hover is cheap.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    int k = 1;
    for (const PredictionOverlaySet& set : predictions) {
        PredictionItemRoot* root = makeSetRoot(set.colour);
        buildItems(set.records, "Predictions", k, [&](const PredictionRecord& r) {
            auto* item = new PredictionItem(r.flag, root, scene, r.x, r.y, r.a, r.b, r.angle, r.alpha);
            item->setReflection(r.h, r.k, r.l, r.resolution);
        });
        labelItemsOf(root);
        std::cout << "Predictions in set " << k++ << " : " << set.records.size() << '\n';
    }
    k = 1;
    for (const SpotOverlaySet& set : spots) {
        PredictionItemRoot* root = makeSetRoot(set.colour);
        buildItems(set.records, "Spots", k,
                   [&](const SpotRecord& s) { new SpotItem(QPointF(s.x, s.y), s.intensity, root, scene); });
        labelItemsOf(root);
        std::cout << "Spots in set " << k++ << " : " << set.records.size() << '\n';
    }
    // One flush for all the count lines: nothing else is printed in between, so they reach the
    // terminal or file in the same order as with a flush each, and start-up with a thousand sets
    // (half a million count lines) does not pay a write for every one.
    std::cout.flush();
    // One repaint for the whole overlay, not one per item.
    scene->update(QRectF());
}

void GraphicsView::clearOverlays()
{
    // The scene polishes new items later, from the event loop, and until then every removal
    // searches the list of items still waiting, removed ones included. Start-up loads set after
    // set before the event loop runs, so that list would grow with every refresh: let the scene
    // polish now. Removing the newest root first then keeps each removal short.
    QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    for (auto root = setRoots.rbegin(); root != setRoots.rend(); ++root) {
        scene->removeItem(*root);
        delete *root;
    }
    setRoots.clear();
    forgetItemLabels();
}

QVector<QPair<QString, QString>> GraphicsView::labelLinesAt(const QPointF& point) const
{
    QVector<QPair<QString, QString>> lines;
    for (QGraphicsItem* item : scene->items(point)) {
        auto it = itemLabels.constFind(item);
        if (it != itemLabels.constEnd()) {
            lines.append(qMakePair(it.value().first->pen().color().name(), it.value().second));
        } else if (selfLabelledRoots.contains(item->parentItem()) && hasOwnLabel(item)) {
            const auto* root = static_cast<const QAbstractGraphicsShapeItem*>(item->parentItem());
            lines.append(qMakePair(root->pen().color().name(), ownLabel(item)));
        }
    }
    return lines;
}

void GraphicsView::addOverlayLabel(QPointF point)
{
    qDebug() << point;
    auto* label = new OverlayItem(nullptr, scene);
    label->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    label->setFont(hoverLabel->font());
    label->setHtml(hoverLabelHtml(labelLinesAt(point)));
    label->setPos(point);
    scene->update(QRectF());
}
