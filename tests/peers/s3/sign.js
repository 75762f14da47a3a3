'use strict';
// Signs requests with the official signer, for the signature tests to compare against.
// Reads a JSON list of cases on standard input, each
//   {method, host, key, query: {name: value}, headers: {name: value}, payloadHash, date, region,
//    accessKeyId, secretAccessKey}
// where key is the object key as text ("" for the bucket) and date is x-amz-date's form; writes a
// JSON list of {path, authorization}: the path encoded once as S3 wants it, and the header.

const { SignatureV4 } = require('@smithy/signature-v4');
const { escapeUri } = require('@smithy/core/protocols');
const { Sha256 } = require('@aws-crypto/sha256-js');

function parseAmzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text);
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

async function signCase(c) {
  const path = '/' + c.key.split('/').map(escapeUri).join('/');
  const signer = new SignatureV4({
    credentials: { accessKeyId: c.accessKeyId, secretAccessKey: c.secretAccessKey },
    region: c.region,
    service: 's3',
    sha256: Sha256,
    uriEscapePath: false,
    applyChecksum: false,
  });
  const headers = { host: c.host, 'x-amz-content-sha256': c.payloadHash, ...c.headers };
  const signed = await signer.sign(
    { method: c.method, protocol: 'https:', hostname: c.host, path, query: c.query || {}, headers },
    { signingDate: parseAmzDate(c.date) },
  );
  return { path, authorization: signed.headers.authorization };
}

let input = '';
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', async () => {
  const results = [];
  for (const c of JSON.parse(input)) results.push(await signCase(c));
  process.stdout.write(JSON.stringify(results));
});
