// Every screen and dialog of the system at one viewport (a 1366 × 768 laptop, a 1920 × 1080
// desk, an 800 × 1280 tablet): a supervisor goes through all of them, and on each one every
// visible button and input must lie inside the viewport, or inside a container the user can
// scroll to it, and must not be covered by another element; axe-core must find nothing serious
// (contrast, labels, names); and no English text may show. A picture of each stop is kept.
// Usage: node screens_fit.browser.js URL notebook|mesa|tablet SCREENSHOT_FOLDER
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn, pdfFit } = require('./browser_page');

const [url, which, folder] = process.argv.slice(2);
const VIEWPORTS = {
  notebook: { viewport: { width: 1366, height: 768 } },
  mesa: { viewport: { width: 1920, height: 1080 } },
  tablet: { viewport: { width: 800, height: 1280 }, context: { hasTouch: true } },
};
if (!VIEWPORTS[which] || !folder) {
  console.error('uso: node screens_fit.browser.js URL notebook|mesa|tablet PASTA_DAS_IMAGENS');
  process.exit(2);
}
const AXE = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const TIMEOUT = 30000;  // generous: the build and other browsers may share two cores

// Texts of the platform this project was first built on, or of the browser, that must never show.
const ENGLISH = /\b(Upload|Uploading|Cancel|Loading|Please|Browse|Choose File|No file chosen|Processing|Select a File|Displaying|No records|Page \d|of \d|Yes|Submit|Close|Save)\b/;

const found = [];
let stop = 0;

// Waits until no request is under way and the layout has settled (two frames after the last one).
async function settle(page) {
  await page.waitForFunction(() => window.Vialuna && window.Vialuna.queueLength() === 0 &&
    ![...document.querySelectorAll('.vl-mask, .vl-grid-mask')].some((m) => !m.hidden));
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))));
  // A button's colour class fades in (Bootstrap's .btn transition, 0.15 s): colours are judged
  // once it has.
  await page.evaluate(() => Promise.race([
    Promise.all(document.getAnimations().filter((a) => a.effect && a.effect.getTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => {}))),
    new Promise((done) => setTimeout(done, 1000)),
  ]));
}

