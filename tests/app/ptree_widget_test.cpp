// The set tree's own class and the pointer-carrying tree item.
#include <QMetaObject>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "ptree_widget.h"

namespace {

TEST(PTreeWidget, AnswersForItsOwnClassAndPassesTheRestOn)
{
    QWidget parent;
    auto* tree = new PTreeWidget(&parent);
    EXPECT_EQ(tree->parentWidget(), &parent);
    const QMetaObject* meta = tree->metaObject();
    EXPECT_STREQ(meta->className(), "PTreeWidget");
    EXPECT_EQ(meta->superClass(), &QTreeWidget::staticMetaObject);
    // Nothing of its own: no signals, slots or properties beyond the tree's.
    EXPECT_EQ(meta->methodOffset(), meta->methodCount());
    EXPECT_EQ(meta->propertyOffset(), meta->propertyCount());
    QObject* object = tree;
    EXPECT_EQ(qobject_cast<PTreeWidget*>(object), tree);
    EXPECT_TRUE(object->inherits("QTreeWidget"));
    EXPECT_NE(tree->qt_metacast("QTreeWidget"), nullptr);
    EXPECT_NE(tree->qt_metacast("PTreeWidget"), nullptr);
}

TEST(TreeWidgetPredPtrItem, StartsWithoutPointerUnderItsParent)
{
    QTreeWidget tree;
    auto* root = new QTreeWidgetItem(&tree, QStringList("predictions"));
    auto* bare = new TreeWidgetPredPtrItem(root);
    auto* named = new TreeWidgetPredPtrItem(root, QStringList{"p", "x"});
    for (TreeWidgetPredPtrItem* item : {bare, named}) {
        EXPECT_EQ(item->predPtr, nullptr);
        EXPECT_EQ(item->type(), QTreeWidgetItem::Type);
        EXPECT_EQ(item->parent(), root);
    }
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_EQ(named->text(0), "p");
    EXPECT_EQ(named->text(1), "x");
    EXPECT_TRUE(bare->text(0).isEmpty());
}

}  // namespace
