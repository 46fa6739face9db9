// The set tree's own class at work as the form's tree, and the pointer-carrying tree item.
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "ptree_widget.h"

namespace {

TEST(PTreeWidget, IsAWholeTreeThatTheFormFindsByItsClass)
{
    QWidget parent;
    auto* tree = new PTreeWidget(&parent);
    EXPECT_EQ(tree->parentWidget(), &parent);
    EXPECT_EQ(parent.findChild<PTreeWidget*>(), tree);

    // The main window switches sets on the tree's activation signal: Return on an item gives it.
    auto* item = new QTreeWidgetItem(tree, QStringList{"predictions", "x"});
    std::vector<std::pair<QTreeWidgetItem*, int>> activated;
    QObject::connect(tree, &QTreeWidget::itemActivated,
                     [&](QTreeWidgetItem* i, int column) { activated.emplace_back(i, column); });
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    tree->setCurrentItem(item, 1);
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].first, item);
    EXPECT_EQ(activated[0].second, 1);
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
