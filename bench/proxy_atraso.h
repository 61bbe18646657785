// A TCP proxy in front of the HTTP service that delays every piece of data by a fixed time in each
// direction (a LAN or VPN between client and server), and counts the requests that go through it.
#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

// Accepts clients on a loopback port chosen by the system and opens one connection to the upstream
// port for each. Every pair of sockets gets two queues, one per direction, with a reader thread
// that stamps each piece with its due time and a writer thread that sends it once that time comes.
// The end of a stream travels the same way, after the data queued before it. The object owns the
// sockets and threads until its destructor, which blocks until all of them have ended.
class ProxyAtraso {
public:
    ProxyAtraso(quint16 upstreamPort, int delayMs) : upstream_(upstreamPort), delay_(delayMs) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd_, 64);
        // Port 0 let the system choose, so the real number has to be read back from the socket.
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because the thread uses the listening socket and members that must already
        // be set up.
        acceptor_ = std::thread([this] { accept(); });
    }
    ~ProxyAtraso() {
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
        // Once the acceptor has ended, no new sockets or threads can be added, so the lists below
        // are final.
        acceptor_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            // Shutting the sockets down wakes readers blocked in recv; they close their queues,
            // which lets the writers finish. A writer still waits for the due time of what is
            // queued, so this can take about one delay.
            for (int fd : fds_)
                ::shutdown(fd, SHUT_RDWR);
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
        // Closed only after the joins, so that no thread can use a descriptor number the system
        // has given to something else.
        for (int fd : fds_)
            ::close(fd);
    }
    ProxyAtraso(const ProxyAtraso&) = delete;
    ProxyAtraso& operator=(const ProxyAtraso&) = delete;

    quint16 port() const { return port_; }
    // Requests sent through the proxy so far (request lines seen from the clients).
    int requests() const { return requests_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Clock::time_point due;
        QByteArray data;
    };
    struct Queue {
        std::mutex m;
        std::condition_variable cv;
        std::deque<Piece> pieces;
        bool closed = false;
    };

    void accept() {
        for (;;) {
            const int c = ::accept(listenFd_, nullptr, nullptr);
            if (c < 0)
                return;
            const int up = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(upstream_);
            // With the upstream unreachable, the client sees its connection accepted and then
            // closed, and the proxy goes on to the next one.
            if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(c);
                ::close(up);
                continue;
            }
            // Without this, small writes could be held back to be merged, adding time beyond the
            // fixed delay.
            int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(up, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex_);
            fds_.push_back(c);
            fds_.push_back(up);
            // Each queue is shared by one reader and one writer and is freed when the later of the
            // two ends.
            auto toServer = std::make_shared<Queue>();
            auto toClient = std::make_shared<Queue>();
            threads_.emplace_back([this, c, toServer] { read(c, *toServer, true); });
            threads_.emplace_back([this, up, toServer] { write(up, *toServer); });
            threads_.emplace_back([this, up, toClient] { read(up, *toClient, false); });
            threads_.emplace_back([this, c, toClient] { write(c, *toClient); });
        }
    }

    void read(int fd, Queue& q, bool fromClient) {
        QByteArray tail;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            QByteArray piece(buffer, n);
            if (fromClient) {
                // Request lines end in " HTTP/1.1"; a line may be split between two pieces.
                const QByteArray look = tail + piece;
                requests_ += int(look.count(" HTTP/1.1\r\n"));
                // Ten bytes are one fewer than the pattern has, so a match cut in two is completed
                // by the next piece, while one already counted cannot count again.
                tail = piece.right(10);
            }
            std::lock_guard lock(q.m);
            // The delay runs from arrival, not from the previous send: with 25 ms, pieces read at
            // 0 and 1 ms are due at 25 and 26 ms.
            q.pieces.push_back({Clock::now() + std::chrono::milliseconds(delay_), std::move(piece)});
            q.cv.notify_one();
        }
        std::lock_guard lock(q.m);
        q.closed = true;
        q.cv.notify_one();
    }

    void write(int fd, Queue& q) {
        for (;;) {
            Piece p;
            {
                std::unique_lock lock(q.m);
                q.cv.wait(lock, [&] { return !q.pieces.empty() || q.closed; });
                // Empty after the wait means closed, so pieces queued before the close are still
                // taken first.
                if (q.pieces.empty())
                    break;
                p = std::move(q.pieces.front());
                q.pieces.pop_front();
            }
            // Sleeps without the lock, so the reader can keep queueing and stamping pieces
            // meanwhile.
            std::this_thread::sleep_until(p.due);
            qsizetype off = 0;
            while (off < p.data.size()) {
                const ssize_t n =
                    ::send(fd, p.data.constData() + off, size_t(p.data.size() - off), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += n;
            }
        }
        ::shutdown(fd, SHUT_WR);
    }

    quint16 upstream_;
    int delay_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
};

} // namespace bench
