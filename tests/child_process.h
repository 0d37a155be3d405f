// Runs one of our programs as a child process with its output captured, through the
// emulator named in KEZ_EMULATOR when the tests run for another target. Every wait
// is bounded, and a child still running when the object dies is killed and reaped.
#ifndef KEZ_CHILD_PROCESS_H
#define KEZ_CHILD_PROCESS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Changes to the child's environment: a value sets the variable, null removes it.
using EnvChanges = std::map<std::string, const char *>;

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Standard output and standard error both go to output(); standard input is
    // /dev/null, or closed when close_stdin is set.
    bool start(const std::vector<std::string> &argv, const EnvChanges &env = {}, bool close_stdin = false);
    // Reads output until it contains `text`; false when time runs out or the child ends first.
    bool wait_for_output(const std::string &text, int timeout_ms);
    // The exit status, or -1 when the child had to be killed after timeout_ms.
    int wait_exit(int timeout_ms);
    void send_signal(int signal_number);
    const std::string &output() const { return output_; }

private:
    bool read_some(int timeout_ms);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
};

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs a program to its end (at most timeout_ms) and returns its status and output.
RunResult run_program(const std::vector<std::string> &argv, const EnvChanges &env = {}, int timeout_ms = 20000,
                      bool close_stdin = false);

#endif
