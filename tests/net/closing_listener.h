// A loopback port that takes connections and closes them at once: the TLS handshake fails before any
// request byte is written. It counts the connections and notes when each came.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

class ClosingListener {
public:
    ClosingListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Value initialization leaves sin_port at 0, so bind takes a free loopback port that
        // getsockname reads back for port(). Any failing step throws.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("closing listener: no loopback port");
        port_ = ntohs(addr.sin_port);
        // The accept loop runs on its own thread and records each arrival time under mutex_, so
        // accepted() can copy the list from the test thread while connections still come in.
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;  // shut down
                {
                    std::lock_guard g(mutex_);
                    accepted_.push_back(std::chrono::steady_clock::now());
                }
                ::close(client);
            }
        });
    }
    ~ClosingListener() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes accept()
        thread_.join();
        ::close(fd_);
    }
    // Copying is deleted because the thread holds this.
    ClosingListener(const ClosingListener&) = delete;
    ClosingListener& operator=(const ClosingListener&) = delete;

    int port() const { return port_; }
    std::vector<std::chrono::steady_clock::time_point> accepted() const {
        std::lock_guard g(mutex_);
        return accepted_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> accepted_;
    std::thread thread_;
};
