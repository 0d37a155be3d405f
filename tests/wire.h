// A test-side peer for the exchange over 127.0.0.1: connects, sends and receives
// with bounded waits, so a broken service fails a test instead of hanging it.
#ifndef KEZ_TEST_WIRE_H
#define KEZ_TEST_WIRE_H

#include <string>

// A connected socket, closed when the object dies.
class WireSocket {
public:
    WireSocket() = default;
    explicit WireSocket(int fd) : fd_(fd) {}
    ~WireSocket();
    WireSocket(WireSocket &&other) noexcept : fd_(other.release()) {}
    WireSocket &operator=(WireSocket &&other) noexcept;
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// Connects to 127.0.0.1:port, retrying refused attempts until timeout_ms has passed.
WireSocket wire_connect(int port, int timeout_ms);
bool wire_send(const WireSocket &socket, const std::string &bytes);
// Reads exactly `count` bytes, or fewer when the peer closes or time runs out.
std::string wire_read_exactly(const WireSocket &socket, size_t count, int timeout_ms);
// Reads until the peer closes; `closed` tells whether it did before the time ran out.
std::string wire_read_to_close(const WireSocket &socket, int timeout_ms, bool *closed = nullptr);
// True when nothing arrives and the peer keeps the connection open for wait_ms.
bool wire_stays_open(const WireSocket &socket, int wait_ms);

struct WireExchange {
    std::string banner;
    std::string verdict;
    std::string reply;
    bool closed = false; // the service closed the connection at the end
};

// One whole exchange with the service on port 4680.
WireExchange wire_exchange(const std::string &password, const std::string &command, int timeout_ms = 5000);

// Listens on 127.0.0.1:port (with address reuse); -1 when the port is taken.
int wire_listen(int port);
// True when port can be bound on every address, i.e. no one listens there.
bool wire_port_free(int port);

#endif
