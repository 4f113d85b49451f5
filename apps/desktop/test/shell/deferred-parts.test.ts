// The parts the start screen renders closed are fetched after its first frame, not while it mounts;
// the dialogs and galleries wait, besides, for a course named at start-up to be drawn.
import { flushPromises, mount } from '@vue/test-utils';
import { h } from 'vue';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fetched: string[] = [];
const stub = (name: string) => ({ __esModule: true, default: { render: () => h('p', name) } });
vi.mock('../../src/dialogs/EditorDialogs.vue', () => (fetched.push('EditorDialogs'), stub('EditorDialogs')));
vi.mock(
  '../../src/course-settings/CourseSettingsWorkspace.vue',
  () => (fetched.push('CourseSettingsWorkspace'), stub('CourseSettingsWorkspace')),
);
vi.mock('../../src/import/ImportDialog.vue', () => (fetched.push('ImportDialog'), stub('ImportDialog')));
vi.mock('../../src/components/CommandSearch.vue', () => (fetched.push('CommandSearch'), stub('CommandSearch')));
vi.mock(
  '../../src/components/KeyboardShortcutsDialog.vue',
  () => (fetched.push('KeyboardShortcutsDialog'), stub('KeyboardShortcutsDialog')),
);
vi.mock('../../src/publish/PublishHost.vue', () => (fetched.push('PublishHost'), stub('PublishHost')));
vi.mock('../../src/components/NewCourseDialog.vue', () => (fetched.push('NewCourseDialog'), stub('NewCourseDialog')));
vi.mock(
  '../../src/assistant-setup/components/ConnectYourAi.vue',
  () => (fetched.push('ConnectYourAi'), stub('ConnectYourAi')),
);
vi.mock('../../src/galleries/ShapeGallery.vue', () => (fetched.push('ShapeGallery'), stub('ShapeGallery')));
vi.mock('../../src/galleries/AnimationGallery.vue', () => (fetched.push('AnimationGallery'), stub('AnimationGallery')));
vi.mock('../../src/services/OnlineServices.vue', () => (fetched.push('OnlineServices'), stub('OnlineServices')));
vi.mock(
  '../../src/components/UnsavedWorkDialog.vue',
  () => (fetched.push('UnsavedWorkDialog'), stub('UnsavedWorkDialog')),
);
vi.mock('../../src/components/RecoveryDialog.vue', () => (fetched.push('RecoveryDialog'), stub('RecoveryDialog')));
vi.mock(
  '../../src/agent/components/ProjectAccessDialog.vue',
  () => (fetched.push('ProjectAccessDialog'), stub('ProjectAccessDialog')),
);
vi.mock(
  '../../src/components/StartupRecoveryDialog.vue',
  () => (fetched.push('StartupRecoveryDialog'), stub('StartupRecoveryDialog')),
);
vi.mock('../../src/agent/components/ConsentDialog.vue', () => (fetched.push('ConsentDialog'), stub('ConsentDialog')));
vi.mock('../../src/import/DropImportOverlay.vue', () => (fetched.push('DropImportOverlay'), stub('DropImportOverlay')));

vi.mock('../../src/agent/components/AgentToast.vue', () => (fetched.push('AgentToast'), stub('AgentToast')));
vi.mock(
  '../../src/agent/components/PendingBatches.vue',
  () => (fetched.push('PendingBatches'), stub('PendingBatches')),
);

// What an opening may ask the author while the course opens: the recovery offer and the
// assistant's hold on the folder.
const OPENING_PARTS = ['RecoveryDialog', 'ProjectAccessDialog'] as const;
// The parts that draw nothing until the author opens them, each a deferred export of the same name.
const CLOSED_PARTS = [
  'EditorDialogs',
  'CourseSettingsWorkspace',
  'ImportDialog',
  'CommandSearch',
  'KeyboardShortcutsDialog',
  'PublishHost',
  'NewCourseDialog',
  'ConnectYourAi',
  'ShapeGallery',
  'AnimationGallery',
  'OnlineServices',
  'UnsavedWorkDialog',
  'StartupRecoveryDialog',
  'ConsentDialog',
  'DropImportOverlay',
  'AgentToast',
  'PendingBatches',
] as const;
const ALL = [...OPENING_PARTS, ...CLOSED_PARTS];

