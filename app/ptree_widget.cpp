/*
 * Defines the constructors and destructors of the tree widget and its pointer-carrying item; each
 * only hands its arguments to Qt's base class.
 */
#include "ptree_widget.h"

PTreeWidget::PTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

PTreeWidget::~PTreeWidget() = default;

// Made with the plain item type, so type() does not tell these items apart from plain ones.
TreeWidgetPredPtrItem::TreeWidgetPredPtrItem(QTreeWidgetItem* parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
}

TreeWidgetPredPtrItem::TreeWidgetPredPtrItem(QTreeWidgetItem* parent, const QStringList& strings)
    : QTreeWidgetItem(parent, strings, QTreeWidgetItem::Type)
{
}

TreeWidgetPredPtrItem::~TreeWidgetPredPtrItem() = default;
