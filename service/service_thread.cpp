#include "host_api.h"
#include "protocol.h"
#include "service.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

std::atomic<bool> service_running{false};

/* Used on the player's thread only. */
static pthread_t service_thread_handle;
static bool service_thread_exists = false;
/* Stop writes a byte here after lowering the run flag, which ends any wait of the thread. */
static int service_wake_pipe[2] = {-1, -1};

static const int SERVICE_BACKLOG = 5;

static int service_open_listener(void)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    service_log("kezsrv: Socket created.\n");

    /* Lets a restarted service bind while the last one's connections linger in TIME_WAIT. */
    int reuse = 1;
    (void)setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    (void)fcntl(listener, F_SETFL, O_NONBLOCK);

    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(REMOTE_PORT);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listener, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        service_log("kezsrv: ERROR: Port %d unavailable.\n", REMOTE_PORT);
        close(listener);
        return -1;
    }
    (void)listen(listener, SERVICE_BACKLOG);
    return listener;
}

/* Sleeps until a client is waiting or the service is being stopped; no timed wake-ups. */
static void service_wait(int listener, int wake_fd)
{
    struct pollfd waits[2] = {{listener, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    (void)poll(waits, 2, -1);
}

static void service_accept_one(int listener, const char *password, char *buffer, int wake_fd)
{
    struct sockaddr_in peer = {};
    socklen_t peer_len = sizeof peer;
    int conn = accept4(listener, reinterpret_cast<struct sockaddr *>(&peer), &peer_len, SOCK_CLOEXEC);
    if (conn < 0)
        return;
    char peer_text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, peer_text, sizeof peer_text);
    service_log("kezsrv: Client connected (%s).\n", peer_text);
    service_serve(conn, password, buffer, wake_fd);
    close(conn);
}

static void *service_thread(void *arg)
{
    int wake_fd = *static_cast<const int *>(arg);
    char *buffer = static_cast<char *>(malloc(PROTO_BUFFER_SIZE));
    /* Read once: the password holds for the thread's whole life. */
    const char *configured = cfg_get_key_value(*kez_core_get_config(), "kezsrv.Password");
    char *password = configured ? strdup(configured) : nullptr;

    int listener = buffer ? service_open_listener() : -1;
    if (listener >= 0) {
        do {
            service_wait(listener, wake_fd);
            service_accept_one(listener, password, buffer, wake_fd);
        } while (service_running.load());
        close(listener);
    }
    free(buffer);
    free(password);
    return nullptr;
}

static void service_close_wake_pipe(void)
{
    for (int &fd : service_wake_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int service_start(void)
{
    if (service_thread_exists)
        return EBUSY;
    if (pipe2(service_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return errno;
    /* Raised before the thread exists, so a stop right after cannot be overtaken by it. */
    service_running.store(true);
    /* The read end stays open until stop has waited for the thread. */
    int error = pthread_create(&service_thread_handle, nullptr, service_thread, &service_wake_pipe[0]);
    if (error != 0) {
        service_running.store(false);
        service_close_wake_pipe();
        return error;
    }
    service_thread_exists = true;
    return 0;
}

int service_stop(void)
{
    service_log("kezsrv: Shutting down.\n");
    service_running.store(false);
    if (!service_thread_exists)
        return ESRCH;
    const char wake = 1;
    ssize_t ignored = write(service_wake_pipe[1], &wake, 1); /* an empty pipe takes it */
    (void)ignored;
    int error = pthread_join(service_thread_handle, nullptr);
    service_thread_exists = false;
    service_close_wake_pipe();
    return error;
}
