// kez-bench: the service as the player runs it, side by side with the floor that no
// implementation of the same exchange can beat. Prints one table (or JSON with --json).
// Usage: kez-bench [--smoke] [--json] [--exchanges N] [--idle-seconds S] [--cli-runs N]
#include "bench.h"
#include "frontend.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// The host's store, the reference server and the bench clients share this text. The reference
// thread keeps only a pointer to it, so it must live as long as the program.
const char PASSWORD[] = "bench-password";
// One port above the service's, so that both can listen at the same time.
const int REFERENCE_PORT = REMOTE_PORT + 1;

struct Options {
    int exchanges = 2000;
    int burst_clients = 8;
    int burst_each = 500;
    int idle_seconds = 5;
    int shutdown_runs = 20;
    int cli_runs = 200;
    bool json = false;
};

// Microseconds from the monotonic clock, which setting the system time does not move: 2 s and
// 500000 ns give 2000500.
double now_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Picks an existing value, without interpolation, and takes a copy because it sorts. For 2000
// values and 0.99 the rank is 0.99 * 1999 + 0.5 = 1979.51, so index 1979; for 20 values the median
// is index 10, the upper of the two middle ones. An empty list gives 0.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

double median(const std::vector<double> &values) { return percentile(values, 0.5); }

// Linux shows each thread of the process as a directory named by its id. If the listing cannot be
// opened, the set stays empty.
std::set<long> thread_ids()
{
    std::set<long> ids;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *entry = tasks ? readdir(tasks) : nullptr) {
        if (entry->d_name[0] != '.')
            ids.insert(strtol(entry->d_name, nullptr, 10));
    }
    if (tasks)
        closedir(tasks);
    return ids;
}

// Voluntary plus involuntary context switches of one thread: each is a wake-up.
long context_switches(long tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        // rfind from position 0 is a starts-with test. The count follows the colon, and strtol
        // skips the white space before it.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return total;
}

