// SPDX-License-Identifier: MIT
// A request that a signal interrupted is made again, on every system and for every entry of
// the platform table alike: an open that waits on NFS or FUSE, a lookup that a FUSE server
// answers with EINTR, a read. The same request is made again until the system serves it or
// fails it; nothing of an interrupted request is kept.
#pragma once

#include "platform.h"

namespace filecrc {

template <typename Request>
SystemResult Retrying(Request request) {
  SystemResult result;
  do {
    result = request();
  } while (result == SystemResult::kInterrupted);
  return result;
}

}  // namespace filecrc
