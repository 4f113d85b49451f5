// The editor's one beta check: the dialog's state, the start-up banner and the setting.
import { reactive } from 'vue';

import type { HostCall } from '../host-call';
import { hostCall } from '../host-call';
import {
  BETA_DISMISSED_KEY,
  BETA_ON_START_KEY,
  checkBetaOnStart,
  fetchBetaNotice,
  openBetaDownload,
  readStored,
  writeStored,
  type BetaFeed,
  type BetaNotice,
  type BuildInfo,
} from './beta-feed';

export interface BetaCheckState {
  dialogOpen: boolean;
  state: null | 'checking' | BetaNotice;
  openStatus: string;
  banner: BetaFeed | null;
  checkOnStart: boolean;
}

export function useBetaCheck(
  build: () => BuildInfo,
  desktop: boolean,
  host: HostCall = hostCall,
  now: () => number = () => Date.now(),
) {
  const state = reactive<BetaCheckState>({
    dialogOpen: false,
    state: null,
    openStatus: '',
    banner: null,
    checkOnStart: readStored(BETA_ON_START_KEY) === 'on',
  });
  // The setting as this launch found it: switched on later, the check belongs to the next start,
  // and running it now would leave that start finding it already done for the day.
  const onAtLaunch = state.checkOnStart;
  let counter = 0;

  async function retry(): Promise<void> {
    counter += 1;
    const mine = counter;
    state.state = 'checking';
    state.openStatus = '';
    const result = await fetchBetaNotice(build(), host);
    if (mine === counter && state.dialogOpen) state.state = result;
  }

  async function openDialog(): Promise<void> {
    if (!desktop) return;
    state.dialogOpen = true;
    state.banner = null;
    await retry();
  }

  function closeDialog(): void {
    counter += 1;
    state.dialogOpen = false;
    state.state = null;
    state.openStatus = '';
  }

  async function openDownload(url: string): Promise<void> {
    state.openStatus = '';
    let status = 'Opened in your web browser.';
    try {
      await openBetaDownload(url, host);
    } catch (error) {
      status = error instanceof Error && error.message ? error.message : 'Could not open your web browser.';
    }
    if (state.dialogOpen) state.openStatus = status;
  }

  async function openFromBanner(url: string): Promise<void> {
    const shown = state.banner;
    state.banner = null;
    if (shown) writeStored(BETA_DISMISSED_KEY, shown.build);
    await openBetaDownload(url, host).catch(() => undefined);
  }

  function dismissBanner(): void {
    if (state.banner) writeStored(BETA_DISMISSED_KEY, state.banner.build);
    state.banner = null;
  }

  function setCheckOnStart(on: boolean): void {
    state.checkOnStart = on;
    writeStored(BETA_ON_START_KEY, on ? 'on' : null);
  }

  async function start(): Promise<void> {
    if (!desktop || !onAtLaunch) return;
    try {
      const feed = await checkBetaOnStart(build(), now(), host);
      if (feed && !state.dialogOpen) state.banner = feed;
    } catch {
      // The start-up check is a courtesy; a failure shows nothing.
    }
  }

  return { state, openDialog, closeDialog, retry, openDownload, openFromBanner, dismissBanner, setCheckOnStart, start };
}
