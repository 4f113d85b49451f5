// A loopback web server and Chromium for tests that play packages inside a
// parent page providing the LMS API of scorm-again.
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';
export const chromiumAvailable = existsSync(CHROMIUM);
export const SCORM_AGAIN = resolve(import.meta.dirname, '../../../../node_modules/scorm-again/dist');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css',
  '.json': 'application/json',
  '.xml': 'application/xml',
  '.woff2': 'font/woff2',
};

/** Serves in-memory files first, then the mounted folders under their prefixes. */
export async function serve(
  files: Map<string, string | Uint8Array>,
  mounts: Record<string, string> = {},
): Promise<{ server: Server; url: string }> {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const send = (body: string | Uint8Array, type: string) =>
      res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(body);
    const memory = files.get(path);
    if (memory !== undefined) return send(memory, TYPES[extname(path)] ?? 'application/octet-stream');
    for (const [prefix, dir] of Object.entries(mounts)) {
      if (!path.startsWith(prefix)) continue;
      const file = normalize(join(dir, path.slice(prefix.length)));
      if (!file.startsWith(dir)) break;
      try {
        return send(await readFile(file), TYPES[extname(file)] ?? 'application/octet-stream');
      } catch {
        break;
      }
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return { server, url: `http://127.0.0.1:${port}` };
}

export async function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export type Edition = 'scorm12' | 'scorm2004';

/**
 * The parent page: it owns the scorm-again API, records every call with the
 * error code the API reported, and opens the content in a frame on request.
 */
export function parentPage(edition: Edition): string {
  const ctor = edition === 'scorm12' ? 'Scorm12API' : 'Scorm2004API';
  const global = edition === 'scorm12' ? 'API' : 'API_1484_11';
  const names =
    edition === 'scorm12'
      ? ['LMSInitialize', 'LMSGetValue', 'LMSSetValue', 'LMSCommit', 'LMSFinish']
      : ['Initialize', 'GetValue', 'SetValue', 'Commit', 'Terminate'];
  const lastError = edition === 'scorm12' ? 'LMSGetLastError' : 'GetLastError';
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>LMS</title>
<script src="/scorm-again/${edition}.js"></script>
</head><body>
<script>
window.lmsCalls = [];
window.startLms = function (saved) {
  var api = new ${ctor}({ autocommit: false, lmsCommitUrl: false, logLevel: 5 });
  if (saved) api.loadFromJSON(saved);
  ${JSON.stringify(names)}.forEach(function (name) {
    var original = api[name].bind(api);
    api[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      var result = original.apply(null, args);
      window.lmsCalls.push({ name: name, args: args, result: result, error: String(api.${lastError}()) });
      return result;
    };
  });
  window.${global} = api;
  return true;
};
window.openContent = function (src) {
  var frame = document.createElement('iframe');
  frame.id = 'content';
  frame.style.cssText = 'width:1024px;height:768px;border:0';
  frame.src = src;
  document.body.appendChild(frame);
};
window.closeContent = function () {
  var frame = document.getElementById('content');
  if (frame) frame.remove();
};
window.cmiJson = function () { return JSON.parse(window.${global}.renderCMIToJSONString()); };
</script>
</body></html>`;
}
