#include "app/ortak/havuz.h"

#include "app/ortak/gunluk.h"

namespace ostrevo {

asio::thread_pool& isci_havuzu() {
  static asio::thread_pool havuz(16);
  return havuz;
}

void HataGunlugu::operator()(std::exception_ptr e) const {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& hata) {
    log(gunluk).error("{} beklenmedik biçimde bitti: {}", gorev, hata.what());
  } catch (...) {
    log(gunluk).error("{} beklenmedik biçimde bitti", gorev);
  }
}

}  // namespace ostrevo
