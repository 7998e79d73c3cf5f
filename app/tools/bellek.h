// Memory tools: remember a fact, forget facts, list what is known, search past conversations.
#pragma once

#include <memory>

#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"

namespace ostrevo::bellek {

// Registers hatirla, unut, neler_biliyorsun and gecmis_konusmalarda_ara, in that order.
void yukle(AracDefteri& defter, std::shared_ptr<hafiza::Hafiza> hafiza);
// The same over the process's memory.
void yukle(AracDefteri& defter);

}  // namespace ostrevo::bellek
