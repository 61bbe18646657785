#pragma once
// The connection of a program to the HTTP service: record operations over HTTP with the same
// contract as the in-process engine, on one blocking libcurl handle per thread (keep-alive,
// deflate), a signed session shared by the threads, and the last error of each thread.
//
// Error texts: "" after a success; kCannotConnectText when the server could not be reached and
// nothing was sent; kForbiddenText when the session was refused; "<status> <text>" for other
// answers of the server; "request sent, no answer: ..." when the answer was lost after the
// request left (the caller must not repeat a write then); "request sent, answer stopped by its
// receiver" when a streaming call's receiver asked for no more.
//
// A refused session (403) on a request that may be repeated (a read, an update or delete by ID, a
// read-only query, a method called as idempotent) logs on again once and repeats the request, for
// every caller, unless a transaction was open (it ended with the session: the caller must see
// that). Threads that meet the same refusal together log on once between them.
#include "platform/orm/Rest.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rest {

class Client : public orm::Rest {
public:
    Client(const orm::Model& model, const QString& host, quint16 port,
           const QString& root = QStringLiteral("root"));
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void setServer(const QString& host, quint16 port);
    // The account the session logs on with. Only a key derived from the password is kept, once
    // the first log-on has learnt the account's salt.
    void setCredentials(const QString& user, const QString& password);
    // The account's password was changed by this very session: the session goes on until the
    // server ends it, and the log-on that follows derives its key from the new password.
    void passwordChanged(const QString& password);
    // Whether the server takes `password` for `user`, proven on a session of its own that ends at
    // once (the password never crosses the wire and no digest is read); empty when the server did
    // not answer the question (lastErrorText says why). The server and the time-outs are this
    // client's.
    std::optional<bool> checkPassword(const QString& user, const QString& password) const;
    void setTimeouts(int connectMs, int totalMs);
    // The total time-out of reads (records, lists, counts, read-only queries); 0 uses totalMs.
    void setReadTimeout(int ms);

    // Logs on (ending the previous session, if any); true on success.
    bool connect();
    void disconnect();
    bool isConnected() const;

    // How many requests (of every client of the process) were made on the application's main
    // thread so far: a window that never waits on the server leaves it as it was.
    static quint64 requestsOnMainThread();

    // The server's time stamp (no session needed): the link check.
    bool timeStamp(QString* out = nullptr);
    // True when the server offers the interface under the same contract text.
    bool checkInterface(const QString& name, const QString& contract);
    // A method service: its answer body, or nullopt (see lastErrorText()). An idempotent method
    // (the same call twice does what it does once) is repeated after a refused session.
    std::optional<QByteArray> callMethod(const QString& name, const QByteArray& body,
                                         bool idempotent = false);
    // A method whose answer is sent while it is made: each piece of a successful (2xx) answer's
    // body is handed to onData as it arrives (onData returns false to stop: the call then fails); a
    // plain answer that came deflated is inflated and handed over in one piece. An error answer's
    // text is read as callMethod reads it (lastErrorText). Returns false on any failure, including
    // an answer cut short.
    bool callMethodStreaming(const QString& name, const QByteArray& body,
                             const std::function<bool(QByteArrayView)>& onData);
    std::optional<QByteArray> callInterface(const QString& name, const QString& method,
                                            const QByteArray& body);

    // orm::Rest
    const orm::Model& model() const override;
    bool retrieve(orm::Record& record, qint64 id) override;
    std::unique_ptr<orm::ResultTable> select(const orm::TableDef& table, const QStringList& fields,
                                             const QString& where, const QVariantList& params) override;
    qint64 add(orm::Record& record, bool sendData, bool forceId) override;
    bool update(const orm::Record& record) override;
    bool remove(const orm::TableDef& table, qint64 id) override;
    std::optional<qint64> count(const orm::TableDef& table, const QString& where,
                                const QVariantList& params) override;
    bool sendBatch(const orm::Batch& batch, std::vector<qint64>* ids) override;
    bool transactionBegin() override;
    bool commit() override;
    bool rollback() override;
    bool inTransaction() const override;
    std::unique_ptr<orm::ResultTable> readOnlyQuery(const QString& sql, const QVariantList& params) override;
    QString lastErrorText() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rest
