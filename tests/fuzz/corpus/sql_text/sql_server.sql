SET NOCOUNT ON
GO
CREATE TABLE t (a int); CREATE VIEW v AS SELECT a FROM [t;]
go 3 -- thrice
SELECT '
GO
' /* x
GO
*/
GO 0