// In the page: what is wrong with the buttons and inputs of the topmost layer.
function fitProblems() {
  // The topmost form or message box: the one that takes input.
  const layers = window.VialunaForms.layers;
  const root = layers[layers.length - 1].form ? layers[layers.length - 1].form.el : layers[layers.length - 1].box;
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;
  const describe = (n) => {
    if (!n) return 'nada';
    const owner = n.closest('[data-name]');
    const text = (n.getAttribute && (n.getAttribute('aria-label') || n.getAttribute('title'))) || n.textContent || n.value || '';
    return `"${String(text).trim().replace(/\s+/g, ' ').slice(0, 40)}"` + (owner ? ` [${owner.dataset.name}]` : ` <${n.tagName.toLowerCase()}>`);
  };
  const scrolls = (overflow, full, shown) => (overflow === 'auto' || overflow === 'scroll') && full > shown + 1;
  const out = [];
  const controls = [...root.querySelectorAll('button, input, select, textarea')]
    .filter((n) => n.type !== 'file' && n.checkVisibility({ visibilityProperty: true }));
  for (const n of controls) {
    const r = n.getBoundingClientRect();
    if (r.width < 4 || r.height < 4) {
      out.push(`${describe(n)}: sem tamanho (${Math.round(r.width)}×${Math.round(r.height)})`);
      continue;
    }
    // Walks out through the containers that clip: one that scrolls can bring the control into its
    // view; one that does not must hold all of it.
    let box = { l: r.left, t: r.top, r: r.right, b: r.bottom };
    let cut = null;
    for (let a = n.parentElement; a && a !== document.body && !cut; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const ar = a.getBoundingClientRect();
      const sx = ar.width / (a.offsetWidth || 1);
      const sy = ar.height / (a.offsetHeight || 1);
      const l = ar.left + a.clientLeft * sx;
      const t = ar.top + a.clientTop * sy;
      const rr = l + a.clientWidth * sx;
      const b = t + a.clientHeight * sy;
      if (scrolls(cs.overflowX, a.scrollWidth, a.clientWidth)) box = { ...box, l, r: l + Math.min(box.r - box.l, rr - l) };
      else if (box.l < l - 1 || box.r > rr + 1) cut = a;
      if (scrolls(cs.overflowY, a.scrollHeight, a.clientHeight)) box = { ...box, t, b: t + Math.min(box.b - box.t, b - t) };
      else if (box.t < t - 1 || box.b > b + 1) cut = a;
    }
    if (cut) {
      out.push(`${describe(n)}: cortado por ${describe(cut)}`);
      continue;
    }
    if (box.l < -1 || box.t < -1 || box.r > vw + 1 || box.b > vh + 1) {
      out.push(`${describe(n)}: fora da tela`);
      continue;
    }
    if (n.tagName === 'BUTTON' && (n.scrollHeight > n.clientHeight + 1 || n.scrollWidth > n.clientWidth + 1)) {
      out.push(`${describe(n)}: texto cortado`);
      continue;
    }
    // Brought into view as the user would scroll to it, nothing may lie over it.
    n.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const q = n.getBoundingClientRect();
    for (const [fx, fy] of [[0.5, 0.5], [0.2, 0.25], [0.8, 0.25], [0.2, 0.75], [0.8, 0.75]]) {
      const x = q.left + q.width * fx;
      const y = q.top + q.height * fy;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(hit === n || n.contains(hit) || [...(n.labels || [])].some((l) => l.contains(hit)))) {
        out.push(`${describe(n)}: coberto por ${describe(hit)}`);
        break;
      }
    }
  }
  // Every input shows the name it is known by: a label with that text, or its empty box.
  const shown = new Set([...root.querySelectorAll('.vl-label, label, th, .vl-legend')]
    .filter((e) => e.checkVisibility()).map((e) => e.innerText.trim()));
  for (const n of controls) {
    if (!['INPUT', 'SELECT', 'TEXTAREA'].includes(n.tagName)) continue;
    const name = (n.getAttribute('aria-label') || [...(n.labels || [])].map((l) => l.innerText).join(' ')).trim();
    if (!name) out.push(`${describe(n)}: sem nome`);
    else if (!shown.has(name) && !(n.placeholder === name && !n.value)) out.push(`${describe(n)}: sem rótulo visível`);
  }
  // A label shows all of its text.
  for (const n of root.querySelectorAll('.vl-label')) {
    if (!n.checkVisibility() || !n.textContent.trim()) continue;
    if (n.scrollHeight > n.clientHeight + 1 || n.scrollWidth > n.clientWidth + 1) out.push(`${describe(n)}: texto cortado`);
  }
  return out;
}

// In the page: the list boxes of the topmost layer that do not show all of their chosen item (the
// arrow takes about 20 px of a box's width).
function cutSelects() {
  const layers = window.VialunaForms.layers;
  const root = layers[layers.length - 1].form.el;
  const canvas = document.createElement('canvas').getContext('2d');
  const out = [];
  for (const n of root.querySelectorAll('select')) {
    if (!n.checkVisibility() || n.selectedIndex < 0) continue;
    const cs = getComputedStyle(n);
    canvas.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const room = n.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 20;
    const text = n.options[n.selectedIndex].text;
    if (canvas.measureText(text).width > room + 1) out.push(`"${n.getAttribute('aria-label')}": "${text}" cortado`);
  }
  return out;
}

// In the page: the fields of the topmost layer's row editor that do not show all of their value,
// or that are narrower than the widest value their column shows in the other rows.
function editorProblems() {
  const layers = window.VialunaForms.layers;
  const root = layers[layers.length - 1].form.el;
  const editor = root.querySelector('tr.vl-editor');
  if (!editor) return ['sem editor de linha'];
  const range = document.createRange();
  const out = [];
  for (const input of editor.querySelectorAll('input[type=text]')) {
    const name = input.getAttribute('aria-label');
    if (input.scrollWidth > input.clientWidth + 1) out.push(`"${name}": "${input.value}" cortado`);
    const column = input.closest('td').cellIndex;
    let widest = 0;
    for (const row of editor.parentElement.rows) {
      if (row === editor || !row.cells[column] || !row.cells[column].textContent) continue;
      range.selectNodeContents(row.cells[column]);
      widest = Math.max(widest, range.getBoundingClientRect().width);
    }
    const scale = input.getBoundingClientRect().width / (input.offsetWidth || 1);
    if (input.clientWidth * scale + 2 < widest) out.push(`"${name}": ${input.clientWidth} px para um valor de ${Math.round(widest / scale)} px`);
  }
  return out;
}

