import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';

import HeaderBar from '../../src/editor/header/HeaderBar.vue';
import { projectNotice, READ_ONLY_SHORT } from '../../src/editor/header/project-notice';
import { emptyContext } from '../../src/shell/command-context';
import { BROWSER_READ_ONLY, RESOLVE_RECOVERY, type ReadOnlyCause } from '../../src/shell/project-flows';

describe('the header project notice', () => {
  beforeEach(() => setActivePinia(createPinia()));

  it.each<[ReadOnlyCause, string, string]>([
    [
      { kind: 'other-writer', detail: 'pid 42 on desk' },
      'Read-only: open elsewhere',
      'another writer holds it (pid 42 on desk)',
    ],
    [
      { kind: 'lease-lost', detail: 'the lease was lost' },
      'Read-only: folder hold lost',
      'lost its hold on this project folder (the lease was lost)',
    ],
    [{ kind: 'browser-lock' }, 'Read-only: another browser session', BROWSER_READ_ONLY],
    [{ kind: 'recovery' }, 'Read-only until recovery is resolved', RESOLVE_RECOVERY],
  ])('%o reads %s and details the save refusal', (cause, label, detail) => {
    const notice = projectNotice(cause)!;
    expect(notice.label).toBe(label);
    expect(notice.short).toBe(READ_ONLY_SHORT);
    expect(notice.detail).toContain(detail);
  });

  it('a project that can be saved has no notice', () => {
    expect(projectNotice(undefined)).toBeUndefined();
  });

  const header = (width: number) =>
    mount(HeaderBar, {
      props: {
        context: emptyContext({}),
        fileContext: emptyContext({}),
        run: () => undefined,
        width,
        ribbonCollapsed: false,
        hasCourse: true,
        unsaved: false,
        saveState: '',
        previewing: false,
        busy: false,
        blocked: false,
        recentProjects: [],
        projectNotice: projectNotice({ kind: 'lease-lost', detail: 'the lease was lost' }),
      },
    });

  it('the chip shows its short label below 1,180 px and puts its detail in the status line when pressed', async () => {
    const wide = header(1280);
    const chip = wide.get('[data-project-notice]');
    expect(chip.text()).toBe('Read-only: folder hold lost');
    await chip.trigger('click');
    expect(wide.emitted('showProjectNotice')?.[0]?.[0]).toMatch(/^Pelmar lost its hold on this project folder/);
    wide.unmount();
    const narrow = header(1179);
    expect(narrow.get('[data-project-notice]').text()).toBe(READ_ONLY_SHORT);
    narrow.unmount();
  });
});
