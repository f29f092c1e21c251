// Stand-in for the shell's page-side bridge, injected before the page runs.
// It answers from the recorded replies and keeps just enough state (applied
// tweaks, enabled programs, emptied targets) for the flows to show changes.
// Runs in the browser: plain script, no imports.
function installStandIn({ rec, offerUpdate }) {
  const state = JSON.parse(JSON.stringify(rec));
  const cleaned = new Set();
  const calls = [];
  window.__calls = calls;
  const later = (v, ms = 60) => new Promise((r) => setTimeout(() => r(v), ms));
  const fail = (e, ms = 60) => new Promise((_, j) => setTimeout(() => j(e), ms));
  const find = (id) => state.list_tweaks.find((t) => t.id === id);

  const handlers = {
    get_system_info: () => later(state.get_system_info),
    create_restore_point: () => fail('A Restauração do Sistema está desativada nesta unidade.', 150),
    list_tweaks: () => later(state.list_tweaks),
    apply_tweak: ({ id }) => {
      find(id).applied = true;
      return later(null, 120);
    },
    revert_tweak: ({ id }) => {
      find(id).applied = false;
      return later(null, 120);
    },
    apply_level: ({ level }) => {
      const rank = { leve: 0, medio: 1, extremo: 2 };
      const out = [];
      for (const t of state.list_tweaks) {
        if (t.category === 'jogos' || rank[t.level] > rank[level] || !t.available) continue;
        t.applied = true;
        out.push({ id: t.id, ok: true, error: null });
      }
      return later(out, 200);
    },
    revert_all: () => {
      const out = [];
      for (const t of state.list_tweaks) {
        if (t.applied) out.push({ id: t.id, ok: true, error: null });
        t.applied = false;
      }
      return later(out, 200);
    },
    scan_cleanup: () =>
      later(
        state.scan_cleanup.map((i) => (cleaned.has(i.id) ? { ...i, bytes: 0, files: 0 } : i)),
        150,
      ),
    run_cleanup: ({ ids }) => {
      ids.forEach((id) => cleaned.add(id));
      return later(state.run_cleanup, 200);
    },
    list_startup: () => later(state.list_startup),
    set_startup: ({ id, enabled }) => {
      state.list_startup.find((i) => i.id === id).enabled = enabled;
      return later(null, 120);
    },
    'plugin:updater|check': () => (offerUpdate ? later(state.update) : fail('error sending request')),
    'plugin:updater|download_and_install': ({ onEvent }) =>
      new Promise((resolve) => {
        const send = (m, ms) => setTimeout(() => onEvent.onmessage(m), ms);
        send({ event: 'Started', data: { contentLength: 300 } }, 50);
        send({ event: 'Progress', data: { chunkLength: 100 } }, 100);
        send({ event: 'Progress', data: { chunkLength: 100 } }, 150);
        send({ event: 'Progress', data: { chunkLength: 100 } }, 1500);
        send({ event: 'Finished' }, 1550);
        // on Windows the installer ends the program before this returns
        setTimeout(resolve, 1600);
      }),
    'plugin:process|restart': () => later(null),
  };

  window.velkora = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      return h ? h(args) : Promise.reject(`Command ${cmd} not found`);
    },
    Channel: class {
      constructor(onmessage) {
        this.onmessage = onmessage;
      }
    },
  };
}
