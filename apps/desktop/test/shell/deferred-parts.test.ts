// The closed parts the start screen renders are fetched after its first frame, not while it mounts.
import { flushPromises, mount } from '@vue/test-utils';
import { h } from 'vue';
import { expect, it, vi } from 'vitest';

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

// The parts the start screen mounts closed, each a deferred export of the same name.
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
  'RecoveryDialog',
  'StartupRecoveryDialog',
  'ConsentDialog',
  'DropImportOverlay',
  'AgentToast',
  'PendingBatches',
] as const;

it('fetches the closed parts the start screen renders only once its first frame is up', async () => {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  try {
    const parts = await import('../../src/editor/deferred-parts');
    const wrapper = mount({ render: () => CLOSED_PARTS.map((name) => h(parts[name])) });
    await flushPromises();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fetched).toEqual([]);
    expect(wrapper.text()).toBe('');
    expect(frames).toHaveLength(1);
    expect(parts.partsReleased.value).toBe(false);
    frames[0]!(0);
    await vi.waitFor(() => expect(parts.partsReleased.value).toBe(true));
    await vi.waitFor(() => expect(wrapper.text()).toBe(CLOSED_PARTS.join('')));
    expect([...fetched].sort()).toEqual([...CLOSED_PARTS].sort());
  } finally {
    vi.unstubAllGlobals();
  }
});

it('builds the closed parts at once when a course opens before the first frame', async () => {
  vi.resetModules();
  vi.stubGlobal('requestAnimationFrame', () => 0);
  try {
    const parts = await import('../../src/editor/deferred-parts');
    expect(parts.partsReleased.value).toBe(false);
    const opening = parts.loadDeferredParts();
    expect(parts.partsReleased.value).toBe(true);
    await opening;
    const wrapper = mount({ render: () => CLOSED_PARTS.map((name) => h(parts[name])) });
    await flushPromises();
    expect(wrapper.text()).toBe(CLOSED_PARTS.join(''));
  } finally {
    vi.unstubAllGlobals();
  }
});
