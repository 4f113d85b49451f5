// The sample course's pictures, drawn as small SVG files in the sample's own colours.

const svg = (width: number, height: number, title: string, body: string) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" role="img">` +
  `<title>${title}</title>${body}</svg>\n`;

const desk = (dx: number) =>
  // Monitor on a riser, keyboard and plant on a desk.
  `<rect x="${dx + 40}" y="300" width="560" height="18" rx="4" fill="#17324D"/>` +
  `<rect x="${dx + 80}" y="318" width="14" height="110" fill="#475569"/><rect x="${dx + 546}" y="318" width="14" height="110" fill="#475569"/>` +
  `<rect x="${dx + 220}" y="262" width="200" height="38" rx="6" fill="#2A9D8F"/>` +
  `<rect x="${dx + 190}" y="100" width="260" height="150" rx="10" fill="#17324D"/><rect x="${dx + 204}" y="114" width="232" height="122" rx="4" fill="#E3F2EF"/>` +
  `<rect x="${dx + 310}" y="250" width="20" height="12" fill="#475569"/>` +
  `<rect x="${dx + 230}" y="284" width="150" height="10" rx="3" fill="#F7FAF9"/>` +
  `<rect x="${dx + 470}" y="250" width="44" height="50" rx="6" fill="#F2A541"/><circle cx="${dx + 492}" cy="232" r="26" fill="#15803D"/>`;

const person = (dx: number) =>
  // Side view: chair with back support, upright back, elbows at 90 degrees, feet flat.
  `<rect x="${dx + 150}" y="170" width="20" height="170" rx="8" fill="#475569"/>` +
  `<rect x="${dx + 150}" y="300" width="170" height="20" rx="8" fill="#475569"/>` +
  `<rect x="${dx + 225}" y="320" width="12" height="80" fill="#475569"/><rect x="${dx + 170}" y="396" width="130" height="10" rx="5" fill="#475569"/>` +
  `<circle cx="${dx + 210}" cy="110" r="34" fill="#E76F51"/>` +
  `<rect x="${dx + 185}" y="150" width="46" height="150" rx="20" fill="#0F766E"/>` +
  `<rect x="${dx + 205}" y="285" width="150" height="30" rx="14" fill="#17324D"/>` +
  `<rect x="${dx + 330}" y="300" width="28" height="110" rx="12" fill="#17324D"/><rect x="${dx + 330}" y="398" width="70" height="18" rx="8" fill="#17324D"/>` +
  `<rect x="${dx + 205}" y="200" width="26" height="80" rx="12" fill="#2A9D8F"/><rect x="${dx + 205}" y="258" width="110" height="24" rx="12" fill="#2A9D8F"/>` +
  `<rect x="${dx + 330}" y="262" width="300" height="16" rx="4" fill="#F2A541"/><rect x="${dx + 600}" y="278" width="14" height="150" fill="#F2A541"/>` +
  `<rect x="${dx + 470}" y="120" width="14" height="142" fill="#475569"/><rect x="${dx + 440}" y="60" width="30" height="110" rx="6" fill="#17324D"/>` +
  `<line x1="${dx + 244}" y1="104" x2="${dx + 440}" y2="104" stroke="#F2A541" stroke-width="3" stroke-dasharray="8 6"/>`;

const icon = (title: string, colour: string, shape: string) =>
  svg(
    160,
    160,
    title,
    `<circle cx="80" cy="80" r="76" fill="#E3F2EF"/><g fill="none" stroke="${colour}" stroke-width="10" stroke-linecap="round" stroke-linejoin="round">${shape}</g>`,
  );

export const SAMPLE_ILLUSTRATIONS: Readonly<Record<string, string>> = {
  'assets/workspace.svg': svg(
    640,
    440,
    'A tidy desk with the monitor raised on a riser, a keyboard and a plant',
    `<rect width="640" height="440" fill="#F7FAF9"/>${desk(0)}`,
  ),
  'assets/posture.svg': svg(
    720,
    440,
    'Side view of a good seated posture: back against the chair, elbows at a right angle, feet flat, eyes level with the top of the screen',
    `<rect width="720" height="440" fill="#F7FAF9"/>${person(0)}`,
  ),
  'assets/posture-wide.svg': svg(
    1200,
    440,
    'The good seated posture with more of the room around it',
    `<rect width="1200" height="440" fill="#F7FAF9"/><rect x="860" y="60" width="240" height="160" rx="8" fill="#E3F2EF" stroke="#0F766E" stroke-width="6"/>${person(240)}`,
  ),
  'assets/icon-eyes.svg': icon(
    'An eye: rest your eyes',
    '#0F766E',
    '<path d="M24 80 Q80 24 136 80 Q80 136 24 80 Z"/><circle cx="80" cy="80" r="18"/>',
  ),
  'assets/icon-stretch.svg': icon(
    'A figure with raised arms: stretch',
    '#E76F51',
    '<circle cx="80" cy="36" r="12"/><path d="M80 52 V104 M80 104 L58 138 M80 104 L102 138 M80 64 L46 30 M80 64 L114 30"/>',
  ),
  'assets/icon-walk.svg': icon(
    'A walking figure: take a short walk',
    '#2A9D8F',
    '<circle cx="86" cy="34" r="12"/><path d="M84 52 L74 100 L56 138 M74 100 L100 136 M80 66 L104 86 M80 66 L56 84"/>',
  ),
  'assets/icon-water.svg': icon(
    'A glass of water: drink water',
    '#17324D',
    '<path d="M50 34 H110 L100 136 H60 Z"/><path d="M56 76 H104"/>',
  ),
  'assets/logo.svg': svg(
    160,
    40,
    'Desk Well',
    '<rect width="160" height="40" rx="8" fill="#0F766E"/><circle cx="22" cy="20" r="9" fill="#F2A541"/><text x="40" y="27" font-family="IBM Plex Sans, sans-serif" font-size="18" font-weight="700" fill="#FFFFFF">Desk Well</text>',
  ),
};
