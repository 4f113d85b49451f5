import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import Toast from '../../src/components/Toast.vue';
import BetaBanner from '../../src/services/beta/BetaBanner.vue';
import BetaCheckDialog from '../../src/services/beta/BetaCheckDialog.vue';
import {
  BETA_DISMISSED_KEY,
  BETA_LAST_KEY,
  BETA_ON_START_KEY,
  checkBetaOnStart,
  fetchBetaNotice,
  isNewerBeta,
  parseBetaFeed,
  type BetaFeed,
} from '../../src/services/beta/beta-feed';
import { useBetaCheck } from '../../src/services/beta/use-beta-check';
import type { HostCall } from '../../src/services/host-call';
import { openHelpSite } from '../../src/services/help-site';

const SITE = 'https://www.pelmar.test/';
const good = {
  version: '1.4.0',
  build: '202601311200',
  date: '2026-01-31',
  notes: ' Faster publishing. ',
  url: 'https://www.pelmar.test/beta/1.4.0',
};
const body = (over: Record<string, unknown> = {}) => JSON.stringify({ ...good, ...over });

function feedHost(reply: () => unknown): { host: HostCall; calls: Array<[string, unknown]> } {
  const calls: Array<[string, unknown]> = [];
  const host: HostCall = async (command, args) => {
    calls.push([command, args]);
    if (command === 'beta_feed_fetch') return reply();
    return null;
  };
  return { host, calls };
}

describe('the beta feed', () => {
  it('accepts a well-formed feed and refuses every broken field', () => {
    expect(parseBetaFeed(body(), SITE)).toEqual({ ...good, notes: 'Faster publishing.' });
    const refused: Array<Record<string, unknown>> = [
      { version: '1.4' },
      { version: '01.4.0' },
      { version: '1.4.1234567' },
      { build: '202613011200' },
      { build: '202602301200' },
      { build: '202601312400' },
      { build: '20260131120' },
      { date: '2026-02-30' },
      { date: '2026-13-01' },
      { notes: 'n'.repeat(201) },
      { notes: 'evil \u202e txt' },
      { notes: 5 },
      { url: 'https://www.pelmar.test/beta/?v=1' },
      { url: 'https://www.pelmar.test/beta/#top' },
      { url: 'https://www.pelmar.test:8443/beta/' },
      { url: 'https://other.pelmar.test/beta/' },
      { url: 'http://www.pelmar.test/beta/' },
      { url: 'https://www.pelmar.test/be ta/' },
      { url: 'https://user@www.pelmar.test/beta/' },
      { url: '' },
      { url: undefined },
    ];
    for (const over of refused) expect(parseBetaFeed(body(over), SITE), JSON.stringify(over)).toBeUndefined();
    expect(parseBetaFeed(body({ notes: 'n'.repeat(200) }), SITE)).toBeDefined();
    expect(parseBetaFeed(body({ url: 'https://www.pelmar.test:443/beta/' }), SITE)?.url).toBe(
      'https://www.pelmar.test/beta/',
    );
    for (const site of [
      'http://www.pelmar.test/',
      'https://www.pelmar.test/help/',
      'https://intranet/',
      `https://www.pelmar.test/?x`,
    ]) {
      expect(parseBetaFeed(body(), site), site).toBeUndefined();
    }
    expect(parseBetaFeed('[1]', SITE)).toBeUndefined();
    expect(parseBetaFeed('null', SITE)).toBeUndefined();
    expect(parseBetaFeed(' '.repeat(16385), SITE)).toBeUndefined();
  });

  it('compares versions, then build numbers, then dates', () => {
    const feed = parseBetaFeed(body(), SITE)!;
    expect(isNewerBeta(feed, { version: '1.3.9' })).toBe(true);
    expect(isNewerBeta(feed, { version: '1.10.0' })).toBe(false);
    expect(isNewerBeta(feed, { version: '2.0.0' })).toBe(false);
    expect(isNewerBeta(feed, { version: '1.4' })).toBe(true);
    expect(isNewerBeta(feed, { version: '1.4.0', buildNumber: '202601311159' })).toBe(true);
    expect(isNewerBeta(feed, { version: '1.4.0', buildNumber: '202601311200' })).toBe(false);
    expect(isNewerBeta(feed, { version: '1.4.0', buildDate: '2026-01-30' })).toBe(true);
    expect(isNewerBeta(feed, { version: '1.4.0', buildDate: '2026-01-31' })).toBe(false);
    expect(isNewerBeta(feed, { version: '1.4.0' })).toBe(true);
  });

  it('turns host failures into the dialog sentences', async () => {
    const cases: Array<[unknown, string]> = [
      [
        { code: 'OFFLINE', message: '' },
        'Could not reach the Pelmar website. Check your internet connection and try again.',
      ],
      [
        { code: 'TIMEOUT', message: '' },
        'Could not reach the Pelmar website. Check your internet connection and try again.',
      ],
      [{ code: 'UNCONFIGURED', message: '' }, 'Checking for a new beta is not available in this build.'],
      [
        { code: 'INVALID_RESPONSE', message: 'The service sent a reply that is too large.' },
        'The beta information on the Pelmar website could not be read. Try again later.',
      ],
    ];
    for (const [error, message] of cases) {
      const host: HostCall = async () => {
        throw error;
      };
      expect(await fetchBetaNotice({ version: '1.0.0' }, host)).toEqual({ kind: 'failed', message });
    }
    const broken = feedHost(() => ({ body: body({ build: '202613011200' }), site: SITE }));
    expect(await fetchBetaNotice({ version: '1.0.0' }, broken.host)).toEqual({
      kind: 'failed',
      message: 'The beta information on the Pelmar website could not be read. Try again later.',
    });
    const latest = feedHost(() => ({ body: body(), site: SITE }));
    expect((await fetchBetaNotice({ version: '9.0.0' }, latest.host)).kind).toBe('latest');
  });
});

