// SPDX-License-Identifier: MIT
// Thousands of calls down every path -- success, each failure code, each fault the fake
// platform can inject -- give back every descriptor (handle, on Windows) and every byte they
// took. The descriptors are counted around each case; under the asan preset LeakSanitizer
// checks the heap at the end.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "check_file_crc.h"
#include "file_crc.h"
#include "filecrc.h"
#include "open_handles.h"
#include "fake_platform.h"
#include "shared_cases.h"
#include "test_files.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <sys/stat.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FILECRC_HAVE_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FILECRC_HAVE_LSAN 1
#endif
#if defined(FILECRC_HAVE_LSAN)
#include <sanitizer/lsan_interface.h>

// A thread ended by cancellation leaves the frames it unwound poisoned, and AddressSanitizer's
// own teardown of the thread's signal stack then writes over them and reports it (GCC 12's
// libasan): the sanitizer keeps no signal stack of its own here.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "use_sigaltstack=0";
}
#endif

namespace filecrc::testing {
namespace {

namespace fs = std::filesystem;
using fake::Call;

constexpr auto kChunk = static_cast<std::size_t>(kCrcChunkSize);
// Calls that stay below the chunk size are cheap and repeated many times; a chunked call reads
// at least one 15,000,000-byte chunk, so those paths are taken a few times each.
constexpr int kCheapRepeats = 300;
constexpr int kChunkedRepeats = 4;

struct Strike {
  int file;  // 0: first, 1: second
  Call call;
  int occurrence;
  fake::ReadFault read = fake::ReadFault::kEnds;
};

// A fault case: two files of the shared directory and the faults the fake platform injects.
struct FaultCase {
  const char* what;
  const char* first;
  const char* second;
  std::vector<Strike> faults;
  std::int32_t expected;
};

// Occurrences of kNamesFile count the checks before chunks: occurrence 0 is the one before
// chunk 0. big.bin is one full chunk and a short one.
const FaultCase kFaultCases[] = {
    {"looked up missing at the start", "a.bin", "a-copy.bin", {{0, Call::kLookup, 0}},
     CRC_MISSING},
    {"second looked up missing at the start", "a.bin", "a-copy.bin",
     {{1, Call::kLookup, 0}}, CRC_SECOND_MISSING},
    {"no memory, single buffer", "a.bin", "a-copy.bin", {{0, Call::kAllocate, 0}},
     CRC_NO_MEMORY},
    {"file ends early, below one chunk", "a.bin", "a-copy.bin", {{0, Call::kRead, 0}},
     CRC_MISSING},
    {"a read delivers half", "a.bin", "a-copy.bin", {{0, Call::kRead, 0, fake::ReadFault::kShort}}, CRC_SAME},
    {"file ends early, then no memory for the second", "a.bin", "a-copy.bin",
     {{0, Call::kRead, 0}, {1, Call::kAllocate, 0}}, CRC_NO_MEMORY},
    {"no memory, then the second ends early", "a.bin", "a-copy.bin",
     {{0, Call::kAllocate, 0}, {1, Call::kRead, 0}}, CRC_NO_MEMORY},
    {"no memory, chunked", "big.bin", "a.bin", {{0, Call::kAllocate, 0}}, CRC_NO_MEMORY},
    {"path no longer names it before the first chunk", "big.bin", "a.bin",
     {{0, Call::kNamesFile, 0}}, CRC_MISSING},
    {"path no longer names it before the second chunk", "big.bin", "a.bin",
     {{0, Call::kNamesFile, 1}}, CRC_MISSING},
    {"file ends early, first chunk", "big.bin", "a.bin", {{0, Call::kRead, 1}}, CRC_MISSING},
};

// One case as the leak test runs it: the two paths, the faults, the answer, how often.
struct LeakRun {
  std::string what;
  std::optional<fs::path> first;
  std::optional<fs::path> second;
  std::vector<fake::Fault> faults;
  std::int32_t expected;
  int repeats;
};

// Every case of the shared table without faults, then the fault cases over its files.
std::vector<LeakRun> Runs() {
  std::vector<LeakRun> runs;
  for (const SharedCase& c : SharedCases()) {
    runs.push_back({c.what, c.first.Path(), c.second.Path(), {}, c.expected,
                    ReadsAChunk(c) ? kChunkedRepeats : kCheapRepeats});
  }
  for (const FaultCase& c : kFaultCases) {
    LeakRun run{c.what, SharedFile(c.first), SharedFile(c.second), {}, c.expected, kCheapRepeats};
    for (const Strike& strike : c.faults) {
      run.faults.push_back({strike.call, strike.file == 0 ? *run.first : *run.second,
                            strike.occurrence, strike.read});
    }
    std::error_code error;
    if (fs::file_size(*run.first, error) >= kChunk) run.repeats = kChunkedRepeats;
    runs.push_back(std::move(run));
  }
  return runs;
}

TEST(Leaks, EveryPathGivesBackWhatItTook) {
  // The files and paths made before counting starts.
  const std::vector<LeakRun> runs = Runs();

  {
    // Set up before counting starts: on Windows, GoogleTest's per-thread trace stack holds a
    // handle from its first use.
    SCOPED_TRACE("counting open handles");
    // A count that does not see an open file would pass whatever the library leaks.
    const std::int64_t before = OpenHandleCount();
    if (before < 0) GTEST_SKIP() << "this platform cannot count its open handles";
    std::ifstream held(SharedFile("a.bin"), std::ios::binary);
    ASSERT_TRUE(held.is_open());
    ASSERT_EQ(OpenHandleCount(), before + 1) << "the count does not see an open file";
  }
  // Taken after the runtime has opened a file once, which may set up state it keeps.
  const std::int64_t at_start = OpenHandleCount();

  int calls = 0;
  for (const LeakRun& c : runs) {
    SCOPED_TRACE(c.what);
    const auto first_path = c.first ? std::optional(ToPathString(*c.first)) : std::nullopt;
    const auto second_path = c.second ? std::optional(ToPathString(*c.second)) : std::nullopt;

    const std::int64_t before = OpenHandleCount();
    const int repeats = c.repeats;
    for (int i = 0; i < repeats; ++i, ++calls) {
      fake::Arm(c.faults);
      const std::int32_t got =
          CheckFiles(fake::ThePlatform(), first_path ? first_path->c_str() : nullptr,
                     second_path ? second_path->c_str() : nullptr);
      if (got != c.expected) {
        ADD_FAILURE() << "call " << i << " gave " << got << ", want " << c.expected;
        break;
      }
    }
    EXPECT_EQ(OpenHandleCount(), before) << "open handles after " << repeats << " calls";
    EXPECT_EQ(fake::Recorded().live_buffers, 0);
  }
  EXPECT_EQ(OpenHandleCount(), at_start) << "after " << calls << " calls";

#if defined(FILECRC_HAVE_LSAN)
  // Reported here, against this test, rather than only when the process ends.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks";
#endif
}

#if !defined(_WIN32)
// A thread cancelled while inside a call: the call runs to its end, gives back its descriptor
// and its buffer, and puts the thread's cancellation state back as it was; the cancellation
// then acts at the thread's next cancellation point.
TEST(Leaks, CancelledInsideACallGivesBackWhatItTook) {
  ScratchDir dir;
  const Bytes chunked = PatternBytes(kChunk + 1, 34);
  const PathString first = ToPathString(dir.Write("chunked.bin", chunked));
  const PathString second = ToPathString(dir.Write("chunked-copy.bin", chunked));

  struct Run {
    const PathString* first;
    const PathString* second;
    int caller_state;  // the state the thread calls with
    std::int32_t result = 0;
    int state_after = -1;
    bool returned = false;
  };
  for (const int caller_state : {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DISABLE}) {
    SCOPED_TRACE(caller_state == PTHREAD_CANCEL_ENABLE ? "enabled" : "disabled");
    Run run{&first, &second, caller_state};
    fake::Arm();
    // Requested from inside the call, just before its first read.
    fake::BeforeRead([](const fs::path&, int read_index) {
      if (read_index == 0) ::pthread_cancel(::pthread_self());
    });
    const std::int64_t before = OpenHandleCount();
    pthread_t thread;
    ASSERT_EQ(::pthread_create(
                  &thread, nullptr,
                  [](void* argument) -> void* {
                    auto* run = static_cast<Run*>(argument);
                    int ignored = 0;
                    ::pthread_setcancelstate(run->caller_state, &ignored);
                    run->result = CheckFiles(fake::ThePlatform(), run->first->c_str(),
                                             run->second->c_str());
                    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &run->state_after);
                    run->returned = true;
                    ::pthread_setcancelstate(run->state_after, &ignored);
                    ::pthread_testcancel();
                    return nullptr;
                  },
                  &run),
              0);
    void* exit_value = nullptr;
    ASSERT_EQ(::pthread_join(thread, &exit_value), 0);
    fake::BeforeRead(nullptr);
    EXPECT_TRUE(run.returned) << "the call did not return";
    EXPECT_EQ(run.result, CRC_SAME);
    EXPECT_EQ(run.state_after, caller_state);
    EXPECT_EQ(exit_value, caller_state == PTHREAD_CANCEL_ENABLE ? PTHREAD_CANCELED : nullptr);
    EXPECT_EQ(OpenHandleCount(), before);
    EXPECT_EQ(fake::Recorded().live_buffers, 0);
    EXPECT_EQ(fake::Recorded().open_files, 0);
  }
#if defined(FILECRC_HAVE_LSAN)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks";
#endif
}
#endif

}  // namespace
}  // namespace filecrc::testing
