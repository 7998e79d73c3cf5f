// Tools that act on the conversation itself: fall silent, hand over to another persona, list the
// personas, stop listening.
#pragma once

#include <memory>

#include "app/core/registry.h"
#include "app/temsilci/temsilci.h"

namespace ostrevo::oturum_araclari {

// Registers sus, temsilci_degistir, temsilcileri_listele and dinlemeyi_birak, in that order.
void yukle(AracDefteri& defter, std::shared_ptr<const temsilci::Temsilciler> temsilciler);
// The same over the process's personas.
void yukle(AracDefteri& defter);

}  // namespace ostrevo::oturum_araclari
