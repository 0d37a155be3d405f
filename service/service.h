/* The service thread and the exchange it serves; internal to the plug-in.
 *
 * Threads: the player's thread calls service_start and service_stop; everything
 * else runs on the service thread. They share the run flag and the thread handle.
 */
#ifndef KEZ_SERVICE_H
#define KEZ_SERVICE_H

#include <atomic>

/* Raised by start; lowered by stop and by a client's stop prefix. */
extern std::atomic<bool> service_running;

int service_start(void);
int service_stop(void);

/* Serves one accepted connection, which the caller closes afterwards. `password` is
 * the configured one or null; `buffer` holds PROTO_BUFFER_SIZE bytes; `wake_fd`
 * becomes readable when the service is being stopped (-1: never), which ends a
 * receive at once. */
void service_serve(int conn, const char *password, char *buffer, int wake_fd);

/* One console line on the player's standard output, flushed at once. */
void service_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
