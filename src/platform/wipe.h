// Wiping secrets (table keys, key texts) from memory before it is freed or reused.
#pragma once

#include <string.h>  // explicit_bzero (glibc)

#include <string>

namespace pomwix {

// Overwrites every byte the string's buffer holds (up to its capacity, so that bytes of a longer
// earlier value go too) with zeros that the compiler may not optimise away, then empties it.
inline void wipeString(std::string& secret) {
    secret.resize(secret.capacity());  // within the capacity: no reallocation, no copy
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace pomwix
