// The bare entry page: shows the brand and the answers of two calls, proving the bridge works.
const root = document.getElementById("root");
root.innerHTML =
  '<main><div class="brand"><span class="mark">\u26A1</span><h1>VELK<em>ORA</em></h1></div>' +
  '<p>A interface completa ainda não foi incluída nesta compilação.</p>' +
  '<dl><dt>Versão</dt><dd id="version">…</dd><dt>Sistema</dt><dd id="system">…</dd></dl></main>';
const show = (id, text) => {
  document.getElementById(id).textContent = text;
};
const text = (value) => (typeof value === "string" ? value : JSON.stringify(value));
window.velkora.invoke("plugin:app|version").then((v) => show("version", text(v)), (e) => show("version", text(e)));
window.velkora.invoke("get_system_info").then((v) => show("system", text(v)), (e) => show("system", text(e)));