let frames: FrameRequestCallback[] = [];
/** Runs the frames asked for so far, then the tasks queued after them. */
async function drawFrame() {
  for (const frame of frames.splice(0)) frame(0);
  await new Promise((resolve) => setTimeout(resolve, 5));
  await flushPromises();
}

async function freshParts() {
  vi.resetModules();
  fetched.length = 0;
  const parts = await import('../../src/editor/deferred-parts');
  const wrapper = mount({ render: () => ALL.map((name) => h(parts[name])) });
  await flushPromises();
  return { parts, wrapper };
}

beforeEach(() => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
});
afterEach(() => vi.unstubAllGlobals());

describe('the parts the start screen renders closed', () => {
  it('are fetched only once its first frame is up, the closed ones once they are let go', async () => {
    const { parts, wrapper } = await freshParts();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fetched).toEqual([]);
    expect(wrapper.text()).toBe('');
    expect(parts.partsReleased.value).toBe(false);
    await drawFrame();
    await vi.waitFor(() => expect(wrapper.text()).toBe(OPENING_PARTS.join('')));
    expect(parts.partsReleased.value).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect([...fetched].sort()).toEqual([...OPENING_PARTS].sort());
    parts.releaseClosedParts();
    await vi.waitFor(() => expect(wrapper.text()).toBe(ALL.join('')));
    expect([...fetched].sort()).toEqual([...ALL].sort());
  });

  it('are all built at once when something needs every part before the first frame', async () => {
    const { parts, wrapper } = await freshParts();
    const loading = parts.loadDeferredParts();
    expect(parts.partsReleased.value).toBe(true);
    await loading;
    await flushPromises();
    expect(wrapper.text()).toBe(ALL.join(''));
  }, 30000);

  it('leave the closed ones out of what an opening waits for', async () => {
    const { parts, wrapper } = await freshParts();
    await parts.loadCourseParts();
    await flushPromises();
    expect(wrapper.text()).toBe(OPENING_PARTS.join(''));
    expect(fetched.filter((name) => (CLOSED_PARTS as readonly string[]).includes(name))).toEqual([]);
  }, 30000);
});

describe('the closed parts at start-up', () => {
  it('are let go at once when no course was named', async () => {
    const { parts, wrapper } = await freshParts();
    await drawFrame();
    parts.releaseClosedPartsAfter(undefined);
    await vi.waitFor(() => expect(wrapper.text()).toBe(ALL.join('')));
  });

  it.each([
    ['opens', (settle: { resolve: () => void; reject: (e: Error) => void }) => settle.resolve()],
    ['fails to open', (settle: { resolve: () => void; reject: (e: Error) => void }) => settle.reject(new Error('no'))],
  ])('wait, when the course named %s, until it has settled and two frames are drawn', async (_case, finish) => {
    const { parts, wrapper } = await freshParts();
    await drawFrame();
    const settle = {} as { resolve: () => void; reject: (e: Error) => void };
    const opening = new Promise<void>((resolve, reject) => Object.assign(settle, { resolve, reject }));
    parts.releaseClosedPartsAfter(opening);
    await drawFrame();
    await drawFrame();
    expect(wrapper.text()).toBe(OPENING_PARTS.join(''));
    finish(settle);
    await flushPromises();
    // The course's frame, then the one with its slide pictures.
    await drawFrame();
    expect(wrapper.text()).toBe(OPENING_PARTS.join(''));
    expect(fetched.some((name) => (CLOSED_PARTS as readonly string[]).includes(name))).toBe(false);
    await drawFrame();
    await vi.waitFor(() => expect(wrapper.text()).toBe(ALL.join('')));
  });
});
