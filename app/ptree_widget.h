// The class of the main window's set tree, and a tree item that carries one extra pointer.
#pragma once
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

// A QTreeWidget under its own class name, so that the form can name the tree's class.
class PTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit PTreeWidget(QWidget* parent = nullptr);
    ~PTreeWidget() override;
};

// A plain tree item with room for one pointer; the set tree itself uses plain items.
class TreeWidgetPredPtrItem : public QTreeWidgetItem {
public:
    explicit TreeWidgetPredPtrItem(QTreeWidgetItem* parent);
    TreeWidgetPredPtrItem(QTreeWidgetItem* parent, const QStringList& strings);
    ~TreeWidgetPredPtrItem() override;

    void* predPtr = nullptr;
};
