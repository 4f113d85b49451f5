// Player controls, colours and menu from the project's player configuration.
import type { Player } from '@dunmarrow/zoz';
import { ROOT_ID } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';
import { arr, isObj, obj, readJson, str } from './json.js';

const CONTROLS: Array<[string[], string]> = [
  [['isShowPlaybarEnabled'], 'playbar'],
  [['isHidePlaybarInQuizEnabled'], 'hidePlaybarInQuiz'],
  [['isShowTooltipsEnabled'], 'tooltips'],
  [['isPlaybarControlsPlayEnabled'], 'playPause'],
  [['isPlaybarControlsBackEnabled'], 'previous'],
  [['isPlaybarControlsNextEnabled'], 'next'],
  [['isPlaybarControlsMuteEnabled'], 'volume'],
  [['isPlaybarControlsClosedCaptionsEnabled'], 'captions'],
  [['isPlaybarControlsTOCEnabled'], 'menuButton'],
  [['isPlaybarControlsProgressBarEnabled', 'isPlaybarControlsFastForwardEnabled'], 'seekBar'],
  [['isPlaybarControlsReplayEnabled'], 'replay'],
];

const colour = (v: unknown) =>
  typeof v === 'string' && /^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$/.test(v) ? v.toUpperCase() : undefined;

export function readPlayer(ctx: CptImporter): Player | undefined {
  const raw = ctx.get(ROOT_ID)?.value(900801, 1);
  if (typeof raw !== 'string' || raw === '') return undefined;
  const read = readJson(raw);
  if (!read.ok || !isObj(read.value)) {
    ctx.omit(
      'invalidSource',
      'Modern Captivate player/TOC configuration (property 900801) is not valid JSON and was omitted.',
      { path: '', aspect: 'structure' },
    );
    return undefined;
  }
  const config = read.value;
  const bar = obj(config.playbarConfig) ?? {};
  const player: Player = {};
  const controls: Record<string, boolean> = {};
  for (const [keys, control] of CONTROLS) {
    const key = keys.find((k) => typeof bar[k] === 'boolean');
    if (key) controls[control] = bar[key] as boolean;
  }
  if (Object.keys(controls).length) player.controls = controls;
  if (bar.position === 'top' || bar.position === 'bottom') player.playbarPosition = bar.position;
  const colors: Record<string, string> = {};
  const bg = colour(bar.backgroundColor) ?? colour(bar.bgColor);
  const text = colour(bar.textColor) ?? colour(bar.fgColor) ?? colour(bar.iconColor);
  const accent = colour(bar.accentColor) ?? colour(bar.primaryColor);
  if (bg) colors.background = bg;
  if (text) colors.text = text;
  if (accent) colors.accent = accent;
  if (Object.keys(colors).length) player.colors = colors;
  const toc = obj(config.tocConfig);
  if (toc) {
    const menu: NonNullable<Player['menu']> = {};
    const enabled = [toc.enabled, toc.isTOCEnabled, controls.menuButton].find((v) => typeof v === 'boolean');
    if (typeof enabled === 'boolean') menu.enabled = enabled;
    const position = toc.isOverlay === true ? 'overlay' : str(toc.position);
    if (position === 'left' || position === 'right' || position === 'top' || position === 'overlay')
      menu.position = position;
    if (typeof toc.showSlideNumbers === 'boolean') menu.showSlideNumbers = toc.showSlideNumbers;
    if (toc.style === 'tree' || toc.style === 'flat' || toc.style === 'compact') menu.style = toc.style;
    const details = obj(toc.slideDetails) ?? {};
    const entries = Object.entries(details).map(([id, d]) => ({ id: Number(id), d: obj(d) ?? {} }));
    if (entries.some((e) => typeof e.d.label === 'string' || typeof e.d.title === 'string')) {
      menu.entries = [];
      for (const [record, slideId] of ctx.slideIds) {
        const d = entries.find((e) => e.id === record)?.d ?? {};
        if (d.isVisible === false) continue;
        const label = str(d.label) ?? str(d.title) ?? ctx.name(ctx.get(record)) ?? '';
        menu.entries.push({ label, slideId });
      }
    }
    if (Object.keys(menu).length) player.menu = menu;
  }
  if (typeof config.fontFamily === 'string' && config.fontFamily.trim()) player.fontFamily = config.fontFamily.trim();
  void arr;
  return Object.keys(player).length ? player : undefined;
}

/** Slide record ids the menu hides. */
export function hiddenFromMenu(ctx: CptImporter): Set<number> {
  const read = readJson(ctx.get(ROOT_ID)?.value(900801, 1));
  const details = read.ok ? obj(obj(obj(read.value)?.tocConfig)?.slideDetails) : undefined;
  return new Set(
    Object.entries(details ?? {})
      .filter(([, d]) => obj(d)?.isVisible === false)
      .map(([id]) => Number(id)),
  );
}
