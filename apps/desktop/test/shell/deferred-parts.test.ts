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

it('fetches the closed parts the start screen renders only once its first frame is up', async () => {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  try {
    const parts = await import('../../src/editor/deferred-parts');
    const wrapper = mount({ render: () => [h(parts.EditorDialogs), h(parts.CourseSettingsWorkspace)] });
    await flushPromises();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fetched).toEqual([]);
    expect(wrapper.text()).toBe('');
    expect(frames).toHaveLength(1);
    frames[0]!(0);
    await vi.waitFor(() => expect(wrapper.text()).toBe('EditorDialogsCourseSettingsWorkspace'));
    expect([...fetched].sort()).toEqual(['CourseSettingsWorkspace', 'EditorDialogs']);
  } finally {
    vi.unstubAllGlobals();
  }
});
