// The login page's first paint, the server beside nginx serving the same page. One load from the
// server is recorded (every response: the page, its files, the first event's reply); nginx then
// serves those very bytes from a folder of its own (the event's POST answered with the recorded
// reply, gzip on as the server compresses). Then cold loads, alternated, each in a new browser
// context (an empty cache): the first contentful paint and the moment the login screen is up
// (its picture drawn), medians. Usage:
//   node first_paint.browser.js http://127.0.0.1:8877/ [loads]
// nginx comes from scripts/bench_packages.sh. Talks to the loopback only; stops nginx itself.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const net = require('net');
const { spawn } = require('child_process');
const { chromium } = require(path.join(__dirname, '..', '..', 'web', 'node_modules', 'playwright-core'));

const url = process.argv[2] || 'http://127.0.0.1:8877/';
const loads = Number(process.argv[3] || 15);

const freePort = () => new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});

// One load from the server, every same-origin response kept under `dir` by its path.
async function record(browser, dir) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const origin = new URL(url).origin;
  const kept = [];
  page.on('response', (r) => {
    if (!r.url().startsWith(origin)) return;
    kept.push(r.body().then((body) => ({ path: new URL(r.url()).pathname, method: r.request().method(), body })).catch(() => null));
  });
  await page.goto(url);
  await loginUp(page);
  await page.waitForTimeout(300);
  await context.close();
  const firstEvent = new Set();
  for (const r of await Promise.all(kept)) {
    if (!r) continue;
    // The first reply of each POST is the one a new page gets (its login screen).
    if (r.method === 'POST' && firstEvent.has(r.path)) continue;
    if (r.method === 'POST') firstEvent.add(r.path);
    const file = path.join(dir, r.path === '/' ? 'index.html' : decodeURIComponent(r.path));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, r.body);
  }
}

function startNginx(dir, port) {
  const binary = ['/usr/sbin/nginx', '/usr/bin/nginx'].find((b) => fs.existsSync(b));
  if (!binary) throw new Error('nginx ausente (scripts/bench_packages.sh o instala)');
  const run = fs.mkdtempSync(path.join(os.tmpdir(), 'vialuna-nginx-paint-'));
  const conf = path.join(run, 'nginx.conf');
  const user = process.getuid && process.getuid() === 0 ? 'user root;\n' : '';
  fs.writeFileSync(conf, `worker_processes 2;\n${user}daemon off;\npid ${run}/nginx.pid;\nerror_log ${run}/error.log;
events { worker_connections 1024; }
http {
  access_log off; sendfile on; tcp_nopush on; tcp_nodelay on;
  types { text/html html; text/css css; text/javascript js; font/woff2 woff2; image/jpeg jpeg jpg; image/x-icon ico; application/json json; }
  default_type application/octet-stream;
  gzip on; gzip_types text/css text/javascript application/json;
  client_body_temp_path ${run}/body; proxy_temp_path ${run}/proxy; fastcgi_temp_path ${run}/fastcgi;
  uwsgi_temp_path ${run}/uwsgi; scgi_temp_path ${run}/scgi;
  server {
    listen 127.0.0.1:${port};
    root ${dir};
    location = / { try_files /index.html =404; add_header Cache-Control no-store; }
    location /session/ { default_type application/json; error_page 405 =200 $uri; }
  }
}
`);
  const child = spawn(binary, ['-c', conf, '-p', run], { stdio: 'inherit' });
  return { child, run };
}

// The login screen is up when its picture has been drawn; the time from navigation start.
async function loginUp(page) {
  const handle = await page.waitForFunction(() => {
    const img = document.querySelector('img');
    return img && img.complete && img.naturalWidth > 0 && performance.now();
  }, null, { timeout: 30000, polling: 'raf' });
  return handle.jsonValue();
}

async function coldLoad(browser, target) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(target);
  const up = await loginUp(page);
  const fcp = await page.evaluate(() => {
    const e = performance.getEntriesByName('first-contentful-paint')[0];
    return e ? e.startTime : NaN;
  });
  await context.close();
  return { fcp, up };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vialuna-paint-'));
  let nginx = null;
  try {
    await record(browser, dir);
    const port = await freePort();
    nginx = startNginx(dir, port);
    const theirs = `http://127.0.0.1:${port}/`;
    for (let i = 0; i < 50; i++) {
      try {
        if ((await fetch(theirs)).ok) break;
      } catch (e) { /* not up yet */ }
      await new Promise((r) => setTimeout(r, 100));
    }
    // A warm-up of each, then the loads alternated.
    await coldLoad(browser, url);
    await coldLoad(browser, theirs);
    const ours = [], nginxs = [];
    for (let i = 0; i < loads; i++) {
      ours.push(await coldLoad(browser, url));
      nginxs.push(await coldLoad(browser, theirs));
    }
    const line = (name, xs) => console.log(`${name.padEnd(8)} primeira pintura ${median(xs.map((x) => x.fcp)).toFixed(1)} ms, ` +
      `tela de entrada pronta ${median(xs.map((x) => x.up)).toFixed(1)} ms (medianas de ${xs.length} cargas a frio)`);
    line('vialuna', ours);
    line('nginx', nginxs);
  } finally {
    if (nginx) nginx.child.kill('SIGQUIT');
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
