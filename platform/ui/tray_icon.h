#pragma once
// The tray icon of a program shell (program_shell.h): a QSystemTrayIcon that shows while the
// shell's trayVisible() holds and shows the shell's notifications as balloons. On a machine
// without a notification area (a run without a display) nobody would see either: each change of
// visibility and each notification goes to `log` as one line instead.
#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace ui {

class ProgramShell;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // The icon follows `shell` from now on (it starts as the shell says).
    TrayIcon(ProgramShell& shell, const QIcon& icon, const QString& toolTip, QObject* parent = nullptr);

    QSystemTrayIcon* icon() const { return icon_; }
    void setMenu(QMenu* menu);

    // Without a notification area: `log` receives `shownLine` or `hiddenLine` when the icon shows
    // or hides, and "title: text" for a notification (or for any notification while the icon is
    // hidden). Without `log`, nothing is written.
    void setHeadlessLog(std::function<void(const QString& line)> log, const QString& shownLine,
                        const QString& hiddenLine);

private:
    void follow(bool visible);
    void showNotification(const QString& title, const QString& text);

    QSystemTrayIcon* icon_ = nullptr;
    std::function<void(const QString&)> log_;
    QString shownLine_;
    QString hiddenLine_;
};

} // namespace ui
