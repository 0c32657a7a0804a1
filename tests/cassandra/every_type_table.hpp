// A table with a column of every CQL type, made empty twice over (source and copy) for the round
// trips of the export formats: what one format writes of each type, the import reads back into the
// copy, which must then hold what the source holds.
#pragma once

#include <string>

#include <fmt/format.h>

namespace morvex::testing::cassandra {

inline constexpr const char *every_type_columns =
    "id int, ck bigint, ti tinyint, si smallint, vi varint, de decimal, fl float, db double, bo boolean, "
    "tx text, asci ascii, bl blob, da date, tm time, ts timestamp, du duration, ip inet, uu uuid, tu timeuuid, "
    "li list<int>, se set<text>, ma map<text, int>, tp tuple<int, text>, ud frozen<address>, "
    "ve vector<float, 2>, PRIMARY KEY (id, ck)";

// The script that makes (or empties) the tables `source` and `copy` of the current keyspace.
inline std::string empty_source_and_copy_script() {
    return fmt::format("CREATE TYPE IF NOT EXISTS address (street text, number int);\n"
                       "CREATE TABLE IF NOT EXISTS source ({0});\n"
                       "CREATE TABLE IF NOT EXISTS copy ({0});\n"
                       "TRUNCATE source;\nTRUNCATE copy;\n",
                       every_type_columns);
}

}  // namespace morvex::testing::cassandra
