// Scenarios of the forms layer in headless Chromium (Debian's), found the way a person finds
// things: by role and accessible name, by visible text. Usage: node forms.browser.js SCENARIO URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { chromium } = require(path.join(__dirname, '..', '..', 'web', 'node_modules', 'playwright-core'));
const { launch } = require('./browser_page');

const [scenario, url] = process.argv.slice(2);
const TIMEOUT = 30000;

const scenarios = {
  // Captions, colour classes, accessible names, Enter and Escape, the error alert, and a
  // click on a disabled button crafted by hand.
  async controls(page) {
    const header = page.locator('[data-name="UniContainerPanel1"]');
    await header.waitFor();
    assert.ok(await header.evaluate((n) => n.classList.contains('header-custom')));
    assert.equal(await header.evaluate((n) => getComputedStyle(n).backgroundColor), 'rgb(0, 157, 79)');
    assert.equal(await page.locator('[data-name="UniLabel12"] p b').textContent(), ' :: Teste ::');

    const mostrar = page.getByRole('button', { name: 'Mostrar' });
    assert.ok(await mostrar.evaluate((n) => n.classList.contains('BotaoVerde')));
    assert.equal(await mostrar.evaluate((n) => getComputedStyle(n).backgroundColor), 'rgb(92, 184, 92)');
    // White reads at 2.5:1 on that green: the button keeps its colour and takes dark text.
    assert.equal(await mostrar.evaluate((n) => getComputedStyle(n).color), 'rgb(33, 37, 41)');
    assert.equal(await mostrar.locator('i.fa.fa-info.fa-2x + br').count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Limpar' }).getAttribute('title'), 'Limpar');
    // An input inside a disabled group cannot be used.
    assert.ok(await page.getByRole('textbox', { name: 'Bloqueado no grupo' }).isDisabled());

    // The first screen starts in its first box; letters are upper case as typed.
    const nome = page.getByRole('textbox', { name: 'Nome' });
    await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('aria-label') === 'Nome');
    await nome.pressSequentially('maria');
    assert.equal(await nome.inputValue(), 'MARIA');
    // Enter moves to the next control.
    await nome.press('Enter');
    await page.waitForFunction(() => document.activeElement.getAttribute('aria-label') === 'Senha');
    assert.equal(await page.getByLabel('Senha').getAttribute('type'), 'password');
    // The CPF mask fills in its dots and dash.
    await page.getByLabel('CPF').pressSequentially('12345678909');
    assert.equal(await page.getByLabel('CPF').inputValue(), '123.456.789-09');

    // A number box keeps what was typed and marks at once what the server will not take as a
    // number, which the server then refuses with the same words.
    const valor = page.getByRole('textbox', { name: 'Valor' });
    for (const [typed, wrong] of [['1e15', true], ['12a3', true], ['1,234', true], ['1.5', true], ['1,2,3', true],
      ['1.234,56', false], ['-2,5', false], ['1234', false], ['', false]]) {
      await valor.fill(typed);
      assert.equal(await valor.inputValue(), typed);
      assert.equal(await valor.getAttribute('aria-invalid'), wrong ? 'true' : null, typed);
    }
    await valor.fill('12a3');
    await mostrar.click();
    await page.getByRole('alertdialog').getByText('O valor digitado não é um número válido.').waitFor();
    await page.getByRole('alertdialog').getByRole('button', { name: 'OK' }).click();
    await valor.fill('');

    // A message box shows the typed value as text and goes away with OK.
    await mostrar.click();
    const dialog = page.getByRole('alertdialog');
    await dialog.getByText('Olá, MARIA!').waitFor();
    await dialog.getByRole('button', { name: 'OK' }).click();
    await dialog.waitFor({ state: 'detached' });

    // Escape reaches the form's key handler.
    await nome.focus();
    await nome.press('Escape');
    await page.locator('[data-name="resultado"]').getByText('Escape').waitFor();

    // An error escaping a handler is shown as text; the session goes on.
    await page.getByRole('button', { name: 'Erro' }).click();
    await page.getByRole('alertdialog').getByText('Falha de teste: <b>texto</b>').waitFor();
    await page.getByRole('alertdialog').getByRole('button', { name: 'OK' }).click();

    // Pointing at the footer makes it bold; leaving makes it normal.
    const rodape = page.locator('[data-name="rodape"]');
    await rodape.hover();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-name="rodape"]')).fontWeight === '700');

    // The disabled button does nothing, also when its click is sent by hand with the token.
    const bloqueado = page.getByRole('button', { name: 'Bloqueado' });
    assert.ok(await bloqueado.isDisabled());
    const status = await page.evaluate(async () => {
      const id = document.querySelector('[data-name="btnDesabilitado"]').dataset.id;
      const token = JSON.parse(document.getElementById('vialuna-config').textContent).token;
        // The first number answered is the page's last one (its stored reply); the next one runs.
      let stored = 0;
      for (let seq = 1; seq < 500; seq++) {
        const r = await fetch('/session/event', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Vialuna-Token': token },
          body: JSON.stringify({ seq, values: {}, event: { type: 'click', id } }),
        });
        if (r.status !== 200) continue;
        const body = await r.json();
        if (!stored) stored = seq;
        else return { seq, ops: body.ops };
      }
      return null;
    });
    assert.ok(status, 'the crafted request was not answered');
    assert.deepEqual(status.ops, [], 'a disabled button changed something: ' + JSON.stringify(status.ops));

  },

  // A modal form over the first, a waiting question inside it, a third form with a callback.
  async modals(page) {
    await page.getByRole('textbox', { name: 'Nome' }).fill('ana');
    await page.getByRole('button', { name: 'Abrir' }).click();
    const modal = page.getByRole('dialog', { name: 'Janela modal' });
    await modal.waitFor();
    assert.equal(await modal.getByRole('textbox', { name: 'Texto' }).inputValue(), 'ANA');
    // The form below is covered.
    assert.ok(await page.locator('[data-name="TformTeste"]').evaluate((n) => n.inert));

    await modal.getByRole('button', { name: 'Pergunta' }).click();
    const question = page.getByRole('alertdialog');
    await question.getByText('Tem certeza que deseja continuar?').waitFor();
    await question.getByRole('button', { name: 'Sim' }).click();
    await modal.getByText('Respondeu sim 1').waitFor();

    await modal.getByRole('button', { name: 'Pergunta' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Não' }).click();
    await modal.getByText('Respondeu não').waitFor();

    await modal.getByRole('button', { name: 'Terceira' }).click();
    const third = page.getByRole('dialog', { name: 'Terceira' });
    await third.getByRole('button', { name: 'Escolher' }).click();
    await third.waitFor({ state: 'detached' });
    await modal.getByText('Terceira: escolhida/1').waitFor();

    await modal.getByRole('button', { name: 'OK' }).click();
    await modal.waitFor({ state: 'detached' });
    await page.locator('[data-name="resultado"]').getByText('voltou 1 escolhida/1').waitFor();
    assert.ok(!(await page.locator('[data-name="TformTeste"]').evaluate((n) => n.inert)));

    // Escape reaches the modal form's key handler, which closes it; the waiting handler resumes.
    await page.getByRole('button', { name: 'Abrir' }).click();
    await modal.waitFor();
    await page.keyboard.press('Escape');
    await modal.waitFor({ state: 'detached' });
    await page.locator('[data-name="resultado"]').getByText('voltou 0').waitFor();
  },

  // Grid paging, sorting, the row editor and the navigator.
  async grid(page) {
    const grid = page.getByRole('grid');
    await grid.getByText('CLIENTE 001').waitFor();
    assert.equal(await grid.locator('tbody tr').count(), 50);
    assert.ok(await page.getByText('Página 1 de 3').isVisible());
    await page.getByRole('button', { name: 'Próxima página' }).click();
    await page.getByText('Página 2 de 3').waitFor();
    await grid.getByText('CLIENTE 051').waitFor();
    // Inactive clients are drawn in grey: the screen's #808080, darkened until it reads at 4.5:1.
    const grey = await grid.getByRole('row').filter({ hasText: 'CLIENTE 060' }).locator('td').nth(3).evaluate((n) => getComputedStyle(n).color);
    assert.equal(grey, 'rgb(115, 115, 115)');

    // Sorting by name: ascending, then descending.
    const title = grid.getByRole('columnheader', { name: 'Nome' });
    await title.click();
    await title.click();
    await page.waitForFunction(() => document.querySelector('th[aria-sort="descending"]'));
    await page.getByRole('button', { name: 'Primeira página' }).click();
    await grid.locator('tbody tr').first().getByText('CLIENTE 120').waitFor();

    // Double click opens the row editor; its inputs are named by their column titles.
    await grid.getByText('CLIENTE 119', { exact: true }).dblclick();
    const editorName = grid.getByRole('textbox', { name: 'Nome' });
    await editorName.waitFor();
    assert.equal(await editorName.inputValue(), 'CLIENTE 119');
    await editorName.fill('CLIENTE EDITADO');
    await editorName.press('Enter');
    await editorName.waitFor({ state: 'detached' });
    await grid.getByText('CLIENTE EDITADO').waitFor();

    // The navigator's buttons are named for people.
    for (const name of ['Inserir', 'Editar', 'Salvar', 'Cancelar', 'Atualizar']) {
      assert.equal(await page.getByRole('button', { name, exact: true }).count() >= 1, true, name);
    }
    await page.getByRole('button', { name: 'Inserir' }).click();
    const newName = grid.getByRole('textbox', { name: 'Nome' });
    await newName.waitFor();
    assert.ok(await grid.getByRole('checkbox', { name: 'Ativo' }).isChecked());
    await newName.fill('NOVO PELO NAVEGADOR');
    await page.locator('[data-name="navegador"]').getByRole('button', { name: 'Salvar' }).click();
    await newName.waitFor({ state: 'detached' });
    await grid.getByText('NOVO PELO NAVEGADOR').waitFor();
  },

  // An upload into the dataset, a download, and a document in the URL frame.
  async files(page) {
    await page.getByRole('grid').getByText('CLIENTE 001').waitFor();
    await page.getByRole('tab', { name: 'Ficha' }).click();
    // A picture from the static files folder.
    await page.waitForFunction(() => {
      const i = document.querySelector('[data-name="logo"] img');
      return i && i.complete && i.naturalWidth > 0 && i.alt === 'Logotipo';
    });
    await page.getByRole('button', { name: 'Enviar' }).click();
    const dialog = page.getByRole('dialog', { name: 'Enviar arquivo' });
    // A file over the limit is refused in the dialog, which stays open; the session goes on.
    await dialog.locator('input[type=file]').evaluate((input) => {
      const files = new DataTransfer();
      files.items.add(new File([new Uint8Array(17 * 1024 * 1024)], 'grande.bin'));
      input.files = files.files;
    });
    await dialog.getByRole('button', { name: 'Enviar' }).click();
    await dialog.getByRole('status').getByText('Erro no envio: o arquivo é grande demais (máximo de 16 MiB).').waitFor();
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');
    await dialog.locator('input[type=file]').setInputFiles({ name: 'onibus.png', mimeType: 'image/png', buffer: png });
    await dialog.getByRole('button', { name: 'Enviar' }).click();
    const img = page.getByRole('img', { name: 'Imagem do modelo' });
    await page.waitForFunction(() => {
      const i = document.querySelector('[data-name="imagem"] img');
      return i && i.getAttribute('src') && i.getAttribute('src').startsWith('/cache/') && i.complete && i.naturalWidth === 1;
    });
    assert.ok(await img.isVisible());

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Baixar' }).click()]);
    assert.equal(download.suggestedFilename(), 'lista de passageiros.csv');
    const stream = await download.createReadStream();
    let text = '';
    for await (const chunk of stream) text += chunk;
    assert.equal(text, 'nome;cpf;\nJOÃO;123;\n');

    await page.getByRole('button', { name: 'Documento' }).click();
    await page.frameLocator('iframe[title="Documento"]').getByRole('heading', { name: 'Documento de teste' }).waitFor();
  },

  // The server stops answering: after the retries the notice says so and no mask is left
  // waiting; once the server answers again the notice offers to reload the page, which starts
  // afresh; a request the server answers at last goes on as if nothing happened. The page's
  // clock is moved on a second at a time, so its retries and probes pass without the wait.
  async connection(page) {
    const passTimeUntil = async (locator) => {
      for (let second = 0; second < 60 && !(await locator.isVisible()); second++) {
        await page.clock.fastForward(1000);
        await page.waitForTimeout(40);
      }
      await locator.waitFor({ timeout: 5000 });
    };
    const mostrar = page.getByRole('button', { name: 'Mostrar' });
    await mostrar.waitFor();
    // Requests are refused from here on, but for a new page's first event (its sequence 1).
    let refuse = true;
    await page.route('**/session/event', (route) =>
      refuse && JSON.parse(route.request().postData()).seq > 1 ? route.abort() : route.continue());
    await page.route('**/session/keepalive', (route) => (refuse ? route.abort() : route.continue()));
    await page.getByRole('textbox', { name: 'Nome' }).pressSequentially('ana');
    await mostrar.click();
    const status = page.locator('#vialuna-status');
    await status.getByText('Erro na conexão').waitFor();
    await passTimeUntil(
      status.getByText('Problemas na comunicação com o servidor. O servidor não responde; a página continua tentando.'));
    assert.ok(await page.locator('.vl-mask').isHidden(), 'no mask waits for a server that does not answer');
    assert.equal(await status.getByRole('button').count(), 0);

    // The server answers the page's keep-alive again (its requests still fail): the way forward.
    await page.unroute('**/session/keepalive');
    await passTimeUntil(status.getByText('O servidor voltou a responder.'));
    const reload = status.getByRole('button', { name: 'Recarregar a página' });
    await reload.click();
    await page.waitForLoadState('load');
    await page.getByRole('textbox', { name: 'Nome' }).waitFor();
    assert.equal(await page.getByRole('textbox', { name: 'Nome' }).inputValue(), '');
    assert.ok(await page.locator('#vialuna-status').isHidden());

    // Lost again, and found: the waiting request is answered and the page goes on.
    await page.route('**/session/keepalive', (route) => (refuse ? route.abort() : route.continue()));
    await page.getByRole('textbox', { name: 'Nome' }).pressSequentially('bia');
    await mostrar.click();
    await passTimeUntil(status.getByText(/^Problemas na comunicação com o servidor/));
    refuse = false;
    await passTimeUntil(page.getByRole('alertdialog').getByText('Olá, BIA!'));
    assert.ok(await status.isHidden());
  },
};

(async () => {
  const run = scenarios[scenario];
  if (!run || !url) {
    console.error('uso: node forms.browser.js ' + Object.keys(scenarios).join('|') + ' URL');
    process.exit(2);
  }
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const problems = [];
  const requests = [];
  let page = null;
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    page.on('response', (r) => requests.push(r.status() + ' ' + r.url()));
    page.on('requestfailed', (r) => requests.push('falhou ' + r.url() + ' ' + (r.failure() || {}).errorText));
    page.setDefaultTimeout(TIMEOUT);
    // The page's timers run on a clock the scenario can move on (the page's time flows as usual).
    if (scenario === 'connection') await context.clock.install();
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('console', (m) => {
      // The connection scenario refuses requests on purpose.
      const refused = scenario === 'connection' && /ERR_FAILED/.test(m.text());
      if (m.type() === 'error' && !/409/.test(m.text()) && !refused) problems.push('console: ' + m.text());
    });
    await page.goto(url);
    await page.locator('.vl-form').first().waitFor();
    await run(page);
    assert.deepEqual(problems, []);
    console.log('ok ' + scenario);
  } catch (e) {
    console.error('FALHOU ' + scenario + ': ' + (e && e.stack ? e.stack : e));
    for (const p of problems) console.error(p);
    for (const r of requests) console.error(r);
    try {
      console.error('página: ' + (await page.evaluate(() => document.body.innerText)).slice(0, 2000));
    } catch (_) {}
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
