// Runs one query through Node's tedious driver and prints each row as JSON
// lines of normalised values, so that the test can compare clients.
// usage: node tedious-query.js PORT USER PASSWORD DATABASE SQL
const path = require('path');
const { Connection, Request } = require(path.join(process.env.KALVERIN_NPM_DIR, 'node_modules', 'tedious'));

const [port, user, password, database, sql] = process.argv.slice(2);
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
  const request = new Request(sql, (err2) => {
    if (err2) { console.error('query failed: ' + err2.message); process.exit(3); }
    connection.close();
  });
  request.on('row', (columns) => {
    const row = {};
    for (const c of columns) row[c.metadata.colName] = normalise(c.value, c.metadata.type.name);
    console.log(JSON.stringify(row));
  });
  connection.execSqlBatch(request);
});
connection.connect();
