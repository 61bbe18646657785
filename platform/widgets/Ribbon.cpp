/*
 * Keeps a tab bar and a stack of pages in step by index: tab i, page i and pageLayouts_[i] belong
 * together, and addTab() appends to all three. A change in the tab bar drives the stack and is
 * passed on as currentTabChanged. Each page is a row of RibbonGroup widgets, and each group is a
 * row of columns above its caption. Buttons take their text, icon and state from a QAction.
 */
#include "platform/widgets/Ribbon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 0);
    outer->setSpacing(0);
    auto* body = new QWidget(this);
    row_ = new QHBoxLayout(body);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(2);
    outer->addWidget(body, 1);
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignHCenter);
    label->setObjectName(QStringLiteral("ribbonGroupCaption"));
    QPalette p = label->palette();
    // The caption borrows the disabled text colour while the label itself stays enabled.
    p.setColor(QPalette::WindowText, p.color(QPalette::Disabled, QPalette::WindowText));
    label->setPalette(p);
    outer->addWidget(label);
}

namespace {
QToolButton* buttonFor(QAction* action, QWidget* parent, Qt::ToolButtonStyle style, int iconSize) {
    auto* b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(style);
    b->setAutoRaise(true);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setObjectName(action->objectName());
    // The menu is looked up once, here, so it has to be set on the action before the button is
    // added.
    if (action->menu())
        b->setPopupMode(QToolButton::InstantPopup);
    return b;
}
} // namespace

// Forgetting smallColumn_ closes the open column: the next small button starts a new one to the
// right of this button. The column widget itself stays in the row.
QToolButton* RibbonGroup::addLarge(QAction* action) {
    smallColumn_ = nullptr;
    auto* b = buttonFor(action, this, Qt::ToolButtonTextUnderIcon, 32);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    b->setMinimumWidth(56);
    row_->addWidget(b);
    return b;
}

// Fills the open column up to three buttons, then starts another: seven small buttons in a row
// give columns of 3, 3 and 1. smallCount_ may be stale while smallColumn_ is null, and is reset
// when the new column is made.
QToolButton* RibbonGroup::addSmall(QAction* action) {
    if (!smallColumn_ || smallCount_ == 3) {
        smallColumn_ = new QWidget(this);
        auto* col = new QVBoxLayout(smallColumn_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        row_->addWidget(smallColumn_);
        smallCount_ = 0;
    }
    auto* b = buttonFor(action, smallColumn_, Qt::ToolButtonTextBesideIcon, 16);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    static_cast<QVBoxLayout*>(smallColumn_->layout())->addWidget(b);
    // A full column ends in a stretch, which pushes its three buttons to the top.
    if (++smallCount_ == 3)
        static_cast<QVBoxLayout*>(smallColumn_->layout())->addStretch();
    return b;
}

void RibbonGroup::addWidget(QWidget* widget) {
    smallColumn_ = nullptr;
    row_->addWidget(widget);
}

void RibbonGroup::addSeparator() {
    smallColumn_ = nullptr;
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row_->addWidget(line);
}

Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    pages_ = new QStackedWidget(this);
    pages_->setFrameShape(QFrame::StyledPanel);
    // One fixed height for the stack, so changing tabs does not move what lies below the ribbon.
    pages_->setFixedHeight(96);
    layout->addWidget(tabs_);
    layout->addWidget(pages_);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
        // QTabBar uses -1 for no current tab; the stack then keeps its page.
        if (i >= 0)
            pages_->setCurrentIndex(i);
        Q_EMIT currentTabChanged(i);
    });
}

// The tab comes last because QTabBar makes the first one current at once, and the handler then
// needs page 0 to exist. The stretch stays at the end of the row and holds the groups to the left.
int Ribbon::addTab(const QString& caption) {
    auto* page = new QWidget(pages_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    row->addStretch();
    pageLayouts_ << row;
    pages_->addWidget(page);
    return tabs_->addTab(caption);
}

// Returns null for a tab that does not exist. Groups go in before the closing stretch.
RibbonGroup* Ribbon::addGroup(int tab, const QString& caption) {
    QHBoxLayout* row = pageLayouts_.value(tab);
    if (!row)
        return nullptr;
    auto* g = new RibbonGroup(caption, pages_->widget(tab));
    // A count of 1 is the stretch alone, so the first group gets no line. For the second the count
    // is 2: the line goes in at 1 and the group at 2, still ahead of the stretch.
    if (row->count() > 1) {
        auto* line = new QFrame(pages_->widget(tab));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        row->insertWidget(row->count() - 1, line);
    }
    row->insertWidget(row->count() - 1, g);
    return g;
}

void Ribbon::setTabVisible(int tab, bool visible) {
    tabs_->setTabVisible(tab, visible);
}

bool Ribbon::isTabVisible(int tab) const {
    return tabs_->isTabVisible(tab);
}

// The tab bar sends no signal when the tab is already current, so the page is set here as well.
void Ribbon::setCurrentTab(int tab) {
    tabs_->setCurrentIndex(tab);
    pages_->setCurrentIndex(tab);
}

int Ribbon::currentTab() const {
    return tabs_->currentIndex();
}

int Ribbon::count() const {
    return tabs_->count();
}

QString Ribbon::tabText(int tab) const {
    return tabs_->tabText(tab);
}

} // namespace widgets
