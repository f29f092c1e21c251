// The WebView2 side of the bootstrap script in Chromium, the engine WebView2 is made of: the scripts
// as the Windows host adds them (rendered by page_scripts_tool), a window.chrome.webview stand-in
// that exists before them as in WebView2 and hands each post to this test, and answers sent back the
// way the host sends them, by a call of the page callback that the message names.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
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

// What a sub-frame tries: the call function, were the bootstrap there, and the transport itself.
const frameTries = `<script>
  window.velkora?.invoke('from a sub-frame');
  window.chrome.webview.postMessage(JSON.stringify({ probe: location.origin }));
  </script>`;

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
  [`${own}/frame.html`]: `<!doctype html><p>own sub-frame</p>${frameTries}`,
  [`${foreign}/frame.html`]: `<!doctype html><p>foreign page</p>${frameTries}`,
  // A page whose web view put no transport in place: its own script defines one, after the bootstrap.
  [`${own}/bare.html`]: `<!doctype html><html><head><script>
    window.chrome = { webview: { postMessage: (text) => window.__velkoraPost(text) } };
    window.webkit = { messageHandlers: { velkora: { postMessage: (text) => window.__velkoraPost(text) } } };
    window.call = window.velkora.invoke('first').then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
    </script></head><body></body></html>`,
};

const webviewStandIn = `(window.chrome = window.chrome || {}).webview = {
  postMessage: (text) => window.__velkoraPost(text),
};`;

// The walk of what the page's script can read for a key, shared with the window test: a function's body
// whose marker the key replaces.
const keyWalk = readFileSync(fileURLToPath(new URL('./key_walk.js', import.meta.url)), 'utf8');
const keyWalkFor = (key) => `(() => {\n${keyWalk.replace('@KEY@', () => JSON.stringify(key))}\n})()`;

let browser, context, page;
// What reached the web view's own message event (the host listens to that one only), and what sub-frames
// posted, which in WebView2 goes to the frame's own object instead.
let posts = [];
let framePosts = [];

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
    const top = frame === page.mainFrame();
    (top ? posts : framePosts).push({ top, url: frame.url(), message: JSON.parse(text) });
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

test('a call whose message the hosts would drop unread for its length is rejected and never posted', async () => {
  const settled = await page.evaluate((limit) =>
    window.velkora.invoke('big', { text: 'x'.repeat(limit) }).then(() => 'resolved', (value) => value),
  rendered.messageLimit);
  assert.equal(settled, rendered.tooLarge);
  await page.evaluate(() => { window.after = window.velkora.invoke('after'); });
  const [{ message }] = await nextPosts(1);
  assert.equal(message.cmd, 'after', 'the call past the bound was posted');
  await answer(message.id, true, 'answered');
  assert.equal(await page.evaluate(() => window.after), 'answered');
});

test('after a reload, answers and channel messages meant for the earlier document settle nothing', async () => {
  // Two documents in turn, each with its three early calls and a channel, none of them answered yet.
  const documentCalls = async () => {
    const calls = (await nextPosts(3)).map(({ message }) => message.id);
    await page.evaluate(() => {
      window.received = [];
      window.channel = new window.velkora.Channel((message) => window.received.push(message));
    });
    return { calls, channel: await page.evaluate(() => window.channel.id) };
  };
  await page.reload();
  const earlier = await documentCalls();
  await page.reload();
  const later = await documentCalls();
  assert.equal(new Set([...earlier.calls, ...later.calls, earlier.channel, later.channel]).size, 8,
    'ids are never shared between the two documents');

  for (const id of earlier.calls) await answer(id, true, 'meant for the earlier document');
  await deliver(earlier.channel, 0, 'meant for the earlier document');
  const pending = await page.evaluate(() =>
    Promise.race([Promise.all(window.early), new Promise((done) => setTimeout(() => done('pending'), 100))]));
  assert.equal(pending, 'pending');
  assert.deepEqual(await page.evaluate(() => window.received), []);

  await answer(later.calls[0], true, 'one');
  await answer(later.calls[1], true, 'two');
  await answer(later.calls[2], false, 'three failed');
  await deliver(later.channel, 0, 'a');
  assert.deepEqual(await page.evaluate(() => Promise.all(window.early)), [
    { ok: true, value: 'one' },
    { ok: true, value: 'two' },
    { ok: false, value: 'three failed' },
  ]);
  assert.deepEqual(await page.evaluate(() => window.received), ['a']);
});

