/*
 * Keeps a system tray icon in step with a ProgramShell: the constructor copies the current
 * visibility, and two signal connections carry later changes and notifications. Whether a tray
 * exists is asked again at each event, so output can switch between icon and log.
 */
#include "platform/ui/tray_icon.h"

#include "platform/ui/program_shell.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace ui {

TrayIcon::TrayIcon(ProgramShell& shell, const QIcon& icon, const QString& toolTip, QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(icon, this)) {
    icon_->setToolTip(toolTip);
    // Set directly and not through follow(), so the starting state is never logged.
    icon_->setVisible(shell.trayVisible());
    connect(&shell, &ProgramShell::trayVisibleChanged, this, &TrayIcon::follow);
    connect(&shell, &ProgramShell::notification, this, &TrayIcon::showNotification);
}

void TrayIcon::setMenu(QMenu* menu) {
    // QSystemTrayIcon does not take ownership of the menu; the caller must keep it alive.
    icon_->setContextMenu(menu);
}

void TrayIcon::setHeadlessLog(std::function<void(const QString& line)> log, const QString& shownLine,
                              const QString& hiddenLine) {
    log_ = std::move(log);
    shownLine_ = shownLine;
    hiddenLine_ = hiddenLine;
}

void TrayIcon::follow(bool visible) {
    icon_->setVisible(visible);
    if (!QSystemTrayIcon::isSystemTrayAvailable() && log_)
        log_(visible ? shownLine_ : hiddenLine_);
}

void TrayIcon::showNotification(const QString& title, const QString& text) {
    if (QSystemTrayIcon::isSystemTrayAvailable() && icon_->isVisible())
        icon_->showMessage(title, text, QSystemTrayIcon::Information);
    else if (log_)
        log_(title + QStringLiteral(": ") + text);
}

} // namespace ui
