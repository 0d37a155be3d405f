/*
 * Plays the client side of a password and command exchange over loopback TCP, and offers listening
 * and port checks. WireSocket owns the descriptor, while the read helpers turn a timeout into one
 * deadline on a monotonic clock and share receive_some for each wait. wire_exchange chains
 * connect, banner, password, verdict, command and reply in that order.
 */
#include "wire.h"

#include "protocol.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

WireSocket::~WireSocket() { reset(); }

WireSocket &WireSocket::operator=(WireSocket &&other) noexcept
{
    // Without this check, self-assignment would close the descriptor that the object should keep.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int WireSocket::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void WireSocket::reset()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

// Milliseconds on a clock that wall-time changes don't move: 2 s and 345678901 ns give 2345.
static long long now_ms()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

static sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

WireSocket wire_connect(int port, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // Each attempt takes a new socket, since one whose connect failed can't be portably
        // reused; the old one closes as the loop body ends.
        WireSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = loopback(port);
        if (connect(socket.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return socket;
        if (now_ms() >= deadline)
            return WireSocket();
        usleep(10000);
    }
}

bool wire_send(const WireSocket &socket, const std::string &bytes)
{
    return send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One receive of what is there, waiting at most until deadline; -1 on time-out.
static ssize_t receive_some(int fd, char *into, size_t room, long long deadline)
{
    struct pollfd wait = {fd, POLLIN, 0};
    long long left = deadline - now_ms();
    if (left < 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
        return -1;
    ssize_t got = recv(fd, into, room, 0);
    // A receive error such as a reset counts as a close, so callers see -1 only when the wait
    // ended without anything to read.
    return got < 0 ? 0 : got;
}

std::string wire_read_exactly(const WireSocket &socket, size_t count, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    std::string bytes;
    char chunk[4096];
    while (bytes.size() < count) {
        // Never asks for more than is missing, so later bytes stay queued for the next read. A
        // count of 5000 asks for 4096 first, then 904 if that chunk came full.
        size_t room = count - bytes.size() < sizeof chunk ? count - bytes.size() : sizeof chunk;
        ssize_t got = receive_some(socket.fd(), chunk, room, deadline);
        if (got <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
}

std::string wire_read_to_close(const WireSocket &socket, int timeout_ms, bool *closed)
{
    long long deadline = now_ms() + timeout_ms;
    std::string bytes;
    char chunk[4096];
    for (;;) {
        ssize_t got = receive_some(socket.fd(), chunk, sizeof chunk, deadline);
        if (got <= 0) {
            if (closed)
                *closed = got == 0;
            return bytes;
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
}

bool wire_stays_open(const WireSocket &socket, int wait_ms)
{
    struct pollfd wait = {socket.fd(), POLLIN, 0};
    // Zero means the whole wait passed without an event; data, a close or an error all make poll
    // return something else.
    return poll(&wait, 1, wait_ms) == 0;
}

// Each waiting step gets its own timeout_ms, so the default 5000 can add up to about 20 seconds. A
// failed connect returns empty strings and closed as false.
WireExchange wire_exchange(const std::string &password, const std::string &command, int timeout_ms)
{
    WireExchange result;
    WireSocket socket = wire_connect(REMOTE_PORT, timeout_ms);
    if (!socket.valid())
        return result;
    result.banner = wire_read_exactly(socket, PROTO_BANNER_LEN, timeout_ms);
    wire_send(socket, password);
    result.verdict = wire_read_exactly(socket, 1, timeout_ms);
    if (result.verdict == "1") {
        wire_send(socket, command);
        result.reply = wire_read_to_close(socket, timeout_ms, &result.closed);
    } else {
        // Without a "1" the command is not sent and reply stays empty, but the close is still
        // awaited to fill in closed.
        wire_read_to_close(socket, timeout_ms, &result.closed);
    }
    return result;
}

int wire_listen(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 5) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool wire_port_free(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool free_now = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return free_now;
}
