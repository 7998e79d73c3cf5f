// Named points where a test can have the process die on the spot, as a kill -9 or a power cut
// would leave it: OSTREVO_TEST_DURAGI=<ad> (or <ad>:<n>, the n-th time the point is passed with
// that count). Read once. Builds without OSTREVO_TEST_DURAKLARI have no such points.
#pragma once

#include <string_view>

namespace ostrevo {

// Whether some point is asked for in this run: callers that would do extra work to reach a point
// exactly (one write per line, say) do it only then.
bool test_duragi_kurulu();

// Dies here (SIGKILL, after a line on stderr) when this point is the one asked for.
void test_duragi(std::string_view ad, long sayi = 0);

}  // namespace ostrevo
