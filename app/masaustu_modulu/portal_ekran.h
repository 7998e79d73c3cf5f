// Capture in a Wayland session: the desktop portal's Screenshot, asked without a dialog. The
// portal writes a PNG and answers with its file URI; the picture is read from there.
#pragma once

#include <chrono>
#include <string>

#include "app/platform/ekran.h"

namespace ostrevo::platform {

class PortalYakalayici : public EkranYakalayici {
 public:
  // `sure`: how long the portal may take to answer (the tool's own limit is longer).
  explicit PortalYakalayici(std::chrono::milliseconds sure = std::chrono::seconds(12)) : sure_(sure) {}

  // nullopt without a session bus; throws with a Turkish reason when the portal refuses, fails or
  // does not answer in time, or its file is no picture.
  std::optional<Resim> yakala() override;
  std::string gerekenler() const override;
  std::string bos_goruntu_ipucu() const override;

 private:
  std::chrono::milliseconds sure_;
};

// An image file (PNG, or any format the image loader knows) as RGB; throws std::runtime_error.
Resim resim_dosyasi_oku(const std::string& yol);

}  // namespace ostrevo::platform
