// A folder bar: collapsible groups of links, each link with an icon, a caption and a numeric
// key chosen by the caller. The current link is drawn bold and underlined over a filled row.
// Groups can be kept at the bottom of the bar (after the others).
#pragma once

#include <QIcon>
#include <QMap>
#include <QString>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace widgets {

class FolderBar : public QWidget {
    Q_OBJECT
public:
    explicit FolderBar(QWidget* parent = nullptr);

    void clear();
    // A group (returns its index); its caption can change later.
    int addGroup(const QString& caption, const QString& hint = QString());
    void setGroupCaption(int group, const QString& caption);
    QString groupCaption(int group) const;
    bool isGroupExpanded(int group) const;
    void setGroupExpanded(int group, bool expanded);
    int groupCount() const;
    // A link with the caller's key in a group.
    void addLink(int group, int key, const QString& caption, const QIcon& icon = QIcon());
    void setLinkCaption(int key, const QString& caption);
    QString linkCaption(int key) const;
    void setLinkVisible(int key, bool visible);
    bool isLinkVisible(int key) const;
    void setCurrentLink(int key);
    int currentLink() const { return current_; }
    // The tree inside (for context menus and tests).
    QTreeWidget* tree() const { return tree_; }
    // Wide enough for every visible caption, the current link's bold one included.
    QSize sizeHint() const override;

Q_SIGNALS:
    void linkClicked(int key);
    // The user expanded or collapsed a group.
    void groupToggled(int group, bool expanded);

private:
    QTreeWidget* tree_ = nullptr;
    QMap<int, QTreeWidgetItem*> links_;
    int current_ = -1;
};

} // namespace widgets
