// Runs one tool under a time limit. The raced work never throws into the waiter: it hands back
// an outcome, so the limit always ends the wait on time. Only a cancellation of the waiting
// coroutine itself leaves as an exception (operation_aborted).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>

#include "app/core/arac.h"
#include "app/ortak/json.h"

namespace ostrevo {

struct YurutmeCiktisi {
  bool zaman_asimi = false;
  Json deger;                 // when neither a time-out nor an error
  std::exception_ptr hata;    // what the tool threw
};

// A synchronous tool runs on the worker pool; at the limit the wait ends, the thread runs on and
// its result is dropped. An asynchronous tool runs as its own task on the caller's executor; at
// the limit it is cancelled and no longer waited for.
asio::awaitable<YurutmeCiktisi> sinirli_yurut(std::shared_ptr<const AracTanimi> tanim,
                                                     std::shared_ptr<const AracIstegi> istek,
                                                     std::chrono::milliseconds sinir);

}  // namespace ostrevo
