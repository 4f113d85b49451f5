// The assistants switch in Settings while the window starts: the startup switch is under way from
// the first render, so a click cannot race it, whatever the window does before it reaches it.
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';

import SettingsDialog from '../../src/editor/SettingsDialog.vue';
import { createShellState } from '../../src/editor/shell-state';
import { useAssistants, type Assistants } from '../../src/editor/use-assistants';
import { useBusyRule } from '../../src/editor/use-busy-rule';
import { useProjectSession } from '../../src/editor/use-project-session';
import { resetTransportForTests } from '../../src/native';

const host = globalThis as unknown as { __PELMAR__?: unknown };

beforeAll(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
});
afterEach(() => {
  delete host.__PELMAR__;
  vi.unstubAllGlobals();
  resetTransportForTests();
  localStorage.clear();
});

/** A host whose answer to the startup switch waits until `answer` is called. */
function desktopHost() {
  let answer: () => void = () => {};
  const switched = new Promise<void>((resolve) => (answer = resolve));
  host.__PELMAR__ = { token: 't', label: 'main', attach: () => {} };
  vi.stubGlobal('fetch', async (url: string) => {
    const command = url.slice(url.lastIndexOf('/') + 1);
    if (command === 'agent_set_enabled') {
      await switched;
      return new Response(JSON.stringify({ enabled: false, context: null }));
    }
    return new Response('null');
  });
  return { answer: () => answer() };
}

function mountWindow() {
  setActivePinia(createPinia());
  let assistants: Assistants | undefined;
  const Window = defineComponent({
    setup() {
      const shell = createShellState();
      const session = useProjectSession(shell, async () => {});
      assistants = useAssistants(shell, session, useBusyRule(shell), { openPreview: () => {} });
      return () => h(SettingsDialog, { settings: shell.settings, assistants, focusAssistant: true });
    },
  });
  const w = mount(Window, { attachTo: document.body });
  const allow = () => w.find<HTMLInputElement>('input[name="dm-allow-assistants"]').element;
  return { w, allow, assistants: assistants! };
}

describe('the assistants switch while the window starts', () => {
  it('is disabled before the startup switch begins and until it settles, then follows the host', async () => {
    const hostSide = desktopHost();
    const { w, allow, assistants } = mountWindow();
    await flushPromises();
    // The window has not reached its startup switch yet: a click now would race it.
    expect(allow().disabled).toBe(true);
    const started = assistants.start();
    await flushPromises();
    expect(allow().disabled).toBe(true);
    hostSide.answer();
    await started;
    await flushPromises();
    expect(allow().disabled).toBe(false);
    expect(allow().checked).toBe(false);
    w.unmount();
  });
});
