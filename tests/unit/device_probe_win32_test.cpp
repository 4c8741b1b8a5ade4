// SPDX-License-Identifier: MIT
// Whether a volume seeks, through a fake of the three queries: the path's volume root, its
// volume name, and the device's seek penalty asked of that name without its trailing backslash.
#include "device_probe_win32.h"

#include "device_probe.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace filecrc::command {
namespace {

// What the fake answers, and what it was asked.
struct Fake {
  const wchar_t* root;  // null: GetVolumePathNameW fails
  const wchar_t* name;  // null: GetVolumeNameForVolumeMountPointW fails (a network share)
  SeekPenalty penalty;
  // In call order, one entry a query, so a test can check which queries ran as well as their
  // arguments.
  std::vector<std::wstring> asked;
};

// The query functions take no context argument, so they reach the running case's answers through
// this pointer; it must be set before any of them is called.
Fake* fake = nullptr;

BOOL Answer(const wchar_t* answer, wchar_t* out, DWORD size) {
  if (answer == nullptr || std::wcslen(answer) + 1 > size) return FALSE;
  std::wcscpy(out, answer);
  return TRUE;
}

BOOL FakeRoot(const wchar_t* path, wchar_t* root, DWORD size) {
  // Logged before answering, so that a query that fails still shows in the log.
  fake->asked.push_back(std::wstring(L"root of ") + path);
  return Answer(fake->root, root, size);
}

BOOL FakeName(const wchar_t* root, wchar_t* name, DWORD size) {
  fake->asked.push_back(std::wstring(L"name of ") + root);
  return Answer(fake->name, name, size);
}

SeekPenalty FakePenalty(const wchar_t* device) {
  fake->asked.push_back(std::wstring(L"penalty of ") + device);
  return fake->penalty;
}

constexpr VolumeQueries kFakeQueries = {FakeRoot, FakeName, FakePenalty};
constexpr wchar_t kVolume[] = L"\\\\?\\Volume{6a1b2c3d-0000-0000-0000-100000000000}\\";
// Differs from kVolume only in the last character, so a backslash passed on to the penalty query
// breaks the comparison of the logs.
constexpr wchar_t kDevice[] = L"\\\\?\\Volume{6a1b2c3d-0000-0000-0000-100000000000}";

TEST(SeekPenaltyOfVolume, AsksTheVolumeThatHoldsThePath) {
  const struct {
    const char* what;
    const wchar_t* path;
    const wchar_t* root;
    const wchar_t* name;
    // What the fake device would say, against what the caller must get. The two differ where an
    // earlier query fails: there the device would say kIncurred, so an answer of kUnknown can't
    // have come from it.
    SeekPenalty answer;
    SeekPenalty penalty;
    std::vector<std::wstring> asked;
  } cases[] = {
      {"a rotating disk", L"C:\\data\\f", L"C:\\", kVolume, SeekPenalty::kIncurred,
       SeekPenalty::kIncurred,
       {L"root of C:\\data\\f", std::wstring(L"name of C:\\"),
        std::wstring(L"penalty of ") + kDevice}},
      {"a solid-state disk mounted in a folder", L"D:\\mnt\\ssd\\f", L"D:\\mnt\\ssd\\", kVolume,
       SeekPenalty::kNone, SeekPenalty::kNone,
       {L"root of D:\\mnt\\ssd\\f", L"name of D:\\mnt\\ssd\\",
        std::wstring(L"penalty of ") + kDevice}},
      {"a device that refuses the query (Windows Vista)", L"C:\\f", L"C:\\", kVolume,
       SeekPenalty::kUnknown, SeekPenalty::kUnknown,
       {L"root of C:\\f", L"name of C:\\", std::wstring(L"penalty of ") + kDevice}},
      {"a network share has no volume name", L"\\\\server\\share\\f", L"\\\\server\\share\\",
       nullptr, SeekPenalty::kIncurred, SeekPenalty::kUnknown,
       {L"root of \\\\server\\share\\f", L"name of \\\\server\\share\\"}},
      {"no volume root", L"Q:\\f", nullptr, kVolume, SeekPenalty::kIncurred,
       SeekPenalty::kUnknown, {L"root of Q:\\f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fake answers{c.root, c.name, c.answer, {}};
    fake = &answers;
    EXPECT_EQ(SeekPenaltyOfVolume(kFakeQueries, c.path), c.penalty);
    EXPECT_EQ(answers.asked, c.asked);
    // The answers end with this iteration, so the pointer must not outlive them.
    fake = nullptr;
  }
}

// The cores are the process's affinity: one when it is held to one.
TEST(UsableCores, TheProcesssAffinity) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  // Keeps the lowest set bit, since ~process + 1 is the two's complement negation: 1100 in binary
  // gives 0100.
  const DWORD_PTR lowest = process & (~process + 1);
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest));
  EXPECT_EQ(UsableCores(), 1);
  // The check above is an EXPECT, so the full mask is put back even when it fails, and later tests
  // in this process don't stay on one core.
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process));
  int count = 0;
  // Each pass clears the lowest set bit, so the passes count the cores: 1011, 1010, 1000, 0 makes
  // three.
  for (DWORD_PTR rest = process; rest != 0; rest &= rest - 1) ++count;
  EXPECT_EQ(UsableCores(), count);
}

}  // namespace
}  // namespace filecrc::command
