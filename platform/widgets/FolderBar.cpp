/*
 * Shows groups as the top-level items of one QTreeWidget and links as their children, and turns
 * clicks on links into signals that carry the caller's key. Groups are addressed by their position
 * in the tree, links by key through links_, which points at items the tree owns. The map and the
 * tree therefore have to change together, as addLink() and clear() do. The highlight is plain item
 * formatting: setCurrentLink() takes it off the item current_ names before putting it on the next.
 */
#include "platform/widgets/FolderBar.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace widgets {

namespace {
// The key alone cannot tell a link from a group: a group has no data under this role and toInt()
// would give 0, which a caller may use as a key. The second role marks the links.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kIsLinkRole = Qt::UserRole + 2;
} // namespace

FolderBar::FolderBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(12);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::NoSelection);
    tree_->setFocusPolicy(Qt::StrongFocus);
    // Long captions lose their middle, so that a count at the end stays in sight.
    tree_->setTextElideMode(Qt::ElideMiddle);
    tree_->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(tree_);
    // A group has nothing stored under kIsLinkRole, so toBool() gives false and a click on its
    // caption ends here.
    auto activate = [this](QTreeWidgetItem* item) {
        if (!item || !item->data(0, kIsLinkRole).toBool())
            return;
        Q_EMIT linkClicked(item->data(0, kKeyRole).toInt());
    };
    connect(tree_, &QTreeWidget::itemClicked, this, [activate](QTreeWidgetItem* i, int) { activate(i); });
    connect(tree_, &QTreeWidget::itemActivated, this, [activate](QTreeWidgetItem* i, int) { activate(i); });
    // The tree sends these signals for a change made in code too, so groupToggled also follows a
    // setGroupExpanded() that changes the state.
    connect(tree_, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* i) { Q_EMIT groupToggled(tree_->indexOfTopLevelItem(i), true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* i) { Q_EMIT groupToggled(tree_->indexOfTopLevelItem(i), false); });
}

// tree_->clear() deletes the items, so the pointers in links_ must go with them.
void FolderBar::clear() {
    tree_->clear();
    links_.clear();
    current_ = -1;
}

// The returned index is the position in the tree. Groups are appended, so earlier indexes hold
// until clear().
int FolderBar::addGroup(const QString& caption, const QString& hint) {
    auto* g = new QTreeWidgetItem(tree_, QStringList{caption});
    QFont f = g->font(0);
    f.setBold(true);
    g->setFont(0, f);
    g->setToolTip(0, hint.isEmpty() ? caption : hint);
    g->setFlags(Qt::ItemIsEnabled);
    // Expansion is kept by the view, so it can be set because the constructor above already put
    // the item into the tree.
    g->setExpanded(true);
    return tree_->indexOfTopLevelItem(g);
}

void FolderBar::setGroupCaption(int group, const QString& caption) {
    if (QTreeWidgetItem* g = tree_->topLevelItem(group))
        g->setText(0, caption);
}

QString FolderBar::groupCaption(int group) const {
    QTreeWidgetItem* g = tree_->topLevelItem(group);
    return g ? g->text(0) : QString();
}

bool FolderBar::isGroupExpanded(int group) const {
    QTreeWidgetItem* g = tree_->topLevelItem(group);
    return g && g->isExpanded();
}

void FolderBar::setGroupExpanded(int group, bool expanded) {
    if (QTreeWidgetItem* g = tree_->topLevelItem(group))
        g->setExpanded(expanded);
}

int FolderBar::groupCount() const {
    return tree_->topLevelItemCount();
}

// A group index out of range adds nothing. Keys have to be unique across the groups: on a repeated
// key links_ points at the new item, and the older row stays in the tree out of reach of the calls
// that take a key.
void FolderBar::addLink(int group, int key, const QString& caption, const QIcon& icon) {
    QTreeWidgetItem* g = tree_->topLevelItem(group);
    if (!g)
        return;
    auto* l = new QTreeWidgetItem(g, QStringList{caption});
    l->setIcon(0, icon);
    l->setData(0, kKeyRole, key);
    l->setData(0, kIsLinkRole, true);
    l->setFlags(Qt::ItemIsEnabled);
    l->setToolTip(0, caption);
    links_.insert(key, l);
}

