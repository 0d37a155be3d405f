/*
 * Serves one scripted connection on its own thread: banner, one receive for the password, the
 * verdict, and after a '1' one receive for the command and the reply. The constructor listens and
 * starts the thread; finish and the destructor set the stop flag and join. The thread fills the
 * record without a lock, so finish reads it after the join.
 */
#include "fake_service.h"

#include "wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {
const int WAIT_MS = 30000; // the client's own bounds are 10 s per step

// One receive of what the client sent, or "" when it closed or sent nothing in time.
std::string receive(int fd, const std::atomic<bool> &stopping)
{
    for (int waited = 0; waited < WAIT_MS; waited += 50) {
        struct pollfd wait = {fd, POLLIN, 0};
        // Polling in 50 ms slices lets a stop request be noticed soon. Input is looked at before
        // the flag, so bytes already waiting are still taken.
        if (poll(&wait, 1, 50) > 0) {
            char chunk[2048];
            ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            return got > 0 ? std::string(chunk, static_cast<size_t>(got)) : "";
        }
        if (stopping)
            break;
    }
    return "";
}
} // namespace

FakeService::FakeService(ServiceScript script) : script_(std::move(script))
{
    listener_ = wire_listen(4680);
    if (listener_ >= 0)
        thread_ = std::thread(&FakeService::serve, this);
}

FakeService::~FakeService()
{
    // The thread must be gone before the listener is closed, since serve polls it. After finish
    // the thread is no longer joinable and the join is skipped.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

void FakeService::serve()
{
    int conn = -1;
    for (int waited = 0; waited < WAIT_MS && conn < 0; waited += 50) {
        struct pollfd wait = {listener_, POLLIN, 0};
        if (poll(&wait, 1, 50) > 0)
            conn = accept(listener_, nullptr, nullptr);
        else if (stopping_)
            break;
    }
    if (conn < 0)
        return;
    record_.connected = true;
    // With MSG_NOSIGNAL, a client that has already gone causes an error result instead of a
    // SIGPIPE that would end the test process.
    send(conn, script_.banner.data(), script_.banner.size(), MSG_NOSIGNAL);
    if (script_.stop_after_banner) {
        receive(conn, stopping_); // until the client closes
        close(conn);
        return;
    }
    record_.password = receive(conn, stopping_);
    if (!script_.close_after_password && !record_.password.empty()) {
        send(conn, script_.verdict.data(), script_.verdict.size(), MSG_NOSIGNAL);
        if (script_.verdict[0] == '1') {
            record_.command = receive(conn, stopping_);
            record_.command_received = !record_.command.empty();
            send(conn, script_.reply.data(), script_.reply.size(), MSG_NOSIGNAL);
        }
    }
    close(conn);
}

ServiceRecord FakeService::finish()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    return record_;
}
