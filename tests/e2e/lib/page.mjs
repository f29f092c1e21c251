// What a user sees and does, found by role and visible text, as page expressions.
const helpers = String.raw`
(() => {
  if (window.__e2e) return;
  const visible = (el) => !!el && el.getClientRects().length > 0;
  const norm = (s) => (s || '').replace(/\s+/g, ' ').trim();
  const byText = (selector, text, root = document) =>
    [...root.querySelectorAll(selector)].filter((el) => visible(el) && norm(el.textContent) === text);
  window.__e2e = {
    norm,
    main: () => norm(document.querySelector('main')?.innerText),
    heading: () => norm(document.querySelector('main h1')?.textContent),
    toast: () => norm(document.querySelector('[role=status]')?.textContent),
    navigate(label) {
      const [button] = byText('nav button', label);
      if (!button) throw new Error('no navigation entry ' + label);
      button.click();
      return true;
    },
    buttons: (text) => byText('button', text),
    click(text) {
      const [button] = byText('button', text);
      if (!button) throw new Error('no button ' + text);
      if (button.disabled) throw new Error('button ' + text + ' is disabled');
      button.click();
      return true;
    },
    // The innermost block holding this text and a switch: one list row.
    row(text) {
      const rows = [...document.querySelectorAll('main div, main li')].filter(
        (el) => visible(el) && el.querySelector('[role=switch]') && norm(el.textContent).includes(text),
      );
      return rows.filter((el) => !rows.some((other) => other !== el && el.contains(other)))[0] ?? null;
    },
    switchOf(text) {
      const sw = this.row(text)?.querySelector('[role=switch]');
      if (!sw) return null;
      return { checked: sw.getAttribute('aria-checked') === 'true', disabled: sw.disabled, busy: !!sw.querySelector('svg') };
    },
    toggle(text) {
      const sw = this.row(text)?.querySelector('[role=switch]');
      if (!sw || sw.disabled) throw new Error('no usable switch in the row ' + text);
      sw.click();
      return true;
    },
    // A clickable label (cleanup rows, the restore-point choice) and its checkbox.
    label(text) {
      return [...document.querySelectorAll('main label')].find((el) => visible(el) && norm(el.textContent).includes(text)) ?? null;
    },
    checkboxOf(text) {
      const box = this.label(text)?.querySelector('input[type=checkbox]');
      return box ? box.checked : null;
    },
    clickLabel(text) {
      const label = this.label(text);
      if (!label) throw new Error('no label ' + text);
      const box = label.querySelector('input');
      (box ?? label).click();
      return true;
    },
  };
})();
`;

export class Screen {
  constructor(session) {
    this.session = session;
  }
  async install() {
    await this.session.evaluate(helpers);
  }
  call(expression) {
    return this.session.evaluate(`(() => { ${helpers}; return ${expression}; })()`);
  }
  waitFor(expression, what, timeoutMs) {
    return this.session.waitFor(`(() => { ${helpers}; return ${expression}; })()`, what, timeoutMs);
  }
  main() {
    return this.call('__e2e.main()');
  }
  toast() {
    return this.call('__e2e.toast()');
  }
  /** Waits for a toast with exactly this text (or matching this RegExp); its text. */
  waitForToast(expected, timeoutMs = 30_000) {
    const test = expected instanceof RegExp ? `new RegExp(${JSON.stringify(expected.source)}).test(t)` : `t === ${JSON.stringify(expected)}`;
    return this.waitFor(`((t) => t && ${test} && t)(__e2e.toast())`, `the toast ${expected}`, timeoutMs);
  }
  async navigate(label, heading) {
    await this.call(`__e2e.navigate(${JSON.stringify(label)})`);
    await this.waitFor(`__e2e.heading().startsWith(${JSON.stringify(heading)})`, `the screen ${heading}`);
  }
  click(text) {
    return this.call(`__e2e.click(${JSON.stringify(text)})`);
  }
  switchOf(text) {
    return this.call(`__e2e.switchOf(${JSON.stringify(text)})`);
  }
  toggle(text) {
    return this.call(`__e2e.toggle(${JSON.stringify(text)})`);
  }
  /** Waits until the row's switch has settled (not busy) in the given state. */
  waitForSwitch(text, checked, timeoutMs = 30_000) {
    return this.waitFor(
      `((s) => s && !s.busy && s.checked === ${checked})(__e2e.switchOf(${JSON.stringify(text)}))`,
      `the switch of ${text} ${checked ? 'on' : 'off'}`,
      timeoutMs,
    );
  }
  /** The native side's own answer, asked the way the page asks it. */
  invoke(command, args = {}) {
    return this.session.evaluate(`window.velkora.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  }
}
