// Keeps the library non-empty until its first service lands.
namespace tandril::services { int libraryAnchor() { return 0; } }
