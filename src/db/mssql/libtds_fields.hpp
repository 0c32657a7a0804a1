// Reading a field of one of libtds's own structures at its offset. libtds (libsybdb 1.3, linked
// statically) has no call for what the client needs of its socket and columns; the offsets used
// with this come from its own code, and each reader checks a layout before trusting it.
// Invariant: fields are read only at offsets inside the structure; the one field ever written
// (a variant column's character conversion, see variant_base.cpp) is written after the same checks.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include <sybdb.h>
#include <sybfront.h>

namespace morvex::db::mssql {

static_assert(sizeof(void *) == 8, "the offsets used with libtds_field are those of libtds on x86-64");

// The offsets and reads used with libtds are those of this one release; another may lay out or
// read its structures otherwise, so nothing of it is read through them there.
inline bool libtds_is_the_release_read() {
    static const bool known = std::string_view(dbversion()) == "freetds v1.3.17";
    return known;
}

template <class T>
T libtds_field(const void *record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
    return value;
}

template <class T>
void set_libtds_field(void *record, std::size_t offset, const T &value) {
    std::memcpy(static_cast<char *>(record) + offset, &value, sizeof value);
}

}  // namespace morvex::db::mssql
