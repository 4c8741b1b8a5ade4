// SPDX-License-Identifier: MIT
// Which pinned-kernel libraries a test program loads, decided by the same kernel list and CPU
// check the library itself uses; and, for each it cannot run, a skipped test that says so.
#include <gtest/gtest.h>

#include "crc32.h"
#include "library_under_test.h"

namespace filecrc::testing {
namespace {

class KernelThisCpuLacks : public ::testing::Test {
 public:
  explicit KernelThisCpuLacks(std::string name) : name_(std::move(name)) {}
  void TestBody() override {
    GTEST_SKIP() << "kernel " << name_
                 << ": this CPU or OS lacks what it needs; the export's tests skip its library";
  }

 private:
  std::string name_;
};

// Registered before main, beside the tests the macros register.
const bool kSkipsRegistered = [] {
  for (const Crc32Kernel& kernel : Crc32Kernels()) {
    if (kernel.supported()) continue;
    const std::string name = kernel.name;
    ::testing::RegisterTest("PinnedKernel", kernel.name, nullptr, nullptr, __FILE__, __LINE__,
                            [name]() -> ::testing::Test* { return new KernelThisCpuLacks(name); });
  }
  return true;
}();

}  // namespace

std::vector<std::string> RunnablePinnedKernels() {
  std::vector<std::string> names;
  for (const Crc32Kernel& kernel : Crc32Kernels()) {
    if (kernel.supported()) names.emplace_back(kernel.name);
  }
  return names;
}

}  // namespace filecrc::testing
