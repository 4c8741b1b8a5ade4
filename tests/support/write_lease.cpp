// SPDX-License-Identifier: MIT
#include "write_lease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check_file_crc.h"
#include "platform.h"

namespace filecrc::testing {

LeasedCall CallWhileLeased(const std::filesystem::path& leased, const PathString& first,
                           const PathString& second) {
  int ready[2];
  if (::pipe(ready) != 0) return {false, 0, {}};
  const pid_t child = ::fork();
  if (child < 0) return {false, 0, {}};
  if (child == 0) {
    ::close(ready[0]);
    sigset_t lease_signal;
    sigemptyset(&lease_signal);
    sigaddset(&lease_signal, SIGIO);
    sigprocmask(SIG_BLOCK, &lease_signal, nullptr);
    const int fd = ::open(leased.c_str(), O_RDWR | O_CLOEXEC);
    const char answer = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1 || answer != 'y') ::_exit(77);
    int signal = 0;
    sigwait(&lease_signal, &signal);
    ::usleep(static_cast<useconds_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(kHeldAfterBreak).count()));
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 'n';
  const bool told = ::read(ready[0], &answer, 1) == 1;
  ::close(ready[0]);
  if (!told || answer != 'y') {
    ::waitpid(child, nullptr, 0);
    return {false, 0, {}};
  }
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t result = CheckFiles(kSystemPlatform, first.c_str(), second.c_str());
  const auto waited = std::chrono::steady_clock::now() - start;
  ::kill(child, SIGKILL);  // in case the call never broke the lease
  ::waitpid(child, nullptr, 0);
  return {true, result, waited};
}

}  // namespace filecrc::testing
