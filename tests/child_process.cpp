/*
 * Starts a program with its standard output and error joined in one pipe and gathers what it
 * prints until it ends or a deadline passes. start sets pid_ and out_fd_, the wait methods pull
 * from the pipe through read_some into output_, and wait_exit reaps the child and sets pid_ back
 * to -1. A pid_ above zero therefore means a child that still has to be reaped, which the
 * destructor relies on when it kills one. run_program chains these steps for callers that need
 * just the final status and output.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

extern char **environ;

// The monotonic clock keeps a change of the system time from stretching or cutting a deadline. 2 s
// and 345678901 ns give 2345.
static long long now_ms()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

static std::vector<std::string> with_emulator(const std::vector<std::string> &argv)
{
    std::vector<std::string> full;
    // Split at white space, so "emu -L /lib" puts three arguments before the program; quotes have
    // no effect. Unset or blank leaves argv as it is.
    if (const char *emulator = getenv("KEZ_EMULATOR")) {
        std::istringstream words(emulator);
        for (std::string word; words >> word;)
            full.push_back(word);
    }
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

static std::vector<std::string> changed_environment(const EnvChanges &changes)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // A changed name is dropped here whether it is to be set or removed, so the loop below
        // adds a set one without a duplicate.
        if (changes.count(text.substr(0, text.find('='))) == 0)
            env.push_back(text);
    }
    for (const auto &[name, value] : changes) {
        if (value)
            env.push_back(name + "=" + value);
    }
    return env;
}

// The pointers lead into the strings of texts, which must stay alive and unchanged while the list
// is used. The null marks the end for the spawn call.
static std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> list;
    for (std::string &text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0)
        close(out_fd_);
}

bool ChildProcess::start(const std::vector<std::string> &argv, const EnvChanges &env, bool close_stdin)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args = with_emulator(argv);
    std::vector<std::string> envs = changed_environment(env);
    std::vector<char *> arg_list = pointers(args), env_list = pointers(envs);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (close_stdin)
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    int error = posix_spawnp(&pid_, arg_list[0], &actions, nullptr, arg_list.data(), env_list.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the read end would not report end of file after the
    // child's exit.
    close(out[1]);
    out_fd_ = out[0];
    if (error != 0) {
        // A failed spawn may leave any value in pid_; -1 keeps the destructor and wait_exit from
        // acting on it.
        pid_ = -1;
        return false;
    }
    return true;
}

bool ChildProcess::read_some(int timeout_ms)
{
    struct pollfd wait = {out_fd_, POLLIN, 0};
    if (out_fd_ < 0 || poll(&wait, 1, timeout_ms) <= 0)
        return false;
    char chunk[4096];
    ssize_t got = read(out_fd_, chunk, sizeof chunk);
    if (got <= 0) {
        close(out_fd_);
        out_fd_ = -1;
        return false;
    }
    output_.append(chunk, static_cast<size_t>(got));
    return true;
}

bool ChildProcess::wait_for_output(const std::string &text, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    // Searches the whole output each time, so a text split between two reads is found, and one
    // printed earlier matches at once.
    while (output_.find(text) == std::string::npos) {
        long long left = deadline - now_ms();
        if (left <= 0 || !read_some(static_cast<int>(left)))
            return output_.find(text) != std::string::npos;
    }
    return true;
}

int ChildProcess::wait_exit(int timeout_ms)
{
    if (pid_ <= 0)
        return -1;
    long long deadline = now_ms() + timeout_ms;
    // Read to the end of its output first, so a full pipe cannot stall the child.
    while (out_fd_ >= 0 && now_ms() < deadline)
        read_some(static_cast<int>(deadline - now_ms()));
    int status = 0;
    for (;;) {
        // Does not block: a child may close its output and run on, and the deadline must still
        // hold.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        if (now_ms() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        usleep(5000);
    }
    pid_ = -1;
    // A child ended by a signal gives 128 plus its number, so SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::send_signal(int signal_number)
{
    if (pid_ > 0)
        kill(pid_, signal_number);
}

RunResult run_program(const std::vector<std::string> &argv, const EnvChanges &env, int timeout_ms, bool close_stdin)
{
    ChildProcess child;
    RunResult result;
    if (!child.start(argv, env, close_stdin))
        return result;
    result.status = child.wait_exit(timeout_ms);
    result.output = child.output();
    return result;
}
