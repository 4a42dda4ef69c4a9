// Runs one query through Node's tedious driver and prints each row as JSON
// lines of normalised values, so that the test can compare clients.
// usage: node tedious-query.js PORT USER PASSWORD DATABASE SQL [PARAM...]
// Each PARAM is JSON: {"name": "p", "type": "Decimal", "value": ..., "options": {...}}
// where a value {"date": ISO text} is a Date and {"hex": "..."} a Buffer; with
// parameters the query goes as sp_executesql, without as a plain batch.
// SQL written "proc:NAME" calls the procedure NAME with the parameters.
const path = require('path');
const { Connection, Request, TYPES } = require(path.join(process.env.KALVERIN_NPM_DIR, 'node_modules', 'tedious'));

const [port, user, password, database, sql, ...paramArgs] = process.argv.slice(2);

function paramValue(v) {
  if (v !== null && typeof v === 'object' && 'date' in v) return new Date(v.date);
  if (v !== null && typeof v === 'object' && 'hex' in v) return Buffer.from(v.hex, 'hex');
  return v;
}
const connection = new Connection({
  server: '127.0.0.1',
  authentication: { type: 'default', options: { userName: user, password } },
  options: { port: Number(port), database, encrypt: false, trustServerCertificate: true, useUTC: true,
             rowCollectionOnRequestCompletion: false },
});

function normalise(value, type) {
  if (value === null) return null;
  if (Buffer.isBuffer(value)) return value.toString('hex').toUpperCase();
  if (value instanceof Date) return value.toISOString();
  if (typeof value === 'boolean') return value ? '1' : '0';
  return String(value);
}

connection.on('connect', (err) => {
  if (err) { console.error('connect failed: ' + err.message); process.exit(2); }
  const request = new Request(sql.startsWith('proc:') ? sql.slice(5) : sql, (err2) => {
    if (err2) { console.error('query failed: ' + err2.message); process.exit(3); }
    connection.close();
  });
  request.on('row', (columns) => {
    const row = {};
    for (const c of columns) row[c.metadata.colName] = normalise(c.value, c.metadata.type.name);
    console.log(JSON.stringify(row));
  });
  for (const arg of paramArgs) {
    const p = JSON.parse(arg);
    request.addParameter(p.name, TYPES[p.type], paramValue(p.value), p.options || {});
  }
  if (sql.startsWith('proc:')) connection.callProcedure(request);
  else if (paramArgs.length > 0) connection.execSql(request);
  else connection.execSqlBatch(request);
});
connection.connect();
