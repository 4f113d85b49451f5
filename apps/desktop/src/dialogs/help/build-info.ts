// The build information record and its seven lines; a field that fails its format is not recorded.
export interface BuildInfo {
  version?: string | undefined;
  channel?: string | undefined;
  buildDate?: string | undefined;
  buildNumber?: string | undefined;
  commit?: string | undefined;
  platform?: string | undefined;
}

const NOT_RECORDED = 'Not recorded';
const VERSION = /^(0|[1-9]\d{0,5})\.(0|[1-9]\d{0,5})\.(0|[1-9]\d{0,5})$/;
const PLATFORM = /^(windows|macos|linux)-(x64|arm64)$/;
const COMMIT = /^[0-9a-f]{40}$/;

function realDate(y: number, m: number, d: number, h = 0, min = 0): boolean {
  if (m < 1 || m > 12 || d < 1 || h > 23 || min > 59) return false;
  return d <= new Date(Date.UTC(y, m, 0)).getUTCDate();
}

export function checkedBuildInfo(raw: BuildInfo): BuildInfo {
  const date = /^(\d{4})-(\d{2})-(\d{2})$/.exec(raw.buildDate ?? '');
  const build = /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})$/.exec(raw.buildNumber ?? '');
  return {
    ...(raw.version && VERSION.test(raw.version) ? { version: raw.version } : {}),
    ...(raw.channel === 'early-access' || raw.channel === 'development' ? { channel: raw.channel } : {}),
    ...(date && realDate(+date[1]!, +date[2]!, +date[3]!) ? { buildDate: raw.buildDate } : {}),
    ...(build && realDate(+build[1]!, +build[2]!, +build[3]!, +build[4]!, +build[5]!)
      ? { buildNumber: raw.buildNumber }
      : {}),
    ...(raw.commit && COMMIT.test(raw.commit) ? { commit: raw.commit } : {}),
    ...(raw.platform && PLATFORM.test(raw.platform) ? { platform: raw.platform } : {}),
  };
}

export function buildInfoLines(raw: BuildInfo): string[] {
  const b = checkedBuildInfo(raw);
  const channel =
    b.channel === 'early-access' ? 'Early access' : b.channel === 'development' ? 'Development' : undefined;
  return [
    'Product: Pelmar',
    `Version: ${b.version ?? NOT_RECORDED}`,
    `Channel: ${channel ?? NOT_RECORDED}`,
    `Build date (UTC): ${b.buildDate ?? NOT_RECORDED}`,
    `Build: ${b.buildNumber ?? NOT_RECORDED}`,
    `Source commit: ${b.commit ?? NOT_RECORDED}`,
    `Target platform: ${b.platform ?? NOT_RECORDED}`,
  ];
}
