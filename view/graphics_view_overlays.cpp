// Overlay building of the image view: one root per set carrying the set's pen, one item per
// selected record with its label, the labels gathered at a point, and fixed labels.
#include <QDebug>
#include <QGraphicsScene>
#include <QPen>
#include <iostream>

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

void GraphicsView::showOverlays(std::vector<PredictionOverlaySet> predictions, std::vector<SpotOverlaySet> spots)
{
    // Without an index: Qt's tree index costs a few hundred bytes per item and its rebuild at
    // every frame change, while a walk over the items of one frame to paint or hover is cheap.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    int k = 1;
    for (const PredictionOverlaySet& set : predictions) {
        PredictionItemRoot* root = makeSetRoot(set.colour);
        for (const PredictionRecord& r : set.records) {
            auto* item = new PredictionItem(r.flag, root, scene, r.x, r.y, r.a, r.b, r.angle, r.alpha);
            setItemLabel(item, root, predictionLabel(r));
        }
        std::cout << "Predictions in set " << k++ << " : " << set.records.size() << std::endl;
    }
    k = 1;
    for (const SpotOverlaySet& set : spots) {
        PredictionItemRoot* root = makeSetRoot(set.colour);
        for (const SpotRecord& s : set.records) {
            auto* item = new SpotItem(QPointF(s.x, s.y), s.intensity, root, scene);
            setItemLabel(item, root, spotLabel(s.intensity));
        }
        std::cout << "Spots in set " << k++ << " : " << set.records.size() << std::endl;
    }
    // One repaint for the whole overlay, not one per item.
    scene->update(QRectF());
}

void GraphicsView::clearOverlays()
{
    for (QGraphicsItem* root : setRoots) {
        scene->removeItem(root);
        delete root;
    }
    setRoots.clear();
    itemLabels.clear();
}

QVector<QPair<QString, QString>> GraphicsView::labelLinesAt(const QPointF& point) const
{
    QVector<QPair<QString, QString>> lines;
    for (QGraphicsItem* item : scene->items(point)) {
        auto it = itemLabels.constFind(item);
        if (it != itemLabels.constEnd())
            lines.append(qMakePair(it.value().first->pen().color().name(), it.value().second));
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
