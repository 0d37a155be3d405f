// A stand-in for the service on 127.0.0.1:4680 that answers one connection as a
// script says and records the bytes it receives, for testing the client.
#ifndef KEZ_FAKE_SERVICE_H
#define KEZ_FAKE_SERVICE_H

#include <atomic>
#include <string>
#include <thread>

struct ServiceScript {
    std::string banner = "KezSrv1\n";
    bool stop_after_banner = false;    // then wait silently until the client gives up
    bool close_after_password = false; // no verdict
    std::string verdict = "1";
    std::string reply;
};

struct ServiceRecord {
    bool connected = false;
    std::string password;
    std::string command;
    bool command_received = false;
};

class FakeService {
public:
    // Listens at once; serves one connection on its own thread.
    explicit FakeService(ServiceScript script);
    ~FakeService();
    FakeService(const FakeService &) = delete;
    FakeService &operator=(const FakeService &) = delete;
    bool listening() const { return listener_ >= 0; }
    // Call once the client has exited: ends the service and returns what it received.
    ServiceRecord finish();

private:
    void serve();
    ServiceScript script_;
    ServiceRecord record_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

#endif