describe('the start-up check', () => {
  beforeEach(() => localStorage.clear());

  it('runs once a day when switched on, again when the clock went back, and skips a dismissed build', async () => {
    const { host, calls } = feedHost(() => ({ body: body(), site: SITE }));
    const build = { version: '1.0.0' };
    const t0 = 1_700_000_000_000;
    expect(await checkBetaOnStart(build, t0, host)).toBeUndefined();
    expect(calls).toHaveLength(0);
    localStorage.setItem(BETA_ON_START_KEY, 'on');
    expect((await checkBetaOnStart(build, t0, host))?.build).toBe('202601311200');
    expect(localStorage.getItem(BETA_LAST_KEY)).toBe(String(t0));
    expect(await checkBetaOnStart(build, t0 + 86_399_999, host)).toBeUndefined();
    expect(calls).toHaveLength(1);
    expect(await checkBetaOnStart(build, t0 - 3_600_000, host)).toBeDefined();
    expect(calls).toHaveLength(2);
    localStorage.setItem(BETA_DISMISSED_KEY, '202601311200');
    expect(await checkBetaOnStart(build, t0 - 3_600_000 + 86_400_000, host)).toBeUndefined();
    expect(calls).toHaveLength(3);
    // A failed check also waits a day.
    const failing: HostCall = async () => {
      throw { code: 'OFFLINE' };
    };
    localStorage.removeItem(BETA_LAST_KEY);
    expect(await checkBetaOnStart(build, t0, failing)).toBeUndefined();
    expect(localStorage.getItem(BETA_LAST_KEY)).toBe(String(t0));
  });

  it('useBetaCheck: the banner, dismissing, following and the dialog', async () => {
    localStorage.setItem(BETA_ON_START_KEY, 'on');
    let feedBody = body();
    const { host, calls } = feedHost(() => ({ body: feedBody, site: SITE }));
    const check = useBetaCheck(
      () => ({ version: '1.0.0' }),
      true,
      host,
      () => 1_700_000_000_000,
    );
    expect(check.state.checkOnStart).toBe(true);
    await check.start();
    expect(check.state.banner?.build).toBe('202601311200');
    check.dismissBanner();
    expect(check.state.banner).toBeNull();
    expect(localStorage.getItem(BETA_DISMISSED_KEY)).toBe('202601311200');
    // A later build still shows.
    feedBody = body({ build: '202602011200' });
    localStorage.removeItem(BETA_LAST_KEY);
    await check.start();
    expect(check.state.banner?.build).toBe('202602011200');
    await check.openFromBanner(check.state.banner!.url);
    expect(localStorage.getItem(BETA_DISMISSED_KEY)).toBe('202602011200');
    expect(calls.at(-1)).toEqual(['beta_open_download', { url: 'https://www.pelmar.test/beta/1.4.0' }]);
    await check.openDialog();
    expect(check.state.state).toMatchObject({ kind: 'newer' });
    await check.openDownload('https://www.pelmar.test/beta/1.4.0');
    expect(check.state.openStatus).toBe('Opened in your web browser.');
    check.closeDialog();
    expect(check.state).toMatchObject({ dialogOpen: false, state: null, openStatus: '' });
    check.setCheckOnStart(false);
    expect(localStorage.getItem(BETA_ON_START_KEY)).toBeNull();
    const refusing: HostCall = async (command) => {
      if (command === 'beta_open_download') throw 'That download page is not on the Pelmar website.';
      return { body: body(), site: SITE };
    };
    const other = useBetaCheck(() => ({ version: '1.0.0' }), true, refusing);
    await other.openDialog();
    await other.openDownload('https://evil.test/');
    expect(other.state.openStatus).toBe('That download page is not on the Pelmar website.');
    const browser = useBetaCheck(() => ({ version: '1.0.0' }), false, host);
    await browser.openDialog();
    expect(browser.state.dialogOpen).toBe(false);
  });

  it('a check switched on during a launch waits for the next start, which finds it due', async () => {
    const { host, calls } = feedHost(() => ({ body: body(), site: SITE }));
    const now = () => 1_700_000_000_000;
    const first = useBetaCheck(() => ({ version: '1.0.0' }), true, host, now);
    first.setCheckOnStart(true);
    // The editor's parts that run the start-up check may mount after the author's click.
    await first.start();
    expect(calls).toEqual([]);
    expect(localStorage.getItem(BETA_LAST_KEY)).toBeNull();
    expect(first.state.banner).toBeNull();
    const next = useBetaCheck(() => ({ version: '1.0.0' }), true, host, now);
    await next.start();
    expect(next.state.banner?.build).toBe('202601311200');
  });

  it('drops a result that arrives after the dialog closed', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const host: HostCall = () => new Promise((r) => (answer = r));
    const check = useBetaCheck(() => ({ version: '1.0.0' }), true, host);
    const pending = check.openDialog();
    expect(check.state.state).toBe('checking');
    check.closeDialog();
    answer({ body: body(), site: SITE });
    await pending;
    expect(check.state.state).toBeNull();
  });
});

