// A page of the real program reached through WebKit's own remote inspector: the program is
// started with WEBKIT_INSPECTOR_HTTP_SERVER, which WebKit itself reads; the page's target is
// then reached over WebSocket, and Target.sendMessageToTarget carries each protocol command.
import WebSocket from 'ws';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class PageSession {
  #ws;
  #target = null;
  #nextId = 0;
  #pending = new Map();
  #targetWaiters = [];
  /** Console messages of level error, and uncaught exceptions, as the page logged them. */
  errors = [];

  static async open(port, { timeoutMs = 30_000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    // The inspector's HTTP server answers once WebKit has started; the page is listed once loaded.
    for (;;) {
      try {
        const listing = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text());
        if (listing.includes('/socket/1/1/WebPage')) break;
      } catch {
        /* not listening yet */
      }
      if (Date.now() > deadline) throw new Error(`no inspectable page on port ${port}`);
      await sleep(50);
    }
    const session = new PageSession();
    await session.#connect(`ws://127.0.0.1:${port}/socket/1/1/WebPage`, deadline);
    return session;
  }

  async #connect(url, deadline) {
    this.#ws = new WebSocket(url);
    this.#ws.on('message', (data) => this.#receive(JSON.parse(data.toString())));
    await new Promise((resolve, reject) => {
      this.#ws.once('open', resolve);
      this.#ws.once('error', reject);
    });
    await this.#waitForTarget(deadline);
    await this.send('Console.enable');
    await this.send('Runtime.enable');
  }

  #receive(message) {
    if (message.method === 'Target.targetCreated') {
      this.#target = message.params.targetInfo.targetId;
      this.#targetWaiters.splice(0).forEach((wake) => wake());
      return;
    }
    if (message.method !== 'Target.dispatchMessageFromTarget') return;
    const inner = JSON.parse(message.params.message);
    if (inner.id !== undefined && this.#pending.has(inner.id)) {
      const { resolve, reject, method } = this.#pending.get(inner.id);
      this.#pending.delete(inner.id);
      if (inner.error) reject(new Error(`${method}: ${inner.error.message}`));
      else resolve(inner.result);
      return;
    }
    if (inner.method && this.onEvent) this.onEvent(inner);
    if (inner.method === 'Console.messageAdded') {
      const m = inner.params.message;
      if (m.level === 'error') this.errors.push(`${m.source} ${m.level}: ${m.text} (${m.url ?? ''}:${m.line ?? ''})`);
    }
  }

  async #waitForTarget(deadline) {
    while (this.#target === null) {
      if (Date.now() > deadline) throw new Error('the inspector offered no page target');
      await Promise.race([new Promise((wake) => this.#targetWaiters.push(wake)), sleep(100)]);
    }
  }

  send(method, params = {}) {
    const id = ++this.#nextId;
    const message = JSON.stringify({ id, method, params });
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject, method });
      this.#ws.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: this.#target, message } }));
    });
  }

  /** The value of an expression in the page, promises awaited; a thrown error rejects. */
  async evaluate(expression) {
    const evaluated = await this.send('Runtime.evaluate', { expression, emulateUserGesture: true });
    let result = evaluated.result;
    if (evaluated.wasThrown) throw new Error(`page threw: ${result.description}`);
    if (result.type === 'object' && result.className === 'Promise') {
      const awaited = await this.send('Runtime.awaitPromise', { promiseObjectId: result.objectId, returnByValue: true });
      if (awaited.wasThrown) throw new Error(`page rejected: ${awaited.result.description}`);
      return awaited.result.value;
    }
    if (result.objectId) {
      const value = await this.send('Runtime.callFunctionOn', {
        objectId: result.objectId,
        functionDeclaration: 'function () { return this; }',
        returnByValue: true,
      });
      result = value.result;
    }
    return result.value;
  }

  /** Polls an expression until it is truthy; its value. */
  async waitFor(expression, what, timeoutMs = 15_000) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      last = await this.evaluate(expression);
      if (last) return last;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
      await sleep(40);
    }
  }

  /** A PNG of the whole page, as WebKit paints it. */
  async screenshot() {
    const { width, height } = await this.evaluate(
      '({ width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight })',
    );
    const { dataURL } = await this.send('Page.snapshotRect', { x: 0, y: 0, width, height, coordinateSystem: 'Page' });
    return Buffer.from(dataURL.slice(dataURL.indexOf(',') + 1), 'base64');
  }

  close() {
    this.#ws?.close();
  }
}
