// "Painel" in headless Chromium (Debian's): the login page does not load Chart.js; a seller opens
// Painel from the menu, finds the three charts by their accessible names and descriptions, reads
// their axes and tables in Brazilian formats, clicks SERRA GAÚCHA's bar and lands on the contracts
// screen filtered on it.
// Usage: node painel.browser.js URL
'use strict';

const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url] = process.argv.slice(2);
let chartRequests = 0;

// The chart drawn on a canvas: its labels, and the texts of its value axis.
async function drawn(canvas, axis) {
  await canvas.page().waitForFunction((node) => window.Chart && window.Chart.getChart(node), await canvas.elementHandle());
  return canvas.evaluate((node, a) => {
    const chart = window.Chart.getChart(node);
    return { labels: chart.data.labels, ticks: chart.scales[a].ticks.map((t) => t.label) };
  }, axis);
}

async function description(canvas) {
  const id = await canvas.getAttribute('aria-describedby');
  return (await canvas.page().locator('#' + id).textContent()).trim();
}

async function scenario(page) {
  await signIn(page, 'VENDEDOR', 'venda 2');
  const menu = page.getByRole('button', { name: 'Painel' });
  await menu.waitFor();
  assert.equal(chartRequests, 0, 'the login page and the menu load neither Chart.js nor the drawing');
  await menu.click();

  const screen = page.locator('[data-name="TFormPainel"]');
  await screen.waitFor();
  assert.equal((await screen.locator('[data-name="UniLabel12"] p.h2 b').textContent()).trim(), ':: Painel ::');

  const ocupacao = screen.getByRole('img', { name: 'Ocupação dos pacotes ativos' });
  const vendas = screen.getByRole('img', { name: 'Vendas por semana' });
  const recebimentos = screen.getByRole('img', { name: 'A receber por semana' });

  const o = await drawn(ocupacao, 'x');
  assert.deepEqual(o.labels, ['BAHIA', 'SERRA GAÚCHA']);
  assert.match(await description(ocupacao), /^2 pacotes ativos, do mais cheio ao mais vazio: 86 vagas, 13 vendidas, 2 em andamento, 71 livres\./);

  const v = await drawn(vendas, 'y');
  assert.equal(v.labels.length, 12);
  assert.match(v.labels[11], /^\d\d\/\d\d$/);
  assert.ok(v.ticks.some((t) => /^R\$\s?\d{1,3}(\.\d{3})*,\d\d$/.test(t)), v.ticks.join(' | '));
  assert.match(await description(vendas), /2 contratos e 1 cancelado no período\.$/);
  const semana = screen.locator('[data-name="graficoVendas"] tbody tr').last();
  assert.deepEqual((await semana.locator('th, td').allTextContents()).slice(1), ['2', 'R$ 16.845,67', '1', 'R$ 800,00']);

  const r = await drawn(recebimentos, 'y');
  assert.equal(r.labels.length, 8);
  assert.match(await description(recebimentos), /vencido até hoje: R\$ 1\.234,56\.$/);
  await screen.getByText('Vencido até hoje: R$ 1.234,56', { exact: true }).waitFor();
  const proxima = screen.locator('[data-name="graficoRecebimentos"] tbody tr').nth(1);
  assert.equal((await proxima.locator('td').textContent()).trim(), 'R$ 2.000,00');

  // The tooltip speaks Brazilian too.
  const box = await vendas.boundingBox();
  const point = await vendas.evaluate((node) => {
    const el = window.Chart.getChart(node).getDatasetMeta(0).data[11];
    return { x: el.x, y: (el.y + el.base) / 2 };
  });
  await page.mouse.move(box.x + point.x, box.y + point.y);
  const tooltip = await vendas.evaluate((node) => {
    const t = window.Chart.getChart(node).tooltip;
    return (t.body || []).flatMap((b) => b.lines).map((l) => l.replace(/\u00a0/g, ' '));
  });
  assert.ok(tooltip.includes('Valor vendido: R$ 16.845,67'), tooltip.join(' | '));

  // SERRA GAÚCHA's bar (its sold part) opens its contracts.
  await ocupacao.scrollIntoViewIfNeeded();
  const bar = await ocupacao.evaluate((node) => {
    const el = window.Chart.getChart(node).getDatasetMeta(0).data[1];
    return { x: (el.x + el.base) / 2, y: el.y };
  });
  const area = await ocupacao.boundingBox();
  await page.mouse.click(area.x + bar.x, area.y + bar.y);
  const contratos = page.locator('[data-name="TFormContrato"]');
  await contratos.waitFor();
  await contratos.getByRole('grid').getByText('JOSÉ SOUZA').waitFor();
  const combo = contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' });
  assert.equal(await combo.evaluate((s) => s.options[s.selectedIndex].textContent), 'SERRA GAÚCHA');
  assert.equal((await contratos.locator('[data-name="UniLabel14"]').textContent()).trim(), '43');
  await contratos.getByRole('button', { name: 'Fechar' }).click();
  await contratos.waitFor({ state: 'detached' });

  // The table's row does the same, by keyboard.
  await screen.locator('[data-name="graficoOcupacao"] summary').click();
  const linha = screen.getByRole('button', { name: 'BAHIA' });
  await linha.focus();
  await page.keyboard.press('Enter');
  await contratos.waitFor();
  await contratos.getByRole('grid').getByText('MARIA DA SILVA').waitFor();
  await page.keyboard.press('Escape');
  await contratos.waitFor({ state: 'detached' });

  await screen.getByRole('button', { name: 'Fechar' }).click();
  await screen.waitFor({ state: 'detached' });
  assert.equal(chartRequests, 2, 'Chart.js and the drawing are fetched once');
}

runPage('painel', url, scenario, {
  viewport: { width: 1366, height: 768 },
  timeout: 15000,
  watch: (page) => page.on('request', (r) => {
    if (/chart\.umd\.min\.js|chart_control\.js/.test(r.url())) chartRequests++;
  }),
});