describe('beta dialog, banner and help link', () => {
  it('shows each dialog state with its roles and buttons', async () => {
    const feed = parseBetaFeed(body(), SITE)!;
    const w = mount(BetaCheckDialog, {
      props: { open: true, state: 'checking', openStatus: '' },
      attachTo: document.body,
    });
    await flushPromises();
    expect(w.find('[role="status"]').text()).toBe('Checking the Pelmar website…');
    expect(document.activeElement?.textContent).toBe('Close');
    await w.setProps({ state: { kind: 'latest', feed } });
    expect(w.find('[role="status"]').text()).toBe('You have the latest beta.');
    expect(w.find('[data-beta-open]').exists()).toBe(false);
    await w.setProps({ state: { kind: 'newer', feed }, openStatus: 'Opened in your web browser.' });
    expect(w.find('[role="status"]').text()).toBe(
      'A newer beta is available: version 1.4.0, build 202601311200 (2026-01-31).',
    );
    expect(w.find('.dm-beta-notes').text()).toBe('Faster publishing.');
    expect(w.find('[data-beta-open-status]').text()).toBe('Opened in your web browser.');
    await w.find('[data-beta-open]').trigger('click');
    expect(w.emitted('openDownload')).toEqual([['https://www.pelmar.test/beta/1.4.0']]);
    await w.setProps({ state: { kind: 'failed', message: 'Could not reach the Pelmar website.' }, openStatus: '' });
    expect(w.find('[role="alert"]').text()).toBe('Could not reach the Pelmar website.');
    await w.find('[data-beta-retry]').trigger('click');
    expect(w.emitted('retry')).toHaveLength(1);
    await w.find('dialog').trigger('cancel');
    expect(w.emitted('close')).toHaveLength(1);
    w.unmount();
  });

  it('the banner never times out and names its action', async () => {
    vi.useFakeTimers();
    const feed: BetaFeed = { ...good, notes: 'Notes.' };
    const w = mount(BetaBanner, { props: { feed } });
    expect(w.find('.dm-toast-message').text()).toBe(
      'A newer Pelmar beta is available: version 1.4.0, build 202601311200. Notes.',
    );
    vi.advanceTimersByTime(600_000);
    expect(w.emitted('dismiss')).toBeUndefined();
    expect(w.find('[data-toast-action]').attributes('aria-label')).toBe(
      'Open the beta download page in your web browser',
    );
    await w.find('[data-toast-action]').trigger('click');
    expect(w.emitted('openDownload')).toEqual([[good.url]]);
    await w.find('[data-toast-dismiss]').trigger('click');
    expect(w.emitted('dismiss')).toHaveLength(1);
    vi.useRealTimers();
  });

  it('openHelpSite passes the host sentence on', async () => {
    const calls: string[] = [];
    await openHelpSite(async (c) => void calls.push(c));
    expect(calls).toEqual(['open_help_site']);
    await expect(
      openHelpSite(async () => {
        throw 'The help website address is not configured.';
      }),
    ).rejects.toThrow('The help website address is not configured.');
    await expect(
      openHelpSite(async () => {
        throw { code: 'X' };
      }),
    ).rejects.toThrow('Could not open your web browser.');
  });
});

