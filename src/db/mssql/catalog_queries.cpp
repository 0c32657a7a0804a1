// The catalog statement texts; see catalog_queries.hpp. The texts keep their line breaks and
// indentation as the server receives them, so they read the same in a server-side trace.
#include "db/mssql/catalog_queries.hpp"

#include <fmt/format.h>

#include "db/mssql/identifiers.hpp"
#include "db/mssql/literals.hpp"

namespace morvex::db::mssql {
namespace {

// The text between the N' and ' that a template carries itself.
std::string literal_body(std::string_view text) {
    auto literal = mssql_unicode_literal(text);
    // Three characters go, two in front and one at the end: N'dbo' has 6, so substr(2, 3) leaves
    // dbo. The escaping inside stays, which is why the result may stand only between N' and ' in a
    // template and not as an identifier.
    return literal.substr(2, literal.size() - 3);
}

// A trigger's timing as the catalog records it; a table's DML trigger is INSTEAD OF or AFTER.
constexpr std::string_view trigger_timing =
    "CASE WHEN tr.is_instead_of_trigger = 1 THEN N'INSTEAD OF' ELSE N'AFTER' END";

}  // namespace

// Wraps a statement so that schema and table travel as parameters. The statement becomes a Unicode
// literal itself, which sp_executesql requires, and any quotes it contains are escaped along with
// it. Database names cannot be parameters, so callers have already written them into the text.
std::string mssql_schema_query(std::string_view statement, std::string_view schema,
                               std::optional<std::string_view> table) {
    // The statement must mention @table exactly when `table` is set: without it the parameter is
    // not declared, and the server would reject the name. Callers keep to this by choosing their
    // filter from the same optional.
    if (table) {
        return fmt::format("EXEC sp_executesql {}, N'@schema sysname, @table sysname', @schema = {}, @table = {}",
                           mssql_unicode_literal(statement), mssql_unicode_literal(schema),
                           mssql_unicode_literal(*table));
    }
    return fmt::format("EXEC sp_executesql {}, N'@schema sysname', @schema = {}", mssql_unicode_literal(statement),
                       mssql_unicode_literal(schema));
}

// Describes the columns of tables and views in one schema, or of one object when `table` is set.
// The database prefix on each catalog view lets the query read a database other than the
// connection's current one.
std::string mssql_columns_query(std::string_view database, std::string_view schema,
                                std::optional<std::string_view> table) {
    // The type name is the base type where there is one, so an alias type over varchar reads
    // varchar; a CLR type such as geography has no row under its system type id and falls back to
    // its own name. ROW_NUMBER closes the gaps dropped columns leave: column ids 1, 3, 4 become
    // ordinals 1, 2, 3. pk_position counts within the key, not the table, and is 0 outside it;
    // OUTER APPLY keeps such columns, and those of views. The default comes from a constraint or,
    // failing that, from a bound default object.
    auto statement = fmt::format(
        "SELECT o.name, c.name,\n                ISNULL(st.name, ut.name) AS data_type,\n                CASE "
        "c.is_nullable WHEN 1 THEN 'YES' ELSE 'NO' END AS is_nullable,\n                CONVERT(nvarchar(4000), "
        "COALESCE(dc.definition, dm.definition)) AS column_default,\n                CONVERT(int, ROW_NUMBER() "
        "OVER (PARTITION BY c.object_id ORDER BY c.column_id)) AS ordinal,\n                CONVERT(int, "
        "c.is_identity) AS is_identity,\n                CASE WHEN pk.key_ordinal IS NULL THEN 0 ELSE 1 END AS is_pk,\n"
        "                CONVERT(int, ISNULL(pk.key_ordinal, 0)) AS pk_position\n         FROM {0}.sys.objects o\n"
        "         INNER JOIN {0}.sys.schemas s ON s.schema_id = o.schema_id\n         INNER JOIN {0}.sys.columns c "
        "ON c.object_id = o.object_id\n         OUTER APPLY (\n                    SELECT ic.key_ordinal FROM "
        "{0}.sys.indexes i\n                    INNER JOIN {0}.sys.index_columns ic\n                      ON "
        "ic.object_id = i.object_id AND ic.index_id = i.index_id\n                    WHERE i.object_id = "
        "c.object_id AND i.is_primary_key = 1\n                      AND ic.column_id = c.column_id\n           "
        "     ) pk\n         LEFT JOIN {0}.sys.types ut ON ut.user_type_id = c.user_type_id\n         LEFT JOIN {0}.sys.types st "
        "ON st.user_type_id = c.system_type_id\n         LEFT JOIN {0}.sys.default_constraints dc ON dc.object_id "
        "= c.default_object_id\n         LEFT JOIN {0}.sys.sql_modules dm ON dm.object_id = "
        "c.default_object_id\n         WHERE o.type IN ('U', 'V') AND s.name = @schema{1}\n         ORDER BY "
        "o.name, ordinal",
        quote_mssql_ident(database), table ? " AND o.name = @table" : "");
    return mssql_schema_query(statement, schema, table);
}

// Reads what is needed to write a column's type as it was declared. Unlike mssql_columns_query it
// joins on user_type_id alone, so an alias type keeps its own name and comes with its schema. The
// join to sys.tables means a view gives no rows.
std::string mssql_declared_columns_query(std::string_view database, std::string_view schema, std::string_view table) {
    // max_length is in bytes, so nvarchar(50) reads 100, and -1 stands for max. Collection id 0
    // means untyped xml; the LEFT JOINs then leave both xml names NULL instead of dropping the
    // column.
    return fmt::format(
        "SELECT c.name, ty.name AS type_name, ty.is_user_defined, ts.name AS type_schema,\n                "
        "c.max_length, c.precision, c.scale, c.collation_name, c.is_nullable,\n                xs.name AS "
        "xml_schema, xc.name AS xml_collection, c.is_xml_document\n             FROM {0}.sys.columns c\n         "
        "    INNER JOIN {0}.sys.tables t ON t.object_id = c.object_id\n             INNER JOIN {0}.sys.schemas s "
        "ON s.schema_id = t.schema_id\n             INNER JOIN {0}.sys.types ty ON ty.user_type_id = "
        "c.user_type_id\n             INNER JOIN {0}.sys.schemas ts ON ts.schema_id = ty.schema_id\n            "
        " LEFT JOIN {0}.sys.xml_schema_collections xc\n               ON xc.xml_collection_id = "
        "c.xml_collection_id AND c.xml_collection_id <> 0\n             LEFT JOIN {0}.sys.schemas xs ON "
        "xs.schema_id = xc.schema_id\n             WHERE s.name = N'{1}' AND t.name = N'{2}'\n             ORDER "
        "BY c.column_id",
        quote_mssql_ident(database), literal_body(schema), literal_body(table));
}

// Gives one row for each column pair of a foreign key. A key (a, b) referencing (x, y) comes as
// two rows under one name, a with x and then b with y; ordering by constraint_column_id keeps the
// pairs in key order for whoever groups them.
std::string mssql_foreign_keys_query(std::string_view database, std::string_view schema,
                                     std::optional<std::string_view> table) {
    // The database name appears in two forms: {0} is the inside of a string for DB_ID, {1} a
    // quoted identifier. Without the DB_ID argument the OBJECT_ functions would look the ids up in
    // the current database. The {0} text is escaped here and again with the whole statement in
    // mssql_schema_query, matching the two times the server parses it.
    auto statement = fmt::format(
        "SELECT pt.name AS tname, fk.name, cp.name AS col,\n                "
        "OBJECT_SCHEMA_NAME(fk.referenced_object_id, DB_ID(N'{0}')) AS rschema,\n                "
        "OBJECT_NAME(fk.referenced_object_id, DB_ID(N'{0}')) AS rtable,\n                cr.name AS rcol,\n      "
        "          fk.delete_referential_action_desc,\n                fk.update_referential_action_desc\n        "
        " FROM {1}.sys.foreign_keys fk\n         INNER JOIN {1}.sys.foreign_key_columns fkc ON fk.object_id = "
        "fkc.constraint_object_id\n         INNER JOIN {1}.sys.tables pt ON fk.parent_object_id = pt.object_id\n  "
        "       INNER JOIN {1}.sys.schemas ps ON pt.schema_id = ps.schema_id\n         INNER JOIN {1}.sys.columns cp "
        "ON fkc.parent_object_id = cp.object_id AND fkc.parent_column_id = cp.column_id\n         INNER JOIN "
        "{1}.sys.columns cr ON fkc.referenced_object_id = cr.object_id AND fkc.referenced_column_id = "
        "cr.column_id\n         WHERE ps.name = @schema{2}\n         ORDER BY pt.name, fk.name, "
        "fkc.constraint_column_id",
        literal_body(database), quote_mssql_ident(database), table ? " AND pt.name = @table" : "");
    return mssql_schema_query(statement, schema, table);
}

// Ids 1 to 4 are master, tempdb, model and msdb, so the filter leaves the system databases out.
std::string mssql_databases_query() { return "SELECT name FROM sys.databases WHERE database_id > 4 ORDER BY name"; }

std::string mssql_schemas_query(std::string_view database) {
    // The owner's type decides: S, U and G are SQL users, Windows users and Windows groups.
    // Schemas owned by a role, such as the built-in db_owner and db_datareader, drop out this way
    // without being named.
    return fmt::format(
        "SELECT s.name FROM {0}.sys.schemas s\n             INNER JOIN {0}.sys.database_principals p ON "
        "s.principal_id = p.principal_id\n             WHERE p.type IN (N'S', N'U', N'G')\n               AND "
        "s.name NOT IN (N'sys', N'INFORMATION_SCHEMA', N'guest')\n             ORDER BY s.name",
        quote_mssql_ident(database));
}

std::string mssql_tables_query(std::string_view database, std::string_view schema) {
    // Index id 0 is the heap and 1 the clustered index, and a table has one or the other. Summing
    // only these counts each row once: a clustered table with partitions of 600 and 400 rows and
    // two more indexes gives 1000, not 3000. The figure comes from catalog metadata, so no table
    // is scanned.
    return fmt::format(
        "SELECT t.name, SUM(CASE WHEN p.index_id IN (0, 1) THEN p.rows ELSE 0 END) AS rc\n             FROM "
        "{0}.sys.tables t\n             INNER JOIN {0}.sys.schemas s ON t.schema_id = s.schema_id\n             "
        "LEFT JOIN {0}.sys.partitions p ON t.object_id = p.object_id\n             WHERE s.name = N'{1}'\n       "
        "      GROUP BY t.name\n             ORDER BY t.name",
        quote_mssql_ident(database), literal_body(schema));
}

// Gives one row per index with its columns joined by commas. STRING_AGG is missing on older
// servers; mssql_index_columns_query reads the columns without it.
std::string mssql_indexes_aggregated_query(std::string_view database, std::string_view schema, std::string_view table) {
    // Index id 0, a heap, is no index, and hypothetical ones hold no data. Since is_primary_key is
    // part of the grouping, it has one value per group, and the HAVING removes exactly the primary
    // key's group.
    return fmt::format(
        "SELECT i.name, i.is_unique, i.type_desc,\n                    STRING_AGG(c.name, N',') WITHIN GROUP "
        "(ORDER BY ic.key_ordinal) AS cols\n             FROM {0}.sys.tables t\n             INNER JOIN "
        "{0}.sys.schemas s ON t.schema_id = s.schema_id\n             INNER JOIN {0}.sys.indexes i ON t.object_id "
        "= i.object_id\n             INNER JOIN {0}.sys.index_columns ic ON i.object_id = ic.object_id AND "
        "i.index_id = ic.index_id\n             INNER JOIN {0}.sys.columns c ON ic.object_id = c.object_id AND "
        "ic.column_id = c.column_id\n             WHERE s.name = N'{1}' AND t.name = N'{2}' AND i.is_hypothetical "
        "= 0 AND i.index_id > 0\n             GROUP BY i.index_id, i.name, i.is_unique, i.type_desc, "
        "i.is_primary_key\n             HAVING MAX(CASE WHEN i.is_primary_key = 1 THEN 1 ELSE 0 END) = 0\n      "
        "       ORDER BY i.name",
        quote_mssql_ident(database), literal_body(schema), literal_body(table));
}

std::string mssql_index_columns_query(std::string_view database, std::string_view schema, std::string_view table) {
    // An index on (a, b) gives two rows, a with ordinal 1 and b with 2. The order by index name,
    // then ordinal, keeps an index's rows together, so a reader can collect them in one pass. The
    // primary key is left out here by a plain WHERE, as nothing is grouped.
    return fmt::format(
        "SELECT i.name, i.is_unique, i.type_desc, c.name AS col, ic.key_ordinal\n                     FROM "
        "{0}.sys.tables t\n                     INNER JOIN {0}.sys.schemas s ON t.schema_id = s.schema_id\n      "
        "               INNER JOIN {0}.sys.indexes i ON t.object_id = i.object_id\n                     INNER JOIN "
        "{0}.sys.index_columns ic ON i.object_id = ic.object_id AND i.index_id = ic.index_id\n                    "
        " INNER JOIN {0}.sys.columns c ON ic.object_id = c.object_id AND ic.column_id = c.column_id\n            "
        "         WHERE s.name = N'{1}' AND t.name = N'{2}' AND i.is_hypothetical = 0 AND i.is_primary_key = 0\n   "
        "                  ORDER BY i.name, ic.key_ordinal",
        quote_mssql_ident(database), literal_body(schema), literal_body(table));
}

std::string mssql_functions_query(std::string_view database, std::string_view schema) {
    // ROUTINES lists procedures as well as functions, and `kind` tells them apart. A procedure has
    // no return type, so ISNULL turns its NULL into a text.
    return fmt::format(
        "SELECT ROUTINE_NAME, ROUTINE_SCHEMA,\n                    ISNULL(DATA_TYPE, N'') AS ret,\n             "
        "       ISNULL(ROUTINE_TYPE, N'') AS kind\n             FROM {0}.INFORMATION_SCHEMA.ROUTINES\n          "
        "   WHERE ROUTINE_SCHEMA = N'{1}'\n             ORDER BY ROUTINE_NAME",
        quote_mssql_ident(database), literal_body(schema));
}

// Gives one row per trigger of the table. A trigger can have several events, and TOP 1 keeps a
// single one, so a trigger on INSERT and UPDATE is not listed twice.
std::string mssql_triggers_query(std::string_view database, std::string_view schema, std::string_view table) {
    // The timing goes in unescaped because it is an SQL expression from this code, not a value. It
    // is argument {4} here but {3} in the fallback, where no database literal precedes it.
    return fmt::format(
        "SELECT tr.name, OBJECT_NAME(tr.parent_id, DB_ID(N'{3}')) AS table_name,\n                    te.type_desc "
        "AS event_s, {4} AS timing\n             FROM {0}.sys.triggers tr\n             CROSS APPLY (SELECT TOP 1 "
        "type_desc FROM {0}.sys.trigger_events te WHERE te.object_id = tr.object_id) te\n             INNER JOIN "
        "{0}.sys.tables t ON tr.parent_id = t.object_id\n             INNER JOIN {0}.sys.schemas s ON t.schema_id "
        "= s.schema_id\n             WHERE s.name = N'{1}' AND t.name = N'{2}' AND tr.parent_class = 1",
        quote_mssql_ident(database), literal_body(schema), literal_body(table), literal_body(database), trigger_timing);
}

// Answers the same four columns in the same order as mssql_triggers_query, so rows of both can be
// read alike. It does without sys.trigger_events and puts the fixed word MODIFY in the event's
// place; the table name comes from the join instead of OBJECT_NAME.
std::string mssql_triggers_fallback_query(std::string_view database, std::string_view schema, std::string_view table) {
    return fmt::format(
        "SELECT tr.name, t.name AS table_name, N'MODIFY' AS event_s, {3} AS timing\n                     "
        "FROM {0}.sys.triggers tr\n                     INNER JOIN {0}.sys.tables t ON tr.parent_id = "
        "t.object_id\n                     INNER JOIN {0}.sys.schemas s ON t.schema_id = s.schema_id\n          "
        "           WHERE s.name = N'{1}' AND t.name = N'{2}' AND tr.parent_class = 1",
        quote_mssql_ident(database), literal_body(schema), literal_body(table), trigger_timing);
}

std::string mssql_logins_query() {
    // S and U are SQL and Windows logins; server roles, Windows groups and logins mapped to
    // certificates or keys are left out. The principals belong to the server, so no database name
    // is needed.
    return "SELECT name FROM sys.server_principals WHERE type IN ('S','U') ORDER BY name";
}

}  // namespace morvex::db::mssql
