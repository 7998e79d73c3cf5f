#include "app/ortak/havuz.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "app/ortak/gunluk.h"

namespace ostrevo {

asio::thread_pool& isci_havuzu() {
  static asio::thread_pool havuz(16);
  return havuz;
}

std::string hata_metni(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& h) {
    return h.what();
  } catch (...) {
    return "bilinmeyen hata";
  }
}

bool iptal_mi(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& h) {
    return h.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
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
