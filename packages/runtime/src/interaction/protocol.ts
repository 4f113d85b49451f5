export const INTERACTION_CHANNEL = 'dunmarrow-interaction';
export const INTERACTION_PROTOCOL_VERSION = 1;
export const MAX_WRITES_PER_WINDOW = 32;
export const WRITE_WINDOW_MS = 1000;
export const MAX_TEXT_WRITE_LENGTH = 10000;
export const INTERACTION_CSP =
  "default-src 'none'; script-src 'unsafe-inline' blob: data:; style-src 'self' 'unsafe-inline' blob: data:; img-src 'self' data: blob:; font-src 'self' data: blob:; media-src 'self' data: blob:; connect-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none';";

// Runs inside the interaction's frame. It trusts only messages from its parent window: any other
// frame holding a reference to this window could otherwise forge responses and events.
export const INTERACTION_CLIENT_SCRIPT = `(function () {
  if (window.Dunmarrow) return;
  var CH = ${JSON.stringify(INTERACTION_CHANNEL)}, V = ${INTERACTION_PROTOCOL_VERSION}, n = 0;
  var pending = Object.create(null), handlers = Object.create(null);
  var host = window.parent && window.parent !== window ? window.parent : null;
  function send(msg) {
    return new Promise(function (resolve, reject) {
      if (!host) { reject(new Error('No parent player window available')); return; }
      var id = 'req-' + (++n);
      pending[id] = { resolve: resolve, reject: reject };
      msg.channel = CH; msg.version = V; msg.requestId = id;
      host.postMessage(msg, '*');
    });
  }
  window.addEventListener('message', function (e) {
    if (!host || e.source !== host) return;
    var d = e.data;
    if (!d || typeof d !== 'object' || d.channel !== CH || d.version !== V) return;
    if (d.type === 'response') {
      var p = pending[d.requestId];
      if (!p) return;
      delete pending[d.requestId];
      if (d.ok === true) { p.resolve(d.value); return; }
      var err = new Error(typeof d.error === 'string' && d.error ? d.error : 'Interaction request refused');
      err.hint = d.hint;
      p.reject(err);
    } else if (d.type === 'event' && typeof d.event === 'string') {
      var list = (handlers[d.event] || []).slice();
      for (var i = 0; i < list.length; i++) { try { list[i](d); } catch (_) {} }
    }
  });
  var api = Object.freeze({
    version: V,
    get: function (name) { return send({ type: 'get', name: name }); },
    set: function (name, value) { return send({ type: 'set', name: name, value: value }); },
    do: function (action, options) {
      var m = { type: 'do', action: action };
      if (options && typeof options === 'object') { m.targetId = options.targetId; m.status = options.status; }
      return send(m);
    },
    on: function (event, handler) {
      if (typeof handler !== 'function') return function () {};
      (handlers[event] = handlers[event] || []).push(handler);
      return function () {
        var l = handlers[event] || [], i = l.indexOf(handler);
        if (i >= 0) l.splice(i, 1);
      };
    }
  });
  try { Object.defineProperty(window, 'Dunmarrow', { value: api, enumerable: false }); } catch (_) { window.Dunmarrow = api; }
})();`;

const escapeAttr = (text: string) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/** The policy meta element and the client script, placed first in the page's head. */
export function buildSandboxedInteractionHtml(html: string): string {
  const inject =
    `<meta http-equiv="Content-Security-Policy" content="${escapeAttr(INTERACTION_CSP)}">` +
    `<script>${INTERACTION_CLIENT_SCRIPT.replace(/<\/(script)/gi, '<\\/$1')}</script>`;
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (head) return html.slice(0, head.index + head[0].length) + inject + html.slice(head.index + head[0].length);
  const root = /<html(\s[^>]*)?>/i.exec(html);
  if (root)
    return `${html.slice(0, root.index + root[0].length)}<head>${inject}</head>${html.slice(root.index + root[0].length)}`;
  return `<!doctype html><html><head><meta charset="utf-8">${inject}</head><body>${html}</body></html>`;
}

/** The text of an HTML data address, or null when the address is not one (or does not decode). */
export function decodeHtmlDataUrl(address: string): string | null {
  const m = /^data:text\/html((?:;[^,]*)?),/i.exec(address.trim());
  if (!m) return null;
  const body = address.trim().slice(m[0].length);
  try {
    if (/;base64/i.test(m[1] ?? '')) {
      const bin = atob(decodeURIComponent(body));
      return new TextDecoder().decode(Uint8Array.from(bin, (c) => c.charCodeAt(0)));
    }
    return decodeURIComponent(body);
  } catch {
    return null;
  }
}

/**
 * The address an entry may be loaded from, or null when it is unsafe. Only the sandbox isolates
 * such a page: it cannot reach the player's page or storage, but the policy above binds inline
 * entries alone, so a page loaded by address can reach the network.
 */
export function checkInteractionEntry(address: string, pageBase: string): string | null {
  const clean = address.replace(/[\u0000-\u001f\u007f]/g, '').trim();
  if (!clean) return null;
  let url: URL;
  try {
    url = new URL(clean, pageBase);
  } catch {
    return null;
  }
  if (url.protocol === 'blob:' || url.protocol === 'http:' || url.protocol === 'https:') return url.href;
  if (url.protocol !== 'file:') return null;
  let page: URL;
  try {
    page = new URL(pageBase);
  } catch {
    return null;
  }
  if (page.protocol !== 'file:' || url.host !== page.host) return null;
  if (/(^|[/\\])(\.|%2e){2}([/\\?#]|$)/i.test(clean) || /%2f|%5c/i.test(clean)) return null;
  const folder = page.pathname.slice(0, page.pathname.lastIndexOf('/') + 1);
  if (!url.pathname.startsWith(folder) || url.pathname.length <= folder.length) return null;
  return url.href;
}
