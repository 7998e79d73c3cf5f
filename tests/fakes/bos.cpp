// Keeps the fakes library non-empty while it grows.
namespace ostrevo::sahte {}
