/*
 * Relays HTTP between clients and a server on the loopback interface, with one accepting thread
 * and one worker thread per client connection. Each worker loops in serve: it frames a request by
 * Content-Length, takes the next scripted act and either answers itself or sends the request on
 * over a fresh upstream connection. The script is one queue for all connections, so acts go to
 * requests in the order the workers reach it, whichever connection they came on. Tests steer and
 * inspect the workers through state kept under one mutex, and destruction stops accepting, wakes
 * the waiting workers and joins them.
 */
#pragma once
// A TCP proxy in front of the HTTP service whose behaviour is scripted per request: pass it
// on, answer 403 or 500 itself, close before reading it, close after the server executed it,
// hold the server's answer until released, or hang. It also records every request byte that went through, and
// can stop and start listening (a server that cannot be reached).
#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class FaultProxy {
public:
    enum class Act { Pass, Forbidden, Error500, CloseBeforeRead, CloseAfterExecute, Hang, HoldAnswer };

    explicit FaultProxy(quint16 upstreamPort) : upstream_(upstreamPort) { listen(0); }
    ~FaultProxy() {
        stopListening();
        {
            // Set under the mutex so that a worker in HoldAnswer cannot test the flag, miss the
            // notification and then sleep for good.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            holdCv_.notify_all();
        }
        for (int fd : openConnections())
            ::shutdown(fd, SHUT_RDWR);
        // The threads are joined outside the lock because serve takes the mutex once more as it
        // ends; joining while holding it would deadlock.
        std::vector<std::thread> ws;
        {
            std::lock_guard lock(mutex_);
            ws.swap(workers_);
        }
        for (auto& w : ws)
            w.join();
    }

    quint16 port() const { return port_; }
    // Acts for the next requests, in order; afterwards every request passes.
    void script(std::initializer_list<Act> acts) {
        std::lock_guard lock(mutex_);
        for (Act a : acts)
            script_.push_back(a);
    }
    QByteArray recorded() const {
        std::lock_guard lock(mutex_);
        return recorded_;
    }
    int requests() const { return requests_; }
    // HoldAnswer: how many answers the server gave that wait in the proxy; release lets the oldest
    // one go on to the client.
    int held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag: a release made before any answer is held is kept, and the
        // next HoldAnswer passes without waiting.
        ++released_;
        holdCv_.notify_all();
    }

    // Stops listening and drops the open connections: the server cannot be reached.
    void stopListening() {
        // The exchange lets a second call, such as the destructor's after a test has already
        // stopped the proxy, skip the descriptor. The shutdown is what wakes the thread blocked in
        // accept, so the join below can finish.
        const int fd = listenFd_.exchange(-1);
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        if (acceptor_.joinable())
            acceptor_.join();
        for (int c : openConnections())
            ::shutdown(c, SHUT_RDWR);
    }
    // Call it after stopListening, which frees the port. Binding the same number again lets
    // clients reconnect to the address they already have.
    void startListening() { listen(port_); }