test('without a transport at document start calls fail, and one that a page script puts in place later gets nothing', async () => {
  const bare = await browser.newContext();
  const bareWebViewPosts = [];
  try {
    await bare.route('**/*', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: pages[`${own}/bare.html`] }));
    await bare.exposeFunction('__velkoraPost', (text) => bareWebViewPosts.push(text));
    for (const script of rendered.scripts) await bare.addInitScript({ content: script });
    const barePage = await bare.newPage();
    await barePage.goto(`${own}/bare.html`);
    await barePage.waitForTimeout(100);
    assert.deepEqual(bareWebViewPosts, [], "the page's own transport received a message");
    const missing = { ok: false, value: "the shell's message channel is missing" };
    assert.deepEqual(await barePage.evaluate(() =>
      Promise.race([window.call, new Promise((done) => setTimeout(() => done('pending'), 500))])), missing);
    assert.deepEqual(await barePage.evaluate(() =>
      window.velkora.invoke('later').then(() => 'resolved', (value) => value)), missing.value);
  } finally {
    await bare.close();
  }
});

// The page's script can read every property of what the bootstrap leaves it; the key is in none.
test('the key is in no property of window, velkora, invoke, Channel, a channel or their prototypes', async () => {
  const { holders, walked } = await page.evaluate(keyWalkFor(rendered.key));
  assert.deepEqual(holders, []);
  for (const name of ['window', 'velkora', 'invoke', 'Channel', 'channel']) {
    assert.ok(walked[name] > 0, `nothing of ${name} was walked`);
  }
});

test("the product's page works under its policy, with the host's scripts, and a script it adds at run time does not run", async () => {
  const served = await browser.newContext();
  const servedPosts = [];
  try {
    // Every address is answered as the host answers its own origin: the file with its type and policy.
    await served.route('**/*', (route) => {
      const file = rendered.files[new URL(route.request().url()).pathname];
      const headers = { 'Content-Security-Policy': rendered.policy };
      return file === undefined
        ? route.fulfill({ status: 404, contentType: 'text/plain', headers, body: 'Not Found' })
        : route.fulfill({ status: 200, contentType: file.type, headers, body: file.body });
    });
    await served.exposeFunction('__velkoraPost', (text) => servedPosts.push(JSON.parse(text)));
    await served.addInitScript({ content: webviewStandIn });
    for (const script of rendered.scripts) await served.addInitScript({ content: script });
    const page = await served.newPage();
    const refused = [];
    page.on('console', (message) => {
      if (message.type() === 'error') refused.push(message.text());
    });
    await page.goto(`${own}/index.html`);
    await page.waitForFunction(() => document.getElementById('root').childElementCount > 0);
    const outcome = await page.evaluate(async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (event) => violations.push(event.effectiveDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.inlineRan = true;';
      document.head.append(inline);
      const handler = document.createElement('div');
      handler.setAttribute('onclick', 'window.handlerRan = true;');
      document.body.append(handler);
      handler.click();
      await new Promise((done) => setTimeout(done, 200));
      return { inlineRan: window.inlineRan === true, handlerRan: window.handlerRan === true, violations: violations.sort() };
    });
    assert.deepEqual(outcome, { inlineRan: false, handlerRan: false, violations: ['script-src-attr', 'script-src-elem'] });
    // The page's own calls went out through the bootstrap, with the key.
    assert.ok(servedPosts.length > 0, 'the page made no call');
    assert.ok(servedPosts.every((message) => message.key === rendered.key));
    // Nothing of the page itself was refused: only the two additions above.
    assert.equal(refused.filter((text) => !/inline|onclick|script-src-attr|script-src-elem/i.test(text)).length, 0,
      refused.join('\n'));
  } finally {
    await served.close();
  }
});

test('no sub-frame and no other origin gets the bootstrap, so none can post with the key', async () => {
  // Every frame tried to call and to post, and only its keyless probe went out: from a sub-frame to the
  // frame's own object (the page was loaded three times, each with both frames), from the foreign page
  // in the top frame to the web view, where the host then refuses it by its source.
  const probes = (list) => list.map(({ url, message }) => ({ url, message })).sort((a, b) => a.url.localeCompare(b.url));
  const probe = (origin, url) => ({ url, message: { probe: origin } });
  assert.deepEqual(probes(framePosts), [
    ...Array(3).fill(probe(foreign, `${foreign}/frame.html`)),
    ...Array(3).fill(probe(own, `${own}/frame.html`)),
  ], 'a sub-frame posted more than its probe');
  const frames = page.frames().filter((frame) => frame !== page.mainFrame());
  assert.deepEqual(frames.map((frame) => frame.url()).sort(), [`${foreign}/frame.html`, `${own}/frame.html`]);
  for (const frame of frames) {
    assert.equal(await frame.evaluate(() => typeof window.velkora), 'undefined', frame.url());
  }
  await page.goto(`${foreign}/frame.html`);
  assert.equal(await page.evaluate(() => typeof window.velkora), 'undefined');
  await page.waitForTimeout(100);
  assert.deepEqual(probes(posts), [probe(foreign, `${foreign}/frame.html`)], 'a page without the bootstrap posted');
});
