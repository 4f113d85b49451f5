// The Connect dialog and the manual guides against stand-in clients: what each screen shows for
// the cases where a host answer changes the screen.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import ConnectAssistant from '../../src/assistant-setup/components/ConnectAssistant.vue';
import ConnectYourAi from '../../src/assistant-setup/components/ConnectYourAi.vue';
import type { ConnectorClient, WorkspaceClient, WorkspaceInfo } from '../../src/assistant-setup/clients';
import type { AssistantClientKind } from '../../src/assistant-setup/constants';

beforeAll(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute('open');
  };
});
afterEach(() => {
  localStorage.clear();
  document.body.innerHTML = '';
});

const TEMPLATE = '{"mcpServers":{"pelmar":{"type":"stdio","command":"./server/pelmar-mcp","args":[]}}}';

function clients(found: AssistantClientKind[], marketplace: string | null, install?: () => Promise<never>) {
  const info: WorkspaceInfo = {
    dir: '/home/you/Documents/Pelmar AI Workspace',
    exists: false,
    fingerprint: null,
    projectsFolder: null,
    launch: { command: '/opt/Pelmar/pelmar-mcp', args: [], source: 'installed' },
    firstRunSuppressed: false,
  };
  const writes: unknown[] = [];
  const installs: unknown[] = [];
  const platform: WorkspaceClient = {
    info: async () => info,
    detect: async () => found,
    write: async (a) => void writes.push(a),
    openFolder: async () => {},
    defaultProjectsFolder: async () => '/home/you/Documents/Pelmar',
  };
  const connector: ConnectorClient = {
    info: async () => ({ exePath: '/opt/Pelmar/pelmar-mcp', mcpbPath: null, pluginTemplate: true }),
    defaultProjectsFolder: async () => '/home/you/Documents/Pelmar',
    openClaudeExtension: async () => {},
    openAiPluginState: async () => ({
      pluginDir: '/home/you/.codex/plugins/pelmar',
      marketplacePath: '/home/you/.agents/plugins/marketplace.json',
      marketplaceText: marketplace,
      mcpTemplate: TEMPLATE,
    }),
    installOpenAiPlugin:
      install ??
      (async (a) => {
        installs.push(a);
        return { pluginDir: '/p', marketplacePath: '/m', backupPath: null, filesWritten: ['/p/mcp.json'] };
      }),
    copy: async () => {},
  };
  return { platform, connector, writes, installs };
}

async function openConnect(c: ReturnType<typeof clients>, firstRun = true) {
  const w = mount(ConnectYourAi, {
    props: { open: true, firstRun, platform: c.platform, connector: c.connector },
    attachTo: document.body,
  });
  await flushPromises();
  return w;
}

