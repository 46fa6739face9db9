// A rich-text label drawn on a translucent box: the view's hover label and fixed labels.
#pragma once
#include <QGraphicsTextItem>

class OverlayItem : public QGraphicsTextItem {
public:
    // With a scene and no parent the label joins that scene at once.
    explicit OverlayItem(QGraphicsItem* parent = nullptr, QGraphicsScene* scene = nullptr);
    ~OverlayItem() override;

    // Draws nothing while the text is empty; otherwise the box in the "overlay:rgba:*" colour,
    // then the text.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