private:
    void listen(quint16 port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Without address reuse, binding the old port again could fail while earlier connections
        // linger in TIME_WAIT.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            return;
        }
        // Port 0 lets the system choose, so the number actually bound is read back and kept for
        // port() and for a restart.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listenFd_ = fd;
        acceptor_ = std::thread([this, fd] {
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0)
                    return;
                std::lock_guard lock(mutex_);
                connections_.push_back(c);
                workers_.emplace_back([this, c] { serve(c); });
            }
        });
    }

    std::vector<int> openConnections() {
        std::lock_guard lock(mutex_);
        return connections_;
    }

    // Takes one whole message off the front of buffer; bytes beyond it stay there for the next
    // call. With the blank line found at index 40 and Content-Length 5, the message is 40 + 4 + 5
    // = 49 bytes. Without that header the body counts as empty. False means the peer closed or
    // failed before a message was complete.
    static bool readRequest(int fd, QByteArray& buffer, QByteArray& request) {
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                qsizetype length = 0;
                for (const QByteArray& line : buffer.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer.size() >= end + 4 + length) {
                    request = buffer.left(end + 4 + length);
                    buffer.remove(0, end + 4 + length);
                    return true;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, n);
        }
    }

    static QByteArray readResponse(int fd) {
        QByteArray buffer, response;
        readRequest(fd, buffer, response); // same framing: headers and Content-Length
        return response;
    }

    static void sendAll(int fd, const QByteArray& data) {
        qsizetype off = 0;
        while (off < data.size()) {
            // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed peer into an error instead of a SIGPIPE that would end the test process.
            const ssize_t n = ::send(fd, data.constData() + off, size_t(data.size() - off), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += n;
        }
    }

    // Returns only once the server has answered in full or the connection has ended; empty when it
    // could not connect or no complete answer came.
    QByteArray forward(const QByteArray& request) {
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(upstream_);
        QByteArray response;
        if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            sendAll(up, request);
            response = readResponse(up);
        }
        ::close(up);
        return response;
    }

    // The length is taken from the body, so the 403 body used below, 41 bytes long, goes out with
    // Content-Length: 41.
    static QByteArray answer(int status, const QByteArray& reason, const QByteArray& body) {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
               "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    }

    void serve(int fd) {
        QByteArray buffer;
        for (;;) {
            Act act = Act::Pass;
            {
                std::lock_guard lock(mutex_);
                // This act has to be claimed before reading, so it is only looked for at the front
                // of the queue; any other act stays there until a request has been read.
                if (!script_.empty() && script_.front() == Act::CloseBeforeRead) {
                    script_.pop_front();
                    act = Act::CloseBeforeRead;
                }
            }
            if (act == Act::CloseBeforeRead) {
                // Wait until the request starts arriving, then drop the connection unread.
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 5000);
                ++requests_;
                break;
            }
            QByteArray request;
            if (!readRequest(fd, buffer, request))
                break;
            ++requests_;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the act is carried out, so requests the proxy answers itself or
                // drops after reading are included. One dropped unread above raises requests_ but
                // adds nothing here.
                recorded_ += request;
                if (!script_.empty()) {
                    act = script_.front();
                    script_.pop_front();
                }
            }
            if (act == Act::Pass) {
                const QByteArray r = forward(request);
                // With no answer to pass on, the client sees its connection close.
                if (r.isEmpty())
                    break;
                sendAll(fd, r);
            } else if (act == Act::Forbidden) {
                sendAll(fd, answer(403, "Forbidden", "{\"errorCode\":403,\"errorText\":\"Forbidden\"}"));
            } else if (act == Act::Error500) {
                sendAll(fd, answer(500, "Internal Server Error",
                                   "{\"errorCode\":500,\"errorText\":\"disco do servidor cheio\"}"));
            } else if (act == Act::CloseBeforeRead) {
                // Reached when the act came to the front while this worker was already past the
                // check above, waiting for a request.
                break; // the server never sees it
            } else if (act == Act::CloseAfterExecute) {
                // Waiting for the answer and discarding it ensures that a server which replied had
                // handled the request before the client loses its connection.
                forward(request);
                break;
            } else if (act == Act::HoldAnswer) {
                const QByteArray r = forward(request);
                {
                    std::unique_lock lock(mutex_);
                    // Raised after forward returns, so a test that sees held() go up knows the
                    // upstream exchange is over.
                    ++held_;
                    holdCv_.wait(lock, [this] { return released_ > 0 || stopping_; });
                    --held_;
                    if (released_ > 0)
                        --released_;
                }
                if (r.isEmpty())
                    break;
                sendAll(fd, r);
            } else if (act == Act::Hang) {
                // The short poll bounds how long stopping_ goes unnoticed; peeking detects a
                // client that gave up without consuming its bytes.
                while (!stopping_) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 50) > 0) {
                        char c;
                        if (::recv(fd, &c, 1, MSG_PEEK) <= 0)
                            break;
                    }
                }
                break;
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        // Leaves the list so that later shutdown rounds skip this number, which the system may
        // give to another socket.
        std::lock_guard lock(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
    }

    quint16 upstream_;
    quint16 port_ = 0;
    std::atomic<int> listenFd_{-1};
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    // Guards the workers, connections, script, recording and hold counters; the atomics above can
    // be read without it.
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> connections_;
    std::deque<Act> script_;
    QByteArray recorded_;
    std::condition_variable holdCv_;
    int held_ = 0, released_ = 0;
};
