// The publish dialog with the real publisher and real package scripts: builds, checks, refuses
// an invalid activity id, drops results that arrive late, and saves through the save function.
import { flushPromises, mount } from '@vue/test-utils';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import { beforeAll, describe, expect, it } from 'vitest';

import { buildAdapterScript, buildClassicRuntime } from '../../../../packages/publisher/src/node/build-scripts';
import { buildModuleRuntime } from '../../../../packages/publisher/src/web/node-runtime';
import fixture from '../../../../packages/publisher/test/fixtures/quiz-course.json';
import type { BuiltPackage, PackageOutput, PackageScripts } from '../../src/publish/build';
import PublishDialog from '../../src/publish/PublishDialog.vue';
import { createReviewClient, memoryKeyStore } from '../../src/services/review/review-client';

const enc = new TextEncoder();
let scripts: PackageScripts;
const SVG = enc.encode('<svg xmlns="http://www.w3.org/2000/svg"/>');
const store = { exists: async (p: string) => p === 'assets/exit sign.svg', readFile: async () => SVG };
const noFonts = async () => ({ face: () => null, licence: () => null });

beforeAll(async () => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  const classic = enc.encode(await buildClassicRuntime());
  const module = enc.encode(await buildModuleRuntime());
  const adapters = new Map<string, Uint8Array>();
  for (const s of ['scorm12', 'scorm2004', 'xapi', 'cmi5'] as const)
    adapters.set(s, enc.encode(await buildAdapterScript(s)));
  scripts = {
    classicRuntime: async () => classic,
    moduleRuntime: async () => module,
    adapter: async (s) => adapters.get(s)!,
  };
}, 120_000);

