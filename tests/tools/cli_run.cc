// SPDX-License-Identifier: MIT
// tests/tools/cli_run.cc: fork and exec with three pipes, fed and drained
// together through poll so that no side waits on a full pipe.
#include "tests/tools/cli_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavu_test {
namespace {

// Runs a child program to its end and returns its two output streams and a status. The child puts
// the pipes on descriptors 0 to 2 and execs; the parent loops until both output pipes are closed,
// then reaps the child. A descriptor of -1 means closed: close_fd sets it and the loop's
// conditions test it.
void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

cli_result cli_run(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::string& input, const env_changes& env,
                   const std::string& cwd) {
  cli_result r{std::string(), std::string(), -1};
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    r.err = "cli_run: pipe failed";
    return r;
  }
  std::vector<std::string> argv_strings;
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_strings, which must not change before execv.
  for (std::string& s : argv_strings) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The copies on 0 to 2 stay open. A child still holding in_pipe[1] would never see its own
    // input end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1],
                   err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    for (const auto& e : env) {
      if (e.second == nullptr) {
        unsetenv(e.first.c_str());
      } else {
        setenv(e.first.c_str(), e.second, 1);
      }
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, its reads would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int to_child = in_pipe[1];
  int from_out = out_pipe[0];
  int from_err = err_pipe[0];
  if (pid < 0) {
    close_fd(&to_child);
    close_fd(&from_out);
    close_fd(&from_err);
    r.err = "cli_run: fork failed";
    return r;
  }

  // A child that stops reading early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write of more than the pipe has room for would stall the draining of output.
  fcntl(to_child, F_SETFL, fcntl(to_child, F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) close_fd(&to_child);
  while (from_out >= 0 || from_err >= 0) {
    pollfd fds[3];
    int n = 0;
    if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
    if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        ssize_t k =
            write(to_child, input.data() + written, input.size() - written);
        if (k > 0) written += static_cast<size_t>(k);
        // With EPIPE the rest of the input is counted as written, so the next line closes the
        // pipe.
        if (k < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
        if (written >= input.size()) close_fd(&to_child);
        continue;
      }
      char buf[65536];
      ssize_t k = read(fds[i].fd, buf, sizeof buf);
      if (k > 0) {
        (fds[i].fd == from_out ? r.out : r.err)
            .append(buf, static_cast<size_t>(k));
      } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
        if (fds[i].fd == from_out) {
          close_fd(&from_out);
        } else {
          close_fd(&from_err);
        }
      }
    }
  }
  // The child may close both outputs and still be reading; ending its input here keeps waitpid
  // from waiting forever.
  close_fd(&to_child);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    // SIGKILL, signal 9, gives 137.
    r.status = 128 + WTERMSIG(wstatus);
  }
  return r;
}

}  // namespace tavu_test
