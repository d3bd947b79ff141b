/*
 * Checks a password by hashing it and comparing the digests as text.
 */
#include "store/lock_hash.h"

#include "store/codec.h"

namespace kwillo {

bool lock_hash_matches(const QString& password, const QString& locked_hash) {
  return sha256(password).compare(locked_hash, Qt::CaseInsensitive) == 0;
}

}  // namespace kwillo
