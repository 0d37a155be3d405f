// Pieces of the benchmark: the host it plays, the reference server and the client loop.
#ifndef KEZ_BENCH_H
#define KEZ_BENCH_H

#include <string>

void bench_host_init(const char *password);

// The smallest blocking server that speaks the same bytes: banner, verdict "1" for the
// right password, the help text for any command, close. Runs on its own thread.
bool reference_server_start(int port, const char *password);
void reference_server_stop();

// One full exchange (connect, banner, password, verdict, "h", reply, close) against
// 127.0.0.1:port; true when every byte was as expected.
bool bench_exchange(int port, const char *password);

#endif
