#pragma once
// Short numeric messages between the programs of one user on one machine, addressed by the
// receiving window's caption (the way the programs find each other's windows). Each program
// listens on a local socket in the user's private runtime folder; a message is one number from
// a set the receiver accepts, delivered asynchronously (the sender never waits for the handler).
#include <QObject>
#include <QSet>
#include <QString>

class QLocalServer;

namespace ui {

class WindowChannel : public QObject {
    Q_OBJECT
public:
    // Listens for messages to the window with this caption; only the codes in `accepted` are
    // delivered. A stale socket left by a program that died is replaced.
    WindowChannel(const QString& caption, QSet<int> accepted, QObject* parent = nullptr);
    ~WindowChannel() override;
    bool isListening() const;

    // Whether a window with that caption is listening now.
    static bool exists(const QString& caption);
    // Sends one code to the window with that caption; false when no such window listens.
    static bool send(const QString& caption, int code);
    // Where the socket of a caption lives.
    static QString socketPath(const QString& caption);

Q_SIGNALS:
    void received(int code);

private:
    QLocalServer* server_ = nullptr;
    QSet<int> accepted_;
};

} // namespace ui
