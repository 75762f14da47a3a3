'use strict';
// The object store peer: s3rver on a private port behind a front that checks every request's
// Signature Version 4 with the official signer, keeps the objects' canned ACLs and answers anonymous
// reads only for public objects. s3rver alone accepts any signature and ignores ACLs.
//
// node server.js --directory DIR [--port 0] [--bucket NAME] [--region REGION]
//                [--access-key-id ID] [--secret-access-key SECRET]
// The secret may come from S3_PEER_SECRET_ACCESS_KEY instead. The first line printed is the port.
//
// Test hooks under /__peer/ (never a bucket name): GET acl?key=K gives an object's canned ACL;
// POST faults with a JSON list, each entry {"status": N} or {"drop": true}, makes the next signed
// object uploads answer N without storing, or store and then drop the connection unanswered; the
// list replaces the one before, so [] clears it. An entry may add "retryAfter" (the Retry-After
// header of a status answer), "delayMs" (how long the answer, or the drop, is held back) and "prefix"
// (it waits for an upload of a key under that prefix).
// POST read-faults with a JSON list of {"prefix": P, "status": N} makes every read (GET or HEAD, signed
// or not) of an object whose key is under P answer N until the list is replaced; [] clears it.
// GET uploads?prefix=P lists the signed object uploads received for keys under P, in the order their
// answers went out: {key, amzDate, signature, answer} with answer the status or "dropped".
// GET inflight gives {"now", "max"}: signed requests being handled now, and the most at once since
// the last POST inflight.

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const S3rver = require('s3rver');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Sha256 } = require('@aws-crypto/sha256-js');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const directory = option('directory');
if (!directory) {
  console.error('server.js: --directory is required');
  process.exit(2);
}
const settings = {
  port: Number(option('port', '0')),
  bucket: option('bucket', 'tessarfold-storage'),
  region: option('region', 'fra1'),
  accessKeyId: option('access-key-id', 'VERDALISTESTKEY00001'),
  secretAccessKey:
    option('secret-access-key') || process.env.S3_PEER_SECRET_ACCESS_KEY || 'peer/secret+key/for/tests/only/0000000000',
};
const maxSkewMs = 15 * 60 * 1000;
const aclFile = path.join(directory, 'acl.json');
const acls = fs.existsSync(aclFile) ? JSON.parse(fs.readFileSync(aclFile, 'utf8')) : {};
const faults = [];
const readFaults = [];
const uploads = [];
const inFlight = { now: 0, max: 0 };

function errorXml(code, message, resource) {
  const escape = (text) =>
    String(text).replace(/[<>&"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;' })[c]);
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n<Error>' +
    `<Code>${code}</Code><Message>${escape(message)}</Message>` +
    `<Resource>${escape(resource)}</Resource>` +
    `<RequestId>${crypto.randomBytes(8).toString('hex')}</RequestId></Error>`
  );
}

function refuse(res, status, code, message, resource, extraHeaders = {}) {
  const body = errorXml(code, message, resource);
  res.writeHead(status, {
    'Content-Type': 'application/xml',
    'Content-Length': Buffer.byteLength(body),
    ...extraHeaders,
  });
  res.end(body);
}

function later(delayMs, action) {
  if (delayMs > 0) {
    setTimeout(action, delayMs);
  } else {
    action();
  }
}

function splitTarget(rawUrl) {
  const at = rawUrl.indexOf('?');
  return { rawPath: at < 0 ? rawUrl : rawUrl.slice(0, at), rawQuery: at < 0 ? '' : rawUrl.slice(at + 1) };
}

// Query items decoded once; the signer encodes them again for the canonical request.
function parseQuery(rawQuery) {
  const query = {};
  for (const item of rawQuery.split('&')) {
    if (!item) continue;
    const eq = item.indexOf('=');
    const name = decodeURIComponent(eq < 0 ? item : item.slice(0, eq));
    const value = eq < 0 ? '' : decodeURIComponent(item.slice(eq + 1));
    if (name in query) {
      query[name] = [].concat(query[name], value);
    } else {
      query[name] = value;
    }
  }
  return query;
}

// "/bucket/key" with the key decoded, or null for a request on the bucket or the service.
function objectOf(rawPath) {
  const parts = rawPath.split('/');
  if (parts.length < 3 || parts[2] === '') return null;
  return { bucket: decodeURIComponent(parts[1]), key: decodeURIComponent(parts.slice(2).join('/')) };
}

const authorizationPattern =
  /^AWS4-HMAC-SHA256 Credential=([^/,\s]+)\/(\d{8})\/([^/,\s]+)\/([^/,\s]+)\/aws4_request,\s*SignedHeaders=([a-z0-9;-]+),\s*Signature=([0-9a-f]{64})$/;

function parseAmzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  return m ? new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6])) : null;
}

