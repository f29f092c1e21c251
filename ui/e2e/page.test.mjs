// Opens the built page in Debian's Chromium with a stand-in bridge, walks every
// screen through its main flow and saves a screenshot of each.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { privateBrowserHome } from './browser.mjs';
import { serve } from './serve.mjs';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const dist = join(ui, 'dist');
const shots = resolve(process.env.VELKORA_SCREENSHOT_DIR || join(ui, 'test-results'));
const rec = JSON.parse(await readFile(join(ui, 'src/testing/recorded.json'), 'utf8'));
const standIn = await readFile(join(ui, 'e2e/standin.js'), 'utf8');

// launch() gives the browser a fresh temporary profile of its own, and its home is private too.
const browserHome = privateBrowserHome();
let server, browser, context, page;
let problems = [];

async function open(offerUpdate = false) {
  await context?.close();
  context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'pt-BR' });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  await page.addInitScript({ content: `${standIn}\ninstallStandIn(${JSON.stringify({ rec, offerUpdate })});` });
  await page.goto(server.url);
  await page.getByRole('heading', { name: /^Olá/ }).waitFor();
}

const calls = () => page.evaluate(() => window.__calls.map((c) => c.cmd));
const nav = (label) => page.locator('nav').getByRole('button', { name: label }).click();
const toast = () => page.getByRole('status');
/** The innermost block that holds this text and a switch: one list row. */
const rowOf = (text) => page.locator('div', { hasText: text, has: page.getByRole('switch') }).last();
const shot = async (name) => {
  await page.waitForTimeout(250); // let the 150 ms transitions end
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
};

before(async () => {
  await mkdir(shots, { recursive: true });
  server = await serve(dist);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    env: browserHome.env,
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
  await open();
});

after(async () => {
  await browser?.close();
  await server?.close();
  browserHome.remove();
});

afterEach(() => {
  const p = problems;
  problems = [];
  assert.deepEqual(p, [], 'the page logged errors');
});

describe('built files', () => {
  test('are exactly the entry page, one script and one style sheet', async () => {
    const assets = (await readdir(join(dist, 'assets'))).sort();
    assert.deepEqual(await readdir(dist).then((f) => f.sort()), ['assets', 'index.html']);
    assert.equal(assets.length, 2);
    const js = assets.find((f) => f.endsWith('.js'));
    const css = assets.find((f) => f.endsWith('.css'));
    assert.ok(js && css, `one script and one style sheet: ${assets}`);
    const script = await readFile(join(dist, 'assets', js), 'utf8');
    assert.equal(script.trimEnd().split('\n').length, 1, 'the script is one line');
    const html = await readFile(join(dist, 'index.html'), 'utf8');
    assert.match(html, /^<!doctype html>\s*<html lang="pt-BR">/i);
    assert.match(html, /<title>Velkora<\/title>/);
    assert.ok(html.includes(`<script type="module" crossorigin src="/assets/${js}"></script>`));
    assert.ok(html.includes(`<link rel="stylesheet" crossorigin href="/assets/${css}">`));
    assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
    assert.equal((html.match(/<script/g) || []).length, 1);
    assert.ok(!/<style|<link rel="icon"|Content-Security-Policy/i.test(html));
  });
});

