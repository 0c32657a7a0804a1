// The catalog listings' client-side shaping without a server: which EXTRA texts mark a column the
// server fills, the grouping and byte order of SHOW INDEX rows, the quoting of its statement, and
// the join of foreign-key columns with their rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mysql_common/catalog.hpp"
#include "db/mysql_common/foreign_keys.hpp"
#include "db/mysql_common/indexes.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::to_json_text;

// The call hands back its list directly, with no driver or session involved, so nothing can check
// that the database exists. Even the empty name gives one schema rather than an empty list.
TEST(MySqlCatalogShaping, TheSchemaOfADatabaseIsTheDatabaseUnchecked) {
    for (const std::string name : {"", "no such database", "we`ird 'db'"}) {
        const auto schemas = list_schemas(name);
        ASSERT_EQ(schemas.size(), 1u);
        EXPECT_EQ(schemas[0].name, name);
    }
}

TEST(MySqlCatalogShaping, ExtraMarksServerFilledColumnsCaseSensitively) {
    struct Case {
        const char *extra;
        bool filled;
    };
    // The fourth text shows that the marker counts anywhere in EXTRA, not only at its start.
    // DEFAULT_GENERATED holds the word GENERATED yet only tells of a default, so a search for that
    // word alone would be too wide.
    const Case cases[] = {
        {"auto_increment", true},
        {"VIRTUAL GENERATED", true},
        {"STORED GENERATED", true},
        {"on update current_timestamp() auto_increment", true},
        {"", false},
        {"DEFAULT_GENERATED", false},
        {"on update current_timestamp()", false},
        {"AUTO_INCREMENT", false},
        {"virtual generated", false},
        {"Stored Generated", false},
        {"auto_incremen", false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_auto_generated_extra(c.extra), c.filled) << c.extra;
}

TEST(MySqlCatalogShaping, ShowIndexQuotesDatabaseAndTable) {
    EXPECT_EQ(show_index_statement("shop", "orders"), "SHOW INDEX FROM `shop`.`orders`");
    EXPECT_EQ(show_index_statement("we`ird", "it's"), "SHOW INDEX FROM `we``ird`.`it's`");
    // A dot inside a name stays inside its quotes and splits nothing. A name that is a single
    // back-quote becomes four: the enclosing pair around the doubled one.
    EXPECT_EQ(show_index_statement("a.b", "`"), "SHOW INDEX FROM `a.b`.````");
}

TEST(MySqlCatalogShaping, IndexRowsGroupByNameInRowOrderAndSortByBytes) {
    // Idx and idx differ only in case and must stay two indexes, so names are grouped by exact
    // bytes.
    const std::vector<IndexKeyPart> rows = {
        {"idx_a", "a", false, "BTREE"},
        {"PRIMARY", "id", true, "BTREE"},
        {"by_ba", "b", true, "HASH"},
        // Later rows of an index add their column only: their uniqueness and type are not read.
        {"by_ba", "a", false, "FULLTEXT"},
        {"UQ_x", "x", true, "BTREE"},
        {"Idx", "c", false, "BTREE"},
        {"idx", "d", false, "BTREE"},
        {"ä_index", "e", false, "BTREE"},
        {"idx_a_longer", "f", false, "BTREE"},
    };
    // Capitals sort before small letters (I, P, U, then b, i), a name before its longer forms
    // (idx, idx_a, idx_a_longer), and ä last, since its first UTF-8 byte lies above ASCII. Only
    // the indexes are sorted: by_ba keeps b before a, as its rows came.
    const std::vector<records::IndexInfo> expected = {
        {"Idx", {"c"}, false, "BTREE"},
        {"PRIMARY", {"id"}, true, "BTREE"},
        {"UQ_x", {"x"}, true, "BTREE"},
        {"by_ba", {"b", "a"}, true, "HASH"},
        {"idx", {"d"}, false, "BTREE"},
        {"idx_a", {"a"}, false, "BTREE"},
        {"idx_a_longer", {"f"}, false, "BTREE"},
        {"ä_index", {"e"}, false, "BTREE"},
    };
    EXPECT_EQ(to_json_text(group_index_key_parts(rows)), to_json_text(expected));
    EXPECT_TRUE(group_index_key_parts({}).empty());
}

TEST(MySqlCatalogShaping, ForeignKeyColumnsTakeTheirConstraintsRules) {
    // The last two fields start empty and are filled in place by the call below.
    std::vector<records::ForeignKeyInfo> key_columns = {
        {"fk_pair", "a", "parent", "x", "", ""},
        {"fk_pair", "b", "parent", "y", "", ""},
        {"fk_ruleless", "c", "other", "id", "", ""},
        {"FK_PAIR", "d", "third", "id", "", ""},
    };
    // fk_ruleless has no entry here and falls back to RESTRICT for both rules, while fk_unused
    // matches no key column and must add no row. The two spellings of fk_pair carry different
    // rules, so a lookup that ignored case would mix them up.
    const ReferentialRules rules = {
        {"fk_pair", {"CASCADE", "SET NULL"}},
        {"fk_unused", {"NO ACTION", "NO ACTION"}},
        {"FK_PAIR", {"SET DEFAULT", "NO ACTION"}},
    };
    attach_referential_rules(key_columns, rules);
    const std::vector<records::ForeignKeyInfo> expected = {
        {"fk_pair", "a", "parent", "x", "CASCADE", "SET NULL"},
        {"fk_pair", "b", "parent", "y", "CASCADE", "SET NULL"},
        {"fk_ruleless", "c", "other", "id", "RESTRICT", "RESTRICT"},
        {"FK_PAIR", "d", "third", "id", "SET DEFAULT", "NO ACTION"},
    };
    EXPECT_EQ(to_json_text(key_columns), to_json_text(expected));
}

}  // namespace
}  // namespace morvex::db::mysql_common
