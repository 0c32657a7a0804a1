// Logs in to a TDS server with tedious (a TDS client independent of FreeTDS), runs each batch given
// on the command line, and prints one JSON document: the login's outcome and, per batch, the rows
// as tedious decoded them, the server's messages and the error that ended it.
//   node check.js <port> <user> <password> <database> <batch>...
// With CHECK_ENCRYPT=1 in the environment it asks for TLS and trusts any certificate; with
// CHECK_RPC=1 it sends each text as the statement of a call of sp_executesql instead of a batch.
'use strict';
const { Connection, Request } = require('tedious');

const [port, userName, password, database, ...batches] = process.argv.slice(2);

// A value as JSON: dates as their UTC instant with seven fraction digits (tedious keeps what lies
// below the millisecond in nanosecondsDelta), bytes as 0x and hex digits.
function render(value) {
  if (value instanceof Date) {
    const fraction = value.getUTCMilliseconds() * 10000 + Math.round((value.nanosecondsDelta || 0) * 1e7);
    return value.toISOString().slice(0, 19) + '.' + String(fraction).padStart(7, '0');
  }
  if (Buffer.isBuffer(value)) return '0x' + value.toString('hex');
  return value;
}

function run(connection, sql) {
  return new Promise((resolve) => {
    const outcome = { columns: [], rows: [], messages: [], error: null, rowCount: null };
    const request = new Request(sql, (error, rowCount) => {
      if (error) outcome.error = error.message;
      outcome.rowCount = rowCount;
      connection.removeListener('infoMessage', onInfo);
      resolve(outcome);
    });
    const onInfo = (info) => outcome.messages.push({ number: info.number, severity: info.class, text: info.message });
    connection.on('infoMessage', onInfo);
    request.on('columnMetadata', (columns) => {
      outcome.columns = columns.map((column) => column.colName);
    });
    request.on('row', (columns) => outcome.rows.push(columns.map((column) => render(column.value))));
    if (process.env.CHECK_RPC === '1') connection.execSql(request);
    else connection.execSqlBatch(request);
  });
}

const connection = new Connection({
  server: '127.0.0.1',
  authentication: { type: 'default', options: { userName, password } },
  options: {
    port: Number(port),
    database,
    encrypt: process.env.CHECK_ENCRYPT === '1',
    trustServerCertificate: true,
    connectTimeout: 10000,
    requestTimeout: 10000,
    useUTC: true,
  },
});

connection.connect(async (error) => {
  const report = { login: error ? error.message : 'ok', results: [] };
  if (!error) {
    for (const sql of batches) report.results.push(await run(connection, sql));
    connection.close();
  }
  process.stdout.write(JSON.stringify(report) + '\n');
});
