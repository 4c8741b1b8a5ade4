// SPDX-License-Identifier: MIT
// Memory placed against pages the process may not touch, so that a kernel reading even one
// byte outside its buffer faults instead of passing unnoticed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filecrc::testing {

class GuardedBuffer {
 public:
  enum class Guard {
    kAfterEnd,       // the byte after the last one is inaccessible
    kBeforeStart,    // the byte before the first one is inaccessible
  };

  // size bytes, zero-filled, flush against the chosen guard page.
  GuardedBuffer(std::size_t size, Guard guard);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* region_ = nullptr;
  std::size_t region_size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace filecrc::testing
