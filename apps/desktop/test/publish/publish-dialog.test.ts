// The publish dialog with the real publisher and real package scripts: builds, checks, refuses
// an invalid activity id, drops results that arrive late, and saves through the save function.
import { flushPromises, mount } from '@vue/test-utils';
import { unzipSync } from 'fflate';
import { beforeAll, describe, expect, it } from 'vitest';

import { buildAdapterScript, buildClassicRuntime } from '../../../../packages/publisher/src/node/build-scripts';
import { buildModuleRuntime } from '../../../../packages/publisher/src/web/node-runtime';
import fixture from '../../../../packages/publisher/test/fixtures/quiz-course.json';
import type { PackageScripts } from '../../src/publish/build';
import PublishDialog from '../../src/publish/PublishDialog.vue';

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

async function until(check: () => boolean) {
  for (let i = 0; i < 400 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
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
        save: async (bytes: Uint8Array, name: string) => (
          (saved = bytes),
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