// The first build loads the package validators, which takes seconds on a busy machine.
async function until(check: () => boolean) {
  for (let i = 0; i < 3000 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  await flushPromises();
}

function open(props: Record<string, unknown> = {}) {
  return mount(PublishDialog, {
    props: {
      open: true,
      document: structuredClone(fixture),
      store,
      scripts,
      fonts: noFonts,
      reportStore: null,
      ...props,
    },
    attachTo: document.body,
  });
}
const status = (w: ReturnType<typeof open>) => w.find('[data-publish-status]').text();
const settled = (w: ReturnType<typeof open>) => until(() => !/in progress/.test(status(w)));

describe('publish dialog', () => {
  it('builds and checks SCORM 1.2 at once, with the file name, hash and facts', async () => {
    const w = open();
    await settled(w);
    expect(status(w)).toBe('Validated package; not yet run in an LMS');
    expect(w.find('[data-publish-readiness] strong').text()).toBe('SCORM 1.2 package ready to download.');
    expect(w.find('[data-publish-download]').attributes('title')).toBe('Download Workplace-safety.scorm12.zip');
    expect(w.find('[data-publish-sha256]').text()).toMatch(/^[0-9a-f]{64}$/);
    expect(w.text()).toContain('Publish course');
    expect(w.text()).toContain('Workplace safety · 4 slides');
    w.unmount();
  });

  it.each([
    ['xapi', 'Validated package; not yet run in an LRS or LMS', 'tincan.xml'],
    ['cmi5', 'Validated package; not yet run in a cmi5 LMS', 'cmi5.xml'],
  ])(
    '%s needs an activity id: a bad one builds nothing, a good one builds a checked package',
    async (standard, ok, manifest) => {
      let saved: Uint8Array | null = null;
      const w = open({
        save: async (pkg: BuiltPackage, name: string) => (
          (saved = await pkg.bytes()),
          { path: `/tmp/${name}`, fileName: name, folder: '/tmp', folderName: 'tmp' }
        ),
      });
      await settled(w);
      await w.find(`input[value="${standard}"]`).setValue(true);
      await settled(w);
      expect(w.text()).toContain(
        `Enter an absolute Activity ID (IRI) to build an ${standard === 'xapi' ? 'xAPI' : 'cmi5'} package`,
      );
      expect(status(w)).toBe('xAPI Activity ID (IRI) required');
      await w.find('input[name="activityId"]').setValue('https://example.com/a course');
      await settled(w);
      expect(w.text()).toContain(
        'Activity ID must be a valid absolute IRI with a scheme and no whitespace or credentials.',
      );
      expect(w.find('[data-publish-download]').attributes('disabled')).toBeDefined();
      await w.find('input[name="activityId"]').setValue('https://example.com/courses/safety');
      await settled(w);
      expect(status(w)).toBe(ok);
      await w.find('[data-publish-download]').trigger('click');
      await until(() => saved !== null);
      expect(Object.keys(unzipSync(saved!))).toContain(manifest);
      expect(w.text()).toContain(`Saved Workplace-safety.${standard}.zip in tmp`);
      w.unmount();
    },
  );

  it('builds the web package for the website destination, and reports check problems and invalid courses', async () => {
    const w = open();
    await settled(w);
    await w.find('input[value="web"]').setValue(true);
    await settled(w);
    expect(status(w)).toBe('Validated package; not yet run on a web server');
    expect(w.text()).toContain('The web package plays in any modern browser');
    await w.setProps({ document: { ...structuredClone(fixture), slides: [] } });
    await settled(w);
    expect(status(w)).toBe('Course validation failed');
    expect(w.text()).toMatch(/Cannot publish — validation failed \(\d+\)/);
    w.unmount();
  });

  it('offers the package written to the output, saves that one, and lets each go when it is no longer offered', async () => {
    const live = new Map<number, Uint8Array[]>();
    let next = 0;
    const output: PackageOutput = {
      async begin() {
        const id = ++next;
        live.set(id, []);
        return {
          write: async (chunk) => void live.get(id)!.push(chunk.slice()),
          finish: async () => {
            const bytes = new Uint8Array(Buffer.concat(live.get(id)!));
            const sha256 = createHash('sha256').update(bytes).digest('hex');
            return { pkg: { id, size: bytes.length, bytes: async () => bytes } as BuiltPackage, sha256 };
          },
          discard: async () => void live.delete(id),
        };
      },
      discard: async (pkg) => void live.delete((pkg as BuiltPackage & { id: number }).id),
    };
    let saved: (BuiltPackage & { id?: number }) | null = null;
    const w = open({
      output,
      save: async (pkg: BuiltPackage, name: string) => (
        (saved = pkg),
        { path: `/tmp/${name}`, fileName: name, folder: '/tmp', folderName: 'tmp' }
      ),
    });
    await settled(w);
    expect([...live.keys()]).toEqual([1]);
    const bytes = Buffer.concat(live.get(1)!);
    expect(w.find('[data-publish-sha256]').text()).toBe(createHash('sha256').update(bytes).digest('hex'));
    expect(w.find('[data-publish-details]').text()).toContain(`${bytes.length} bytes`);
    await w.find('[data-publish-download]').trigger('click');
    await until(() => saved !== null);
    expect(saved!.id).toBe(1);
    // Another standard builds a new package; the first is let go.
    await w.find('input[value="scorm2004"]').setValue(true);
    await settled(w);
    expect([...live.keys()]).toEqual([2]);
    await w.setProps({ open: false });
    await flushPromises();
    expect(live.size).toBe(0);
    w.unmount();
  });

  it('drops a build that finishes after the dialog closed', async () => {
    let release!: () => void;
    const slow: PackageScripts = {
      ...scripts,
      classicRuntime: () => new Promise((r) => (release = () => r(scripts.classicRuntime() as never))),
    };
    const w = open({ scripts: slow });
    await until(() => release !== undefined);
    await w.setProps({ open: false });
    release();
    await flushPromises();
    await w.setProps({ open: true, scripts });
    await settled(w);
    expect(status(w)).toBe('Validated package; not yet run in an LMS');
    w.unmount();
  });
});

// A local Kestrova over real HTTP: takes the upload, then reports the course active.
async function kestrovaServer(options: { holdUpload?: boolean } = {}) {
  const { createServer } = await import('node:http');
  const uploads: Array<{ key: string | undefined; body: Buffer }> = [];
  const server = createServer((req, res) => {
    res.setHeader('access-control-allow-origin', '*');
    res.setHeader('access-control-allow-headers', '*');
    res.setHeader('access-control-allow-methods', 'GET, POST, PATCH');
    if (req.method === 'OPTIONS') return void res.writeHead(204).end();
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const address = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
      res.setHeader('content-type', 'application/json');
      if (req.url === '/api/v1/courses/ingest' && req.method === 'POST') {
        uploads.push({ key: req.headers['x-api-key'] as string | undefined, body: Buffer.concat(chunks) });
        if (options.holdUpload) return;
        res
          .writeHead(201)
          .end(JSON.stringify({ course_id: 'c-42', action: 'new_cycle', course_url: `${address}/c/42` }));
      } else if (req.url === '/api/v1/courses/c-42/status') {
        res
          .writeHead(200)
          .end(JSON.stringify({ status: 'active', review_cycle: { cycle_num: 3 }, course_url: `${address}/c/42` }));
      } else res.writeHead(404).end('{}');
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  const client = createReviewClient({
    baseUrl: base,
    credentialStore: memoryKeyStore(),
    fetchImpl: (address, init) => fetch(address, init),
    allowInsecureLocalhost: true,
    pollIntervalMs: () => 10,
  });
  return { base, uploads, client, close: () => new Promise((r) => server.close(r)) };
}

describe('publish dialog, Kestrova destination', () => {
  it('asks for the key, uploads the checked package, shows the new cycle and hands on the course id', async () => {
    const service = await kestrovaServer();
    const w = open({ reviewClient: service.client });
    try {
      await settled(w);
      await w.find('input[value="kvw"]').setValue(true);
      await settled(w);
      expect(w.find('[data-publish-readiness] strong').text()).toBe('SCORM 1.2 package ready to send to Kestrova.');
      expect(w.text()).toContain('Kept only until you close Pelmar; never written to the project, package or logs.');
      await w.find('[data-kestrova-publish]').trigger('click');
      await flushPromises();
      expect(w.find('[data-kestrova-error]').text()).toBe('Enter your Kestrova API key before publishing.');
      expect(service.uploads).toHaveLength(0);
      // A typed key is saved first, then the package goes up.
      await w.find('[data-kestrova-key]').setValue('kv-secret');
      await w.find('[data-kestrova-publish]').trigger('click');
      await until(() => w.find('[data-kestrova-result]').exists());
      expect(service.uploads).toHaveLength(1);
      expect(service.uploads[0]!.key).toBe('kv-secret');
      expect(service.uploads[0]!.body.includes('Workplace-safety.scorm12.zip')).toBe(true);
      expect(w.find('[data-kestrova-result]').text()).toContain(
        'Ready for review: a new review cycle (cycle 3) was added to the course in Kestrova.',
      );
      expect(w.find('[data-kestrova-result] a').attributes('href')).toBe(`${service.base}/c/42`);
      expect(w.text()).toContain('Kestrova key kept until you close Pelmar.');
      await w.find('[data-kestrova-comments]').trigger('click');
      expect(w.emitted('openReviewComments')).toEqual([['c-42']]);
    } finally {
      w.unmount();
      await service.close();
    }
  });

  it('sends a package prepared in a file from that file, without reading it in the page', async () => {
    const service = await kestrovaServer();
    const folder = mkdtempSync(join(tmpdir(), 'pelmar-publish-file-'));
    let reads = 0;
    let written = 0;
    // Packages stream into files, as on the desktop; `bytes` counts the whole reads.
    const output: PackageOutput = {
      async begin() {
        const path = join(folder, `package-${++written}.zip`);
        const chunks: Uint8Array[] = [];
        return {
          write: async (chunk) => void chunks.push(chunk.slice()),
          finish: async () => {
            const bytes = Buffer.concat(chunks);
            writeFileSync(path, bytes);
            const sha256 = createHash('sha256').update(bytes).digest('hex');
            const bytesOf = async () => (reads++, new Uint8Array(readFileSync(path)));
            return { pkg: { path, size: bytes.length, bytes: bytesOf } as BuiltPackage, sha256 };
          },
          discard: async () => undefined,
        };
      },
      discard: async () => undefined,
    };
    // The host's side: the form is made from the file at the path it is given.
    const sent: string[] = [];
    const client = createReviewClient({
      baseUrl: service.base,
      credentialStore: memoryKeyStore(),
      fetchImpl: (address, init) => fetch(address, init),
      sendPackageFile: async (upload, signal) => {
        sent.push(upload.path);
        const form = new FormData();
        form.append('title', upload.title);
        form.append('external_id', upload.externalId);
        form.append('file', new File([readFileSync(upload.path)], upload.fileName, { type: 'application/zip' }));
        return fetch(`${service.base}/api/v1/courses/ingest`, { method: 'POST', body: form, signal });
      },
      allowInsecureLocalhost: true,
      pollIntervalMs: () => 10,
    });
    await client.saveKey('kv-secret');
    const w = open({ reviewClient: client, output });
    try {
      await settled(w);
      await w.find('input[value="kvw"]').setValue(true);
      await settled(w);
      await w.find('[data-kestrova-publish]').trigger('click');
      await until(() => w.find('[data-kestrova-result]').exists());
      expect(w.find('[data-kestrova-result]').text()).toContain('Ready for review');
      expect(sent).toEqual([join(folder, `package-${written}.zip`)]);
      expect(reads).toBe(0);
      expect(service.uploads[0]!.body.includes(readFileSync(sent[0]!))).toBe(true);
    } finally {
      w.unmount();
      await service.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it('cancels a running upload, and keeps the dialog open while it runs', async () => {
    const service = await kestrovaServer({ holdUpload: true });
    await service.client.saveKey('kv-secret');
    const w = open({ reviewClient: service.client });
    try {
      await settled(w);
      await w.find('input[value="kvw"]').setValue(true);
      await settled(w);
      await w.find('[data-kestrova-publish]').trigger('click');
      await until(() => service.uploads.length === 1);
      expect(w.find('[data-kestrova-publish]').text()).toBe('Uploading to Kestrova…');
      expect(w.find('[data-publish-download]').attributes('disabled')).toBeDefined();
      await w.find('[aria-label="Close publish dialog"]').trigger('click');
      expect(w.emitted('close')).toBeUndefined();
      const cancel = w.findAll('[data-kestrova-progress] button').at(0)!;
      expect(cancel.text()).toBe('Cancel upload');
      await cancel.trigger('click');
      await until(() => w.find('[data-kestrova-error]').exists());
      expect(w.find('[data-kestrova-error]').text()).toBe('Upload to Kestrova was cancelled.');
    } finally {
      w.unmount();
      await service.close();
    }
  });
});