describe('ConnectYourAi', () => {
  it('with no app found lists every row under Other AI apps, expanded, and focuses Done', async () => {
    const w = await openConnect(clients([], null));
    expect(w.find('[data-found-rows]').exists()).toBe(false);
    expect(w.text()).toContain('No supported AI app was found on this computer.');
    expect((w.find('details').element as HTMLDetailsElement).open).toBe(true);
    expect(w.findAll('[data-other-rows] [data-connect-row]')).toHaveLength(5);
    expect(document.activeElement).toBe(w.find('[data-connect-done-button]').element);
    expect(w.find('[data-connect-row="claude"]').text()).toContain(
      'This copy of Pelmar does not include the Claude extension. See Other ways to connect.',
    );
  });

  it('shows the merge sentence in the Codex row and writes nothing for a marketplace that is not JSON', async () => {
    const c = clients(['codex'], '{ not json');
    const w = await openConnect(c);
    await w.find('[data-connect-row="codex"] [data-connect]').trigger('click');
    await flushPromises();
    expect(w.find('[data-connect-row="codex"] [data-connect-error]').text()).toBe(
      'Your existing marketplace.json is not valid JSON. Pelmar left it unchanged; fix or move it, then try again.',
    );
    expect(w.find('[data-connect-plan]').exists()).toBe(false);
    expect(c.installs).toEqual([]);
  });

  it("shows the host's review sentence when the file changed between Connect and Copy and add", async () => {
    const review =
      'marketplace.json changed since you reviewed the changes. Click Connect again to review the new version.';
    const c = clients(['chatgpt'], null, () => Promise.reject(review));
    const w = await openConnect(c);
    await w.find('[data-connect-row="codex"] [data-connect]').trigger('click');
    await flushPromises();
    await w.find('[data-connect-confirm]').trigger('click');
    await flushPromises();
    expect(w.find('[data-connect-row="codex"] [data-connect-error]').text()).toBe(review);
    expect(w.find('[data-connect-row="codex"]').attributes('data-connected')).toBe('false');
  });

  it('sends an already merged file back unchanged, so the host makes no backup', async () => {
    const merged =
      '{"name":"mine","plugins":[{"name":"pelmar","source":{"source":"local","path":"./.codex/plugins/pelmar"},"policy":{"installation":"AVAILABLE","authentication":"ON_INSTALL"},"category":"Productivity"}]}';
    const c = clients(['codex'], merged);
    const w = await openConnect(c);
    await w.find('[data-connect-row="codex"] [data-connect]').trigger('click');
    await flushPromises();
    await w.find('[data-connect-confirm]').trigger('click');
    await flushPromises();
    expect(c.installs).toHaveLength(1);
    expect(c.installs[0]).toMatchObject({ marketplaceBefore: merged, marketplaceAfter: merged });
  });

  it('stores the first-run answer on close: not-now without a connection, created after one', async () => {
    let w = await openConnect(clients(['cursor'], null));
    await w.find('dialog').trigger('cancel');
    expect(localStorage.getItem('dunmarrow.ai-onboarding')).toBe('not-now');
    w.unmount();
    localStorage.clear();
    const c = clients(['cursor'], null);
    w = await openConnect(c);
    await w.find('[data-connect-row="cursor"] [data-connect]').trigger('click');
    await flushPromises();
    expect(c.writes).toHaveLength(1);
    expect(localStorage.getItem('dunmarrow.ai-onboarding')).toBe('created');
    expect(w.text()).not.toContain('Not now');
    // Opened from the menu, Escape leaves the stored answer alone.
    w.unmount();
    localStorage.clear();
    w = await openConnect(clients(['cursor'], null), false);
    await w.find('dialog').trigger('cancel');
    expect(localStorage.getItem('dunmarrow.ai-onboarding')).toBeNull();
  });
});

describe('ConnectAssistant', () => {
  async function openGuides() {
    const c = clients([], null);
    const w = mount(ConnectAssistant, { props: { platform: c.connector }, attachTo: document.body });
    await flushPromises();
    return w;
  }

  it('names the extension file in the Claude Desktop guide even without the file', async () => {
    const w = await openGuides();
    expect(w.find('[data-connect-guide] h4').text()).toBe('Set up Claude Desktop');
    expect(w.find('[data-connect-guide]').text()).toContain('pelmar.mcpb (in the Pelmar program folder)');
    expect(w.find('[data-connect-guide] button').attributes('disabled')).toBeDefined();
  });

  it('shows the problem and no guide for a folder with a double quote, and remembers good folders', async () => {
    const w = await openGuides();
    const field = w.find('input[name="dm-assistant-projects-folder"]');
    expect((field.element as HTMLInputElement).value).toBe('/home/you/Documents/Pelmar');
    await field.setValue('/home/you/"Courses"');
    expect(w.find('[role="alert"]').text()).toBe('The projects folder contains a character a path cannot hold.');
    expect(field.attributes('aria-invalid')).toBe('true');
    expect(w.find('[data-connect-guide]').exists()).toBe(false);
    await field.setValue('/home/you/Courses');
    expect(w.find('[data-connect-guide]').exists()).toBe(true);
    expect(localStorage.getItem('dunmarrow.assistant-projects-folder')).toBe('/home/you/Courses');
  });
});