describe('screens', () => {
  test('home: profile and score, optimise with a failed restore point, revert all', async () => {
    // the greeting gains the host name once the profile has arrived
    await page.getByRole('heading', { level: 1, name: 'Olá, DESKTOP-GAMER 👾', exact: true }).waitFor();
    await page.getByText('3 de 14 ajustes ativos').waitFor();
    assert.equal(await page.getByText('21%').count(), 1);
    // the failed update check leaves no banner
    assert.equal(await page.getByText(/Nova versão/).count(), 0);
    await page.waitForTimeout(900); // the ring's own transition
    await shot('home');

    await page.getByRole('button', { name: /^Extremo/ }).click();
    await page.getByRole('button', { name: 'Otimizar agora' }).click();
    await page.getByRole('button', { name: 'Criando ponto de restauração...' }).waitFor();
    await toast().getByText(/^Ponto de restauração não foi criado/).waitFor();
    await toast().getByText('14 ajustes aplicados! Reinicie o PC para o efeito completo.').waitFor();
    await page.getByText('14 de 14 ajustes ativos').waitFor();
    await page.getByText('100%', { exact: true }).waitFor();
    await shot('home-optimised');

    await page.getByRole('button', { name: 'Reverter tudo' }).click();
    await page.getByRole('button', { name: 'Clique de novo para confirmar' }).click();
    await toast().getByText('Tudo revertido ao original.').waitFor();
    await page.getByText('0 de 14 ajustes ativos').waitFor();
    assert.deepEqual((await calls()).slice(-5), [
      'create_restore_point',
      'apply_level',
      'list_tweaks',
      'revert_all',
      'list_tweaks',
    ]);
  });

  test('cleanup: scan, change the selection, clean and measure again', async () => {
    await nav('Limpeza');
    await page.getByText('Analise o PC para ver quanto espaço pode ser liberado.').waitFor();
    await page.getByRole('button', { name: 'Analisar agora' }).click();
    await page.getByText('Arquivos temporários do usuário').waitFor();
    const clean = page.getByRole('button', { name: /Limpar/ });
    assert.equal((await clean.textContent()).trim(), 'Limpar 2.1 GB');
    await page.getByText('Lixeira', { exact: true }).click();
    assert.equal((await clean.textContent()).trim(), 'Limpar 5.1 GB');
    await shot('cleanup');
    await clean.click();
    await toast().getByText('1.9 GB liberados (14.145 arquivos). Arquivos em uso foram ignorados.').waitFor();
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'scan_cleanup').length === 2);
    const ids = await page.evaluate(() => window.__calls.find((c) => c.cmd === 'run_cleanup').args.ids);
    assert.deepEqual(ids, [
      'temp_user',
      'temp_windows',
      'windows_update',
      'dx_shader',
      'nvidia_cache',
      'amd_cache',
      'crash_logs',
      'recycle_bin',
    ]);
    await page.getByText('12.345 arquivos').waitFor({ state: 'detached' });
  });

  test('tweaks: filter by category and switch a tweak that needs a restart', async () => {
    await nav('Desempenho');
    await page.getByRole('heading', { name: 'FPS', level: 2 }).waitFor();
    await shot('tweaks');
    const row = rowOf('Agendamento de GPU acelerado por hardware');
    await row.getByRole('switch').click();
    await toast().getByText('Agendamento de GPU acelerado por hardware: reinicie o PC para ter efeito.').waitFor();
    await row.locator('[role="switch"][aria-checked="true"]').waitFor();
    await page.getByRole('button', { name: 'Serviços' }).click();
    assert.deepEqual(await page.getByRole('heading', { level: 2 }).allTextContents(), ['Serviços']);
    await shot('tweaks-servicos');
  });

  test('startup: switch a program off', async () => {
    await nav('Inicialização');
    await page.getByText('3 de 4 programas abrem junto com o Windows.', { exact: false }).waitFor();
    await shot('startup');
    const row = rowOf('Discord');
    await row.getByRole('switch').click();
    await page.getByText('2 de 4 programas abrem junto com o Windows.', { exact: false }).waitFor();
    const set = await page.evaluate(() => window.__calls.find((c) => c.cmd === 'set_startup').args);
    assert.deepEqual(set, { id: 'hkcu|Run|Discord', enabled: false });
  });

  test('games: cards with switches, launch options to copy and tips', async () => {
    await nav('Jogos');
    await page.getByRole('heading', { name: 'Counter-Strike 2' }).waitFor();
    assert.equal(await page.getByRole('article').count(), 3);
    await page.getByRole('article').nth(0).getByRole('switch').waitFor();
    const copy = page.getByRole('button', { name: '-novid -fullscreen -nojoy +fps_max 0' });
    await copy.click();
    await copy.locator('svg.lucide-check').waitFor();
    await shot('games');
    await copy.locator('svg.lucide-copy').waitFor();
  });
});

describe('update banner', () => {
  test('offers the update, downloads with progress and restarts', async () => {
    await open(true);
    await page.getByText('Nova versão 0.3.0 disponível.').waitFor();
    await shot('update');
    await page.getByRole('button', { name: 'Atualizar agora' }).click();
    await page.getByRole('button', { name: 'Baixando 67%' }).waitFor();
    await shot('update-downloading');
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:process|restart'));
    assert.equal(await page.getByRole('button', { name: 'Baixando 100%' }).isDisabled(), true);
  });
});
