// ISP customer tools over the Servadin client: search subscribers, read a subscriber's debt, check
// the line live, open a fault ticket. They exist only when Servadin credentials are configured.
#pragma once

#include <memory>

#include "app/core/registry.h"
#include "app/tools/iss_istemci.h"

namespace ostrevo::iss {

// Registers abone_ara, abone_borcu, abone_hat_durumu and ariza_kaydi_ac, in that order, and gives
// true; with the client not configured registers nothing, says so in the log and gives false.
bool araclari_kaydet(AracDefteri& defter, std::shared_ptr<IssIstemcisi> istemci);
// The same over the process's registry and client.
bool araclari_kaydet();

// The model's result for a reported failure: the code and a friendly message for it.
Json _hata(const IssHatasi& hata);

}  // namespace ostrevo::iss
