// What headless Chromium (Debian's) transfers for the login page: the first load with an empty
// cache, then a reload. Every response's bytes on the wire (headers and encoded body) and the
// requests that went to the server. Usage: node first_load.browser.js http://127.0.0.1:8877/
'use strict';

const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'web', 'node_modules', 'playwright-core'));

const url = process.argv[2] || 'http://127.0.0.1:8877/';

async function load(page, client, what) {
  const sizes = new Map();
  const onResponse = (e) => sizes.set(e.requestId, { url: e.response.url, status: e.response.status, fromCache: e.response.fromDiskCache || e.response.fromMemoryCache, bytes: 0 });
  const onCached = (e) => {
    const r = sizes.get(e.requestId);
    if (r) r.fromCache = true;
    else sizes.set(e.requestId, { url: '', fromCache: true, bytes: 0 });
  };
  const onFinished = (e) => {
    const r = sizes.get(e.requestId);
    if (r) r.bytes = e.encodedDataLength;
  };
  client.on('Network.responseReceived', onResponse);
  client.on('Network.loadingFinished', onFinished);
  client.on('Network.requestServedFromCache', onCached);
  if (what === 'primeira') await page.goto(url);
  else await page.reload();
  // The login screen is up when its picture has loaded.
  await page.waitForFunction(() => {
    const img = document.querySelector('img');
    return img && img.complete && img.naturalWidth > 0;
  }, null, { timeout: 30000 });
  await page.waitForTimeout(500);
  client.off('Network.responseReceived', onResponse);
  client.off('Network.loadingFinished', onFinished);
  client.off('Network.requestServedFromCache', onCached);
  let total = 0;
  let requests = 0;
  for (const r of sizes.values()) {
    // Taken from the browser's cache without asking the server (no bytes came).
    if (r.fromCache || (r.bytes === 0 && r.status === 200)) continue;
    total += r.bytes;
    requests += 1;
    console.log(`  ${String(r.status).padEnd(4)} ${String(r.bytes).padStart(7)} bytes  ${new URL(r.url).pathname}`);
  }
  console.log(`${what} carga: ${requests} pedidos ao servidor, ${total} bytes (${(total / 1024).toFixed(1)} KiB)`);
}

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const client = await page.context().newCDPSession(page);
  await client.send('Network.enable');
  await load(page, client, 'primeira');
  await load(page, client, 'segunda');
  await browser.close();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
