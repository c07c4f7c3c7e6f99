// System calls made again when a signal cuts them short. The door installs its stop-signal
// handlers without SA_RESTART, so that a sleeping door wakes up to see the flag; every
// call that can sleep is therefore repeated on EINTR, or a hang-up in the middle of a
// record write would turn into a failed write. close() is the one exception: on Linux it
// has released the descriptor even when it reports EINTR.
#pragma once

#include <cerrno>

namespace zuro {

template <typename Call>
auto RetryOnEintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (result == -1 && errno == EINTR) continue;
    return result;
  }
}

}  // namespace zuro
