#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/ortak/sinirlar.h"

namespace ostrevo {
namespace {

TEST(AcikDosyaSiniri, YumusakSinirSertSinireCikar) {
  rlimit r{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &r), 0);
  const rlim_t sert = r.rlim_max;
  r.rlim_cur = std::min<rlim_t>(sert, 256);  // start low, as a default shell would
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &r), 0);

  auto s = acik_dosya_sinirini_yukselt();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->once, r.rlim_cur);
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &r), 0);
  EXPECT_EQ(r.rlim_cur, sert);
  EXPECT_EQ(s->sonra, sert);
  EXPECT_EQ(acik_dosya_sinirini_yukselt()->sonra, sert);  // a second call changes nothing
}

}  // namespace
}  // namespace ostrevo
