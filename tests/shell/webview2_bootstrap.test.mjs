// The WebView2 side of the bootstrap script in Chromium, the engine WebView2 is made of: the scripts
// as the Windows host adds them (rendered by page_scripts_tool), a window.chrome.webview stand-in
// that exists before them as in WebView2 and hands each post to this test, and answers sent back the
// way the host sends them, by a call of the page callback that the message names.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { chromium } = createRequire(join(repo, 'ui/package.json'))('playwright-core');
const { privateBrowserHome } = await import(join(repo, 'ui/e2e/browser.mjs'));
const browserHome = privateBrowserHome();
const rendered = JSON.parse(execFileSync(process.env.VELKORA_PAGE_SCRIPTS_TOOL, { encoding: 'utf8' }));
const own = rendered.origin; // http://velkora.localhost
const foreign = 'http://other.localhost';

// The page's own first script calls at once, before anything has been answered.
const pages = {
  [`${own}/index.html`]: `<!doctype html><html><head><script>
    const settle = (call) => call.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
    window.early = [
      settle(window.velkora.invoke('first')),
      settle(window.velkora.invoke('second', { n: 2 })),
      settle(window.velkora.invoke('third')),
    ];
    </script></head><body>
    <iframe src="${foreign}/frame.html"></iframe><iframe src="${own}/frame.html"></iframe>
    </body></html>`,
  [`${own}/frame.html`]: '<!doctype html><p>own sub-frame</p>',
  [`${foreign}/frame.html`]: '<!doctype html><p>foreign page</p>',
};

const webviewStandIn = `(window.chrome = window.chrome || {}).webview = {
  postMessage: (text) => window.__velkoraPost(text),
};`;

let browser, context, page;
let posts = [];

async function nextPosts(count) {
  for (let waited = 0; posts.length < count; waited += 20) {
    if (waited > 5000) assert.fail(`${posts.length} of ${count} messages posted: ${JSON.stringify(posts)}`);
    await new Promise((done) => setTimeout(done, 20));
  }
  return posts.splice(0, count);
}

// What the host evaluates to answer a call or deliver a channel message.
const answer = (id, ok, value) => page.evaluate(`window.__velkora_cb_${id}?.(${ok}, ${JSON.stringify(value)})`);
const deliver = (channel, index, message, large = false) =>
  page.evaluate(`window.__velkora_cb_${channel}?.(${index}, ${JSON.stringify(message)}, ${large})`);

before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    env: browserHome.env,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  context = await browser.newContext();
  // Every address is answered here: nothing reaches a network.
  await context.route('**/*', (route) => {
    const body = pages[route.request().url().split(/[?#]/)[0]];
    return body === undefined
      ? route.fulfill({ status: 404, body: 'Not Found' })
      : route.fulfill({ status: 200, contentType: 'text/html', body });
  });
  await context.exposeBinding('__velkoraPost', ({ frame }, text) => {
    posts.push({ top: frame === page.mainFrame(), url: frame.url(), message: JSON.parse(text) });
  });
  // Like AddScriptToExecuteOnDocumentCreated, these run in every frame at document creation, in order.
  await context.addInitScript({ content: webviewStandIn });
  for (const script of rendered.scripts) await context.addInitScript({ content: script });
  page = await context.newPage();
  page.setDefaultTimeout(5000);
  await page.goto(`${own}/index.html`);
});

after(async () => {
  await browser?.close();
  browserHome.remove();
});

test('calls made before any answer are sent in order with the key and each settles with its own answer', async () => {
  const sent = await nextPosts(3);
  assert.deepEqual(
    sent.map(({ top, message }) => ({ top, key: message.key, cmd: message.cmd, args: message.args })),
    [
      { top: true, key: rendered.key, cmd: 'first', args: {} },
      { top: true, key: rendered.key, cmd: 'second', args: { n: 2 } },
      { top: true, key: rendered.key, cmd: 'third', args: {} },
    ],
  );
  const [first, second, third] = sent.map(({ message }) => message.id);
  await answer(third, true, 3);
  await answer(first, true, 'one');
  await answer(second, false, 'two failed');
  // A second answer to a settled call changes nothing.
  await answer(first, false, 'late');
  assert.deepEqual(await page.evaluate(() => Promise.all(window.early)), [
    { ok: true, value: 'one' },
    { ok: false, value: 'two failed' },
    { ok: true, value: 3 },
  ]);
});

test('a channel hands on its messages in the order of their indices, a large one fetched by the page', async () => {
  await page.evaluate(() => {
    window.received = [];
    const channel = new window.velkora.Channel((message) => window.received.push(message));
    window.velkora.invoke('plugin:updater|download_and_install', { onEvent: channel }).catch(() => {});
  });
  const [{ message: call }] = await nextPosts(1);
  const channel = Number(call.args.onEvent.split(':').at(-1));
  assert.match(call.args.onEvent, /^__velkora_channel__:\d+$/);
  await deliver(channel, 1, 'b');
  await deliver(channel, 3, null, true);
  await deliver(channel, 0, 'a');
  const [{ message: fetch }] = await nextPosts(1);
  assert.deepEqual({ cmd: fetch.cmd, args: fetch.args }, {
    cmd: 'plugin:__channel__|fetch',
    args: { channel, index: 3 },
  });
  await deliver(channel, 2, 'c');
  assert.deepEqual(await page.evaluate(() => window.received), ['a', 'b', 'c']);
  await answer(fetch.id, true, { event: 'Finished' });
  assert.deepEqual(await page.evaluate(() => window.received), ['a', 'b', 'c', { event: 'Finished' }]);
});

test('no sub-frame and no other origin gets the bootstrap, so none can post with the key', async () => {
  const frames = page.frames().filter((frame) => frame !== page.mainFrame());
  assert.deepEqual(frames.map((frame) => frame.url()).sort(), [`${foreign}/frame.html`, `${own}/frame.html`]);
  for (const frame of frames) {
    assert.equal(await frame.evaluate(() => typeof window.velkora), 'undefined', frame.url());
  }
  await page.goto(`${foreign}/frame.html`);
  assert.equal(await page.evaluate(() => typeof window.velkora), 'undefined');
  await page.waitForTimeout(100);
  assert.deepEqual(posts, [], 'a frame without the bootstrap posted');
});
