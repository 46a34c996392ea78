#include "config/packet/crypto/secure_wipe.h"

#include <string.h>

void SecureWipe(void* data, size_t length) {
  if (data != nullptr && length != 0) explicit_bzero(data, length);
}

void SecureWipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  // Wipe the spare capacity too: an earlier, longer content may linger there.
  size_t cap = text.capacity();
  text.resize(cap);
  if (cap != 0) explicit_bzero(text.data(), cap);
  text.clear();
}
