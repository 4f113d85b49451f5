export type IconName =
  | 'menu'
  | 'chevronLeft'
  | 'chevronRight'
  | 'play'
  | 'pause'
  | 'volume'
  | 'muted'
  | 'replay'
  | 'captions'
  | 'fullscreen';

const PATHS: Record<IconName, string> = {
  menu: 'M3 5h14M3 10h14M3 15h14',
  chevronLeft: 'M12.5 4.5 7 10l5.5 5.5',
  chevronRight: 'M7.5 4.5 13 10l-5.5 5.5',
  play: 'M6 4v12l10-6z',
  pause: 'M5 4h3.5v12H5zM11.5 4H15v12h-3.5z',
  volume: 'M3 8v4h3l4 3.5v-11L6 8zM13 7.5a3.5 3.5 0 0 1 0 5M15 5a7 7 0 0 1 0 10',
  muted: 'M3 8v4h3l4 3.5v-11L6 8zM13 8l4 4M17 8l-4 4',
  replay: 'M4 10a6 6 0 1 0 1.8-4.3M4 3.5v3.2h3.2',
  captions: 'M2.5 5h15v10h-15zM9 9a2 2 0 1 0 0 2M15 9a2 2 0 1 0 0 2',
  fullscreen: 'M3 7.5V3h4.5M12.5 3H17v4.5M17 12.5V17h-4.5M7.5 17H3v-4.5',
};

const FILLED = new Set<IconName>(['play', 'pause']);
const SVG = 'http://www.w3.org/2000/svg';

/** A 20-unit line icon, hidden from assistive technology. */
export function icon(owner: Document, name: IconName): SVGSVGElement {
  const svg = owner.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 20 20');
  svg.setAttribute('width', '20');
  svg.setAttribute('height', '20');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  svg.setAttribute('class', `dm-icon dm-icon-${name}`);
  const path = owner.createElementNS(SVG, 'path');
  path.setAttribute('d', PATHS[name]);
  if (FILLED.has(name)) {
    path.setAttribute('fill', 'currentColor');
  } else {
    path.setAttribute('fill', 'none');
    path.setAttribute('stroke', 'currentColor');
    path.setAttribute('stroke-width', '1.7');
    path.setAttribute('stroke-linecap', 'round');
    path.setAttribute('stroke-linejoin', 'round');
  }
  svg.append(path);
  return svg;
}
