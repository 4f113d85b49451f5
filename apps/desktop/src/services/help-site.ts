import { hostCall, hostSentence, type HostCall } from './host-call';

/** Opens the help pages of the program website in the default browser. */
export async function openHelpSite(invoke: HostCall = hostCall): Promise<void> {
  try {
    await invoke('open_help_site');
  } catch (error) {
    throw new Error(hostSentence(error, 'Could not open your web browser.'), { cause: error });
  }
}
