#pragma once

#include <QByteArray>
#include <QMutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

// Passes connections to a server on 127.0.0.1 through, on a thread of its own, and once armed
// cuts the connection that carries the server's next answer holding a marker (a statement's
// completion tag such as "INSERT 0 1"): the answer never arrives, as when the network fails
// right after the server did the work. Connections made after the cut pass through again.
// Stalled, it passes nothing either way on the connections it carries, as a network that went
// silent, until it is resumed.
class CuttingProxy {
public:
    explicit CuttingProxy(quint16 serverPort)
        : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(m_listener, 16) == 0 && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { pump(); });
    }

    ~CuttingProxy()
    {
        m_stop = true;
        m_thread.join();
        for (const Pair& pair : m_pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
        ::close(m_listener);
    }

    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }

    void cutAfterAnswer(const QByteArray& marker)
    {
        QMutexLocker locker(&m_lock);
        m_marker = marker;
        m_cut = false;
    }

    bool hasCut() const { return m_cut; }

    void stall(bool stalled) { m_stalled = stalled; }

private:
    struct Pair {
        int client;
        int server;
    };

    int connectToServer() const
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_serverPort);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket);
            return -1;
        }
        return socket;
    }

    // Whether the server's answer is the one to lose; disarms when it is.
    bool losesAnswer(const QByteArray& answer)
    {
        QMutexLocker locker(&m_lock);
        if (m_marker.isEmpty() || !answer.contains(m_marker))
            return false;
        m_marker.clear();
        return true;
    }

    void pump()
    {
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
            const short events = m_stalled ? 0 : POLLIN;
            for (const Pair& pair : m_pairs) {
                watched.push_back({pair.client, events, 0});
                watched.push_back({pair.server, events, 0});
            }
            if (::poll(watched.data(), watched.size(), 50) <= 0)
                continue;
            std::vector<Pair> alive;
            if (watched[0].revents & POLLIN) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                const int server = client >= 0 ? connectToServer() : -1;
                if (server >= 0)
                    alive.push_back({client, server});
                else if (client >= 0)
                    ::close(client);
            }
            for (std::size_t i = 0; i < m_pairs.size(); ++i) {
                const Pair pair = m_pairs[i];
                bool open = true;
                for (const bool fromServer : {false, true}) {
                    const pollfd& polled = watched[1 + 2 * i + (fromServer ? 1 : 0)];
                    if (!open || m_stalled || !(polled.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const int from = fromServer ? pair.server : pair.client;
                    const int to = fromServer ? pair.client : pair.server;
                    const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
                    if (got <= 0) {
                        open = false;
                        continue;
                    }
                    if (fromServer && losesAnswer(QByteArray(buffer.data(), qsizetype(got)))) {
                        m_cut = true;
                        open = false;
                        continue;
                    }
                    ::send(to, buffer.data(), std::size_t(got), MSG_NOSIGNAL);
                }
                if (open) {
                    alive.push_back(pair);
                } else {
                    ::close(pair.client);
                    ::close(pair.server);
                }
            }
            m_pairs = alive;
        }
    }

    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listener = -1;
    std::vector<Pair> m_pairs;
    QMutex m_lock;
    QByteArray m_marker;
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stalled{false};
    std::thread m_thread;
};