describe('Toast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('pauses while pointed at and restarts the full time-out on leaving', async () => {
    const t = mount(Toast, { props: { message: 'Placed a button.' }, attachTo: document.body });
    vi.advanceTimersByTime(7000);
    await t.find('[data-toast]').trigger('pointerenter');
    vi.advanceTimersByTime(13000);
    expect(t.emitted('dismiss')).toBeUndefined();
    await t.find('[data-toast]').trigger('pointerleave');
    vi.advanceTimersByTime(7999);
    expect(t.emitted('dismiss')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(t.emitted('dismiss')).toHaveLength(1);
    t.unmount();
  });

  it('keeps its live region, restarts on a new message and draws only dismiss without an action', async () => {
    const t = mount(Toast, { props: { message: null }, attachTo: document.body });
    const region = t.find('[data-toast-region]');
    expect(region.attributes()).toMatchObject({ role: 'status', 'aria-live': 'polite' });
    expect(t.find('[data-toast]').exists()).toBe(false);
    await t.setProps({ message: 'One' });
    vi.advanceTimersByTime(6000);
    await t.setProps({ message: 'Two' });
    vi.advanceTimersByTime(6000);
    expect(t.emitted('dismiss')).toBeUndefined();
    vi.advanceTimersByTime(2000);
    expect(t.emitted('dismiss')).toHaveLength(1);
    expect(t.find('[data-toast-action]').exists()).toBe(false);
    expect(t.find('[data-toast-dismiss]').attributes('aria-label')).toBe('Dismiss');
    await t.find('[data-toast] [data-toast-dismiss]').trigger('focusin');
    vi.advanceTimersByTime(20000);
    expect(t.emitted('dismiss')).toHaveLength(1);
    t.unmount();
  });
});
