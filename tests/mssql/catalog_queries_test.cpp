// The catalog statement texts as the server receives them: the database quoted as a name with "]"
// doubled or as a value with "'" doubled, schema and table names as N'...' values or sp_executesql
// parameters, and the optional table filter.
#include <gtest/gtest.h>

#include <string>

#include "db/mssql/catalog_queries.hpp"

namespace morvex::db::mssql {
namespace {

TEST(MssqlCatalogQueries, TheColumnsOfOneTableReachTheServerAsSpExecutesqlParameters) {
    // The statement is itself an N'...' literal, so the quotes inside it are doubled, as in
    // ''YES''. A database name cannot be a parameter and is written in as [a]]b]. The schema and
    // table are parameter values and need one doubling only: O''Neil and t''s.
    EXPECT_EQ(
        mssql_columns_query("a]b", "O'Neil", "t's"),
        "EXEC sp_executesql N'SELECT o.name, c.name,\n                ISNULL(st.name, ut.name) AS data_type,\n                CASE c.is_nullable WHEN 1 THEN ''YES'' ELSE ''NO'' END AS is_nullable,\n                CONVERT(nvarchar(4000), COALESCE(dc.definition, dm.definition)) AS column_default,\n                CONVERT(int, ROW_NUMBER() OVER (PARTITION BY c.object_id ORDER BY c.column_id)) AS ordinal,\n                CONVERT(int, c.is_identity) AS is_identity,\n                CASE WHEN pk.key_ordinal IS NULL THEN 0 ELSE 1 END AS is_pk,\n                CONVERT(int, ISNULL(pk.key_ordinal, 0)) AS pk_position\n         FROM [a]]b].sys.objects o\n         INNER JOIN [a]]b].sys.schemas s ON s.schema_id = o.schema_id\n         INNER JOIN [a]]b].sys.columns c ON c.object_id = o.object_id\n         OUTER APPLY (\n                    SELECT ic.key_ordinal FROM [a]]b].sys.indexes i\n                    INNER JOIN [a]]b].sys.index_columns ic\n                      ON ic.object_id = i.object_id AND ic.index_id = i.index_id\n                    WHERE i.object_id = c.object_id AND i.is_primary_key = 1\n                      AND ic.column_id = c.column_id\n                ) pk\n         LEFT JOIN [a]]b].sys.types ut ON ut.user_type_id = c.user_type_id\n         LEFT JOIN [a]]b].sys.types st ON st.user_type_id = c.system_type_id\n         LEFT JOIN [a]]b].sys.default_constraints dc ON dc.object_id = c.default_object_id\n         LEFT JOIN [a]]b].sys.sql_modules dm ON dm.object_id = c.default_object_id\n         WHERE o.type IN (''U'', ''V'') AND s.name = @schema AND o.name = @table\n         ORDER BY o.name, ordinal', N'@schema sysname, @table sysname', @schema = N'O''Neil', @table = N't''s'");
}

TEST(MssqlCatalogQueries, AQuoteInTheDatabaseNameIsDoubledInDbIdAndOnceMoreInsideTheWrapper) {
    // The name passes through two layers. DB_ID takes it as a literal, N'O''Brien', and the
    // wrapper doubles each of those quotes again, giving N''O''''Brien''. In brackets a quote
    // needs no doubling of its own, so [O'Brien] becomes [O''Brien] through the wrapper alone.
    // Sorting by constraint_column_id last keeps the columns of a composite key in their declared
    // order.
    EXPECT_EQ(
        mssql_foreign_keys_query("O'Brien", "sales", std::nullopt),
        "EXEC sp_executesql N'SELECT pt.name AS tname, fk.name, cp.name AS col,\n                OBJECT_SCHEMA_NAME(fk.referenced_object_id, DB_ID(N''O''''Brien'')) AS rschema,\n                OBJECT_NAME(fk.referenced_object_id, DB_ID(N''O''''Brien'')) AS rtable,\n                cr.name AS rcol,\n                fk.delete_referential_action_desc,\n                fk.update_referential_action_desc\n         FROM [O''Brien].sys.foreign_keys fk\n         INNER JOIN [O''Brien].sys.foreign_key_columns fkc ON fk.object_id = fkc.constraint_object_id\n         INNER JOIN [O''Brien].sys.tables pt ON fk.parent_object_id = pt.object_id\n         INNER JOIN [O''Brien].sys.schemas ps ON pt.schema_id = ps.schema_id\n         INNER JOIN [O''Brien].sys.columns cp ON fkc.parent_object_id = cp.object_id AND fkc.parent_column_id = cp.column_id\n         INNER JOIN [O''Brien].sys.columns cr ON fkc.referenced_object_id = cr.object_id AND fkc.referenced_column_id = cr.column_id\n         WHERE ps.name = @schema\n         ORDER BY pt.name, fk.name, fkc.constraint_column_id', N'@schema sysname', @schema = N'sales'");
}

// Passing std::nullopt for the table must remove the filter, the declaration and the value
// together. A filter left behind would name a variable that is not declared, and the server would
// refuse the statement.
TEST(MssqlCatalogQueries, TheSchemaWideFormsHaveNoTableFilterOrParameter) {
    for (const auto &text :
         {mssql_columns_query("db", "dbo", std::nullopt), mssql_foreign_keys_query("db", "dbo", std::nullopt)}) {
        // The start and the end are enough here; the full texts are compared in the tests above.
        EXPECT_TRUE(text.starts_with("EXEC sp_executesql N'SELECT ")) << text;
        EXPECT_TRUE(text.ends_with(", N'@schema sysname', @schema = N'dbo'")) << text;
        // Searches the whole text, so it covers the WHERE clause as well as the parameter list.
        EXPECT_EQ(text.find("@table"), std::string::npos) << text;
    }
    // The line break in the searched text shows that the table filter is the last condition of the
    // WHERE clause.
    const auto one_table = mssql_foreign_keys_query("db", "dbo", "orders");
    EXPECT_NE(one_table.find("WHERE ps.name = @schema AND pt.name = @table\n"), std::string::npos);
    // Declarations and values come in the same order, schema and then table, separated by ", ".
    EXPECT_TRUE(one_table.ends_with(", N'@schema sysname, @table sysname', @schema = N'dbo', @table = N'orders'"));
}

TEST(MssqlCatalogQueries, ListingStatementsNameTheDatabaseInEveryThreePartName) {
    // These texts are sent as plain batches without the sp_executesql wrapper, so quotes in values
    // are doubled once. The columns of an index are joined with commas in key order, which is the
    // form the aggregated row mapper splits again. HAVING drops the primary key's index, and
    // index_id > 0 leaves out the heap entry, which is no index.
    EXPECT_EQ(
        mssql_indexes_aggregated_query("a]b", "O'Neil", "t's"),
        "SELECT i.name, i.is_unique, i.type_desc,\n                    STRING_AGG(c.name, N',') WITHIN GROUP (ORDER BY ic.key_ordinal) AS cols\n             FROM [a]]b].sys.tables t\n             INNER JOIN [a]]b].sys.schemas s ON t.schema_id = s.schema_id\n             INNER JOIN [a]]b].sys.indexes i ON t.object_id = i.object_id\n             INNER JOIN [a]]b].sys.index_columns ic ON i.object_id = ic.object_id AND i.index_id = ic.index_id\n             INNER JOIN [a]]b].sys.columns c ON ic.object_id = c.object_id AND ic.column_id = c.column_id\n             WHERE s.name = N'O''Neil' AND t.name = N't''s' AND i.is_hypothetical = 0 AND i.index_id > 0\n             GROUP BY i.index_id, i.name, i.is_unique, i.type_desc, i.is_primary_key\n             HAVING MAX(CASE WHEN i.is_primary_key = 1 THEN 1 ELSE 0 END) = 0\n             ORDER BY i.name");
    // Only schemas owned by a SQL user, a Windows user or a Windows group are listed. Schemas
    // owned by a role, such as the built-in db_owner, fall out because their principal has another
    // type. The spaces at the line starts are part of the text and must match as well.
    EXPECT_EQ(mssql_schemas_query("a]b"),
              "SELECT s.name FROM [a]]b].sys.schemas s\n"
              "             INNER JOIN [a]]b].sys.database_principals p ON s.principal_id = p.principal_id\n"
              "             WHERE p.type IN (N'S', N'U', N'G')\n"
              "               AND s.name NOT IN (N'sys', N'INFORMATION_SCHEMA', N'guest')\n"
              "             ORDER BY s.name");
    // Rows are summed over index_id 0 and 1 only, the heap or the clustered index, because every
    // further index has partitions that count the same rows again. A table of 10 rows with a
    // clustered and two other indexes would otherwise come out as 30. GROUP BY folds the
    // partitions into one row for each table.
    EXPECT_EQ(mssql_tables_query("a]b", "O'Neil"),
              "SELECT t.name, SUM(CASE WHEN p.index_id IN (0, 1) THEN p.rows ELSE 0 END) AS rc\n"
              "             FROM [a]]b].sys.tables t\n"
              "             INNER JOIN [a]]b].sys.schemas s ON t.schema_id = s.schema_id\n"
              "             LEFT JOIN [a]]b].sys.partitions p ON t.object_id = p.object_id\n"
              "             WHERE s.name = N'O''Neil'\n"
              "             GROUP BY t.name\n"
              "             ORDER BY t.name");
    // A procedure has no DATA_TYPE, and the row mapper skips a routine whose return type is NULL.
    // ISNULL turns it into an empty text so that procedures stay in the list.
    EXPECT_EQ(mssql_functions_query("a]b", "O'Neil"), "SELECT ROUTINE_NAME, ROUTINE_SCHEMA,\n"
                                                      "                    ISNULL(DATA_TYPE, N'') AS ret,\n"
                                                      "                    ISNULL(ROUTINE_TYPE, N'') AS kind\n"
                                                      "             FROM [a]]b].INFORMATION_SCHEMA.ROUTINES\n"
                                                      "             WHERE ROUTINE_SCHEMA = N'O''Neil'\n"
                                                      "             ORDER BY ROUTINE_NAME");
    // The form without STRING_AGG, for servers that do not know that function: one row for each
    // index column, sorted by index name and then key position so that the mapper can collect the
    // columns as they come. With no grouping, the primary key is excluded in the WHERE clause and
    // not in HAVING.
    EXPECT_EQ(mssql_index_columns_query("a]b", "O'Neil", "t's"),
              "SELECT i.name, i.is_unique, i.type_desc, c.name AS col, ic.key_ordinal\n"
              "                     FROM [a]]b].sys.tables t\n"
              "                     INNER JOIN [a]]b].sys.schemas s ON t.schema_id = s.schema_id\n"
              "                     INNER JOIN [a]]b].sys.indexes i ON t.object_id = i.object_id\n"
              "                     INNER JOIN [a]]b].sys.index_columns ic ON i.object_id = ic.object_id AND "
              "i.index_id = ic.index_id\n"
              "                     INNER JOIN [a]]b].sys.columns c ON ic.object_id = c.object_id AND ic.column_id = "
              "c.column_id\n"
              "                     WHERE s.name = N'O''Neil' AND t.name = N't''s' AND i.is_hypothetical = 0 AND "
              "i.is_primary_key = 0\n"
              "                     ORDER BY i.name, ic.key_ordinal");
}

// OBJECT_NAME without a database looks the id up in the client's current database, which the shared
// client may have left elsewhere; the timing is the trigger's own, not one label for all.
TEST(MssqlCatalogQueries, TriggersNameTheirTableInTheListedDatabaseAndReadTheirTiming) {
    // One name shows both quoting rules: a]b'c is [a]]b'c] as a name, where only the bracket is
    // doubled, and N'a]b''c' as a value, where only the quote is. TOP 1 inside CROSS APPLY gives a
    // trigger that fires on several events one row, not one for each event.
    EXPECT_EQ(mssql_triggers_query("a]b'c", "O'Neil", "t's"),
              "SELECT tr.name, OBJECT_NAME(tr.parent_id, DB_ID(N'a]b''c')) AS table_name,\n"
              "                    te.type_desc AS event_s, CASE WHEN tr.is_instead_of_trigger = 1 THEN N'INSTEAD OF' "
              "ELSE N'AFTER' END AS timing\n"
              "             FROM [a]]b'c].sys.triggers tr\n"
              "             CROSS APPLY (SELECT TOP 1 type_desc FROM [a]]b'c].sys.trigger_events te WHERE te.object_id "
              "= tr.object_id) te\n"
              "             INNER JOIN [a]]b'c].sys.tables t ON tr.parent_id = t.object_id\n"
              "             INNER JOIN [a]]b'c].sys.schemas s ON t.schema_id = s.schema_id\n"
              "             WHERE s.name = N'O''Neil' AND t.name = N't''s' AND tr.parent_class = 1");
    // Leaves out sys.trigger_events, so a login that is refused that view can still list triggers.
    // The event is then the fixed text MODIFY, while the timing is still read from the trigger.
    // The four columns keep their order, so the same mapper reads both forms.
    EXPECT_EQ(mssql_triggers_fallback_query("a]b", "O'Neil", "t's"),
              "SELECT tr.name, t.name AS table_name, N'MODIFY' AS event_s, CASE WHEN tr.is_instead_of_trigger = 1 "
              "THEN N'INSTEAD OF' ELSE N'AFTER' END AS timing\n"
              "                     FROM [a]]b].sys.triggers tr\n"
              "                     INNER JOIN [a]]b].sys.tables t ON tr.parent_id = t.object_id\n"
              "                     INNER JOIN [a]]b].sys.schemas s ON t.schema_id = s.schema_id\n"
              "                     WHERE s.name = N'O''Neil' AND t.name = N't''s' AND tr.parent_class = 1");
    // A line continuation in the database name survives inside DB_ID's literal.
    EXPECT_NE(mssql_triggers_query("a\\\nb", "dbo", "t").find("DB_ID(N'a\\\\\n\nb')"), std::string::npos);
}

TEST(MssqlCatalogQueries, TheDeclaredColumnsOfOneTableAreReadInItsOwnDatabase) {
    // The twelve columns are read by position in declared_column_from_row, so their order here
    // must not change without changing the mapper. Joining the type on user_type_id keeps a user
    // type under its own name and schema instead of its base type. The XML collection joins are
    // LEFT joins because a column without a collection has id 0 and must still be listed. Sorting
    // by column_id gives the table's own column order.
    EXPECT_EQ(mssql_declared_columns_query("a]b", "O'Neil", "t's"),
              "SELECT c.name, ty.name AS type_name, ty.is_user_defined, ts.name AS type_schema,\n"
              "                c.max_length, c.precision, c.scale, c.collation_name, c.is_nullable,\n"
              "                xs.name AS xml_schema, xc.name AS xml_collection, c.is_xml_document\n"
              "             FROM [a]]b].sys.columns c\n"
              "             INNER JOIN [a]]b].sys.tables t ON t.object_id = c.object_id\n"
              "             INNER JOIN [a]]b].sys.schemas s ON s.schema_id = t.schema_id\n"
              "             INNER JOIN [a]]b].sys.types ty ON ty.user_type_id = c.user_type_id\n"
              "             INNER JOIN [a]]b].sys.schemas ts ON ts.schema_id = ty.schema_id\n"
              "             LEFT JOIN [a]]b].sys.xml_schema_collections xc\n"
              "               ON xc.xml_collection_id = c.xml_collection_id AND c.xml_collection_id <> 0\n"
              "             LEFT JOIN [a]]b].sys.schemas xs ON xs.schema_id = xc.schema_id\n"
              "             WHERE s.name = N'O''Neil' AND t.name = N't''s'\n"
              "             ORDER BY c.column_id");
}

}  // namespace
}  // namespace morvex::db::mssql