// Null when the request is signed correctly, otherwise [status, code, message].
async function verify(req, body, rawPath, rawQuery) {
  const m = authorizationPattern.exec(req.headers.authorization);
  if (!m) return [400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed'];
  const [, accessKeyId, scopeDate, region, service, signedHeaderList, signature] = m;
  if (accessKeyId !== settings.accessKeyId) {
    return [403, 'InvalidAccessKeyId', 'The access key id you provided does not exist in our records'];
  }
  if (region !== settings.region || service !== 's3') {
    return [400, 'AuthorizationHeaderMalformed', `The authorization header's scope is wrong: ${region}/${service}`];
  }
  const signingDate = parseAmzDate(req.headers['x-amz-date']);
  if (!signingDate || req.headers['x-amz-date'].slice(0, 8) !== scopeDate) {
    return [403, 'AccessDenied', 'x-amz-date is missing or does not match the credential scope'];
  }
  if (Math.abs(Date.now() - signingDate.getTime()) > maxSkewMs) {
    return [403, 'RequestTimeTooSkewed', "The difference between the request time and the server's time is too large"];
  }
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (!payloadHash) {
    return [400, 'InvalidRequest', 'Missing required header for this request: x-amz-content-sha256'];
  }
  const signedNames = signedHeaderList.split(';');
  if (!signedNames.includes('host') || !signedNames.includes('x-amz-date')) {
    return [403, 'AccessDenied', 'host and x-amz-date must be signed'];
  }
  const headers = {};
  for (const name of signedNames) {
    if (req.headers[name] === undefined) {
      return [403, 'AccessDenied', `The signed header ${name} is missing`];
    }
    headers[name] = String(req.headers[name]);
  }
  const signer = new SignatureV4({
    credentials: { accessKeyId, secretAccessKey: settings.secretAccessKey },
    region,
    service,
    sha256: Sha256,
    uriEscapePath: false,
    applyChecksum: false,
  });
  const expected = await signer.sign(
    { method: req.method, protocol: 'http:', hostname: '', path: rawPath, query: parseQuery(rawQuery), headers, body },
    { signingDate, signableHeaders: new Set(signedNames) },
  );
  const wanted = /Signature=([0-9a-f]{64})$/.exec(expected.headers.authorization)[1];
  if (!crypto.timingSafeEqual(Buffer.from(wanted), Buffer.from(signature))) {
    return [
      403,
      'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.',
    ];
  }
  if (/^[0-9a-f]{64}$/.test(payloadHash)) {
    if (crypto.createHash('sha256').update(body).digest('hex') !== payloadHash) {
      return [400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed."];
    }
  } else if (payloadHash !== 'UNSIGNED-PAYLOAD') {
    return [501, 'NotImplemented', `This peer does not accept the payload form ${payloadHash}`];
  }
  return null;
}

function forward(req, res, body, upstreamPort, onAnswer) {
  const headers = { ...req.headers };
  delete headers.authorization; // s3rver takes the checked request as anonymous
  headers.host = `127.0.0.1:${upstreamPort}`;
  headers['content-length'] = String(body.length);
  delete headers['transfer-encoding'];
  const upstream = http.request(
    { host: '127.0.0.1', port: upstreamPort, method: req.method, path: req.url, headers },
    (answer) => {
      const chunks = [];
      answer.on('data', (c) => chunks.push(c));
      answer.on('end', () => {
        const answerBody = Buffer.concat(chunks);
        const fault = onAnswer ? onAnswer(answer.statusCode) : undefined;
        later(fault ? fault.delayMs : 0, () => {
          if (fault && fault.drop) {
            req.socket.destroy();
            return;
          }
          res.writeHead(answer.statusCode, answer.statusMessage, answer.headers);
          res.end(answerBody);
        });
      });
    },
  );
  upstream.on('error', (error) => refuse(res, 502, 'BadGateway', error.message, req.url));
  upstream.end(body);
}

function saveAcls() {
  fs.writeFileSync(aclFile, JSON.stringify(acls));
}

async function handle(req, res, body, upstreamPort) {
  const { rawPath, rawQuery } = splitTarget(req.url);
  if (rawPath.startsWith('/__peer/')) {
    const query = parseQuery(rawQuery);
    if (rawPath === '/__peer/acl') {
      const acl = acls[`${settings.bucket}/${query.key}`];
      res.writeHead(acl ? 200 : 404, { 'Content-Type': 'text/plain' });
      res.end(acl || '');
    } else if (rawPath === '/__peer/faults' && req.method === 'POST') {
      faults.splice(0, faults.length, ...JSON.parse(body.toString('utf8')));
      res.writeHead(204);
      res.end();
    } else if (rawPath === '/__peer/read-faults' && req.method === 'POST') {
      readFaults.splice(0, readFaults.length, ...JSON.parse(body.toString('utf8')));
      res.writeHead(204);
      res.end();
    } else if (rawPath === '/__peer/uploads') {
      const prefix = query.prefix || '';
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(uploads.filter((upload) => upload.key.startsWith(prefix))));
    } else if (rawPath === '/__peer/inflight') {
      if (req.method === 'POST') inFlight.max = inFlight.now;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(inFlight));
    } else {
      refuse(res, 404, 'NoSuchHook', 'No such test hook', rawPath);
    }
    return;
  }

  const object = objectOf(rawPath);
  const isRead = req.method === 'GET' || req.method === 'HEAD';
  const readFault =
    isRead && object ? readFaults.find((f) => object.key.startsWith(f.prefix || '')) : undefined;
  if (readFault) {
    refuse(res, readFault.status, 'InjectedFault', `Fault ${readFault.status} injected by the test`, rawPath);
    return;
  }
  const signed = req.headers.authorization !== undefined;
  if (!signed) {
    if ('X-Amz-Signature' in parseQuery(rawQuery)) {
      refuse(res, 403, 'AccessDenied', 'This peer accepts signatures in the Authorization header only', rawPath);
      return;
    }
    const readable = req.method === 'GET' || req.method === 'HEAD';
    const publicObject = object && /^public-read/.test(acls[`${object.bucket}/${object.key}`] || '');
    if (!readable || !publicObject) {
      refuse(res, 403, 'AccessDenied', 'Access Denied', rawPath);
      return;
    }
    forward(req, res, body, upstreamPort);
    return;
  }

  const failure = await verify(req, body, rawPath, rawQuery);
  if (failure) {
    refuse(res, failure[0], failure[1], failure[2], rawPath);
    return;
  }
  const isUpload = req.method === 'PUT' && object && !('uploadId' in parseQuery(rawQuery));
  const faultAt = isUpload ? faults.findIndex((f) => !f.prefix || object.key.startsWith(f.prefix)) : -1;
  const fault = faultAt >= 0 ? faults.splice(faultAt, 1)[0] : undefined;
  const logUpload = (answer) => {
    if (!isUpload) return;
    const signature = /Signature=([0-9a-f]{64})$/.exec(req.headers.authorization)[1];
    uploads.push({ key: object.key, amzDate: req.headers['x-amz-date'], signature, answer });
  };
  if (fault && fault.status) {
    later(fault.delayMs || 0, () => {
      logUpload(fault.status);
      const extra = fault.retryAfter !== undefined ? { 'Retry-After': String(fault.retryAfter) } : {};
      refuse(res, fault.status, 'InjectedFault', `Fault ${fault.status} injected by the test`, rawPath, extra);
    });
    return;
  }
  forward(req, res, body, upstreamPort, (status) => {
    if (isUpload && status === 200) {
      acls[`${object.bucket}/${object.key}`] = req.headers['x-amz-acl'] || 'private';
      saveAcls();
    }
    if (req.method === 'DELETE' && object) {
      delete acls[`${object.bucket}/${object.key}`];
      saveAcls();
    }
    logUpload(fault && fault.drop ? 'dropped' : status);
    return fault && fault.drop ? { drop: true, delayMs: fault.delayMs || 0 } : undefined;
  });
}

async function main() {
  fs.mkdirSync(directory, { recursive: true });
  const store = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: path.join(directory, 'objects'),
    configureBuckets: [{ name: settings.bucket }],
  });
  const { port: upstreamPort } = await store.run();

  const front = http.createServer((req, res) => {
    if (!req.url.startsWith('/__peer/') && req.headers.authorization !== undefined) {
      inFlight.now += 1;
      inFlight.max = Math.max(inFlight.max, inFlight.now);
      res.once('close', () => {
        inFlight.now -= 1;
      });
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      handle(req, res, Buffer.concat(chunks), upstreamPort).catch((error) =>
        refuse(res, 500, 'InternalError', error.message, req.url),
      );
    });
  });
  front.listen(settings.port, '127.0.0.1', () => {
    process.stdout.write(`${front.address().port}\n`);
  });
  const stop = () => front.close(() => store.close(() => process.exit(0)));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
