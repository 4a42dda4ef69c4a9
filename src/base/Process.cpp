/*
 * Starts a program with posix_spawnp, its standard input, output and error wired to three pipes.
 * Exchange then feeds the input and drains both outputs in one poll loop. RunProcess blocks
 * SIGPIPE around that exchange, reaps the child, and converts the wait status into TProcessResult.
 * FindProgram searches PATH separately with access(X_OK).
 */
#include "base/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/TextUtil.h"

// The child inherits this process's environment through this pointer.
extern char** environ;

namespace kalverin {

namespace {

// Both ends of a pipe, closed on destruction.
struct TPipe {
    int Fd[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the child. The dup2 copies onto descriptors 0, 1 and 2
    // do not carry that flag, so those survive.
    bool Open() { return ::pipe2(Fd, O_CLOEXEC) == 0; }
    void Close(int end) {
        if (Fd[end] >= 0) ::close(Fd[end]);
        Fd[end] = -1;
    }
    ~TPipe() {
        Close(0);
        Close(1);
    }
};

// Feeds `input` to the child and collects both of its outputs until all three
// pipes are done, so that neither side can block the other.
void Exchange(TPipe& in, TPipe& out, TPipe& err, const std::string& input, TProcessResult& result) {
    size_t written = 0;
    // With nothing to send, the write end is closed at once so the child reads end of file
    // immediately.
    if (input.empty()) in.Close(1);
    // Writes never block: a child busy writing its output is read in between.
    else ::fcntl(in.Fd[1], F_SETFL, ::fcntl(in.Fd[1], F_GETFL) | O_NONBLOCK);
    char buffer[8192];
    // The loop ends only when the input is fully written or failed, and both outputs have reached
    // end of file or an error.
    while (in.Fd[1] >= 0 || out.Fd[0] >= 0 || err.Fd[0] >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        if (in.Fd[1] >= 0) fds[n++] = {in.Fd[1], POLLOUT, 0};
        if (out.Fd[0] >= 0) fds[n++] = {out.Fd[0], POLLIN, 0};
        if (err.Fd[0] >= 0) fds[n++] = {err.Fd[0], POLLIN, 0};
        // The timeout of -1 waits without limit. A poll error other than EINTR ends the loop with
        // whatever output was collected so far.
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in.Fd[1]) {
                const ssize_t k = ::write(in.Fd[1], input.data() + written, input.size() - written);
                if (k > 0) written += static_cast<size_t>(k);
                const bool retry = k < 0 && (errno == EAGAIN || errno == EINTR);
                // A write error other than EAGAIN or EINTR, such as EPIPE from a child that closed
                // its input, stops sending. The remaining input is dropped.
                if ((k < 0 && !retry) || written == input.size()) in.Close(1);
            } else {
                const ssize_t k = ::read(fds[i].fd, buffer, sizeof buffer);
                if (k > 0) {
                    (fds[i].fd == out.Fd[0] ? result.Output : result.Error).append(buffer, static_cast<size_t>(k));
                } else if (k == 0 || errno != EINTR) {
                    if (fds[i].fd == out.Fd[0]) out.Close(0);
                    else err.Close(0);
                }
            }
        }
    }
}

}  // namespace

TProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input) {
    TProcessResult result;
    if (argv.empty()) {
        // 127 is the status a shell reports for a command it cannot run.
        result.Status = 127;
        result.Error = "no program given";
        return result;
    }
    TPipe in, out, err;
    if (!in.Open() || !out.Open() || !err.Open()) {
        result.Status = 127;
        result.Error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.Fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.Fd[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns its error number rather than setting errno, so rc is passed to
    // strerror.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.Status = 127;
        result.Error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    // The parent's copies of the child's ends must be closed. Otherwise the output pipes never
    // report end of file while this process still holds a write end, and Exchange would wait
    // forever.
    in.Close(0);
    out.Close(1);
    err.Close(1);
    // A child that stops reading its input must not end this process: the
    // signal is blocked for this thread while writing and a pending one taken.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    Exchange(in, out, err, input, result);
    const timespec now{};
    // The zero timeout only collects SIGPIPE signals already pending, so none is delivered once
    // the old mask is restored.
    while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {}
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed by signal 9 gives status 137.
    if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.Status = 128 + WTERMSIG(status);
    return result;
}

std::string FindProgram(const std::string& program) {
    if (program.empty()) return {};
    // A name with a "/" is checked as a path and never searched on PATH.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    for (const auto& folder : Split(path ? path : "/usr/bin:/bin", ':')) {
        // An empty PATH element stands for the current folder, so with PATH ":/bin" the first
        // candidate is "./program".
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace kalverin
