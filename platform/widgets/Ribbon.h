// A ribbon: a row of tabs, each page holding groups of tool buttons with the group's caption
// below. Every button shows a QAction, so the action's enabled state, visibility, text and
// shortcut are the button's: one place gates a command wherever it is reached from.
#pragma once

#include <QAction>
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace widgets {

class RibbonGroup : public QWidget {
    Q_OBJECT
public:
    explicit RibbonGroup(const QString& caption, QWidget* parent = nullptr);
    // A large button (icon above the text) or a small one (icon beside the text, stacked three
    // to a column).
    QToolButton* addLarge(QAction* action);
    QToolButton* addSmall(QAction* action);
    // Any other widget (a gallery, a list) as a column of its own.
    void addWidget(QWidget* widget);
    // A thin line between two parts of the group.
    void addSeparator();
    QString caption() const { return caption_; }

private:
    QHBoxLayout* row_ = nullptr;
    QWidget* smallColumn_ = nullptr;
    int smallCount_ = 0;
    QString caption_;
};

class Ribbon : public QWidget {
    Q_OBJECT
public:
    explicit Ribbon(QWidget* parent = nullptr);

    int addTab(const QString& caption);
    RibbonGroup* addGroup(int tab, const QString& caption);
    void setTabVisible(int tab, bool visible);
    bool isTabVisible(int tab) const;
    void setCurrentTab(int tab);
    int currentTab() const;
    int count() const;
    QString tabText(int tab) const;

Q_SIGNALS:
    void currentTabChanged(int tab);

private:
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QList<QHBoxLayout*> pageLayouts_;
};

} // namespace widgets
