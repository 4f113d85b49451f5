// The settings dialog: the appearance choices everywhere, and in the desktop app the start-up
// beta check, which is off until the author turns it on and is remembered.
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import SettingsDialog from '../src/editor/SettingsDialog.vue';
import { betaCheck } from '../src/services/online-services';
import { BETA_ON_START_KEY } from '../src/services/beta/beta-feed';
import { useAppSettings } from '../src/settings/app-settings';

const host = globalThis as unknown as { __PELMAR__?: unknown };

beforeAll(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
});
afterEach(() => {
  delete host.__PELMAR__;
  localStorage.clear();
});

function open() {
  setActivePinia(createPinia());
  return mount(SettingsDialog, { props: { settings: useAppSettings() }, attachTo: document.body });
}

describe('settings dialog', () => {
  it('offers the start-up beta check in the desktop app, off by default, and remembers a change', async () => {
    host.__PELMAR__ = { attach: () => {}, invoke: async () => null };
    const w = open();
    const box = w.find('input[name="dm-beta-on-start"]');
    expect(w.find('.dm-settings-dialog__beta legend').text()).toBe('Beta updates');
    expect(w.text()).toContain('Check for a new beta when Pelmar starts');
    expect((box.element as HTMLInputElement).checked).toBe(false);
    await box.setValue(true);
    expect(betaCheck.state.checkOnStart).toBe(true);
    expect(localStorage.getItem(BETA_ON_START_KEY)).toBe('on');
    await box.setValue(false);
    expect(localStorage.getItem(BETA_ON_START_KEY)).toBeNull();
    w.unmount();
  });

  it('has no beta check outside the desktop app', () => {
    const w = open();
    expect(w.find('input[name="dm-beta-on-start"]').exists()).toBe(false);
    expect(w.text()).toContain('Editor appearance');
    w.unmount();
  });
});