// In the page: English words the topmost layer shows, in its text or in the names it gives.
function englishShown(pattern) {
  const layers = window.VialunaForms.layers;
  const root = layers[layers.length - 1].form ? layers[layers.length - 1].form.el : layers[layers.length - 1].box;
  const english = new RegExp(pattern);
  const texts = [root.innerText];
  for (const n of root.querySelectorAll('[title], [aria-label], [placeholder]')) {
    if (!n.checkVisibility()) continue;
    texts.push(n.getAttribute('title') || '', n.getAttribute('aria-label') || '', n.getAttribute('placeholder') || '');
  }
  return texts.filter((t) => english.test(t)).map((t) => t.replace(/\s+/g, ' ').slice(0, 80));
}

async function axeFindings(page) {
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(AXE);
  return page.evaluate(async () => {
    const layers = window.VialunaForms.layers;
    const root = layers[layers.length - 1].form ? layers[layers.length - 1].form.el : layers[layers.length - 1].box;
    const result = await window.axe.run(root, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      iframes: false,
      resultTypes: ['violations'],
    });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ` + v.nodes.slice(0, 4).map((n) => n.target.join(' ') + ' — ' +
        String(n.failureSummary || '').replace(/\s+/g, ' ').slice(0, 160)).join(' | '));
  });
}

// One stop: the picture, then the three checks; what they find is reported together at the end.
async function check(page, label) {
  await settle(page);
  stop++;
  const name = `${which}-${String(stop).padStart(2, '0')}-${label}`;
  // JPEG: it encodes in a fraction of a PNG's time, and the pictures are only looked at.
  await page.screenshot({ path: path.join(folder, name + '.jpg'), type: 'jpeg', quality: 80 });
  const problems = [
    ...(await page.evaluate(englishShown, ENGLISH.source)).map((t) => 'em inglês: ' + t),
    ...(await axeFindings(page)).map((t) => 'axe: ' + t),
    ...(await page.evaluate(fitProblems)),
  ];
  // A document opens fitted to its frame's width.
  const documento = await page.evaluate(() => {
    const top = window.VialunaForms.layers[window.VialunaForms.layers.length - 1];
    return !!(top.form && top.form.el.querySelector('iframe[src*=".pdf"]'));
  });
  if (documento) {
    const fit = await pdfFit(page);
    if (!(fit.filled > 0.9 && fit.filled <= 1.01)) problems.push('documento não ajustado à largura: ' + JSON.stringify(fit));
  }
  for (const p of problems) found.push(`${name}: ${p}`);
  // The checks scrolled controls into view; the screen goes on as the picture shows it.
  await settle(page);
}

const form = (page, name) => page.locator(`[data-name="${name}"].vl-form`);

// A message box or question: checked like a screen, then answered.
async function answer(page, label, text, button) {
  const box = page.getByRole('alertdialog').filter({ hasText: text });
  await box.waitFor();
  await check(page, label);
  await box.getByRole('button', { name: button }).click();
  await box.waitFor({ state: 'detached' });
}

async function closeWith(page, screen, button) {
  await screen.getByRole('button', { name: button }).click();
  await screen.waitFor({ state: 'detached' });
}

async function registers(page) {
  const menu = form(page, 'TMainForm');

  await menu.getByRole('button', { name: 'Clausulas' }).click();
  const clausulas = form(page, 'TFormClausula');
  await clausulas.getByRole('grid').getByText('Cancelamentos seguem a lei.').waitFor();
  await check(page, 'clausulas');
  await clausulas.getByRole('button', { name: 'Incluir' }).click();
  const clausula = form(page, 'TForm_CadClausula');
  await clausula.waitFor();
  await check(page, 'clausula');
  await clausula.getByRole('button', { name: 'Fechar' }).click();
  await answer(page, 'clausula-pergunta', 'Tem certeza que deseja cancelar', 'Sim');
  await clausula.waitFor({ state: 'detached' });
  await closeWith(page, clausulas, 'Fechar');

  await menu.getByRole('button', { name: 'Usuários' }).click();
  const usuarios = form(page, 'TformUsuario');
  await usuarios.getByRole('grid').getByText('VENDEDOR', { exact: true }).waitFor();
  await check(page, 'usuarios');
  await usuarios.getByRole('button', { name: 'Inserir' }).click();
  await usuarios.getByRole('grid').getByRole('textbox', { name: 'Login' }).waitFor();
  await check(page, 'usuarios-novo');
  await usuarios.locator('[data-name="UniDBNavigator3"]').getByRole('button', { name: 'Cancelar' }).click();
  await usuarios.getByRole('grid').getByRole('textbox', { name: 'Login' }).waitFor({ state: 'detached' });
  await closeWith(page, usuarios, 'Fechar');

  await menu.getByRole('button', { name: 'Clientes' }).click();
  const clientes = form(page, 'TformCliente');
  await clientes.getByRole('button', { name: 'Pesquisar' }).click();
  await clientes.getByRole('grid').getByText('MARIA DA SILVA').waitFor();
  await check(page, 'clientes');
  // The row editor, for a new client and for one listed: every field shows all of its value and
  // is as wide as the widest value its column shows; the grid scrolls sideways for them.
  const cadastro = clientes.getByRole('grid');
  const navegador = clientes.locator('[data-name="UniDBNavigator3"]');
  await navegador.getByRole('button', { name: 'Inserir' }).click();
  await cadastro.getByRole('textbox', { name: 'Nome', exact: true }).waitFor();
  for (const [campo, texto] of [['Nome', 'maria aparecida dos santos'], ['CPF', '39053344705'], ['Nascimento', '05111975'],
    ['Data', '01032024'], ['Telefone', '(11) 3333-4444'], ['Celular', '(11) 99999-8888'], ['CEP', '01000-000'],
    ['Email', 'maria.aparecida.dos.santos@exemplo.com.br'], ['Estado civil', 'divorciada'], ['UF', 'SP']])
    await cadastro.getByRole('textbox', { name: campo, exact: true }).pressSequentially(texto);
  await check(page, 'clientes-novo');
  for (const p of await page.evaluate(editorProblems)) found.push(`${which}-clientes-novo: ${p}`);
  await navegador.getByRole('button', { name: 'Cancelar' }).click();
  await cadastro.getByRole('textbox', { name: 'Nome', exact: true }).waitFor({ state: 'detached' });
  await cadastro.getByText('MARIA DA SILVA').dblclick();
  await cadastro.getByRole('textbox', { name: 'Nome', exact: true }).waitFor();
  for (const p of await page.evaluate(editorProblems)) found.push(`${which}-clientes-editar: ${p}`);
  await navegador.getByRole('button', { name: 'Cancelar' }).click();
  await cadastro.getByRole('textbox', { name: 'Nome', exact: true }).waitFor({ state: 'detached' });
  await closeWith(page, clientes, 'Fechar');

  await menu.getByRole('button', { name: 'Ônibus' }).click();
  const onibus = form(page, 'TformModeloOnibus');
  await onibus.getByRole('grid').getByText('LEITO 46').waitFor();
  await check(page, 'onibus');
  await onibus.getByRole('button', { name: 'Vincular imagem' }).click();
  const envio = page.getByRole('dialog', { name: 'Enviar arquivo' });
  await envio.waitFor();
  await envio.getByRole('button', { name: 'Enviar' }).click();
  await envio.getByRole('status').getByText('Selecione um arquivo').waitFor();
  await check(page, 'onibus-imagem');
  await envio.getByRole('button', { name: 'Cancelar' }).click();
  await envio.waitFor({ state: 'detached' });
  await closeWith(page, onibus, 'Fechar');

  await menu.getByRole('button', { name: 'Dados da agência' }).click();
  const agencia = form(page, 'TFormAgencia');
  await agencia.getByRole('textbox', { name: 'CNPJ' }).waitFor();
  await check(page, 'agencia');
  await closeWith(page, agencia, 'Fechar');
}

async function packages(page) {
  await form(page, 'TMainForm').getByRole('button', { name: 'Pacotes' }).click();
  const pacotes = form(page, 'TformPacote');
  const grid = pacotes.locator('[data-name="gridPacote"]');
  await pacotes.getByRole('checkbox', { name: 'Somente Ativos' }).uncheck();
  await pacotes.getByRole('button', { name: 'Pesquisar' }).click();
  await grid.getByText('PACOTE ANTIGO').waitFor();
  await check(page, 'pacotes');

  await grid.getByText('SERRA GAÚCHA').click();
  await pacotes.getByRole('button', { name: 'Alterar' }).click();
  await pacotes.getByRole('tab', { name: 'Dados' }).waitFor();
  await check(page, 'pacote-dados');
  await pacotes.getByRole('tab', { name: 'Parágrafos extras' }).click();
  await pacotes.getByRole('textbox', { name: 'Parágrafo para clausula 4' }).waitFor();
  await check(page, 'pacote-paragrafos');
  await pacotes.getByRole('tab', { name: 'Cancelamento' }).click();
  await pacotes.getByRole('textbox', { name: 'Faixa 1: a partir de quantos dias antes da saída' }).waitFor();
  await check(page, 'pacote-cancelamento');
  await pacotes.getByRole('tab', { name: 'Ônibus e embarque' }).click();
  await pacotes.locator('[data-name="gridOnibus"]').getByText('XYZ9A88').waitFor();
  await pacotes.locator('[data-name="gridLocais"]').getByText('SHOPPING ARICANDUVA').waitFor();
  await check(page, 'pacote-onibus');
  await pacotes.getByRole('tab', { name: 'Dados' }).click();
  // More vacancies than the two buses' seats: asked before saving, and left unsaved.
  const vagas = pacotes.getByRole('textbox', { name: 'Vagas', exact: true });
  await vagas.fill('');
  await vagas.pressSequentially('100');
  await pacotes.getByRole('button', { name: 'Gravar' }).click();
  await answer(page, 'pacote-vagas-pergunta', 'Deseja gravar assim mesmo?', 'Não');
  await pacotes.getByRole('button', { name: 'Cancelar' }).click();
  await grid.getByText('PACOTE ANTIGO').waitFor();

  await grid.getByText('SERRA GAÚCHA').click();
  await pacotes.getByRole('button', { name: 'Ajuste reserva' }).click();
  const ajuste = form(page, 'TFormAjuste');
  await ajuste.waitFor();
  await check(page, 'ajuste');
  await closeWith(page, ajuste, 'Fechar');

  await grid.getByText('SERRA GAÚCHA').click();
  await pacotes.getByRole('button', { name: 'Histórico' }).click();
  const historico = form(page, 'TFormHistorico');
  await historico.waitFor();
  await check(page, 'pacote-historico');
  await closeWith(page, historico, 'Fechar');

  for (const [button, label] of [['Imprimir relatório', 'pacote-relatorio'], ['Lista de embarque', 'pacote-embarque']]) {
    await grid.getByText('SERRA GAÚCHA').click();
    await pacotes.getByRole('button', { name: button }).click();
    const viewer = form(page, 'Tform_relatorio');
    await viewer.locator('iframe[src]').waitFor();
    await check(page, label);
    await closeWith(page, viewer, 'Fechar');
  }
  // Each bus's passenger list: the warnings, the paper, the issue.
  await grid.getByText('SERRA GAÚCHA').click();
  await pacotes.getByRole('button', { name: 'Relação de passageiros' }).click();
  const relacao = form(page, 'TFormRelacao');
  await relacao.getByText('Relação ainda não emitida.').first().waitFor();
  await check(page, 'relacao');
  await relacao.getByRole('button', { name: 'Visualizar a relação do ônibus 1' }).click();
  await answer(page, 'relacao-pergunta', 'documento incompleto', 'Sim');
  const papel = form(page, 'Tform_relatorio');
  await papel.locator('iframe[src]').waitFor();
  await check(page, 'relacao-documento');
  await closeWith(page, papel, 'Fechar');
  await relacao.getByRole('button', { name: 'Emitir a relação do ônibus 2' }).click();
  await answer(page, 'relacao-emitir-pergunta', 'Deseja emitir mesmo assim?', 'Sim');
  await papel.locator('iframe[src]').waitFor();
  await closeWith(page, papel, 'Fechar');
  await relacao.getByText('por CHEFE com 1 passageiro').waitFor();
  await check(page, 'relacao-emitida');
  await closeWith(page, relacao, 'Fechar');
  await closeWith(page, pacotes, 'Fechar');
}

async function contracts(page) {
  await form(page, 'TMainForm').getByRole('button', { name: 'Contratos' }).click();
  const contratos = form(page, 'TFormContrato');
  await contratos.waitFor();
  await check(page, 'contratos');
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await answer(page, 'contratos-sem-pacote', 'Selecione um pacote para continuar!', 'OK');

  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'SERRA GAÚCHA' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  const grid = contratos.getByRole('grid');
  await grid.getByText('JOSÉ SOUZA').waitFor();
  await check(page, 'contratos-pacote');

  // A new contract: the hold, the editor, the clients screen as a picker; left unsaved.
  await contratos.getByRole('button', { name: 'Novo Contrato' }).click();
  const reserva = form(page, 'TFormReserva');
  await reserva.waitFor();
  await reserva.getByRole('textbox', { name: 'Digite a quantidade para reservar:' }).pressSequentially('1');
  await check(page, 'reserva');
  await reserva.getByRole('button', { name: 'Salvar' }).click();
  const editor = form(page, 'TForm_CadContrato');
  await editor.waitFor();
  await check(page, 'contrato-novo');
  await editor.getByRole('button', { name: 'Pesquisar cliente' }).click();
  const picker = form(page, 'TformCliente');
  await picker.getByRole('button', { name: 'Pesquisar' }).click();
  await picker.getByRole('grid').getByText('MARIA DA SILVA').waitFor();
  await check(page, 'contrato-cliente');
  await picker.getByRole('grid').getByText('MARIA DA SILVA').dblclick();
  await picker.waitFor({ state: 'detached' });
  await editor.getByRole('button', { name: 'Fechar' }).click();
  await answer(page, 'contrato-novo-pergunta', 'Tem certeza que deseja cancelar', 'Sim');
  await editor.waitFor({ state: 'detached' });

  // The open contract: its editor, seats, history, the check-in.
  await grid.getByText('JOSÉ SOUZA').dblclick();
  await editor.waitFor();
  await editor.locator('[data-name="UniDBGrid1"]').getByText('LUCAS SOUZA').waitFor();
  await check(page, 'contrato');
  await editor.getByRole('button', { name: 'Fechar' }).click();
  await answer(page, 'contrato-pergunta', 'Tem certeza que deseja cancelar', 'Sim');
  await editor.waitFor({ state: 'detached' });

  await grid.getByText('JOSÉ SOUZA').click();
  await contratos.getByRole('button', { name: 'Poltronas' }).click();
  const mapa = form(page, 'TForm_poltronas');
  await mapa.getByRole('button', { name: 'Poltrona 56, livre', exact: true }).waitFor();
  await check(page, 'poltronas');
  // Every seat a finger can hit: 44 × 44 px at least (WCAG's target size), on a tablet too.
  for (const small of await mapa.locator('[data-name^="UniBitBtn"] button').evaluateAll((bs) => bs
    .map((b) => ({ name: b.getAttribute('aria-label'), w: b.getBoundingClientRect().width, h: b.getBoundingClientRect().height }))
    .filter((r) => r.w < 44 || r.h < 44)))
    found.push(`${which}-poltronas: ${small.name} de ${small.w.toFixed(1)}×${small.h.toFixed(1)} px`);
  for (const cut of await page.evaluate(cutSelects)) found.push(`${which}-poltronas: ${cut}`);
  await mapa.getByRole('combobox', { name: 'Ônibus' }).selectOption({ label: 'Ônibus 2 — placa XYZ9A88' });
  await mapa.getByRole('button', { name: 'Poltrona 05, sua', exact: true }).waitFor();
  await check(page, 'poltronas-onibus-2');
  await closeWith(page, mapa, 'Fechar');

  await grid.getByText('JOSÉ SOUZA').click();
  await contratos.getByRole('button', { name: 'Histórico' }).click();
  const historico = form(page, 'TFormHistorico');
  await historico.waitFor();
  await check(page, 'contrato-historico');
  await closeWith(page, historico, 'Fechar');

  await contratos.getByRole('button', { name: 'Embarque' }).click();
  const embarque = form(page, 'TFormEmbarque');
  await embarque.getByText('LUCAS SOUZA').waitFor();
  await check(page, 'embarque');
  // A check-in undone asks first; the tour leaves it as it found it.
  await embarque.getByRole('button', { name: 'Embarcou: LUCAS SOUZA' }).click();
  await embarque.getByRole('button', { name: 'Desfazer embarque: LUCAS SOUZA' }).click();
  await answer(page, 'embarque-desfazer-pergunta', 'Deseja desfazer o embarque de LUCAS SOUZA?', 'Sim');
  await embarque.getByRole('button', { name: 'Embarcou: LUCAS SOUZA' }).waitFor();
  // A child without a recorded authorisation: asked, and left off.
  await embarque.getByRole('button', { name: 'Embarcou: ANA SOUZA' }).click();
  await answer(page, 'embarque-menor-pergunta', 'Deseja embarcar mesmo assim?', 'Não');
  await embarque.getByRole('button', { name: 'Relação' }).click();
  const relacao = form(page, 'TFormRelacao');
  await relacao.getByText('Emitida em').first().waitFor();
  await check(page, 'embarque-relacao');
  await closeWith(page, relacao, 'Fechar');
  await embarque.getByRole('combobox', { name: 'Local de embarque' }).selectOption({ label: 'SHOPPING ARICANDUVA — 06:10' });
  await embarque.getByText('JOSÉ SOUZA').waitFor({ state: 'hidden' });
  await check(page, 'embarque-local');
  await closeWith(page, embarque, 'Fechar');

  // The contract's money and its dialogs, each closed without writing.
  await grid.getByText('JOSÉ SOUZA').click();
  await contratos.getByRole('button', { name: 'Financeiro' }).click();
  const financeiro = form(page, 'TFormFinanceiro');
  await financeiro.getByText('Vencida há 10 dias').waitFor();
  await check(page, 'financeiro');
  for (const [button, dialog] of [['Gerar parcelas', 'TFormGerarParcelas'], ['Receber', 'TFormReceber']]) {
    await financeiro.getByRole('button', { name: button }).click();
    const f = form(page, dialog);
    await f.waitFor();
    await check(page, 'financeiro-' + dialog);
    if (dialog === 'TFormGerarParcelas') {
      // Twelve months of instalments run past the departure: asked before anything is written.
      await f.getByRole('textbox', { name: 'Número de parcelas mensais' }).pressSequentially('12');
      await f.getByRole('button', { name: 'Confirmar' }).click();
      await answer(page, 'gerar-parcelas-saida', 'depois da saída do pacote', 'Não');
    }
    await closeWith(page, f, 'Cancelar');
  }
  await financeiro.getByRole('grid', { name: 'Recebimentos' }).getByText('PIX').click();
  await financeiro.getByRole('button', { name: 'Estornar' }).click();
  const estorno = form(page, 'TFormEstorno');
  await estorno.waitFor();
  await check(page, 'financeiro-estorno');
  await closeWith(page, estorno, 'Cancelar');
  await financeiro.getByRole('grid', { name: 'Parcelas' }).getByText('Vencida há 10 dias').click();
  await financeiro.getByRole('button', { name: 'PIX' }).click();
  const pix = form(page, 'TFormPix');
  await pix.getByRole('textbox', { name: 'PIX copia e cola' }).waitFor();
  await check(page, 'financeiro-pix');
  await pix.getByRole('button', { name: 'Copiar código' }).click();
  await answer(page, 'financeiro-pix-copiado', 'Código PIX copiado', 'OK');
  await closeWith(page, pix, 'Fechar');
  await financeiro.getByRole('button', { name: 'Carnê' }).click();
  const carne = form(page, 'Tform_relatorio');
  await carne.locator('iframe[src]').waitFor();
  await check(page, 'financeiro-carne');
  await closeWith(page, carne, 'Fechar');
  await closeWith(page, financeiro, 'Fechar');

  // A contract with money cancelled: the settlement's dialog and the Termo in the viewer.
  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'BAHIA' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await grid.getByText('MARIANA LIMA').click();
  await contratos.getByRole('button', { name: 'Cancelar' }).click();
  const cancelamento = form(page, 'TFormCancelamento');
  await cancelamento.getByRole('textbox', { name: 'Multa retida (R$)' }).waitFor();
  await cancelamento.getByRole('combobox', { name: 'Forma do reembolso' }).selectOption({ label: 'Dinheiro' });
  await check(page, 'cancelamento');
  await cancelamento.getByRole('button', { name: 'Confirmar o cancelamento' }).click();
  await answer(page, 'cancelamento-termo-pergunta', 'Deseja imprimir o termo de cancelamento?', 'Sim');
  const termo = form(page, 'Tform_relatorio');
  await termo.locator('iframe[src]').waitFor();
  await check(page, 'cancelamento-termo');
  await closeWith(page, termo, 'Fechar');
  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'SERRA GAÚCHA' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await grid.getByText('JOSÉ SOUZA').waitFor();

  // Printing finishes the contract; the supervisor reopens it, so every run starts alike.
  await grid.getByText('JOSÉ SOUZA').click();
  await contratos.getByRole('button', { name: 'Imprimir' }).click();
  const viewer = form(page, 'Tform_relatorio');
  await viewer.locator('iframe[src]').waitFor();
  await check(page, 'contrato-impresso');
  await closeWith(page, viewer, 'Fechar');
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await settle(page);
  await grid.getByText('JOSÉ SOUZA').click();
  await contratos.getByRole('button', { name: 'Reabrir' }).click();
  await answer(page, 'reabrir-pergunta', 'Deseja reabrir o registro selecionado?', 'Sim');
  await closeWith(page, contratos, 'Fechar');
}

// A seller's waiver asks for a supervisor's word: the dialog, then given up.
async function sellersWaiver(page) {
  await page.reload();
  await page.getByRole('textbox', { name: 'Usuário' }).waitFor();
  await signIn(page, 'VENDEDOR', 'venda 2');
  await form(page, 'TMainForm').getByRole('button', { name: 'Contratos' }).click();
  const contratos = form(page, 'TFormContrato');
  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'SERRA GAÚCHA' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await contratos.getByRole('grid').getByText('JOSÉ SOUZA').click();
  await contratos.getByRole('button', { name: 'Financeiro' }).click();
  const financeiro = form(page, 'TFormFinanceiro');
  await financeiro.getByText('Vencida há 10 dias').waitFor();
  await financeiro.getByRole('button', { name: 'Receber' }).click();
  const receber = form(page, 'TFormReceber');
  await receber.getByRole('checkbox', { name: 'Dispensar a multa' }).check();
  await receber.getByRole('combobox', { name: 'Forma de pagamento' }).selectOption({ label: 'PIX' });
  await receber.getByRole('button', { name: 'Confirmar' }).click();
  const autorizacao = form(page, 'TFormAutorizacao');
  await autorizacao.getByRole('textbox', { name: 'Login do supervisor' }).waitFor();
  await check(page, 'financeiro-autorizacao');
  await closeWith(page, autorizacao, 'Cancelar');
  await closeWith(page, receber, 'Cancelar');
  await closeWith(page, financeiro, 'Fechar');
  await closeWith(page, contratos, 'Fechar');
}

async function scenario(page) {
  // This viewport's pictures of an earlier run go; the other viewports' stay.
  fs.mkdirSync(folder, { recursive: true });
  for (const f of fs.readdirSync(folder)) if (f.startsWith(which + '-')) fs.rmSync(path.join(folder, f));
  await page.getByRole('textbox', { name: 'Usuário' }).waitFor();
  await check(page, 'entrada');
  await signIn(page, 'CHEFE', 'errada');
  await answer(page, 'entrada-recusada', 'Usuário ou senha incorretos!', 'OK');
  await page.getByRole('textbox', { name: 'Usuário' }).fill('');
  await page.getByLabel('Senha').fill('');
  await signIn(page, 'CHEFE', 'Chefe#1');
  await form(page, 'TMainForm').getByRole('button', { name: 'Contratos' }).waitFor();
  await check(page, 'menu');

  await registers(page);
  await packages(page);
  await contracts(page);

  await form(page, 'TMainForm').getByRole('button', { name: 'Contas a receber' }).click();
  const receber = form(page, 'TFormContasReceber');
  await receber.getByText('JOSÉ SOUZA').first().waitFor();
  await check(page, 'contas-a-receber');
  await receber.getByRole('button', { name: 'Cobrança' }).click();
  const cobranca = form(page, 'TFormCobranca');
  await cobranca.getByText('Vencida há 10 dias').waitFor();
  await check(page, 'cobranca');
  await closeWith(page, cobranca, 'Fechar');
  await closeWith(page, receber, 'Fechar');

  await form(page, 'TMainForm').getByRole('button', { name: 'Painel' }).click();
  const painel = form(page, 'TFormPainel');
  await painel.getByRole('img', { name: 'Ocupação dos pacotes ativos' }).waitFor();
  await page.waitForFunction(() => window.Chart &&
    [...document.querySelectorAll('[data-name="TFormPainel"] canvas')].every((c) => window.Chart.getChart(c)));
  await check(page, 'painel');
  for (const tabela of await painel.locator('summary').all()) await tabela.click();
  await check(page, 'painel-tabelas');
  await closeWith(page, painel, 'Fechar');

  await sellersWaiver(page);

  assert.ok(stop >= 30, `only ${stop} screens were seen`);
  assert.deepEqual(found, [], `${found.length} problems:\n` + found.join('\n'));
}

runPage(`telas ${which}`, url, scenario, { ...VIEWPORTS[which], timeout: TIMEOUT,
  onFailure: async (page) => console.error('janelas abertas: ' + (await page.evaluate(() =>
    window.VialunaForms.layers.map((l) => (l.form ? l.form.name : 'mensagem')).join(' > ')))) });
