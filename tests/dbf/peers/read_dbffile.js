// Prints the live records of a DBF table as read by npm's dbffile.
// Loose mode lets it pass over the Visual FoxPro null-flags column.
const path = require('path');
const { DBFFile } = require(path.join(process.argv[2], 'node_modules', 'dbffile'));

function text(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'boolean') return v ? 'T' : 'F';
  if (v instanceof Date) {
    const p = (n) => String(n).padStart(2, '0');
    const day = `${v.getUTCFullYear()}-${p(v.getUTCMonth() + 1)}-${p(v.getUTCDate())}`;
    const time = `${p(v.getUTCHours())}:${p(v.getUTCMinutes())}:${p(v.getUTCSeconds())}`;
    return time === '00:00:00' && v.__dateOnly ? day : day + ' ' + time;
  }
  if (typeof v === 'number') return String(parseFloat(v.toPrecision(10)));
  if (Buffer.isBuffer(v)) return v.toString('latin1');
  return String(v);
}

(async () => {
  const dbf = await DBFFile.open(process.argv[3], { encoding: 'win1252', readMode: 'loose' });
  const records = await dbf.readRecords();
  for (const r of records) {
    // The hidden null-flags column of Visual FoxPro is not a value column.
    const out = dbf.fields.filter((f) => f.type !== '0').map((f) => {
      let v = r[f.name];
      if (f.type === 'D' && v instanceof Date) {
        const p = (n) => String(n).padStart(2, '0');
        return `${v.getFullYear()}-${p(v.getMonth() + 1)}-${p(v.getDate())}`;
      }
      if (f.type === 'C' && typeof v === 'string') v = v.replace(/\s+$/, '');
      return text(v);
    });
    console.log(out.join('|'));
  }
})().catch((e) => { console.error(e.message); process.exit(1); });