void FolderBar::setLinkCaption(int key, const QString& caption) {
    if (QTreeWidgetItem* l = links_.value(key)) {
        l->setText(0, caption);
        l->setToolTip(0, caption);
    }
}

QString FolderBar::linkCaption(int key) const {
    QTreeWidgetItem* l = links_.value(key);
    return l ? l->text(0) : QString();
}

void FolderBar::setLinkVisible(int key, bool visible) {
    if (QTreeWidgetItem* l = links_.value(key))
        l->setHidden(!visible);
}

// False for an unknown key. A link inside a collapsed group still counts as visible, since this
// asks for the item's own hidden flag.
bool FolderBar::isLinkVisible(int key) const {
    QTreeWidgetItem* l = links_.value(key);
    return l && !l->isHidden();
}

QSize FolderBar::sizeHint() const {
    QSize size = QWidget::sizeHint();
    // Each visible caption as the tree's delegate lays it out (icon, margins, the item's font),
    // behind its indentation; the current link is drawn bold and underlined, so a link is measured so.
    QStyleOptionViewItem option;
    option.initFrom(tree_);
    option.font = tree_->font();
    const int icon = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
    option.decorationSize = tree_->iconSize().isValid() ? tree_->iconSize() : QSize(icon, icon);
    int widest = 0;
    for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = tree_->topLevelItem(g);
        // Index -1 stands for the group's own row, the rest for its links. Links of collapsed
        // groups are measured too, so opening a group needs no more width.
        for (int i = -1; i < group->childCount(); ++i) {
            const QTreeWidgetItem* item = i < 0 ? group : group->child(i);
            if (item->isHidden())
                continue;
            const QModelIndex index =
                tree_->model()->index(i < 0 ? g : i, 0, i < 0 ? QModelIndex() : tree_->model()->index(g, 0));
            int width = tree_->itemDelegate()->sizeHint(option, index).width();
            if (i >= 0) {
                QFont bold = item->font(0);
                bold.setBold(true);
                bold.setUnderline(true);
                // The delegate measured the item in its present font; this adds what bold would
                // need on top. A caption 100 wide that is 108 in bold adds 8, and the current
                // link, already bold, adds 0.
                width += QFontMetrics(bold).horizontalAdvance(item->text(0)) -
                         QFontMetrics(item->font(0)).horizontalAdvance(item->text(0));
            }
            // With the indentation of 12 a group's caption starts at 12 and a link's at 24.
            const int depth = i < 0 ? 1 : 2; // the root is decorated
            widest = std::max(widest, depth * tree_->indentation() + width);
        }
    }
    // The scroll bar's width is counted even while the bar is hidden, so captions still fit once
    // it appears.
    const int content = widest + 2 * tree_->frameWidth() + tree_->verticalScrollBar()->sizeHint().width();
    size.setWidth(std::max(size.width(), content));
    return size;
}

// A key without a link, such as -1, leaves no row highlighted but is still what currentLink()
// returns. The old item must be reset before current_ is overwritten, as that is the one record of
// which row carries the highlight.
void FolderBar::setCurrentLink(int key) {
    if (QTreeWidgetItem* old = links_.value(current_)) {
        QFont f = old->font(0);
        f.setBold(false);
        f.setUnderline(false);
        old->setFont(0, f);
        // An empty brush hands the colour back to the tree's own palette.
        old->setBackground(0, QBrush());
        old->setForeground(0, QBrush());
    }
    current_ = key;
    if (QTreeWidgetItem* l = links_.value(key)) {
        QFont f = l->font(0);
        f.setBold(true);
        f.setUnderline(true);
        l->setFont(0, f);
        l->setBackground(0, tree_->palette().color(QPalette::Highlight));
        l->setForeground(0, tree_->palette().color(QPalette::HighlightedText));
        // Scrolling to a link in a collapsed group opens that group, which sends groupToggled.
        tree_->scrollToItem(l);
    }
}

} // namespace widgets