// User plus system CPU time of one thread, in microseconds.
double cpu_time_us(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread name in field 2 stands in parentheses and may itself hold spaces or parentheses,
    // so splitting starts after the last one.
    size_t after_name = text.rfind(')');
    if (after_name == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    // Skips the parenthesis and the space, which makes fields[0] field 3 of the line and puts
    // utime at 14 - 3 = 11.
    size_t at = after_name + 2;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    // Fields 14 and 15 of the whole line (utime, stime); here they start after field 2.
    if (fields.size() < 13)
        return 0;
    double ticks = strtod(fields[11].c_str(), nullptr) + strtod(fields[12].c_str(), nullptr);
    // Ticks are coarse: at 100 a second one tick is 10000 us, so a little CPU time may show as 0.
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The handle must stay open while the descriptor is in use, because the code of its functions
// lives in the loaded library.
struct Plugin {
    void *handle = nullptr;
    const FrontendDescriptor *frontend = nullptr;
};

// Starts the service and waits until it answers; returns the service thread's id.
long start_service(const Plugin &plugin)
{
    // Taken before init, so that the thread init adds can be told from those already running, such
    // as the reference server's.
    std::set<long> before = thread_ids();
    if (plugin.frontend->init() != 0)
        return -1;
    // The port may not answer at once, so a full exchange is tried up to 500 times with 10 ms
    // after each failure, about 5 s of pauses at most.
    for (int i = 0; i < 500 && !bench_exchange(REMOTE_PORT, PASSWORD); ++i)
        usleep(10000);
    // The first id absent from the snapshot is taken as the service thread; with several new ones,
    // the set's order gives the lowest.
    for (long id : thread_ids()) {
        if (before.count(id) == 0)
            return id;
    }
    return -1;
}

// Both lists hold microseconds, one entry per round, failed exchanges included; failures counts
// both servers together.
struct Latency {
    std::vector<double> service, reference;
    int failures = 0;
};

Latency measure_latency(int count)
{
    Latency result;
    for (int i = 0; i < count; ++i) {
        // Alternate, so both see the same state of the machine.
        double begin = now_us();
        result.failures += !bench_exchange(REMOTE_PORT, PASSWORD);
        // One clock reading ends the service's interval and starts the reference's.
        double middle = now_us();
        result.failures += !bench_exchange(REFERENCE_PORT, PASSWORD);
        result.service.push_back(middle - begin);
        result.reference.push_back(now_us() - middle);
    }
    return result;
}

struct Burst {
    double per_second = 0;
    int correct = 0;
    int total = 0;
};

// Each client thread runs its exchanges back to back, so up to `clients` connections compete for
// the server. The rate covers every attempt: 8 clients with 500 each in 2 s give 4000 / 2 = 2000
// per second, and `correct` tells how many succeeded.
Burst measure_burst(int port, int clients, int each)
{
    std::atomic<int> correct{0};
    std::vector<std::thread> threads;
    double begin = now_us();
    for (int c = 0; c < clients; ++c) {
        // Capturing by reference works because every thread is joined before the function returns;
        // the counter is atomic since all of them add to it.
        threads.emplace_back([&] {
            for (int i = 0; i < each; ++i)
                correct += bench_exchange(port, PASSWORD);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    double seconds = (now_us() - begin) / 1e6;
    return {clients * each / seconds, correct.load(), clients * each};
}

// status stays -1 when the program could not be started or was ended by a signal, so callers can
// treat anything but 0 as a failure.
struct ProcessRun {
    double wall_us = 0;
    long max_rss_kb = 0;
    int status = -1;
};

// The first string must be a path, since posix_spawn does not search PATH, and env is the child's
// whole environment.
ProcessRun run_process(const std::vector<std::string> &argv, char **env)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    pid_t pid = -1;
    double begin = now_us();
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child, so its peak memory is not mixed with that of
        // earlier runs; Linux gives it in KiB. The wall time runs from before the spawn until the
        // child is reaped.
        wait4(pid, &status, 0, &usage);
        run.wall_us = now_us() - begin;
        run.max_rss_kb = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

struct CliCost {
    std::vector<double> cli_us, reference_us;
    std::vector<double> cli_rss_kb, reference_rss_kb;
    int failures = 0;
};

// The environment holds HOME alone, which leads the command-line client to the configuration file
// main wrote there. The two programs take turns, and one round can add up to 2 failures.
CliCost measure_cli(int runs, const std::string &home)
{
    std::string home_var = "HOME=" + home;
    std::vector<char *> env = {const_cast<char *>(home_var.c_str()), nullptr};
    CliCost cost;
    for (int i = 0; i < runs; ++i) {
        ProcessRun cli = run_process({KEZ_CLI_PATH, "h"}, env.data());
        ProcessRun reference = run_process({REF_CLIENT_PATH, PASSWORD, "h"}, env.data());
        cost.failures += (cli.status != 0) + (reference.status != 0);
        cost.cli_us.push_back(cli.wall_us);
        cost.reference_us.push_back(reference.wall_us);
        cost.cli_rss_kb.push_back(static_cast<double>(cli.max_rss_kb));
        cost.reference_rss_kb.push_back(static_cast<double>(reference.max_rss_kb));
    }
    return cost;
}

// Pins the calling thread, and so every thread and process it starts, to one CPU:
// client and server then share it, as on a small device, and the figures hold still.
int pin_to_one_cpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    // Takes the lowest CPU the process may use: with 2 and 3 allowed it picks 2. The result is -1
    // when no CPU could be set.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
        }
    }
    return -1;
}

// Arguments apply in order, so the later one wins: "--smoke --exchanges 50" runs 50 exchanges,
// "--exchanges 50 --smoke" runs 200. An unknown word gives false.
bool parse(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument by moving i on. A missing value, or one atoi turns into 0 or
        // less, is refused, which also keeps idle_seconds usable as a divisor.
        auto number = [&](int *into) {
            if (i + 1 >= argc)
                return false;
            *into = atoi(argv[++i]);
            return *into > 0;
        };
        if (arg == "--json") {
            options->json = true;
        } else if (arg == "--smoke") {
            options->exchanges = 200;
            options->burst_clients = 4;
            options->burst_each = 25;
            options->idle_seconds = 1;
            options->shutdown_runs = 3;
            options->cli_runs = 10;
        } else if (!((arg == "--exchanges" && number(&options->exchanges)) ||
                     (arg == "--idle-seconds" && number(&options->idle_seconds)) ||
                     (arg == "--cli-runs" && number(&options->cli_runs)))) {
            return false;
        }
    }
    return true;
}

} // namespace

