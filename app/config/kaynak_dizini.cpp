// The source tree, where a program run from its build tree finds its resources. Alone in this file
// so that no other file's compiler-cache key depends on where the clone lives.
#ifndef OSTREVO_KAYNAK_DIZIN
#define OSTREVO_KAYNAK_DIZIN "."
#endif

namespace ostrevo {

const char* kaynak_dizini() { return OSTREVO_KAYNAK_DIZIN; }

}  // namespace ostrevo
