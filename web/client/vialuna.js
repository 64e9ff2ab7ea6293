// The browser side of the platform: sends the user's actions to the session one at a time
// ({seq, values, event} in, {seq, ops} out), retries a failed request with the same sequence
// number, keeps the session alive, and applies the operations of each reply. Operations are data;
// nothing from the server is evaluated as code. The forms layer adds its operations with
// Vialuna.registerOp(name, fn), and control kinds of their own with Vialuna.registerControl.
'use strict';

(() => {
  const config = JSON.parse(document.getElementById('vialuna-config').textContent);
  const messages = config.messages;
  const RETRY_DELAYS_MS = [500, 1000, 2000, 3000, 5000];
  const SLOW_RETRY_MS = 10000;
  const PROBE_MS = 2000;
  const REQUEST_TIMEOUT_MS = 120000;

  const ops = Object.create(null);
  const queue = [];
  let seq = 0;
  let busy = false;
  let gone = false;
  let lost = false;
  let statusBox = null;

  // The connection status line at the top of the page; `reload` adds the button that loads the
  // page again (a new session: the old one ends with it).
  function showStatus(text, kind, reload) {
    if (!statusBox) {
      statusBox = document.createElement('div');
      statusBox.setAttribute('role', 'status');
      statusBox.id = 'vialuna-status';
      statusBox.style.position = 'fixed';
      statusBox.style.top = '0';
      statusBox.style.left = '0';
      statusBox.style.right = '0';
      statusBox.style.zIndex = '100000';
      statusBox.style.textAlign = 'center';
      document.body.appendChild(statusBox);
    }
    statusBox.className = 'alert mb-0 alert-' + (kind || 'warning');
    statusBox.textContent = '';
    const line = document.createElement('span');
    line.textContent = text;
    statusBox.appendChild(line);
    if (reload) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'btn btn-primary btn-sm';
      button.textContent = messages.reload;
      button.addEventListener('click', () => window.location.reload());
      statusBox.appendChild(button);
    }
    statusBox.hidden = false;
  }

  function hideStatus() {
    if (statusBox) statusBox.hidden = true;
  }

  function loaded() {
    const loading = document.getElementById('vialuna-loading');
    if (loading) loading.remove();
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Leaves the application for one of the server's pages (end, error, invalid session).
  function leave(url) {
    gone = true;
    queue.length = 0;
    window.location.replace(url);
  }

  async function post(url, body, headers) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
    try {
      return await fetch(url, {
        method: 'POST',
        credentials: 'same-origin',
        cache: 'no-store',
        headers: Object.assign({ 'X-Vialuna-Token': config.token }, headers),
        body,
        signal: controller.signal,
      });
    } finally {
      clearTimeout(timer);
    }
  }

  // Whether the server answers at all (the session's keep-alive; any answer of the server's own).
  async function serverAnswers() {
    try {
      const r = await fetch('/session/keepalive', { method: 'POST', credentials: 'same-origin', cache: 'no-store',
        headers: { 'X-Vialuna-Token': config.token } });
      return r.status !== 502 && r.status !== 504;
    } catch (e) {
      return false;
    }
  }

  // Waits up to `ms`, asking every few seconds whether the server answers again; true when it does.
  async function waitForServer(ms) {
    for (let waited = 0; waited < ms; waited += PROBE_MS) {
      await sleep(PROBE_MS);
      if (await serverAnswers()) return true;
    }
    return false;
  }

  // Sends one request until the server answers it; a failure is retried with the same sequence
  // number, which the server answers from its stored reply if it had already run the event. When
  // the retries are spent the page says that the server does not answer, drops its waiting
  // masks, and goes on trying; once the server answers again it also offers to reload the page.
  async function deliver(makeRequest) {
    for (let attempt = 0; ; attempt++) {
      let response = null;
      try {
        response = await makeRequest();
      } catch (e) {
        response = null;
      }
      if (response && response.status !== 502 && response.status !== 503 && response.status !== 504) {
        lost = false;
        hideStatus();
        return response;
      }
      if (attempt < RETRY_DELAYS_MS.length) {
        showStatus(messages.connectionError, 'warning');
        await sleep(RETRY_DELAYS_MS[attempt]);
        showStatus(messages.connectionRetry, 'warning');
        continue;
      }
      if (!lost) {
        lost = true;
        loaded();
        window.dispatchEvent(new Event('vialuna:lost'));
        showStatus(messages.unavailable + '. ' + messages.unreachable, 'danger');
      }
      if (await waitForServer(SLOW_RETRY_MS)) showStatus(messages.answering, 'warning', true);
    }
  }

  async function handleResponse(response) {
    if (response.status === 410) return leave(config.invalidSessionUrl);
    const type = response.headers.get('Content-Type') || '';
    const data = type.includes('application/json') ? await response.json() : null;
    if (!response.ok) {
      showAlert((data && data.error) || messages.connectionError);
      return;
    }
    loaded();
    for (const op of data.ops || []) {
      const fn = ops[op.op];
      if (!fn) {
        console.warn('operação desconhecida', op);
        continue;
      }
      try {
        fn(op);
      } catch (e) {
        console.error(e);
      }
      if (gone) return;
    }
  }

  async function pump() {
    if (busy || gone) return;
    busy = true;
    window.dispatchEvent(new Event('vialuna:busy'));
    try {
      while (queue.length && !gone) {
        const item = queue.shift();
        const mySeq = ++seq;
        const response = await deliver(() => item.send(mySeq));
        // A body refused for its size never reached the session: its number is free again.
        if (response.status === 413) seq--;
        if (item.done && item.done(response)) continue;
        await handleResponse(response);
      }
    } finally {
      busy = false;
      window.dispatchEvent(new Event('vialuna:idle'));
    }
  }

  // Queues a user action (or an empty round-trip when event is null).
  function send(event, values) {
    if (gone) return;
    const body = (s) => JSON.stringify({ seq: s, values: values || {}, event: event || null });
    queue.push({ send: (s) => post('/session/event', body(s), { 'Content-Type': 'application/json' }) });
    pump();
  }

  // Queues a file upload for a control; the server hands its bytes to the control's event.
  // `done(response)` hears how it went and returns true when it showed a failure itself.
  function upload(control, file, done) {
    if (gone) return;
    if (config.uploadLimit && file.size > config.uploadLimit) {
      if (done) done({ ok: false, status: 413 });
      return;
    }
    queue.push({
      done,
      send: (s) =>
        post(
          '/session/upload?seq=' + s + '&control=' + encodeURIComponent(control) + '&name=' + encodeURIComponent(file.name),
          file,
          { 'Content-Type': 'application/octet-stream' },
        ),
    });
    pump();
  }

  // A simple message box; the forms layer may replace it.
  function showAlert(text) {
    const box = document.createElement('div');
    box.className = 'alert alert-info shadow';
    box.setAttribute('role', 'alertdialog');
    box.style.position = 'fixed';
    box.style.top = '30%';
    box.style.left = '50%';
    box.style.transform = 'translateX(-50%)';
    box.style.zIndex = '100001';
    box.style.minWidth = '300px';
    const p = document.createElement('p');
    p.textContent = text;
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'btn btn-primary';
    ok.textContent = 'OK';
    ok.addEventListener('click', () => box.remove());
    box.append(p, ok);
    document.body.appendChild(box);
    ok.focus();
  }

  function registerOp(name, fn) {
    ops[name] = fn;
  }

  // Control kinds beyond the forms layer's own: a script loaded after this one registers
  // { build(rec, api), update(rec, props, api) } under the kind the server sends.
  const controlTypes = new Map();
  function registerControl(kind, type) {
    controlTypes.set(kind, Object.freeze({ build: type.build, update: type.update || (() => {}) }));
  }

  registerOp('alert', (op) => showAlert(op.text));
  registerOp('leave', (op) => leave(op.url));
  registerOp('open', (op) => window.open(op.url, '_blank', 'noopener'));
  // The clipboard API where the page may use it (HTTPS, this machine); else a selected text copied.
  registerOp('copy', (op) => {
    const fallback = () => {
      const t = document.createElement('textarea');
      t.value = op.text;
      t.setAttribute('readonly', '');
      t.style.position = 'fixed';
      t.style.opacity = '0';
      document.body.appendChild(t);
      t.select();
      try { document.execCommand('copy'); } finally { t.remove(); }
    };
    if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(op.text).catch(fallback);
    else fallback();
  });
  registerOp('download', (op) => {
    const a = document.createElement('a');
    a.href = op.url;
    a.download = op.name || '';
    document.body.appendChild(a);
    a.click();
    a.remove();
  });

  // Keeps the session: the server ends sessions whose page has stopped these for far longer
  // than the session time-out.
  setInterval(() => {
    if (gone) return;
    post('/session/keepalive', null, {})
      .then((r) => {
        if (r.status === 410 && !busy) leave(config.invalidSessionUrl);
      })
      .catch(() => {});
  }, config.keepAliveMs);

  // A person typing says so now and then (a keep-alive at the first key and every 20 s after):
  // a login screen in use is never the page a flood of new pages displaces.
  let typingNoted = 0;
  document.addEventListener('input', () => {
    if (gone || Date.now() - typingNoted < 20000) return;
    typingNoted = Date.now();
    post('/session/keepalive', null, {}).catch(() => {});
  }, true);

  // A file of the server's files folder by its versioned address, which the browser keeps
  // without asking again; other addresses stay as they are.
  function assetUrl(url) {
    return config.assets && typeof url === 'string' && url.startsWith('/files/') ? config.assets + url.slice(7) : url;
  }

  window.Vialuna = Object.freeze({ send, upload, assetUrl, registerOp, registerControl, controlType: (kind) => controlTypes.get(kind), showAlert, messages, uploadLimit: config.uploadLimit, queueLength: () => queue.length + (busy ? 1 : 0) });

  // The session shows its first screen once every deferred script has run and registered its
  // operations; a reply arriving before forms.js had run would be dropped.
  if (document.readyState === 'complete') send({ type: 'ready' });
  else document.addEventListener('DOMContentLoaded', () => send({ type: 'ready' }), { once: true });
})();