// Exit status 2 is a usage error; 1 is a failed set-up or at least one failed exchange in the
// measured runs; 0 otherwise.
int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, &options)) {
        fprintf(stderr, "Usage: %s [--smoke] [--json] [--exchanges N] [--idle-seconds S] [--cli-runs N]\n", argv[0]);
        return 2;
    }
    // The service's console lines go where a player's would when nobody reads them.
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    int null_fd = open("/dev/null", O_WRONLY);
    // `out` holds its own duplicate of the original standard output, so the results still reach it
    // after this.
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);

    // Done before threads or child processes are started, since they inherit the CPU mask when
    // they are created.
    int cpu = pin_to_one_cpu();
    bench_host_init(PASSWORD);
    Plugin plugin;
    plugin.handle = dlopen(KEZSRV_PATH, RTLD_NOW | RTLD_LOCAL);
    auto register_frontend =
        plugin.handle
            ? reinterpret_cast<const FrontendDescriptor *(*)(void)>(dlsym(plugin.handle, "kez_register_frontend"))
            : nullptr;
    if (!register_frontend) {
        fprintf(stderr, "kez-bench: cannot load %s\n", KEZSRV_PATH);
        return 1;
    }
    plugin.frontend = register_frontend();
    if (!reference_server_start(REFERENCE_PORT, PASSWORD)) {
        fprintf(stderr, "kez-bench: port %d is taken\n", REFERENCE_PORT);
        return 1;
    }
    long service_tid = start_service(plugin);
    if (service_tid < 0) {
        fprintf(stderr, "kez-bench: the service did not start (is port %d taken?)\n", REMOTE_PORT);
        reference_server_stop();
        return 1;
    }

    measure_latency(std::min(100, options.exchanges)); // warm-up
    Latency latency = measure_latency(options.exchanges);
    Burst service_burst = measure_burst(REMOTE_PORT, options.burst_clients, options.burst_each);
    Burst reference_burst = measure_burst(REFERENCE_PORT, options.burst_clients, options.burst_each);

    // The thread's /proc entries vanish when it ends, so this must come before the shut_down
    // below. The bench opens no connection during the sleep, so the counts show the service waking
    // while idle: 10 switches in 5 s give 2.00 per second.
    long switches_before = context_switches(service_tid);
    double cpu_before = cpu_time_us(service_tid);
    sleep(static_cast<unsigned>(options.idle_seconds));
    double idle_wakeups = static_cast<double>(context_switches(service_tid) - switches_before) / options.idle_seconds;
    double idle_cpu_us = cpu_time_us(service_tid) - cpu_before;

    char home[] = "/tmp/kez-bench-XXXXXX";
    std::string home_dir = mkdtemp(home) ? home : "/tmp";
    mkdir((home_dir + "/.config").c_str(), 0700);
    mkdir((home_dir + "/.config/kez").c_str(), 0700);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first client reads it.
    std::ofstream(home_dir + "/.config/kez/kez-cli.conf") << "Host=127.0.0.1\nPassword=" << PASSWORD << "\n";
    CliCost cli = measure_cli(options.cli_runs, home_dir);
    plugin.frontend->shut_down();

    std::vector<double> stop_idle, stop_silent;
    // Each round times two stops, one with the service idle and one with a connected client that
    // says nothing; each stop needs a freshly started service.
    for (int i = 0; i < options.shutdown_runs; ++i) {
        start_service(plugin);
        usleep(20000); // idle in its wait
        double begin = now_us();
        plugin.frontend->shut_down();
        stop_idle.push_back(now_us() - begin);

        start_service(plugin);
        int silent = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(REMOTE_PORT);
        address.sin_addr.s_addr = htonl(0x7f000001);
        char banner[PROTO_BANNER_LEN];
        connect(silent, reinterpret_cast<sockaddr *>(&address), sizeof address);
        recv(silent, banner, sizeof banner, MSG_WAITALL); // the service now waits for a password
        // The clock starts only once the banner is in. The client stays open until after
        // shut_down, so its closing cannot be what ends the service's wait.
        begin = now_us();
        plugin.frontend->shut_down();
        stop_silent.push_back(now_us() - begin);
        close(silent);
    }
    reference_server_stop();
    // Comes after the last shut_down, because unloading takes away the code the service thread
    // would run.
    dlclose(plugin.handle);
    std::string rm = "rm -rf '" + home_dir + "'";
    // Without a directory from mkdtemp, home_dir is /tmp itself, which must not be deleted.
    if (home_dir != "/tmp" && system(rm.c_str()) != 0)
        fprintf(stderr, "kez-bench: could not remove %s\n", home_dir.c_str());

    double svc_median = median(latency.service), ref_median = median(latency.reference);
    // Derived from the median, not counted: 125 us gives 1e6 / 125 = 8000 exchanges per second for
    // one client at a time.
    double svc_rate = 1e6 / svc_median, ref_rate = 1e6 / ref_median;
    double cli_median = median(cli.cli_us), ref_cli_median = median(cli.reference_us);
    double cli_rss = median(cli.cli_rss_kb), ref_rss = median(cli.reference_rss_kb);
    // The warm-up and the shutdown rounds do not count here.
    int failures = latency.failures + cli.failures + (service_burst.total - service_burst.correct) +
                   (reference_burst.total - reference_burst.correct);

    if (options.json) {
        fprintf(out,
                "{\"cpu\": %d, \"exchanges\": %d,\n"
                " \"latency_us\": {\"service_median\": %.1f, \"service_p99\": %.1f, \"reference_median\": %.1f, "
                "\"reference_p99\": %.1f, \"ratio\": %.3f},\n"
                " \"exchanges_per_s\": {\"service\": %.0f, \"reference\": %.0f, \"ratio\": %.3f},\n"
                " \"burst\": {\"clients\": %d, \"each\": %d, \"service_per_s\": %.0f, \"reference_per_s\": %.0f, "
                "\"service_correct\": %d, \"reference_correct\": %d},\n"
                " \"idle\": {\"seconds\": %d, \"wakeups_per_s\": %.2f, \"cpu_us\": %.0f},\n"
                " \"shut_down_ms\": {\"idle_median\": %.3f, \"silent_client_median\": %.3f},\n"
                " \"one_shot_us\": {\"kez_cli_median\": %.0f, \"reference_median\": %.0f, \"ratio\": %.3f},\n"
                " \"max_rss_kb\": {\"kez_cli\": %.0f, \"reference\": %.0f, \"ratio\": %.3f},\n"
                " \"failures\": %d}\n",
                cpu, options.exchanges, svc_median, percentile(latency.service, 0.99), ref_median,
                percentile(latency.reference, 0.99), svc_median / ref_median, svc_rate, ref_rate, svc_rate / ref_rate,
                options.burst_clients, options.burst_each, service_burst.per_second, reference_burst.per_second,
                service_burst.correct, reference_burst.correct, options.idle_seconds, idle_wakeups, idle_cpu_us,
                median(stop_idle) / 1e3, median(stop_silent) / 1e3, cli_median, ref_cli_median,
                cli_median / ref_cli_median, cli_rss, ref_rss, cli_rss / ref_rss, failures);
    } else {
        fprintf(out, "kez-bench: %d exchanges each, alternating, all on CPU %d\n", options.exchanges, cpu);
        fprintf(out, "%-34s %12s %12s %8s\n", "figure", "service", "reference", "ratio");
        // A ratio is service over reference, so above 1 means slower in the time rows but faster
        // in the per-second rows.
        fprintf(out, "%-34s %12.1f %12.1f %8.2f\n", "exchange median (us)", svc_median, ref_median,
                svc_median / ref_median);
        fprintf(out, "%-34s %12.1f %12.1f %8.2f\n", "exchange p99 (us)", percentile(latency.service, 0.99),
                percentile(latency.reference, 0.99),
                percentile(latency.service, 0.99) / percentile(latency.reference, 0.99));
        fprintf(out, "%-34s %12.0f %12.0f %8.2f\n", "exchanges per second", svc_rate, ref_rate, svc_rate / ref_rate);
        char burst_label[64];
        snprintf(burst_label, sizeof burst_label, "burst %dx%d per second", options.burst_clients, options.burst_each);
        fprintf(out, "%-34s %12.0f %12.0f %8.2f\n", burst_label, service_burst.per_second, reference_burst.per_second,
                service_burst.per_second / reference_burst.per_second);
        fprintf(out, "%-34s %7d/%-4d %7d/%-4d\n", "burst replies correct", service_burst.correct, service_burst.total,
                reference_burst.correct, reference_burst.total);
        fprintf(out, "%-34s %12.2f\n", "idle wake-ups per second", idle_wakeups);
        fprintf(out, "%-34s %12.0f\n", "idle CPU time (us)", idle_cpu_us);
        // Stop times were collected in microseconds; dividing by 1e3 turns 2500 into 2.500 ms.
        fprintf(out, "%-34s %12.3f\n", "shut_down idle (ms)", median(stop_idle) / 1e3);
        fprintf(out, "%-34s %12.3f\n", "shut_down, silent client (ms)", median(stop_silent) / 1e3);
        fprintf(out, "%-34s %12.0f %12.0f %8.2f\n", "one-shot command (us)", cli_median, ref_cli_median,
                cli_median / ref_cli_median);
        fprintf(out, "%-34s %12.0f %12.0f %8.2f\n", "one-shot max RSS (KiB)", cli_rss, ref_rss, cli_rss / ref_rss);
        fprintf(out, "%-34s %12d\n", "failed exchanges", failures);
    }
    fclose(out);
    return failures == 0 ? 0 : 1;
}
